// Every request to Dovrel Sync is built and judged here, and the outcome marks whether the
// service can be reached, so that callers fail fast and the page can show it offline.
#include <chrono>
#include <map>
#include <mutex>

#include "auth/auth.h"
#include "platform/platform.h"
#include "sync/sync.h"

namespace dovrel::sync {
namespace {

// Remembers, per service, when it last failed and whether it last turned the sign-in away, and
// turns each network outcome into a response or a sentence for the user. authorized_request reads
// the failure mark to choose a client, the caller sends, and check_response then updates the marks
// that the questions at the end answer from. The marks live in one process-wide Reachability
// behind its mutex, keyed by service_key so that different paths of one service share them.
constexpr std::int64_t kRecentSeconds = 15;

struct Reachability {
  std::mutex mutex;
  // service key -> when it last failed; none once it answered again
  std::map<std::string, std::optional<std::chrono::steady_clock::time_point>, std::less<>> marks;
  // service key -> whether its last answer turned the sign-in away
  std::map<std::string, bool, std::less<>> refused;
};

Reachability& reachability() {
  static Reachability r;
  return r;
}

std::optional<std::chrono::steady_clock::time_point> last_failure(std::string_view address) {
  std::lock_guard lock(reachability().mutex);
  auto it = reachability().marks.find(service_key(address));
  if (it == reachability().marks.end()) return std::nullopt;
  return it->second;
}

void mark_refused(const std::string& address, bool refused) {
  std::lock_guard lock(reachability().mutex);
  reachability().refused[service_key(address)] = refused;
}

void mark(const std::string& address, bool failed) {
  std::lock_guard lock(reachability().mutex);
  auto& entry = reachability().marks[service_key(address)];
  if (failed) {
    entry = platform::monotonic_now();
  } else {
    entry.reset();
  }
}

}  // namespace

std::string service_key(std::string_view address) {
  std::size_t slashes = 0;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (address[i] == '/' && ++slashes == 3) return std::string(address.substr(0, i));
  }
  return std::string(address);
}

Prepared authorized_request(const records::SyncAccount& account, std::string_view method,
                            std::string_view path) {
  Prepared p;
  // The fast client stays in use for as long as a failure is remembered, well past the 15 seconds
  // in which callers hold back, until an answer below 500 clears the mark.
  p.client = is_sync_offline(account) ? net::Client::SyncFast : net::Client::Sync;
  p.request.method = std::string(method);
  p.request.url = account.url + std::string(path);
  std::string token = account.token;
  if (token.empty()) {
    token = auth::valid_access_token().value_or("");
    p.session = !token.empty();
  }
  p.request.headers.push_back({"authorization", "Bearer " + token});
  return p;
}

Result<net::Response> check_response(const net::Outcome& outcome) {
  if (const auto* failure = std::get_if<net::TransportFailure>(&outcome)) {
    // Without an address there is no service to hold the failure against, so no mark changes.
    if (!failure->url.empty()) mark(failure->url, true);
    return fail("Can't reach Dovrel Sync right now (" + failure->description + ").");
  }
  const auto& response = std::get<net::Response>(outcome);
  mark(response.url, response.status >= 500);
  // A 5xx says nothing about the sign-in, so the earlier verdict stands: 401 then 503 still counts
  // as refused, and a 200 after that clears it.
  if (response.status < 500) mark_refused(response.url, response.status == 401);
  if (response.status < 400) return response;
  const std::string status = std::to_string(response.status);
  if (response.status == 401) return fail("Sign in to Dovrel Sync again.");
  // SyncBackend::take_turn looks for "Can't reach" and "it answered" in these sentences to tell a
  // 5xx from a transport failure, so the wording must change in both places.
  if (response.status >= 500)
    return fail("Can't reach Dovrel Sync right now (it answered " + status + ").");
  records::JsonValue body = net::json_or_null(response.body);
  if (const records::JsonValue* e = body.find("error"); e && e->is_string())
    return fail(e->as_string());
  return fail("Dovrel Sync answered " + status + ".");
}

bool was_unreachable_recently(const records::SyncAccount& account) {
  auto failed = last_failure(account.url);
  if (!failed) return false;
  using namespace std::chrono;
  // Whole seconds are compared: 14.9 seconds count as 14 and still hold callers back, 15.0 don't.
  return duration_cast<seconds>(platform::monotonic_now() - *failed).count() < kRecentSeconds;
}

bool is_sync_offline(const records::SyncAccount& account) {
  return last_failure(account.url).has_value();
}

bool is_sign_in_refused(const records::SyncAccount& account) {
  std::lock_guard lock(reachability().mutex);
  auto it = reachability().refused.find(service_key(account.url));
  return it != reachability().refused.end() && it->second;
}

namespace detail {
void forget_reachability() {
  std::lock_guard lock(reachability().mutex);
  reachability().marks.clear();
  reachability().refused.clear();
}
}  // namespace detail

}  // namespace dovrel::sync
