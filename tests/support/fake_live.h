// A loopback stand-in for Dovrel Sync's live WebSocket (Boost.Beast), plain or TLS with the test
// authority's certificate. Every opening handshake is logged; then the server refuses the upgrade
// with a status, redirects, or accepts and plays its script: text and binary messages, a wait
// for the client's next message, a close. It listens on 127.0.0.1 only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_server.h"

namespace dovrel::testing {

struct LiveStep {
  enum class Kind { Text, Binary, AwaitMessage, Close };
  Kind kind = Kind::Text;
  std::string data;

  static LiveStep text(std::string t) { return {Kind::Text, std::move(t)}; }
  static LiveStep binary(std::string b) { return {Kind::Binary, std::move(b)}; }
  // Stays silent until the client sends something.
  static LiveStep await_message() { return {Kind::AwaitMessage, {}}; }
  static LiveStep close() { return {Kind::Close, {}}; }
};

struct LiveHandshake {
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case

  bool has_header(const std::string& name) const { return headers.contains(name); }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class FakeLive {
 public:
  explicit FakeLive(const std::optional<TlsFiles>& tls = std::nullopt);
  ~FakeLive();
  FakeLive(const FakeLive&) = delete;
  FakeLive& operator=(const FakeLive&) = delete;

  // "http://127.0.0.1:<port>" or "https://...": the base address an account holds.
  std::string base() const;

  // What every later connection gets. The script after an accepted upgrade; once it has run
  // without a close, the server keeps reading (and logging) until the client goes.
  void play(std::vector<LiveStep> steps);
  void refuse(int status);
  // The next `times` handshakes are redirected; those after them get the script played before.
  void redirect(std::string location, int status = 307, int times = 1000);

  std::vector<LiveHandshake> handshakes() const;
  // What the client sent after the upgrade: "text:<message>" or "binary:<bytes>".
  std::vector<std::string> received() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace dovrel::testing
