/*
 * Plays the sign-in, sync and hub services on one FakeServer, with handle choosing the service by
 * path. A sign-in begins with a code, either from a POST to /v1/auth/code or from authorize, and
 * sign_in trades it for an access and a refresh token made by token_answer. Codes, tokens,
 * counters and reports are shared between requests and the test's own calls under mutex_. The
 * handler takes that lock only after it has passed sign-in and sync requests on.
 */
#include "support/fake_services.h"

#include <openssl/evp.h>

#include <algorithm>
#include <thread>

#include "records/json.h"

namespace dovrel::testing {
namespace {

using records::JsonObject;
using records::JsonValue;

// A value that can't be serialised becomes the text "null", so the caller still gets valid JSON.
std::string text_of(const JsonValue& v) {
  auto t = records::to_compact_json(v);
  return t ? *t : "null";
}

// A missing field and one that isn't a string both give an empty string, so callers compare
// without checking first.
std::string member(const JsonValue& v, const char* key) {
  const JsonValue* m = v.find(key);
  return m && m->is_string() ? m->as_string() : std::string();
}

// Gives the first match as it stands in the URL, without percent-decoding, and an empty string
// when there is none. For "/p?a=1&b=2" and "b", the piece "a=1" is passed over and "b=2" gives
// "2".
std::string query_value(const std::string& target, const std::string& name) {
  const auto q = target.find('?');
  if (q == std::string::npos) return {};
  std::string rest = target.substr(q + 1);
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t amp = rest.find('&', start);
    std::string piece = rest.substr(start, amp == std::string::npos ? amp : amp - start);
    // The "=" belongs to the comparison, so that "code" doesn't match "code_challenge=...".
    if (piece.starts_with(name + "=")) return piece.substr(name.size() + 1);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return {};
}

// The S256 challenge of a verifier, computed apart from the client's own code.
std::string challenge_of(const std::string& verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &n, EVP_sha256(), nullptr);
  unsigned char b64[128];
  // The 32 bytes of a SHA-256 digest become 44 characters, the last of them "=". The loop below
  // switches to the URL-safe alphabet and the erase drops the padding, which leaves 43.
  const int len = EVP_EncodeBlock(b64, digest, static_cast<int>(n));
  std::string out(reinterpret_cast<char*>(b64), static_cast<std::size_t>(len));
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  out.erase(std::remove(out.begin(), out.end(), '='), out.end());
  return out;
}

FakeAnswer json_answer(int status, const JsonValue& body) {
  return {status, text_of(body), {}};
}

}  // namespace

FakeServices::FakeServices(const std::optional<TlsFiles>& tls)
    : server_([this](const LoggedRequest& r) { return handle(r); }, tls) {}

std::map<std::string, std::optional<std::string>> FakeServices::env() const {
  // Sign-in and hub share one address, as handle tells them apart by path.
  return {{"DOVREL_SUPABASE_URL", base()},
          {"DOVREL_SUPABASE_KEY", std::string(kFakeKey)},
          {"DOVREL_SYNC_URL", sync_url()},
          {"DOVREL_HUB", base()},
          {"DOVREL_SYNC_TOKEN", std::nullopt}};
}

// A code is gone once it has been used to sign in, so this then gives nullopt, as it does for an
// address that never asked for one.
std::optional<std::string> FakeServices::code_for(const std::string& email) const {
  std::lock_guard lock(mutex_);
  auto it = codes_.find(email);
  if (it == codes_.end()) return std::nullopt;
  return it->second;
}

// Takes the place of the user's approval in a browser. The challenge from the URL is kept under
// the new code, and the pkce branch of sign_in later compares it with the hash of the client's
// verifier. If the URL has no challenge, an empty one is stored, which no verifier can match.
std::string FakeServices::authorize(const std::string& authorize_url, const std::string& email) {
  std::lock_guard lock(mutex_);
  const std::string code = "authcode-" + std::to_string(++counter_);
  challenges_[code] = query_value(authorize_url, "code_challenge");
  code_emails_[code] = email;
  return code;
}

void FakeServices::set_expires_in(std::int64_t seconds) {
  std::lock_guard lock(mutex_);
  expires_in_ = seconds;
}

// While a time is set, token answers carry it as expires_at in place of expires_in; nullopt
// switches back.
void FakeServices::set_expires_at(std::optional<std::int64_t> at) {
  std::lock_guard lock(mutex_);
  expires_at_ = at;
}

void FakeServices::set_providers(bool apple, bool google) {
  std::lock_guard lock(mutex_);
  apple_ = apple;
  google_ = google;
}

bool FakeServices::refresh_valid(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return refresh_.contains(token);
}

int FakeServices::refresh_count() const {
  std::lock_guard lock(mutex_);
  return refreshes_;
}

bool FakeServices::access_revoked(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return std::find(revoked_.begin(), revoked_.end(), token) != revoked_.end();
}

std::vector<std::string> FakeServices::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

// With refresh_too false the refresh tokens survive, so a client can still trade one for a new
// pair.
void FakeServices::end_sessions(bool refresh_too) {
  std::lock_guard lock(mutex_);
  access_.clear();
  if (refresh_too) refresh_.clear();
}

void FakeServices::set_hub_answer(int status, std::string body) {
  std::lock_guard lock(mutex_);
  hub_status_ = status;
  hub_body_ = std::move(body);
}

// Runs with mutex_ held.
FakeAnswer FakeServices::token_answer(const std::string& email) {
  // The counter is also advanced by authorize and by the emailed codes, so numbers can skip from
  // one pair to the next.
  const std::string n = std::to_string(++counter_);
  const std::string access = "access-" + n + "-a81f";
  const std::string refresh = "refresh-" + n + "-9c2e";
  access_[access] = email;
  refresh_[refresh] = email;
  JsonObject answer{{"access_token", access},
                    {"token_type", "bearer"},
                    {"refresh_token", refresh},
                    {"user", JsonObject{{"email", email}}}};
  if (expires_at_) {
    answer["expires_at"] = *expires_at_;
  } else {
    answer["expires_in"] = expires_in_;
  }
  return json_answer(200, answer);
}

FakeAnswer FakeServices::sign_in(const LoggedRequest& r) {
  // Checked ahead of the path, so every sign-in path needs the key, even the settings.
  if (r.header("apikey") != kFakeKey)
    return json_answer(401, JsonObject{{"message", "Invalid API key"}});
  const std::string path = r.target.substr(0, r.target.find('?'));
  // A body that fails to parse becomes null instead of an error, so paths that ignore the body
  // still answer.
  const JsonValue body = records::parse_json(r.body).ok() ? *records::parse_json(r.body) : nullptr;
  std::lock_guard lock(mutex_);
  if (path == "/auth/v1/settings")
    return json_answer(
        200, JsonObject{{"external",
                         JsonObject{{"apple", apple_}, {"google", google_}, {"email", true}}}});
  if (path == "/auth/v1/verify") {
    auto it = codes_.find(member(body, "email"));
    // The test for end() must come before it->second is read. A wrong, used or unknown code gets
    // the same answer, and a wrong one leaves the stored code usable.
    if (member(body, "type") != "email" || it == codes_.end() ||
        it->second != member(body, "token"))
      return json_answer(403, JsonObject{{"error_code", "otp_expired"},
                                         {"msg", "Token has expired or is invalid"}});
    codes_.erase(it);
    return token_answer(member(body, "email"));
  }
  if (path == "/auth/v1/token" && query_value(r.target, "grant_type") == "refresh_token") {
    // Counted before the token is looked up, so refresh_count includes failed attempts.
    ++refreshes_;
    auto it = refresh_.find(member(body, "refresh_token"));
    if (it == refresh_.end())
      return json_answer(400,
                         JsonObject{{"error_code", "refresh_token_not_found"},
                                    {"msg", "Invalid Refresh Token: Refresh Token Not Found"}});
    // Copied first, because the erase below invalidates the iterator. Sending the same refresh
    // token a second time then ends in the 400 above.
    const std::string email = it->second;
    refresh_.erase(it);  // refresh tokens are spent by use
    return token_answer(email);
  }
  if (path == "/auth/v1/token" && query_value(r.target, "grant_type") == "pkce") {
    const std::string code = member(body, "auth_code");
    auto it = challenges_.find(code);
    if (it == challenges_.end() || it->second != challenge_of(member(body, "code_verifier")))
      return json_answer(
          400, JsonObject{{"error_code", "bad_code_verifier"},
                          {"msg", "code challenge does not match previously saved code verifier"}});
    const std::string email = code_emails_[code];
    // The code works once. A wrong verifier returns earlier and leaves the challenge in place for
    // another try.
    challenges_.erase(it);
    return token_answer(email);
  }
  if (path == "/auth/v1/logout") {
    std::string auth = r.header("authorization");
    // Skips the 7 characters of "Bearer ". The token is noted for access_revoked while access_ is
    // left as it is, and the answer is 204 even without a token.
    if (auth.starts_with("Bearer ")) revoked_.push_back(auth.substr(7));
    return {204, "", {}};
  }
  return json_answer(404, JsonObject{{"error_code", "not_found"}, {"msg", "no such path"}});
}

FakeAnswer FakeServices::handle(const LoggedRequest& r) {
  const std::string path = r.target.substr(0, r.target.find('?'));
  // Waits before any lock is taken, so a slow project request doesn't hold up the others.
  if (project_delay_ms_ > 0 && path.starts_with("/v1/projects/"))
    std::this_thread::sleep_for(std::chrono::milliseconds(project_delay_ms_.load()));
  if (path.starts_with("/auth/v1/")) return sign_in(r);
  // The code request also begins with /v1/ and must be kept out of sync to reach its branch below.
  if (path.starts_with("/v1/") && path != "/v1/auth/code") return sync(r, path);
  const JsonValue body = records::parse_json(r.body).ok() ? *records::parse_json(r.body) : nullptr;
  std::lock_guard lock(mutex_);
  if (path == "/v1/auth/code" && r.method == "POST") {
    const std::string email = member(body, "email");
    if (email.empty()) return json_answer(400, JsonObject{{"error", "Give an email address."}});
    // Always six digits, from 100000 to 999999: a counter of 1 gives 107919, and 200 gives 1583800
    // % 900000 + 100000 = 783800. A new code replaces the address's earlier one.
    codes_[email] = std::to_string(100000 + (++counter_ * 7919) % 900000);
    return json_answer(200, JsonObject{{"sent", true}});
  }
  if (path == "/api/public/report" && r.method == "POST") {
    // A report is kept only if the hub is set to accept it; with a status of 400 or more the
    // client gets the answer and reports() stays unchanged.
    if (hub_status_ < 400) reports_.push_back(r.body);
    return {hub_status_, hub_body_, {}};
  }
  return json_answer(404, JsonObject{{"error", "no such path"}});
}

}  // namespace dovrel::testing
