/*
 * Turns the text of an address into a WsUrl and works out where a redirect leads. parse_ws_url
 * reads the scheme first, because the default port depends on it, then the authority, then the
 * target. resolve_location either sends an absolute address through that same path or keeps the
 * origin and replaces the target. Nothing here touches the network or keeps state, and text that
 * is refused comes back as nullopt.
 */
#include "sync/live_url.h"

#include <algorithm>

namespace dovrel::sync::live_detail {
namespace {

// Schemes and hosts are lowered while parsing, so same_origin and is_loopback can compare them as
// plain text.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return c >= '0' && c <= '9'; });
}

std::optional<bool> tls_of_scheme(std::string_view scheme) {
  const std::string s = lower(scheme);
  if (s == "ws" || s == "http") return false;
  if (s == "wss" || s == "https") return true;
  return std::nullopt;
}

// Splits "host[:port]" or "[v6][:port]" into the URL; false when it can't be read.
bool read_authority(std::string_view authority, WsUrl& url) {
  // Stays empty both without a colon and with nothing after it, so "host:" gets the default port.
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    // Brackets are needed to tell an IPv6 address's colons from the port's: "[::1]:8080" gives
    // host "::1", port "8080" and host_header "[::1]:8080".
    url.host = lower(authority.substr(1, close - 1));
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    const auto colon = authority.find(':');
    url.host = lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (url.host.empty() || url.host.find_first_of(" \t\r\n/\\") != std::string::npos) return false;
  // The order matters: stoi is reached only with one to five digits, so it can neither throw nor
  // overflow. 65535 passes and 65536 is refused.
  if (!port.empty() &&
      (!all_digits(port) || port.size() > 5 || std::stoi(std::string(port)) > 65535))
    return false;
  url.port = port.empty() ? (url.tls ? "443" : "80") : std::string(port);
  const bool v6 = url.host.find(':') != std::string::npos;
  url.host_header = v6 ? "[" + url.host + "]" : url.host;
  // A port that was written out stays in the header even when it equals the scheme's default.
  if (!port.empty()) url.host_header += ":" + url.port;
  return true;
}

// The target goes into the request line, where a space or line break would end it early.
bool clean_target(std::string_view target) {
  return std::none_of(target.begin(), target.end(),
                      [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

}  // namespace

std::optional<WsUrl> parse_ws_url(std::string_view address) {
  const auto sep = address.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  auto tls = tls_of_scheme(address.substr(0, sep));
  if (!tls) return std::nullopt;
  WsUrl url;
  url.tls = *tls;
  std::string_view rest = address.substr(sep + 3);
  // A fragment is never sent to a server, so it is cut before the authority and target are split.
  rest = rest.substr(0, rest.find('#'));
  const auto end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  if (!read_authority(authority, url)) return std::nullopt;
  url.target = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
  // A query straight after the host needs a path before it: "?a=1" becomes "/?a=1".
  if (url.target.starts_with('?')) url.target.insert(0, "/");
  if (!clean_target(url.target)) return std::nullopt;
  return url;
}

std::optional<WsUrl> resolve_location(const WsUrl& from, std::string_view location) {
  // This form names another host, and without the test it would be taken below for a path on the
  // same origin.
  if (location.starts_with("//")) return std::nullopt;
  if (!location.starts_with('/')) return parse_ws_url(location);
  WsUrl url = from;
  url.target = std::string(location.substr(0, location.find('#')));
  if (!clean_target(url.target)) return std::nullopt;
  return url;
}

// Judges the text alone and looks nothing up. "127.1" is refused for having too few dots, and a
// name such as "127.0.0.example" for its letters.
bool is_loopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  return std::count(host.begin(), host.end(), '.') == 3 &&
         std::all_of(host.begin(), host.end(),
                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace dovrel::sync::live_detail
