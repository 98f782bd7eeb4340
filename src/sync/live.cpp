// The live connection over Boost.Beast. Everything runs on the calling thread: the operations are
// asynchronous only so that each wait can end after a while without tearing the socket down, which
// is how a quiet connection gets its "ping".
#include "sync/live.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <optional>
#include <type_traits>

#include "auth/auth.h"
#include "net/net.h"
#include "sync/live_url.h"
#include "sync/sync.h"

namespace dovrel::sync {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using live_detail::WsUrl;

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

constexpr int kMaxRedirects = 3;
// Change notices are a few bytes; a longer message is a fault of the other side.
constexpr std::size_t kMaxMessage = 1u << 20;

// Runs the loop until the operation that `start` begins has completed; its error.
template <class Start>
beast::error_code await(asio::io_context& ioc, Start&& start) {
  // The handler writes into this local. If the context runs out of work before the handler is
  // called, `done` stays empty and the wait counts as operation_aborted.
  std::optional<beast::error_code> done;
  start([&done](beast::error_code ec, auto&&...) { done = ec; });
  // A context that ran out of work stays stopped, and run_one would then return 0 at once, so each
  // wait begins with a restart.
  ioc.restart();
  // Handlers of other pending operations run here too: a message can arrive while read_message
  // waits for its ping to be written.
  while (!done && ioc.run_one()) {
  }
  return done.value_or(asio::error::operation_aborted);
}

// What one handshake came to: the connection's end, or a redirect to follow.
struct Hop {
  // Empty when `location` is set; run_live_session looks at `location` first and goes on to the
  // next address.
  std::string ended;
  std::optional<std::string> location;
  // The status of an answer that declined the upgrade, 101 once the connection had opened, 0 when
  // it failed in another way.
  int status = 0;
};

// Other 3xx statuses, such as 304, aren't followed and end the session as an HTTP error.
bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string http_error(int status, std::string_view why) {
  return "HTTP error " + std::to_string(status) + ": " + std::string(why);
}

// A line break in the token would end the header field and begin another, so control characters
// other than tab are refused. Bytes are compared as unsigned: where char is signed, those from
// 0x80 up would be negative and be refused as well.
bool header_safe(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

// The token the connection is opened with: the account's own, else the signed-in user's.
std::string token_of(const records::SyncAccount& account) {
  if (!account.token.empty()) return account.token;
  return auth::valid_access_token().value_or("");
}

beast::error_code connect(asio::io_context& ioc, beast::tcp_stream& stream, const WsUrl& url,
                          std::chrono::milliseconds timeout) {
  tcp::resolver resolver(ioc);
  tcp::resolver::results_type found;
  beast::error_code ec = await(ioc, [&](auto handler) {
    resolver.async_resolve(url.host, url.port,
                           [&found, handler = std::move(handler)](
                               beast::error_code e, tcp::resolver::results_type r) mutable {
                             // The handler that await supplies keeps just the error, so the
                             // endpoints are stored before it is called.
                             found = std::move(r);
                             handler(e);
                           });
  });
  if (ec) return ec;
  // One deadline covers the attempts on all the endpoints found, not each of them anew.
  stream.expires_after(timeout);
  return await(ioc, [&](auto handler) { stream.async_connect(found, std::move(handler)); });
}

// Certificates are checked against the system's authorities, or the one a test trusts. The
// context is set up before any stream is made from it: a stream copies what it holds then.
std::optional<std::string> prepare_context(ssl::context& context) {
  beast::error_code ec;
  // A client context doesn't check the peer's certificate unless told to. Each later step runs
  // only while `ec` is clear, so the first failure is the one reported.
  context.set_verify_mode(ssl::verify_peer, ec);
  if (!ec) {
    // A given file takes the place of the system's authorities; the two aren't combined.
    if (auto ca = net::trusted_ca_file()) {
      context.load_verify_file(ca->string(), ec);
    } else {
      context.set_default_verify_paths(ec);
    }
  }
  if (ec) return "the certificate authorities can't be read (" + ec.message() + ")";
  return std::nullopt;
}

// The certificate must name the host the connection is for.
std::optional<std::string> require_host(SSL* native, const WsUrl& url) {
  beast::error_code ec;
  asio::ip::make_address(url.host, ec);
  const bool ip = !ec;
  // An IP address is matched against the addresses in the certificate and sends no server name,
  // since SNI carries host names only. For a name, SNI tells the server which certificate to
  // present and SSL_set1_host sets the name to check; both must succeed. All this must be set
  // before the handshake, which is when the check happens.
  const bool named = ip ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), url.host.c_str())
                        : SSL_set_tlsext_host_name(native, url.host.c_str()) &&
                              SSL_set1_host(native, url.host.c_str());
  if (!named) return "the host " + url.host + " can't be checked against its certificate";
  return std::nullopt;
}

// Waits for the next message, saying "ping" after every `silence` without one. The pending read
// is never cancelled: a WebSocket read that is cut off leaves the stream unusable.
template <class Ws>
beast::error_code read_message(asio::io_context& ioc, Ws& ws, beast::flat_buffer& buffer,
                               std::chrono::milliseconds silence, std::string& ping_failure) {
  // The pending read's handler refers to this local. When a failed ping returns early the read is
  // still pending, so the context must not be run again afterwards.
  std::optional<beast::error_code> read;
  ws.async_read(buffer, [&read](beast::error_code ec, std::size_t) { read = ec; });
  for (;;) {
    ioc.restart();
    // Returns before `silence` has passed once the read completes, because nothing else is pending
    // then.
    ioc.run_for(silence);
    if (read) return *read;
    ws.text(true);
    // A WebSocket stream allows one write beside one read, so the ping can go out while the read
    // stays pending.
    beast::error_code sent = await(
        ioc, [&](auto handler) { ws.async_write(asio::buffer("ping", 4), std::move(handler)); });
    if (sent) {
      ping_failure = sent.message();
      return sent;
    }
    // The read may have completed while the ping was being written; without this test its result
    // would wait for another turn of the loop.
    if (read) return *read;
  }
}

template <class Ws>
std::string hold(asio::io_context& ioc, Ws& ws, std::string_view project_id,
                 const std::function<void()>& on_change, const LiveOptions& options) {
  auto changed = [&] {
    if (options.mark_stale) options.mark_stale(project_id);
    if (on_change) on_change();
  };
  // Changes made before the connection opened were not announced on it, so opening counts as a
  // change.
  changed();
  beast::flat_buffer buffer;
  for (;;) {
    std::string ping_failure;
    beast::error_code ec = read_message(ioc, ws, buffer, options.silence, ping_failure);
    // A ping's error comes back in `ec` too, so this test must come first for it to get its own
    // text.
    if (!ping_failure.empty()) return "the live connection couldn't say ping: " + ping_failure;
    if (ec) return "the live connection ended: " + ec.message();
    // A binary message never counts as a change, though it does end the current silence like any
    // other message.
    if (ws.got_text() && beast::buffers_to_string(buffer.data()) != "pong") changed();
    // async_read appends to the buffer; without this the next message would be compared together
    // with the old one.
    buffer.consume(buffer.size());
  }
}

template <class Ws>
Hop open_and_hold(asio::io_context& ioc, Ws& ws, const WsUrl& url,
                  const std::optional<std::string>& authorization, std::string_view project_id,
                  const std::function<void()>& on_change, const LiveOptions& options) {
  auto& lowest = beast::get_lowest_layer(ws);
  beast::error_code ec = connect(ioc, lowest, url, options.silence);
  if (ec) return {"can't reach the live connection: " + ec.message(), {}, 0};
  if constexpr (std::is_same_v<Ws, TlsWs>) {
    // Each step of the opening gets a fresh deadline, so connecting, TLS and the upgrade may take
    // up to `silence` each.
    lowest.expires_after(options.silence);
    ec = await(ioc, [&](auto handler) {
      ws.next_layer().async_handshake(ssl::stream_base::client, std::move(handler));
    });
    if (ec) return {"the live connection's TLS handshake failed: " + ec.message(), {}, 0};
  }
  // The decorator runs when the upgrade request is built, so it must be set before
  // async_handshake.
  ws.set_option(websocket::stream_base::decorator([authorization](websocket::request_type& req) {
    if (authorization) req.set(http::field::authorization, *authorization);
  }));
  ws.read_message_max(kMaxMessage);
  websocket::response_type response;
  lowest.expires_after(options.silence);
  ec = await(ioc, [&](auto handler) {
    ws.async_handshake(response, url.host_header, url.target, std::move(handler));
  });
  const int status = static_cast<int>(response.result_int());
  // The service answered, but without switching protocols. A redirect status that lacks a Location
  // header falls through to the HTTP error.
  if (ec == websocket::error::upgrade_declined) {
    auto location = response.find(http::field::location);
    if (is_redirect(status) && location != response.end())
      return {{}, std::string(location->value()), status};
    return {http_error(status, "the service didn't open the live connection"), {}, status};
  }
  if (ec) return {"the live connection's handshake failed: " + ec.message(), {}, 0};
  // The handshake's deadline would otherwise still be running and would cut off a connection that
  // is merely quiet.
  lowest.expires_never();
  return {hold(ioc, ws, project_id, on_change, options), {}, 101};
}

Hop attempt(const WsUrl& url, const std::optional<std::string>& authorization,
            std::string_view project_id, const std::function<void()>& on_change,
            const LiveOptions& options) {
  // Declared first so that it is destroyed last, after the stream that uses it. Each hop gets a
  // context and stream of its own.
  asio::io_context ioc;
  if (!url.tls) {
    PlainWs ws(ioc);
    return open_and_hold(ioc, ws, url, authorization, project_id, on_change, options);
  }
  ssl::context context(ssl::context::tls_client);
  if (auto refused = prepare_context(context)) return {*refused, {}, 0};
  TlsWs ws(ioc, context);
  if (auto refused = require_host(ws.next_layer().native_handle(), url)) return {*refused, {}, 0};
  return open_and_hold(ioc, ws, url, authorization, project_id, on_change, options);
}

}  // namespace

std::string live_address(std::string_view base_url, std::string_view project_id) {
  std::string address(base_url);
  // Just four letters are replaced, so "https" becomes "wss" by keeping its "s".
  if (auto at = address.find("http"); at != std::string::npos) address.replace(at, 4, "ws");
  return address + "/projects/" + std::string(project_id) + "/live";
}

std::string run_live_session(const records::SyncAccount& account, std::string_view project_id,
                             const std::function<void()>& on_change, const LiveOptions& options) {
  if (!is_hosted_id(project_id)) return "the project id can't be part of an address";
  const std::string address = live_address(account.url, project_id);
  auto url = live_detail::parse_ws_url(address);
  if (!url) return "the live connection's address " + address + " can't be used";
  const std::string token = token_of(account);
  if (!header_safe(token)) return "the authorization header holds characters it can't carry";
  std::optional<std::string> authorization = "Bearer " + token;
  for (int redirects = 0;; ++redirects) {
    // Tested inside the loop so that it holds for each redirect's target as well as for the first
    // address.
    if (!url->tls && !live_detail::is_loopback(url->host))
      return "Dovrel talks to other computers over wss only";
    Hop hop = attempt(*url, authorization, project_id, on_change, options);
    if (!hop.location) return hop.ended;
    // With a limit of 3, hops 0, 1 and 2 may each be followed by another; a redirect answered to
    // hop 3 ends the session.
    if (redirects == kMaxRedirects)
      return http_error(hop.status, "the service redirected the live connection too many times");
    auto next = live_detail::resolve_location(*url, *hop.location);
    if (!next)
      return http_error(hop.status, "the service redirected to an address Dovrel can't use");
    if (url->tls && !next->tls)
      return http_error(hop.status, "the service redirected from wss to ws, which Dovrel refused");
    // Once dropped, the token stays dropped, even if a later redirect leads back to the first
    // origin.
    if (!url->same_origin(*next)) authorization.reset();
    url = std::move(next);
  }
}

}  // namespace dovrel::sync
