// What the loopback test services share: a listener on 127.0.0.1 (TLS with the test certificates
// when given them) that runs each connection on a thread of its own through Derived::serve, and
// that, when stopped, wakes its accepting thread and ends every connection still open.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "support/fake_server.h"

namespace dovrel::testing {

// Accepts connections for a service that derives from it and passes itself as Derived. start()
// opens the port and the accepting thread, which gives each connection a thread running serve(),
// with a TLS stream or the plain socket. stop() must run after start() and before the object goes
// away, because those threads use its members and a std::thread destroyed unjoined ends the
// program.
template <class Derived>
struct LoopbackListener {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor acceptor{ioc};
  std::optional<boost::asio::ssl::context> tls;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread accept_thread;
  // Guards the derived service's own records too.
  mutable std::mutex mutex;
  std::set<int> open_sockets;
  std::vector<std::thread> sessions;

  void start(const std::optional<TlsFiles>& files) {
    namespace asio = boost::asio;
    if (files) {
      tls.emplace(asio::ssl::context::tls_server);
      tls->use_certificate_chain_file(files->cert.string());
      tls->use_private_key_file(files->key.string(), asio::ssl::context::pem);
    }
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.bind(endpoint);
    acceptor.listen();
    // Port 0 lets the system pick a free one, so the real number is known only after the bind.
    port = acceptor.local_endpoint().port();
    accept_thread = std::thread([this] { accept_loop(); });
  }

  void stop() {
    namespace asio = boost::asio;
    // Set before the wake-up connection, so that the accept it completes sees the flag and the
    // loop returns.
    stopping = true;
    {
      asio::io_context wake_ioc;
      asio::ip::tcp::socket wake(wake_ioc);
      boost::beast::error_code ignored;
      wake.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)},
                   ignored);
      accept_thread.join();
    }
    std::vector<std::thread> running;
    {
      std::lock_guard lock(mutex);
      for (int fd : open_sockets) ::shutdown(fd, SHUT_RDWR);
      // The accepting thread has ended, so no session can be added now. The threads are joined
      // without the mutex, because each needs it to take its socket off the list.
      running = std::move(sessions);
    }
    for (auto& t : running) t.join();
  }

 private:
  void session(boost::asio::ip::tcp::socket socket) {
    const int fd = socket.native_handle();
    {
      std::lock_guard lock(mutex);
      open_sockets.insert(fd);
    }
    // An exception leaving a thread would end the whole test program, so here it ends just this
    // connection.
    try {
      if (tls) {
        boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> stream(socket, *tls);
        boost::beast::error_code ec;
        stream.handshake(boost::asio::ssl::stream_base::server, ec);
        if (!ec) static_cast<Derived*>(this)->serve(stream);
      } else {
        static_cast<Derived*>(this)->serve(socket);
      }
    } catch (...) {
    }
    {
      std::lock_guard lock(mutex);
      // Taken off the list before the close: afterwards the system may reuse the number, and
      // stop() would shut down a stranger's socket.
      open_sockets.erase(fd);
    }
    boost::beast::error_code ignored;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  void accept_loop() {
    for (;;) {
      boost::asio::ip::tcp::socket socket(ioc);
      boost::beast::error_code ec;
      acceptor.accept(socket, ec);
      if (stopping) return;
      if (ec) continue;
      std::lock_guard lock(mutex);
      sessions.emplace_back([this, s = std::move(socket)]() mutable { session(std::move(s)); });
    }
  }
};

}  // namespace dovrel::testing
