// Signing in with Apple or Google in the browser: the sign-in service runs the provider's login
// and sends the browser back to dovrel://auth with a one-time code, which is exchanged for a
// session with the PKCE verifier that never left this process.
#include <array>
#include <mutex>

#include "auth/auth.h"
#include "auth/internal.h"
#include "base/sha256.h"
#include "base/utf8.h"
#include "platform/platform.h"
#include "platform/random.h"

namespace dovrel::auth {
namespace {

constexpr std::string_view kNoService = "This copy of Dovrel has no Dovrel Sync to sign in to.";

// The verifier of the one browser sign-in under way: start_oauth_sign_in sets it and
// finish_oauth_sign_in takes it. Starting again replaces it, so a code from the earlier attempt no
// longer has its matching verifier.
struct PendingPkce {
  std::mutex mutex;
  std::optional<std::string> verifier;
};

PendingPkce& pending() {
  static PendingPkce p;
  return p;
}

// What the sign-in service last said it offers. The two flags mean something only once fetched is
// true, and all three are read and written under the mutex.
struct SignInMethods {
  std::mutex mutex;
  bool fetched = false;
  bool apple = false;
  bool google = false;
};

SignInMethods& methods() {
  static SignInMethods m;
  return m;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns '+' into a space and %XX into its byte: "%40" is 4 * 16 + 0 = 64, an '@'. A '%' without
// two hex digits after it stays as it is. UTF-8 is checked only at the end, because one character
// may be spread over several escapes, as in "%C3%A9".
std::string decode_query_value(std::string_view value) {
  std::string bytes;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 &&
               hex_value(value[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return valid_utf8_or_replaced(bytes);
}

bool is_true(const records::JsonValue* v) {
  return v && v->is_bool() && v->as_bool();
}

}  // namespace

// Collects bytes in a bit buffer and emits a character for every six bits. The one byte 0xFF gives
// '_' for its top six bits; the two left over are filled up with zeros to 48, which is 'w'. Old
// bits pushed out of the 32-bit buffer were already emitted, so long input does no harm.
std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(buffer >> bits) & 63]);
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 63]);
  return out;
}

// Looks through the query and the fragment alike, since '?', '&' and '#' each end a piece. The
// first match wins. "code=" gives an empty string rather than none, and "codex=1" doesn't match
// "code" because '=' must follow the name directly.
std::optional<std::string> query_param(std::string_view address, std::string_view name) {
  const std::size_t start = address.find_first_of("?#");
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view rest = address.substr(start + 1);
  while (true) {
    const std::size_t cut = rest.find_first_of("&?#");
    const std::string_view piece = rest.substr(0, cut);
    if (piece.size() > name.size() && piece.starts_with(name) && piece[name.size()] == '=')
      return decode_query_value(piece.substr(name.size() + 1));
    if (cut == std::string_view::npos) return std::nullopt;
    rest = rest.substr(cut + 1);
  }
}

Result<std::string> start_oauth_sign_in(std::string_view provider) {
  auto config = net::load_service_config();
  if (!config) return fail(std::string(kNoService));
  // Only these two words pass, so the provider can go into the address below without escaping.
  if (provider != "apple" && provider != "google")
    return fail("Dovrel can't sign in with " + std::string(provider) + ".");
  std::array<unsigned char, 32> random{};
  if (Status drawn = platform::try_secure_random_bytes(random); !drawn) return drawn.failure();
  // 32 random bytes become 43 characters, all of them allowed unescaped in an address.
  std::string verifier =
      base64url(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
  Sha256 sha;
  // The hash covers the verifier's text, not the random bytes behind it, because the text is what
  // the service receives and hashes for comparison.
  sha.update(verifier);
  const auto digest = sha.digest();
  const std::string challenge =
      base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  {
    std::lock_guard lock(pending().mutex);
    pending().verifier = std::move(verifier);
  }
  return config->supabase_url + "/auth/v1/authorize?provider=" + std::string(provider) +
         "&redirect_to=" + net::percent_encode("dovrel://auth") + "&code_challenge=" + challenge +
         "&code_challenge_method=s256";
}

Result<std::string> finish_oauth_sign_in(std::string_view link) {
  auto config = net::load_service_config();
  if (!config) return fail(std::string(kNoService));
  // An error in the link is reported before the code or the verifier is looked at, so the pending
  // verifier stays in place in that case.
  auto error = query_param(link, "error_description");
  if (!error) error = query_param(link, "error");
  if (error) return fail("Signing in didn't work: " + *error);
  auto code = query_param(link, "code");
  if (!code) return fail("Signing in didn't work: the browser came back without a code.");
  std::optional<std::string> verifier;
  {
    std::lock_guard lock(pending().mutex);
    // Taking the verifier out makes it good for one exchange. The same link opened twice finds
    // none the second time, and after a failed exchange the sign-in has to be started afresh.
    verifier = std::exchange(pending().verifier, std::nullopt);
  }
  if (!verifier)
    return fail("This sign-in was started somewhere else. Start it again from Dovrel.");
  records::JsonObject body{{"auth_code", *code}, {"code_verifier", *verifier}};
  auto answer = supabase_post(*config, "/token?grant_type=pkce", body);
  if (!answer) return answer.failure();
  auto session = save_session(*config, *answer);
  if (!session) return session.failure();
  return session->email;
}

// Each early return leaves the cached answer as it was. The request runs without the lock, which
// is taken only to store the three values together.
void fetch_sign_in_methods() {
  auto config = net::load_service_config();
  if (!config || !net::service_reachable(*config)) return;
  net::Request r;
  r.url = config->supabase_url + "/auth/v1/settings";
  r.headers.push_back({"apikey", config->supabase_key});
  r.max_answer_bytes = kMaxSignInAnswer;
  net::Outcome outcome = net::send(net::Client::SignIn, r);
  const auto* response = std::get_if<net::Response>(&outcome);
  if (!response || response->status >= 400) return;
  auto body = records::parse_json(response->body);
  if (!body) return;
  const records::JsonValue* external = body->find("external");
  const bool apple = external && is_true(external->find("apple"));
  const bool google = external && is_true(external->find("google"));
  std::lock_guard lock(methods().mutex);
  methods().fetched = true;
  methods().apple = apple;
  methods().google = google;
}

// Before a successful fetch, Apple and Google are reported as off and the first value tells
// whether the service is configured and reachable. The lock is released first so that this check
// doesn't run under it.
records::Methods cached_sign_in_methods() {
  std::unique_lock lock(methods().mutex);
  if (methods().fetched) return {true, methods().apple, methods().google};
  lock.unlock();
  auto config = net::load_service_config();
  return {config && net::service_reachable(*config), false, false};
}

namespace detail {
void reset_browser_state() {
  {
    std::lock_guard lock(pending().mutex);
    pending().verifier.reset();
  }
  std::lock_guard lock(methods().mutex);
  methods().fetched = methods().apple = methods().google = false;
}

void reset_for_tests() {
  reset_session_state();
  reset_browser_state();
}
}  // namespace detail

}  // namespace dovrel::auth
