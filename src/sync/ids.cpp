// The request helpers every file of the hosted client uses, and the one rule for the ids the
// service hands out: only a plain id ever becomes a part of a path or an address.
#include "auth/auth.h"
#include "records/json.h"
#include "sync/internal.h"
#include "sync/sync.h"

namespace dovrel::sync {

bool is_hosted_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

Status check_hosted_id(std::string_view id) {
  if (is_hosted_id(id)) return {};
  return fail("Dovrel Sync gave a project id Dovrel won't use ('" + std::string(id) + "').");
}

namespace detail {

Called send_json(const Prepared& p) {
  net::Outcome outcome = net::send(p.client, p.request);
  const auto* response = std::get_if<net::Response>(&outcome);
  if (!p.session || !response || response->status != 401) return answer_of(outcome);
  // The service turned the token away before its time was up (the session was ended elsewhere):
  // one refresh and one more try, so a save doesn't wait in the outbox for nothing.
  const std::string bearer = "Bearer ";
  for (const net::Header& h : p.request.headers) {
    if (h.name != "authorization" || !h.value.starts_with(bearer)) continue;
    auto renewed = auth::renew_refused_token(std::string_view(h.value).substr(bearer.size()));
    if (!renewed) break;
    Prepared again = p;
    for (net::Header& a : again.request.headers)
      if (a.name == "authorization") a.value = bearer + *renewed;
    return answer_of(net::send(again.client, again.request));
  }
  return answer_of(outcome);
}

Called answer_of(const net::Outcome& outcome) {
  long status = 0;
  if (const auto* response = std::get_if<net::Response>(&outcome)) status = response->status;
  auto response = check_response(outcome);
  Called called;
  if (!response) {
    called.later = status == 0 || status >= 500 || status == 401 || status == 408 || status == 429;
    called.value = response.failure();
    return called;
  }
  auto value = records::parse_json(response->body);
  if (!value) {
    called.later = true;
    called.value = fail(value.error().text());
    return called;
  }
  called.value = std::move(*value);
  return called;
}

Result<records::JsonValue> call_json(const records::SyncAccount& account, std::string_view method,
                                     std::string_view path, std::optional<std::string> json_body) {
  Prepared p = authorized_request(account, method, path);
  if (json_body) p.request.json_body(std::move(*json_body));
  return send_json(p).value;
}

std::optional<std::string> text_member(const records::JsonValue& value, std::string_view key) {
  const records::JsonValue* m = value.find(key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->as_string();
}

Result<const records::SyncAccount*> account_of(const records::Settings& settings) {
  if (!settings.sync) return fail("Sign in to Dovrel Sync first.");
  return &*settings.sync;
}

bool is_unreached(std::string_view sentence) {
  return sentence.starts_with("Can't reach Dovrel Sync") ||
         sentence.starts_with("Sign in to Dovrel Sync");
}

}  // namespace detail
}  // namespace dovrel::sync
