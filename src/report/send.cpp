// Sending a problem report to the hub. Only the tester code the hub accepted is remembered.
#include <unicode/uchar.h>

#include "base/text.h"
#include "base/utf8.h"
#include "net/net.h"
#include "platform/platform.h"
#include "records/json.h"
#include "report/report.h"
#include "store/store.h"

namespace dovrel::report {
namespace {

using records::JsonObject;
using records::JsonValue;

// Removes white space inside the text as well as around it: "ab 12" gives "ab12". A negative c is
// kept without asking ICU about it.
std::string without_white_space(std::string_view text) {
  std::string out;
  for_each_scalar(text, [&](UChar32 c, std::string_view bytes) {
    if (c < 0 || !u_isUWhiteSpace(c)) out.append(bytes);
    return true;
  });
  return out;
}

// The first word of this computer's first Live installation; empty without one.
std::string live_version(const records::Machine& machine) {
  if (machine.live.empty()) return {};
  std::string_view first = trim_white_space(machine.live.front());
  // Counts bytes, not characters, because substr below cuts by bytes. The walk stops at the first
  // white space, so "12.1 Suite" gives "12.1"; the trim before it keeps leading space from
  // yielding an empty word.
  std::size_t end = 0;
  for_each_scalar(first, [&](UChar32 c, std::string_view bytes) {
    if (c >= 0 && u_isUWhiteSpace(c)) return false;
    end += bytes.size();
    return true;
  });
  return std::string(first.substr(0, end));
}

// The snapshot is already JSON text and goes in as a string, so it is escaped once more and the
// receiver has to parse it separately.
std::string report_text(const records::Machine& machine, const records::Input& input,
                        const std::string& code, std::string diagnostic) {
  JsonObject report{
      {"app_version", kAppVersion},
      {"body", std::string(trim_white_space(input.body))},
      {"diagnostic", std::move(diagnostic)},
      {"kind", input.kind},
      {"live_version", live_version(machine)},
      {"os", std::string(platform::os_name()) + " " + platform::arch_name()},
      {"title", std::string(trim_white_space(input.title))},
      {"token", code},
  };
  auto text = records::to_compact_json(JsonValue(std::move(report)));
  return text ? std::move(*text) : std::string("{}");
}

// Passes on the hub's own words when the answer is an object with a text under error; other
// answers, such as an HTML page, get the general sentence.
Status hub_refusal(const net::Response& response) {
  JsonValue body = net::json_or_null(response.body);
  if (const JsonValue* e = body.find("error"); body.is_object() && e && e->is_string())
    return fail(e->as_string());
  return fail("The report didn't go through. Try again in a bit.");
}

}  // namespace

Status send_problem_report(records::Settings& settings, const records::Machine& machine,
                           const records::Input& input) {
  auto hub = net::hub_url();
  if (!hub) return fail("This copy of Dovrel can't send problem reports.");
  // The typed code is normalised before the empty check, so a field holding only spaces falls back
  // to the stored code. Both checks come before the snapshot, which reads the project and may take
  // longer.
  std::string code = lower_case(without_white_space(input.token));
  if (code.empty()) code = settings.tester_token;
  if (code.empty())
    return fail("Fill in your tester code (it's on the page from your invite link).");
  std::string diagnostic = report_diagnostics(settings, machine, input, true);
  // A snapshot of 190,000 bytes still goes out as it is; one byte more and it is built again
  // without the sets. The second one isn't measured again.
  if (diagnostic.size() >= kMaxDiagnosticBytes)
    diagnostic = report_diagnostics(settings, machine, input, false);
  net::Request r;
  r.method = "POST";
  r.url = *hub + "/api/public/report";
  r.json_body(report_text(machine, input, code, std::move(diagnostic)));
  r.secret_body = true;  // the tester code goes to the hub and nowhere else
  r.max_answer_bytes = 1u << 20;
  net::Outcome outcome = net::send(net::Client::Hub, r);
  // Null here means that no answer came back at all; an answer with an error status is handled
  // just below.
  const auto* response = std::get_if<net::Response>(&outcome);
  if (!response)
    return fail("Couldn't send the report. Check your internet connection and try again.");
  if (response->status >= 400) return hub_refusal(*response);
  // From here the hub has accepted the code. An unchanged one needs no write; a new one replaces
  // the stored code only now, so a mistyped code that the hub refused never overwrites a working
  // one.
  if (code == settings.tester_token) return {};
  settings.tester_token = code;
  return store::save_settings(settings);
}

}  // namespace dovrel::report
