// The addresses of the live connection, inside the sync module: reading a ws or wss address, and
// where a redirect of the handshake points.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dovrel::sync::live_detail {

struct WsUrl {
  bool tls = false;
  std::string host;  // without the brackets of an IPv6 address
  std::string port;  // always given: the scheme's default when the address has none
  std::string target;
  std::string host_header;  // as the Host header carries it

  bool same_origin(const WsUrl& other) const {
    return tls == other.tls && host == other.host && port == other.port;
  }
};

// A ws or wss address; http and https read as ws and wss (redirects may name either). None when
// it can't be read, has user information, or names another scheme.
std::optional<WsUrl> parse_ws_url(std::string_view address);

// Where a Location header points from `from`: an absolute address, or a path on the same origin.
std::optional<WsUrl> resolve_location(const WsUrl& from, std::string_view location);

// This computer: localhost, 127.0.0.0/8 or ::1.
bool is_loopback(const std::string& host);

}  // namespace dovrel::sync::live_detail
