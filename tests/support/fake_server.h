// A loopback HTTP server for tests (Boost.Beast), plain or TLS with a certificate made by a test
// authority at test time. It answers through a handler, logs every request, and can be switched
// to misbehave on chosen paths. It listens on 127.0.0.1 only.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::testing {

struct LoggedRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has_header(const std::string& name) const { return headers.contains(name); }
};

struct FakeAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// How a path misbehaves until the fault is cleared.
struct Fault {
  int status = 0;  // answer this status (with `body`) instead
  std::string body;
  std::chrono::milliseconds delay{0};  // wait before answering
  bool drop = false;                   // close the connection without an answer
  std::string redirect_to;             // answer 307 with this Location
  int redirect_status = 307;

  static Fault answer(int status, std::string body = {}) {
    Fault f;
    f.status = status;
    f.body = std::move(body);
    return f;
  }
  static Fault dropped() {
    Fault f;
    f.drop = true;
    return f;
  }
  static Fault redirect(std::string to) {
    Fault f;
    f.redirect_to = std::move(to);
    return f;
  }
  static Fault slow(std::chrono::milliseconds delay) {
    Fault f;
    f.delay = delay;
    return f;
  }
};

// A certificate authority and a server certificate for 127.0.0.1, made with openssl.
struct TlsFiles {
  std::filesystem::path ca;  // what the client trusts
  std::filesystem::path cert;
  std::filesystem::path key;
};
TlsFiles make_test_certificates(const std::filesystem::path& folder);

class FakeServer {
 public:
  using Handler = std::function<FakeAnswer(const LoggedRequest&)>;

  explicit FakeServer(Handler handler, const std::optional<TlsFiles>& tls = std::nullopt);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string base() const;
  int port() const;

  // A fault for every request whose path (before any "?") starts with the prefix; a prefix that
  // holds a "?" is matched against the query as well.
  void set_fault(const std::string& path_prefix, Fault fault);
  void clear_faults();

  std::vector<LoggedRequest> log() const;
  void clear_log();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace dovrel::testing
