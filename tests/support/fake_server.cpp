/*
 * Makes short-lived test certificates with the openssl tool and runs an HTTP server whose handler
 * can be overruled by faults. For each request on a connection, serve has answer log it, look up a
 * fault and then drop the connection, send the fault's reply or call the handler. The log and the
 * faults are shared with the test under the mutex, which is not held during a delay or a handler
 * call, so other connections and the test can go on meanwhile.
 */
#include "support/fake_server.h"

#include <sys/socket.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/loopback_listener.h"

namespace dovrel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The tool's output is discarded, so the exception carries the arguments to show which step
// failed.
void run_openssl(const std::string& args) {
  const std::string command = "openssl " + args + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl failed: " + args);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

TlsFiles make_test_certificates(const std::filesystem::path& folder) {
  const std::string d = folder.string();
  // The -nodes option leaves the keys unencrypted, so nothing stops to ask for a passphrase.
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The steps depend on each other: this self-signed authority must exist before it can sign the
  // server's request below. CA:TRUE and keyCertSign let a verifying client accept it as an issuer.
  run_openssl("req -x509 " + ec + " -keyout " + d + "/ca.key -out " + d +
              "/ca.pem -days 2 -subj /CN=Dovrel-test-CA -addext basicConstraints=critical,CA:TRUE"
              " -addext keyUsage=critical,keyCertSign,cRLSign");
  run_openssl("req " + ec + " -keyout " + d + "/server.key -out " + d +
              "/server.csr -subj /CN=127.0.0.1");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it. The address goes in as a subjectAltName because clients check an IP address
  // there.
  std::ofstream(folder / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
  run_openssl("x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
              "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d +
              "/san.ext");
  return {folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

struct FakeServer::Impl : LoopbackListener<FakeServer::Impl> {
  Handler handler;

  std::vector<LoggedRequest> log;
  // Newest first: set_fault inserts at the front and fault_for returns the first match.
  std::vector<std::pair<std::string, Fault>> faults;

  std::optional<Fault> fault_for(const std::string& target) {
    // For the target "/a?x=1" the path is "/a": the prefix "/a" is tested against "/a", but "/a?x"
    // against the whole target. Without a query, find gives npos and substr keeps everything.
    const std::string path = target.substr(0, target.find('?'));
    std::lock_guard lock(mutex);
    // A prefix with a query is matched against the query too.
    for (const auto& [prefix, fault] : faults)
      if ((prefix.find('?') == std::string::npos ? path : target).starts_with(prefix)) return fault;
    return std::nullopt;
  }

  LoggedRequest logged(const http::request<http::string_body>& req) {
    LoggedRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    for (const auto& field : req)
      r.headers[lower(std::string(field.name_string()))] = field.value();
    r.body = req.body();
    std::lock_guard lock(mutex);
    log.push_back(r);
    // The log keeps large bodies only as their size, so long runs don't hold every upload twice.
    if (log.back().body.size() > (1u << 20)) log.back().body.clear();
    // This copy keeps its whole body even when the logged one was emptied, so the handler sees the
    // full upload.
    return r;
  }

  // The answer; none to drop the connection.
  std::optional<http::response<http::string_body>> answer(
      const http::request<http::string_body>& req) {
    // Logged before the fault is looked up, so a dropped request still shows in the log.
    LoggedRequest r = logged(req);
    FakeAnswer a;
    auto fault = fault_for(r.target);
    // The delay combines with the other kinds of fault. One that has only a delay falls through to
    // the handler after the wait; otherwise a drop wins over a redirect, and a redirect over a
    // status.
    if (fault && fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
    if (fault && fault->drop) return std::nullopt;
    if (fault && !fault->redirect_to.empty()) {
      a.status = fault->redirect_status;
      a.headers.push_back({"location", fault->redirect_to});
    } else if (fault && fault->status) {
      a.status = fault->status;
      a.body = fault->body;
    } else {
      a = handler(r);
    }
    http::response<http::string_body> res{static_cast<http::status>(a.status), req.version()};
    res.set(http::field::content_type, "application/json");
    // Using set replaces an earlier value, so an answer can bring its own content type.
    for (const auto& [name, value] : a.headers) res.set(name, value);
    res.body() = a.body;
    res.keep_alive(req.keep_alive());
    // Must follow the body, as it derives Content-Length from it.
    res.prepare_payload();
    return res;
  }

  template <class Stream>
  void serve(Stream& stream) {
    // Lives outside the loop because a read may already have taken in bytes of the next request.
    // The parser, in contrast, serves one message and is made anew each time.
    beast::flat_buffer buffer;
    for (;;) {
      // Uploads of whole files arrive here; a test never sends more than this.
      http::request_parser<http::string_body> parser;
      // 300 MiB; Beast's default limit for a request body is far lower and would fail large
      // uploads.
      parser.body_limit(std::uint64_t{300} << 20);
      beast::error_code ec;
      http::read(stream, buffer, parser, ec);
      if (ec) return;
      const http::request<http::string_body>& req = parser.get();
      auto res = answer(req);
      if (!res) return;
      http::write(stream, *res, ec);
      if (ec || !res->keep_alive()) return;
    }
  }
};

FakeServer::FakeServer(Handler handler, const std::optional<TlsFiles>& tls)
    : impl_(std::make_unique<Impl>()) {
  // Set before start, since a request may arrive as soon as the server listens.
  impl_->handler = std::move(handler);
  impl_->start(tls);
}

FakeServer::~FakeServer() {
  impl_->stop();
}

std::string FakeServer::base() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

int FakeServer::port() const {
  return impl_->port;
}

void FakeServer::set_fault(const std::string& path_prefix, Fault fault) {
  std::lock_guard lock(impl_->mutex);
  // A newer fault hides an older one with the same prefix; the older one stays in the list until
  // clear_faults.
  impl_->faults.insert(impl_->faults.begin(), {path_prefix, std::move(fault)});
}

void FakeServer::clear_faults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

std::vector<LoggedRequest> FakeServer::log() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

void FakeServer::clear_log() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

}  // namespace dovrel::testing
