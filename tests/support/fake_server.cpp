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

namespace dovrel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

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
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  run_openssl("req -x509 " + ec + " -keyout " + d + "/ca.key -out " + d +
              "/ca.pem -days 2 -subj /CN=Dovrel-test-CA -addext basicConstraints=critical,CA:TRUE"
              " -addext keyUsage=critical,keyCertSign,cRLSign");
  run_openssl("req " + ec + " -keyout " + d + "/server.key -out " + d +
              "/server.csr -subj /CN=127.0.0.1");
  std::ofstream(folder / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
  run_openssl("x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
              "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d +
              "/san.ext");
  return {folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

struct FakeServer::Impl {
  Handler handler;
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::optional<asio::ssl::context> tls;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread accept_thread;

  mutable std::mutex mutex;
  std::vector<LoggedRequest> log;
  std::vector<std::pair<std::string, Fault>> faults;
  std::set<int> open_sockets;
  std::vector<std::thread> sessions;

  std::optional<Fault> fault_for(const std::string& target) {
    const std::string path = target.substr(0, target.find('?'));
    std::lock_guard lock(mutex);
    for (const auto& [prefix, fault] : faults)
      if (path.starts_with(prefix)) return fault;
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
    return r;
  }

  // The answer; none to drop the connection.
  std::optional<http::response<http::string_body>> answer(
      const http::request<http::string_body>& req) {
    LoggedRequest r = logged(req);
    FakeAnswer a;
    auto fault = fault_for(r.target);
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
    for (const auto& [name, value] : a.headers) res.set(name, value);
    res.body() = a.body;
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    return res;
  }

  template <class Stream>
  void serve(Stream& stream) {
    beast::flat_buffer buffer;
    for (;;) {
      // Uploads of whole files arrive here; a test never sends more than this.
      http::request_parser<http::string_body> parser;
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

  void session(tcp::socket socket) {
    const int fd = socket.native_handle();
    {
      std::lock_guard lock(mutex);
      open_sockets.insert(fd);
    }
    try {
      if (tls) {
        asio::ssl::stream<tcp::socket&> stream(socket, *tls);
        beast::error_code ec;
        stream.handshake(asio::ssl::stream_base::server, ec);
        if (!ec) serve(stream);
      } else {
        serve(socket);
      }
    } catch (...) {
    }
    {
      std::lock_guard lock(mutex);
      open_sockets.erase(fd);
    }
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  void accept_loop() {
    for (;;) {
      tcp::socket socket(ioc);
      beast::error_code ec;
      acceptor.accept(socket, ec);
      if (stopping) return;
      if (ec) continue;
      std::lock_guard lock(mutex);
      sessions.emplace_back([this, s = std::move(socket)]() mutable { session(std::move(s)); });
    }
  }
};

FakeServer::FakeServer(Handler handler, const std::optional<TlsFiles>& tls)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  if (tls) {
    impl_->tls.emplace(asio::ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(tls->cert.string());
    impl_->tls->use_private_key_file(tls->key.string(), asio::ssl::context::pem);
  }
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

FakeServer::~FakeServer() {
  impl_->stopping = true;
  {
    // Wakes the accepting thread, then ends every connection still open.
    asio::io_context ioc;
    tcp::socket wake(ioc);
    beast::error_code ignored;
    wake.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(impl_->port)},
                 ignored);
    impl_->accept_thread.join();
  }
  std::vector<std::thread> sessions;
  {
    std::lock_guard lock(impl_->mutex);
    for (int fd : impl_->open_sockets) ::shutdown(fd, SHUT_RDWR);
    sessions = std::move(impl_->sessions);
  }
  for (auto& t : sessions) t.join();
}

std::string FakeServer::base() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

int FakeServer::port() const {
  return impl_->port;
}

void FakeServer::set_fault(const std::string& path_prefix, Fault fault) {
  std::lock_guard lock(impl_->mutex);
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
