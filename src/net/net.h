// Where the outside services are, and the HTTP clients that reach them. Every request leaves
// through send(): TLS is always verified, plain http goes only to this computer (tests run their
// services there), and a redirect never carries a bearer token or a secret to another server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "records/json_value.h"

namespace dovrel::net {

// ---- configuration

// The variable's value when it is set (even empty) and valid UTF-8, else the built-in default;
// trimmed of white space at both ends, then of every trailing "/". Empty is none.
std::optional<std::string> env_or_default(std::string_view name,
                                          std::optional<std::string_view> fallback);

// The two outside services: all three values, or no configuration at all.
struct ServiceConfig {
  std::string supabase_url;  // the sign-in service, without a trailing "/"
  std::string supabase_key;  // its publishable key, sent as "apikey"
  std::string sync_url;      // Dovrel Sync with its version path, without a trailing "/"

  bool operator==(const ServiceConfig&) const = default;
};

// Reads DOVREL_SUPABASE_URL, DOVREL_SUPABASE_KEY and DOVREL_SYNC_URL afresh on every call, each
// falling back to the build's default.
std::optional<ServiceConfig> load_service_config();

// The address's host is under the reserved ".invalid" domain, so nothing can ever answer there.
bool reserved_address(const std::string& url);

// A service is configured and none of its addresses is reserved.
bool service_reachable(const ServiceConfig& config);

// The hub that takes problem reports: DOVREL_HUB when set (even empty) and valid UTF-8, else the
// build's default, without trailing "/" (white space is kept). Empty or reserved is none.
std::optional<std::string> hub_url();

// A-Z, a-z, 0-9, "-", ".", "_" and "~" as they are; every other byte as "%" and two upper-case
// hexadecimal digits.
std::string percent_encode(std::string_view text);

// ---- requests

struct Header {
  std::string name;
  std::string value;
};

inline constexpr std::size_t kMaxAnswerBytes = 16u << 20;

struct Request {
  std::string method = "GET";  // GET, POST, PUT or DELETE
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;
  // The body holds a secret (a refresh token, a code, a verifier): a redirect to another server
  // is then refused instead of followed.
  bool secret_body = false;
  // A longer answer is cut off and counts as a failure of the connection.
  std::size_t max_answer_bytes = kMaxAnswerBytes;
  // A body read piece by piece while it is sent, in place of `body`, with its length; it fills
  // the front of the buffer and says how much (0 at the end). Such a request is never redirected.
  std::function<Result<std::size_t>(std::span<char>)> body_reader;
  std::uint64_t body_length = 0;
  // Where the body of an answer below 300 goes piece by piece, in place of Response::body, so
  // that a download of any size needs no more memory than one piece; a failure ends the transfer.
  std::function<Status(std::string_view)> body_sink;

  // Sets the body to the JSON text and says so in "content-type".
  void json_body(std::string text);
};

struct Response {
  long status = 0;
  std::string body;
  std::string url;  // after redirects, the address that answered
};

// No answer: the client's own description, and the address it was sending to.
struct TransportFailure {
  std::string description;
  std::string url;
};

using Outcome = std::variant<Response, TransportFailure>;

// The process-wide clients, each built once on first use. The read timeout bounds each wait for
// data, not the whole request; only the hub's client has an overall limit.
enum class Client {
  Sync,      // Dovrel Sync: connect 10 s, read 120 s
  SyncFast,  // Dovrel Sync after a recent failure: connect 2 s, read 120 s
  SignIn,    // the sign-in service and the e-mail code request: connect 10 s, read 30 s
  Hub,       // problem reports: 20 s in all
};

// Sends the request, following at most 5 redirects. A redirect to another scheme, host or port
// loses the "authorization" header; one from https to http, or one that would carry a secret
// body to another server, is refused as a failure.
Outcome send(Client client, const Request& request);

// The body read as JSON; null when it is not JSON.
records::JsonValue json_or_null(std::string_view body);

// The only certificate authority to trust instead of the system's, while a test has set one.
std::optional<std::filesystem::path> trusted_ca_file();

// Tests trust the certificate authority they made while one of these lives (and no other).
class ScopedTrustedCa {
 public:
  explicit ScopedTrustedCa(std::filesystem::path ca_file);
  ~ScopedTrustedCa();
  ScopedTrustedCa(const ScopedTrustedCa&) = delete;
  ScopedTrustedCa& operator=(const ScopedTrustedCa&) = delete;

 private:
  std::optional<std::filesystem::path> previous_;
};

}  // namespace dovrel::net
