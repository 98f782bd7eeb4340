/*
 * Runs a scripted WebSocket server on loopback for tests. The constructor starts the listener that
 * Impl derives from, and the destructor stops it. On a connection, serve reads one upgrade
 * request, logs it, takes a copy of the current behaviour and then refuses, redirects or plays the
 * script from that copy. The setters change the shared behaviour under the same mutex, so a change
 * reaches later handshakes but not a script that is already running.
 */
#include "support/fake_live.h"

#include <sys/socket.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <mutex>
#include <set>
#include <thread>

#include "support/loopback_listener.h"

namespace dovrel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A refuse_status of 0 means no refusal, and redirect_to counts only while redirects_left is above
// 0. With the defaults a valid upgrade is accepted and the empty script goes straight to reading.
struct Behaviour {
  int refuse_status = 0;
  std::string redirect_to;
  int redirect_status = 307;
  int redirects_left = 0;
  std::vector<LiveStep> steps;
};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

struct FakeLive::Impl : LoopbackListener<FakeLive::Impl> {
  Behaviour behaviour;
  std::vector<LiveHandshake> handshakes;
  std::vector<std::string> received;

  // This connection's behaviour; a redirect is used up by the connection it sends away.
  Behaviour current() {
    std::lock_guard lock(mutex);
    Behaviour b = behaviour;
    // After redirect(to, 307, 2) the first two calls hand out the redirect and count 2 down to 0.
    // The third clears redirect_to in its own copy only, so that connection gets the steps.
    if (behaviour.redirects_left > 0) {
      --behaviour.redirects_left;
    } else {
      b.redirect_to.clear();
    }
    return b;
  }

  void log_handshake(const http::request<http::string_body>& req) {
    LiveHandshake h;
    h.target = std::string(req.target());
    // Names are lowered to give the map one spelling per header; a header sent twice keeps its
    // last value.
    for (const auto& field : req)
      h.headers[lower(std::string(field.name_string()))] = field.value();
    std::lock_guard lock(mutex);
    handshakes.push_back(std::move(h));
  }

  // Blocks until a whole message has arrived. False means the connection is over, whether by an
  // error or by the client's close.
  template <class Ws>
  bool read_one(Ws& ws) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws.read(buffer, ec);
    if (ec) return false;
    std::string entry =
        (ws.got_text() ? "text:" : "binary:") + beast::buffers_to_string(buffer.data());
    std::lock_guard lock(mutex);
    received.push_back(std::move(entry));
    return true;
  }

  template <class Ws>
  void play(Ws& ws, const std::vector<LiveStep>& steps) {
    beast::error_code ec;
    for (const auto& step : steps) {
      switch (step.kind) {
        case LiveStep::Kind::Text:
        case LiveStep::Kind::Binary:
          // The text flag stays set on the stream for later writes, so each step sets it anew;
          // otherwise a binary step after a text step would go out as text.
          ws.text(step.kind == LiveStep::Kind::Text);
          ws.write(asio::buffer(step.data), ec);
          break;
        case LiveStep::Kind::AwaitMessage:
          if (!read_one(ws)) return;
          break;
        case LiveStep::Kind::Close:
          ws.close(websocket::close_code::normal, ec);
          return;
      }
      if (ec) return;
    }
    // Reading on also lets Beast answer the client's pings and its close.
    while (read_one(ws)) {
    }
  }

  template <class Stream>
  void serve(Stream& stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    beast::error_code ec;
    http::read(stream, buffer, req, ec);
    if (ec) return;
    // Logging comes before the choice of behaviour, so refused and redirected handshakes are in
    // the log too.
    log_handshake(req);
    const Behaviour b = current();
    // A refusal wins over a redirect, both here and in the status below.
    if (b.refuse_status || !b.redirect_to.empty()) {
      http::response<http::string_body> res{
          static_cast<http::status>(b.refuse_status ? b.refuse_status : b.redirect_status), 11};
      if (!b.refuse_status) res.set(http::field::location, b.redirect_to);
      res.body() = "{}";
      res.keep_alive(false);
      res.prepare_payload();
      http::write(stream, res, ec);
      return;
    }
    websocket::stream<Stream&> ws(stream);
    // The request has already been read off the stream, so accept must be given it instead of
    // reading one itself.
    ws.accept(req, ec);
    if (!ec) play(ws, b.steps);
  }
};

FakeLive::FakeLive(const std::optional<TlsFiles>& tls) : impl_(std::make_unique<Impl>()) {
  impl_->start(tls);
}

FakeLive::~FakeLive() {
  // Stopping here, and not in a base destructor, keeps the behaviour and the logs alive for as
  // long as serve may use them.
  impl_->stop();
}

std::string FakeLive::base() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

void FakeLive::play(std::vector<LiveStep> steps) {
  std::lock_guard lock(impl_->mutex);
  impl_->behaviour = Behaviour{};
  impl_->behaviour.steps = std::move(steps);
}

void FakeLive::refuse(int status) {
  std::lock_guard lock(impl_->mutex);
  impl_->behaviour = Behaviour{};
  impl_->behaviour.refuse_status = status;
}

void FakeLive::redirect(std::string location, int status, int times) {
  std::lock_guard lock(impl_->mutex);
  // The steps are left alone, so they play once the redirects are used up. A refusal has to go,
  // since it would win.
  impl_->behaviour.refuse_status = 0;
  impl_->behaviour.redirect_to = std::move(location);
  impl_->behaviour.redirect_status = status;
  impl_->behaviour.redirects_left = times;
}

std::vector<LiveHandshake> FakeLive::handshakes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->handshakes;
}

std::vector<std::string> FakeLive::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

}  // namespace dovrel::testing
