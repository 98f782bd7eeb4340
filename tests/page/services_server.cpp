// The outside services for the page tests, as one program: the loopback sign-in service, Dovrel
// Sync and the hub of tests/support/fake_services, plus a side door through which a test reads
// the code that was "mailed", switches the sign-in providers and the hub's answer, slows the
// requests about projects down, makes paths fail, ends the sessions and reads the reports. Prints
// "services http://127.0.0.1:PORT control http://127.0.0.1:PORT" as its first line and runs until
// it is ended.
#include <iostream>
#include <thread>

#include "records/json.h"
#include "support/fake_services.h"

namespace {

using dovrel::records::JsonArray;
using dovrel::records::JsonObject;
using dovrel::records::JsonValue;
using dovrel::testing::FakeAnswer;
using dovrel::testing::FakeServices;
using dovrel::testing::Fault;
using dovrel::testing::LoggedRequest;

FakeAnswer json(const JsonValue& v) {
  return {200, dovrel::records::to_compact_json(v).value(), {{"content-type", "application/json"}}};
}

std::string text(const JsonValue& body, const char* key) {
  const JsonValue* v = body.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

bool flag(const JsonValue& body, const char* key) {
  const JsonValue* v = body.find(key);
  return v && v->is_bool() && v->as_bool();
}

FakeAnswer control(FakeServices& services, const LoggedRequest& r) {
  auto parsed = dovrel::records::parse_json(r.body.empty() ? "{}" : r.body);
  const JsonValue body = parsed ? *parsed : JsonValue(JsonObject{});
  if (r.target == "/code") {
    auto code = services.code_for(text(body, "email"));
    return json(code ? JsonValue(*code) : JsonValue());
  }
  if (r.target == "/providers") {
    services.set_providers(flag(body, "apple"), flag(body, "google"));
    return json(JsonValue());
  }
  if (r.target == "/hub") {
    const JsonValue* status = body.find("status");
    services.set_hub_answer(
        status && status->is_number() ? static_cast<int>(status->as_number()) : 200,
        text(body, "body"));
    return json(JsonValue());
  }
  if (r.target == "/slow") {
    const JsonValue* ms = body.find("ms");
    services.set_project_delay(std::chrono::milliseconds(
        ms && ms->is_number() ? static_cast<std::int64_t>(ms->as_number()) : 0));
    return json(JsonValue());
  }
  if (r.target == "/project") {
    auto id = services.project_id(text(body, "name"));
    return json(id ? JsonValue(*id) : JsonValue());
  }
  if (r.target == "/sessions") {
    services.end_sessions(flag(body, "refresh"));
    return json(JsonValue());
  }
  if (r.target == "/fault") {
    // {"path": prefix, "status": n, "body": text} answers n on that path until {"clear": true}.
    if (flag(body, "clear")) {
      services.server().clear_faults();
    } else {
      const JsonValue* status = body.find("status");
      services.server().set_fault(
          text(body, "path"),
          Fault::answer(status && status->is_number() ? int(status->as_number()) : 503,
                        text(body, "body")));
    }
    return json(JsonValue());
  }
  if (r.target == "/reports") {
    JsonArray reports;
    for (const std::string& report : services.reports()) reports.push_back(JsonValue(report));
    return json(JsonValue(reports));
  }
  return {404, "no such control", {}};
}

}  // namespace

int main() {
  FakeServices services;
  dovrel::testing::FakeServer side(
      [&services](const LoggedRequest& r) { return control(services, r); });
  std::cout << "services " << services.base() << " control " << side.base() << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
