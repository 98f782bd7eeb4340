// Signing in with a six-digit code mailed to the user: Dovrel Sync sends the code, the sign-in
// service checks it and answers the session.
#include <algorithm>
#include <array>

#include "auth/auth.h"
#include "auth/internal.h"
#include "base/text.h"

namespace dovrel::auth {
namespace {

constexpr std::string_view kNoService = "This copy of Dovrel has no Dovrel Sync to sign in to.";
constexpr std::string_view kNotAnAddress =
    "That doesn't look like an email address. Check it for typos.";
constexpr std::string_view kTooMany = "Too many tries for now. Wait a minute and try again.";

// Throwaway-address services: a code sent there can't reach the user the next time.
constexpr std::array<std::string_view, 22> kRefusedDomains = {
    "mohmal.com",        "yopmail.com",       "getnada.com",      "maildrop.cc",
    "tempail.com",       "mytemp.email",      "temp-mail.org",    "trashmail.com",
    "mailnesia.com",     "fakeinbox.com",     "mintemail.com",    "tempmailo.com",
    "mailcatch.com",     "mailinator.com",    "sharklasers.com",  "dispostable.com",
    "spamgourmet.com",   "emailondeck.com",   "10minutemail.com", "guerrillamail.com",
    "throwawaymail.com", "guerrillamail.net",
};

bool is_lower_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Accepts lower-case letters only, so the address has to go through cleaned_address first. Dots
// may separate parts but not begin, end or double up: "a.b" passes, ".a" and "a..b" don't.
bool local_part_ok(std::string_view local) {
  static constexpr std::string_view kMarks = ".!#$%&'*+/=?^_`{|}~-";
  if (local.empty() || local.size() > 64) return false;
  for (char c : local)
    if (!is_lower_or_digit(c) && kMarks.find(c) == std::string_view::npos) return false;
  return local.front() != '.' && local.back() != '.' && local.find("..") == std::string_view::npos;
}

bool label_ok(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
    return false;
  return std::all_of(label.begin(), label.end(),
                     [](char c) { return is_lower_or_digit(c) || c == '-'; });
}

bool top_level_ok(std::string_view tld) {
  if (tld.size() < 2) return false;
  if (std::all_of(tld.begin(), tld.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return true;
  return tld.size() >= 5 && tld.starts_with("xn--");
}

// Walks the labels from dot to dot and keeps the latest in last, which is the top level when the
// loop ends. "mail.example.com" gives three labels and "com". A final dot leaves an empty label,
// which label_ok refuses, and a single label such as "localhost" is too few.
bool domain_ok(std::string_view domain) {
  if (domain.size() > 253) return false;
  std::size_t labels = 0;
  std::string_view last;
  for (std::size_t start = 0;;) {
    const std::size_t dot = domain.find('.', start);
    last = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!label_ok(last)) return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return labels >= 2 && top_level_ok(last);
}

// The address as it is checked and sent: trimmed and lower-cased.
std::string cleaned_address(std::string_view typed) {
  return lower_case(trim_white_space(typed));
}

Status check_address(const std::string& address) {
  if (address.empty() || address.size() > 254) return fail(std::string(kNotAnAddress));
  // The split is at the first '@'. A second one ends up in the domain, where label_ok refuses it.
  const std::size_t at = address.find('@');
  if (at == std::string::npos) return fail(std::string(kNotAnAddress));
  const std::string_view domain = std::string_view(address).substr(at + 1);
  if (!local_part_ok(std::string_view(address).substr(0, at)) || !domain_ok(domain))
    return fail(std::string(kNotAnAddress));
  if (std::find(kRefusedDomains.begin(), kRefusedDomains.end(), domain) != kRefusedDomains.end())
    return fail("Use an address you keep: Dovrel sends your codes there every time you sign in.");
  return {};
}

// The order of the keys is their priority. A key whose value isn't a string is passed over, but an
// empty string counts as found; the result is empty when no key fits.
std::string first_string(const records::JsonValue& body,
                         std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const records::JsonValue* v = body.find(key);
    if (v && v->is_string()) return v->as_string();
  }
  return {};
}

// The order decides which sentence wins: known codes come first, then rate limits, then server
// errors, and only then the service's own message. A 503 with a message therefore still gives the
// general sentence with its number, while a 403 with an unknown code shows the message.
std::string sign_in_error(long status, const records::JsonValue& body) {
  const std::string code = first_string(body, {"error_code", "error"});
  const std::string message = first_string(body, {"msg", "error_description", "message"});
  if (code == "otp_expired")
    return "That code is wrong or has run out. Check it, or ask for a new one.";
  if (code == "signup_disabled") return "Dovrel Sync isn't taking new accounts right now.";
  if (code == "provider_disabled") return "That way of signing in isn't switched on yet.";
  // These codes can concern other fields too, so the message must also mention the email;
  // otherwise the later rules apply.
  if ((code == "validation_failed" || code == "email_address_invalid") &&
      lower_case(message).find("email") != std::string::npos)
    return "That doesn't look like an email address.";
  if (code == "over_request_rate_limit" || code == "over_email_send_rate_limit" || status == 429)
    return std::string(kTooMany);
  if (status >= 500)
    return "Can't sign in right now (the sign-in service answered " + std::to_string(status) +
           "). Try again in a bit.";
  if (!message.empty()) return message;
  return "Signing in didn't work (the sign-in service answered " + std::to_string(status) + ").";
}

}  // namespace

// Shared by the email code and browser sign-ins. A transport failure gives its own sentence, and a
// status of 400 or more goes through sign_in_error. Below 400 the call succeeds even if the body
// wasn't JSON, so the caller may get a null value and has to check for the fields it needs.
Result<records::JsonValue> supabase_post(const net::ServiceConfig& config, std::string_view path,
                                         const records::JsonValue& body, bool secret_body) {
  net::Request r;
  r.method = "POST";
  r.url = config.supabase_url + "/auth/v1" + std::string(path);
  r.headers.push_back({"apikey", config.supabase_key});
  r.json_body(compact(body));
  r.secret_body = secret_body;
  r.max_answer_bytes = kMaxSignInAnswer;
  net::Outcome outcome = net::send(net::Client::SignIn, r);
  if (const auto* failure = std::get_if<net::TransportFailure>(&outcome))
    return fail("Can't reach the sign-in service right now (" + failure->description + ").");
  const auto& response = std::get<net::Response>(outcome);
  records::JsonValue answer = net::json_or_null(response.body);
  if (response.status < 400) return answer;
  return fail(sign_in_error(response.status, answer));
}

// The request goes to Dovrel Sync, not to the sign-in service, so errors are handled here rather
// than by sign_in_error. The address is checked before anything is sent.
Status email_sign_in_code(std::string_view typed_address) {
  auto config = net::load_service_config();
  if (!config) return fail(std::string(kNoService));
  const std::string address = cleaned_address(typed_address);
  if (Status ok = check_address(address); !ok) return ok;
  net::Request r;
  r.method = "POST";
  r.url = config->sync_url + "/auth/code";
  r.json_body(compact(records::JsonObject{{"email", address}}));
  r.max_answer_bytes = kMaxSignInAnswer;
  net::Outcome outcome = net::send(net::Client::SignIn, r);
  if (const auto* failure = std::get_if<net::TransportFailure>(&outcome))
    return fail("Can't reach Dovrel Sync right now (" + failure->description + ").");
  const auto& response = std::get<net::Response>(outcome);
  if (response.status < 400) return {};
  const records::JsonValue body = net::json_or_null(response.body);
  // A sentence from Dovrel Sync comes before the general ones, even for status 429. An empty one
  // is ignored so that the user never sees a blank message.
  if (const records::JsonValue* e = body.find("error");
      e && e->is_string() && !e->as_string().empty())
    return fail(e->as_string());
  if (response.status == 429) return fail(std::string(kTooMany));
  return fail("Can't send a code right now (Dovrel Sync answered " +
              std::to_string(response.status) + "). Try again in a bit.");
}

// Nothing is remembered from the request for the code, so the caller passes the address again. It
// is cleaned in the same way as before, which makes it equal to the address the code was mailed to
// despite different case or outer spaces.
Result<std::string> verify_sign_in_code(std::string_view typed_address,
                                        std::string_view typed_code) {
  auto config = net::load_service_config();
  if (!config) return fail(std::string(kNoService));
  // Keeping only the digits lets a code be typed or pasted with spaces or dashes: "123 456"
  // becomes "123456".
  std::string digits;
  for (char c : typed_code)
    if (c >= '0' && c <= '9') digits.push_back(c);
  if (digits.size() < 6) return fail("Type the six digits from the email.");
  records::JsonObject body{
      {"email", cleaned_address(typed_address)}, {"token", digits}, {"type", "email"}};
  auto answer = supabase_post(*config, "/verify", body);
  if (!answer) return answer.failure();
  // The user counts as signed in only after save_session has accepted the answer, and the address
  // returned is the session's, not the typed one.
  auto session = save_session(*config, *answer);
  if (!session) return session.failure();
  return session->email;
}

}  // namespace dovrel::auth
