// The HTTP clients, over libcurl. Redirects are followed here rather than by libcurl, so that each
// hop is checked: plain http only to this computer, never a downgrade from https, the bearer
// token only to the origin it was meant for, and a secret body never to another server.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>

#include "net/net.h"

namespace dovrel::net {
namespace {

constexpr int kMaxRedirects = 5;

struct Timeouts {
  long connect_s;
  long read_s;
  long overall_s;  // 0: no overall limit
};

Timeouts timeouts_of(Client client) {
  switch (client) {
    case Client::Sync:
      return {10, 120, 0};
    case Client::SyncFast:
      return {2, 120, 0};
    case Client::SignIn:
      return {10, 30, 0};
    case Client::Hub:
      return {10, 20, 20};
  }
  return {10, 30, 0};
}

// One client: its timeouts and a share of DNS answers, TLS sessions and open connections between
// the requests of all threads.
class CurlClient {
 public:
  explicit CurlClient(Timeouts t) : timeouts_(t), share_(curl_share_init()) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlClient::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlClient::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  const Timeouts& timeouts() const { return timeouts_; }
  CURLSH* share() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlClient*>(self)->mutex_of(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlClient*>(self)->mutex_of(data).unlock();
  }
  std::mutex& mutex_of(curl_lock_data data) {
    return mutexes_[static_cast<std::size_t>(data) % mutexes_.size()];
  }

  Timeouts timeouts_;
  CURLSH* share_;  // lives as long as the process
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

const CurlClient& client_of(Client client) {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  static CurlClient sync(timeouts_of(Client::Sync));
  static CurlClient fast(timeouts_of(Client::SyncFast));
  static CurlClient sign_in(timeouts_of(Client::SignIn));
  static CurlClient hub(timeouts_of(Client::Hub));
  switch (client) {
    case Client::Sync:
      return sync;
    case Client::SyncFast:
      return fast;
    case Client::SignIn:
      return sign_in;
    case Client::Hub:
      return hub;
  }
  return sync;
}

struct TrustedCa {
  std::mutex mutex;
  std::optional<std::filesystem::path> file;
};

TrustedCa& trusted_ca() {
  static TrustedCa t;
  return t;
}

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
};

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<UrlParts> parse_url(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::string {
    char* text = nullptr;
    if (curl_url_get(u.get(), which, &text, flags) != CURLUE_OK || !text) return {};
    std::string out(text);
    curl_free(text);
    return out;
  };
  return UrlParts{part(CURLUPART_SCHEME, 0), part(CURLUPART_HOST, 0),
                  part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal parts.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

// Why the address must not be used; none when it may.
std::optional<std::string> address_refusal(const std::string& url) {
  auto parts = parse_url(url);
  if (!parts) return "the address " + url + " can't be read";
  if (parts->scheme == "https") return std::nullopt;
  if (parts->scheme == "http" && is_loopback_host(parts->host)) return std::nullopt;
  if (parts->scheme == "http") return "Dovrel talks to other computers over https only";
  return "Dovrel only uses https addresses";
}

bool same_origin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

struct Hop {
  CURLcode code = CURLE_OK;
  std::string error_words;
  long status = 0;
  std::string body;
  std::string redirect;  // where a 3xx answer points, already absolute
  bool too_big = false;
  std::string stream_error;  // the body reader's or sink's own failure
};

struct Sink {
  std::string* body;
  std::size_t max;
  bool* too_big;
  CURL* curl = nullptr;
  const std::function<Status(std::string_view)>* stream = nullptr;
  std::string* stream_error = nullptr;
};

// The answer of a streamed download goes to the caller's sink; error answers and redirects are
// kept, as every answer is, so that their words can be read.
bool goes_to_stream(const Sink& sink) {
  if (!sink.stream || !*sink.stream) return false;
  long status = 0;
  curl_easy_getinfo(sink.curl, CURLINFO_RESPONSE_CODE, &status);
  return status >= 200 && status < 300;
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (goes_to_stream(*sink)) {
    Status taken = (*sink->stream)(std::string_view(data, n));
    if (taken) return n;
    *sink->stream_error = taken.error();
    return 0;
  }
  if (sink->body->size() + n > sink->max) {
    *sink->too_big = true;
    return 0;  // ends the transfer
  }
  sink->body->append(data, n);
  return n;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Source {
  const Request* request;
  std::string* error;
};

std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* source = static_cast<Source*>(user);
  auto got = source->request->body_reader(std::span<char>(buffer, size * count));
  if (got) return *got;
  *source->error = got.error();
  return CURL_READFUNC_ABORT;
}

void set_method(CURL* curl, const Request& request, Source& source) {
  if (request.body_reader) {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &read_body);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body_length));
    if (request.method != "PUT")
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    return;
  }
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body || request.method == "POST") {
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
}

void set_transport(CURL* curl, const CurlClient& client) {
  const Timeouts& t = client.timeouts();
  curl_easy_setopt(curl, CURLOPT_SHARE, client.share());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, t.connect_s);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, t.read_s);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, t.overall_s);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Requests to this computer never go through a proxy.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  std::lock_guard lock(trusted_ca().mutex);
  if (trusted_ca().file) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, trusted_ca().file->c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
}

Hop perform(const CurlClient& client, const Request& request) {
  Hop hop;
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return {CURLE_FAILED_INIT, "the HTTP client couldn't start", 0, {}, {}, false, {}};
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Expect:"));
  for (const auto& h : request.headers) {
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  // libcurl labels every POST as a form; a POST without a body has no type at all.
  if (request.method == "POST" && !request.body && !request.body_reader)
    headers.reset(curl_slist_append(headers.release(), "Content-Type:"));
  CURL* c = curl.get();
  Sink sink{&hop.body, request.max_answer_bytes, &hop.too_big,
            c,         &request.body_sink,       &hop.stream_error};
  Source source{&request, &hop.stream_error};
  set_transport(c, client);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer.data());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // A request that carries a secret goes on a connection of its own: libcurl silently sends it
  // again when a reused connection turns out dead, and a refresh token must not be spent twice.
  if (request.secret_body) curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  set_method(c, request, source);
  hop.code = curl_easy_perform(c);
  if (hop.code != CURLE_OK) {
    // A connection dropped under a streamed body leaves curl wanting to send it again from the
    // start, which it says in words of its own.
    hop.error_words = !hop.stream_error.empty()            ? hop.stream_error
                      : hop.code == CURLE_SEND_FAIL_REWIND ? "the connection dropped"
                      : error_buffer[0]                    ? error_buffer.data()
                                                           : curl_easy_strerror(hop.code);
    while (!hop.error_words.empty() && hop.error_words.back() == '\n') hop.error_words.pop_back();
    return hop;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &hop.status);
  char* location = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    hop.redirect = location;
  return hop;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request as it goes on to `next`; a failure's words when it must not.
Result<Request> follow(const Request& request, long status, const std::string& next) {
  auto from = parse_url(request.url);
  auto to = parse_url(next);
  if (!from || !to) return fail("the service sent Dovrel to an address it can't read");
  if (from->scheme == "https" && to->scheme != "https")
    return fail("the service sent Dovrel from https to an insecure address, which Dovrel refused");
  Request out = request;
  out.url = next;
  if (!same_origin(*from, *to)) {
    if (request.secret_body)
      return fail("the service sent Dovrel to another server, which Dovrel refused");
    std::erase_if(out.headers, [](const Header& h) {
      std::string name = h.name;
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      return name == "authorization";
    });
  }
  // As browsers do: 307 and 308 repeat the request; the others fetch the new address.
  if (status != 307 && status != 308 && out.method != "GET") {
    out.method = "GET";
    out.body.reset();
  }
  return out;
}

}  // namespace

// Hosts under the reserved ".invalid" domain never answer: such an address is no service. Read
// without the HTTP library, which a command that sends nothing never loads.
bool reserved_address(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  std::string host = url.substr(scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (const std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  if (host.starts_with('[')) return false;  // an IPv6 address names no domain
  host = host.substr(0, host.find(':'));
  while (!host.empty() && host.back() == '.') host.pop_back();
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host == "invalid" || host.ends_with(".invalid");
}

void Request::json_body(std::string text) {
  body = std::move(text);
  headers.push_back({"content-type", "application/json"});
}

Outcome send(Client which, const Request& original) {
  const CurlClient& client = client_of(which);
  Request request = original;
  for (int hops = 0;; ++hops) {
    if (auto refusal = address_refusal(request.url)) return TransportFailure{*refusal, request.url};
    Hop hop = perform(client, request);
    if (hop.too_big) return TransportFailure{"the answer was far too long", request.url};
    if (hop.code != CURLE_OK) return TransportFailure{hop.error_words, request.url};
    if (!is_redirect(hop.status) || hop.redirect.empty())
      return Response{hop.status, std::move(hop.body), request.url};
    if (request.body_reader)
      return TransportFailure{"the service redirected an upload, which Dovrel doesn't follow",
                              request.url};
    if (hops == kMaxRedirects)
      return TransportFailure{"the service redirected Dovrel too many times", request.url};
    auto next = follow(request, hop.status, hop.redirect);
    if (!next) return TransportFailure{next.error(), request.url};
    request = std::move(*next);
  }
}

std::optional<std::filesystem::path> trusted_ca_file() {
  std::lock_guard lock(trusted_ca().mutex);
  return trusted_ca().file;
}

ScopedTrustedCa::ScopedTrustedCa(std::filesystem::path ca_file) {
  std::lock_guard lock(trusted_ca().mutex);
  previous_ = std::exchange(trusted_ca().file, std::move(ca_file));
}

ScopedTrustedCa::~ScopedTrustedCa() {
  std::lock_guard lock(trusted_ca().mutex);
  trusted_ca().file = std::move(previous_);
}

}  // namespace dovrel::net
