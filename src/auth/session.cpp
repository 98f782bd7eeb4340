// The signed-in session: in memory for this process, and its long-lived part (refresh token and
// address) in the credential store so that the user stays signed in across launches.
#include <chrono>
#include <climits>
#include <mutex>

#include "auth/auth.h"
#include "auth/internal.h"
#include "base/text.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"

namespace dovrel::auth {
namespace {

constexpr std::string_view kService = "Dovrel Sync";
constexpr std::int64_t kRefreshMargin = 61;  // seconds of life an access token must have left
constexpr std::int64_t kRefreshPause = 14;   // whole seconds between failed refreshes

enum class Cached { NotLoaded, Nobody, Someone };

struct SessionCache {
  std::mutex mutex;
  Cached state = Cached::NotLoaded;
  Session session;
  std::optional<std::string> notice;
  // The refresh token the credential store held when this process last read or wrote it; a
  // different one there later was stored by another process.
  std::string stored_refresh;
};

struct RefreshAttempt {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> failed_at;
};

SessionCache& cache() {
  static SessionCache c;
  return c;
}

RefreshAttempt& refresh_attempt() {
  static RefreshAttempt r;
  return r;
}

std::int64_t now_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(platform::now().time_since_epoch()).count();
}

std::optional<std::int64_t> whole_number(const records::JsonValue* v) {
  if (!v) return std::nullopt;
  if (v->kind() == records::JsonValue::Kind::Int) return v->as_int();
  if (v->kind() == records::JsonValue::Kind::UInt && v->as_uint() <= std::uint64_t(INT64_MAX))
    return static_cast<std::int64_t>(v->as_uint());
  return std::nullopt;
}

// "expires_at" as it stands, else now plus "expires_in" (an hour without one), saturating.
std::int64_t expiry_of(const records::JsonValue& answer) {
  if (auto at = whole_number(answer.find("expires_at"))) return *at;
  const std::int64_t in = whole_number(answer.find("expires_in")).value_or(3600);
  std::int64_t sum = 0;
  if (__builtin_add_overflow(now_seconds(), in, &sum)) return in > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

std::string string_member(const records::JsonValue& v, std::string_view key) {
  const records::JsonValue* m = v.find(key);
  return m && m->is_string() ? m->as_string() : std::string();
}

Session session_from(const records::JsonValue& answer) {
  Session s;
  s.access = string_member(answer, "access_token");
  s.refresh = string_member(answer, "refresh_token");
  s.expires_at = expiry_of(answer);
  if (const records::JsonValue* user = answer.find("user"))
    s.email = lower_case(string_member(*user, "email"));
  return s;
}

std::string stored_form(const Session& s) {
  auto text = records::to_compact_json(records::Session{s.refresh, s.email});
  return text ? std::move(*text) : std::string();
}

std::optional<records::Session> read_stored(const std::string& account) {
  auto text = platform::credential_store().read(kService, account);
  if (!text) return std::nullopt;
  auto parsed = records::from_json_text<records::Session>(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::string memory_only(std::string_view why) {
  return std::string(why) + ", so you stay signed in only until Dovrel closes.";
}

// Keeps the stored form; the failure's sentence when the store can't keep it.
Result<void, platform::CredentialFailure> store_sign_in(const std::string& account,
                                                        const Session& s) {
  return platform::credential_store().store(kService, account, stored_form(s));
}

}  // namespace

std::string credential_account(const net::ServiceConfig& config) {
  return config.supabase_url + " " + store::config_dir().string();
}

Result<Session> save_session(const net::ServiceConfig& config, const records::JsonValue& answer) {
  const records::JsonValue* access = answer.find("access_token");
  if (!access || !access->is_string()) return fail("Signing in didn't work: no token came back.");
  Session s = session_from(answer);
  std::optional<std::string> notice;
  if (auto kept = store_sign_in(credential_account(config), s); !kept) {
    // Without any store the sign-in still works for this run; nothing goes to a file instead.
    if (!kept.error().unreachable)
      return fail("Couldn't keep your sign-in on this computer (" + kept.error().description +
                  ").");
    notice = memory_only("Can't reach this computer's password store");
  }
  std::lock_guard lock(cache().mutex);
  cache().state = Cached::Someone;
  cache().session = s;
  cache().notice = std::move(notice);
  cache().stored_refresh = cache().notice ? std::string() : s.refresh;
  return s;
}

std::optional<Session> load_session(const net::ServiceConfig& config) {
  std::lock_guard lock(cache().mutex);
  if (cache().state == Cached::NotLoaded) {
    cache().state = Cached::Nobody;
    if (auto stored = read_stored(credential_account(config))) {
      cache().session = Session{"", stored->refresh, stored->email, 0};
      cache().stored_refresh = stored->refresh;
      cache().state = Cached::Someone;
    }
  }
  if (cache().state != Cached::Someone) return std::nullopt;
  return cache().session;
}

namespace {

bool refresh_paused() {
  std::lock_guard lock(refresh_attempt().mutex);
  auto& at = refresh_attempt().failed_at;
  if (!at) return false;
  using namespace std::chrono;
  return duration_cast<seconds>(platform::monotonic_now() - *at).count() <= kRefreshPause;
}

void note_refresh(bool failed) {
  std::lock_guard lock(refresh_attempt().mutex);
  if (failed) {
    refresh_attempt().failed_at = platform::monotonic_now();
  } else {
    refresh_attempt().failed_at.reset();
  }
}

// Whether the service refused the refresh token itself, as opposed to failing to answer.
bool refresh_refused(const net::Response& r) {
  if (r.status != 400 && r.status != 401 && r.status != 403 && r.status != 404) return false;
  records::JsonValue body = net::json_or_null(r.body);
  const records::JsonValue* code = body.find("error_code");
  if (code && code->is_string()) return !code->as_string().empty();
  const records::JsonValue* error = body.find("error");
  return error && error->is_string() && !error->as_string().empty();
}

net::Request refresh_request(const net::ServiceConfig& config, const std::string& token) {
  net::Request r;
  r.method = "POST";
  r.url = config.supabase_url + "/auth/v1/token?grant_type=refresh_token";
  r.headers.push_back({"apikey", config.supabase_key});
  r.json_body(compact(records::JsonObject{{"refresh_token", token}}));
  r.secret_body = true;
  r.max_answer_bytes = kMaxSignInAnswer;
  return r;
}

// Another process (the window beside a command line) may have refreshed since this one read the
// store; its refresh token replaced ours, which the service no longer takes.
void adopt_newer_stored(const std::string& account, Session& s) {
  auto stored = read_stored(account);
  if (stored && stored->refresh != cache().stored_refresh) {
    s = Session{"", stored->refresh, stored->email, 0};
    cache().stored_refresh = stored->refresh;
  }
}

// Runs with the session cache locked and the sign-in lock of the configuration folder held.
std::optional<std::string> refresh(const net::ServiceConfig& config, Session& s) {
  const std::string account = credential_account(config);
  adopt_newer_stored(account, s);
  net::Outcome outcome = net::send(net::Client::SignIn, refresh_request(config, s.refresh));
  const auto* r = std::get_if<net::Response>(&outcome);
  if (r && r->status < 400) {
    records::JsonValue answer = net::json_or_null(r->body);
    const records::JsonValue* access = answer.find("access_token");
    if (!access || !access->is_string()) {
      note_refresh(true);
      return s.access;
    }
    note_refresh(false);
    // The old refresh token is spent: the new session goes into memory before anything else,
    // so a failure to store it can't bring the spent one back.
    s = session_from(answer);
    if (auto kept = store_sign_in(account, s); kept) {
      cache().stored_refresh = s.refresh;
    } else {
      cache().notice =
          memory_only(kept.error().unreachable ? "Can't reach this computer's password store"
                                               : "Couldn't keep your sign-in on this computer (" +
                                                     kept.error().description + ")");
    }
    return s.access;
  }
  if (r && refresh_refused(*r)) {
    cache().state = Cached::Nobody;
    platform::credential_store().forget(kService, account);
    return std::nullopt;
  }
  note_refresh(true);
  return s.access;
}

// Two processes refreshing at once would each spend the same refresh token; they take turns.
std::optional<std::string> refresh_in_turn(const net::ServiceConfig& config, Session& s) {
  auto folder = store::config_dir() / "locks" / "sign-in";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto turn = platform::lock_folder(folder);
  return refresh(config, s);
}

}  // namespace

std::optional<std::string> valid_access_token() {
  auto config = net::load_service_config();
  if (!config || !load_session(*config)) return std::nullopt;
  std::lock_guard lock(cache().mutex);
  if (cache().state != Cached::Someone) return std::nullopt;
  Session& s = cache().session;
  if (!s.access.empty() && s.expires_at - now_seconds() >= kRefreshMargin) return s.access;
  if (refresh_paused()) return s.access;
  return refresh_in_turn(*config, s);
}

std::optional<std::string> renew_refused_token(std::string_view refused) {
  auto config = net::load_service_config();
  if (!config || !load_session(*config)) return std::nullopt;
  std::lock_guard lock(cache().mutex);
  if (cache().state != Cached::Someone) return std::nullopt;
  Session& s = cache().session;
  if (!s.access.empty() && s.access != refused) return s.access;
  if (refresh_paused()) return std::nullopt;
  auto token = refresh_in_turn(*config, s);
  if (!token || token->empty() || *token == refused) return std::nullopt;
  return token;
}

void end_session() {
  auto config = net::load_service_config();
  if (!config) return;
  if (auto token = valid_access_token(); token && !token->empty()) {
    net::Request r;
    r.method = "POST";
    r.url = config->supabase_url + "/auth/v1/logout?scope=local";
    r.headers.push_back({"apikey", config->supabase_key});
    r.headers.push_back({"authorization", "Bearer " + *token});
    r.max_answer_bytes = kMaxSignInAnswer;
    (void)net::send(net::Client::SignIn, r);
  }
  platform::credential_store().forget(kService, credential_account(*config));
  std::lock_guard lock(cache().mutex);
  cache().state = Cached::Nobody;
  cache().session = {};
  cache().notice.reset();
}

std::optional<std::string> signed_in_email() {
  auto config = net::load_service_config();
  if (!config) return std::nullopt;
  auto s = load_session(*config);
  if (!s) return std::nullopt;
  return s->email;
}

std::optional<std::string> session_notice() {
  std::lock_guard lock(cache().mutex);
  if (cache().state != Cached::Someone) return std::nullopt;
  return cache().notice;
}

namespace detail {
void reset_session_state() {
  {
    std::lock_guard lock(cache().mutex);
    cache().state = Cached::NotLoaded;
    cache().session = {};
    cache().notice.reset();
    cache().stored_refresh.clear();
  }
  std::lock_guard lock(refresh_attempt().mutex);
  refresh_attempt().failed_at.reset();
}
}  // namespace detail

}  // namespace dovrel::auth
