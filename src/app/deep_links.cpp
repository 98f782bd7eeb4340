/*
 * Recognises dovrel: links and acts on them: an auth link is handed on at once, while a join link
 * is parked in one process-wide slot until take_join_link empties it. Links from the start and
 * from a second launch both end in opened_with. Schemes are lowercased before matching, since the
 * prefixes are compared by exact case.
 */
#include "app/deep_links.h"

#include "base/locked_slot.h"

namespace dovrel::app {
namespace {

constexpr std::string_view kAuth = "dovrel://auth";
constexpr std::string_view kJoin = "dovrel://join/";

LockedSlot<std::optional<std::string>>& pending_join_link() {
  static LockedSlot<std::optional<std::string>> link;
  return link;
}

bool is_scheme_char(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of the scheme before its colon; 0 when the text has none.
std::size_t scheme_length(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A colon in first place also gives 0, so ":x" counts as having no scheme.
    if (text[i] == ':') return i;
    if (!is_scheme_char(text[i], i == 0)) return 0;
  }
  return 0;
}

}  // namespace

std::string link_text(std::string_view url) {
  std::string text(url);
  const std::size_t n = scheme_length(text);
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
  return text;
}

bool is_dovrel_link(std::string_view text) {
  // The length test comes first and is cheap; the seven characters compared are the scheme and its
  // colon, so "DOVREL:x" passes and "dovrels:x" doesn't.
  return scheme_length(text) == 6 && link_text(text.substr(0, 7)) == "dovrel:";
}

std::vector<std::string> links_in_arguments(const std::vector<std::string>& args) {
  std::vector<std::string> links;
  for (std::size_t i = 1; i < args.size(); ++i)
    if (is_dovrel_link(args[i])) links.push_back(link_text(args[i]));
  return links;
}

void opened_with(const std::vector<std::string>& urls, const LinkActions& actions) {
  std::vector<std::string> texts;
  for (const auto& url : urls) texts.push_back(link_text(url));
  for (const auto& text : texts) {
    if (!text.starts_with(kAuth)) continue;
    if (actions.finish_sign_in) actions.finish_sign_in(text);
    // Leaves this loop only, so a join link in the same batch is still handled below.
    break;
  }
  for (const auto& text : texts) {
    if (!text.starts_with(kJoin)) continue;
    // Stored before the event goes out, so that a page which asks as soon as it hears "join-link"
    // finds it. The event itself carries no link.
    pending_join_link().set(text);
    if (actions.emit) actions.emit("join-link", "null");
    if (actions.focus) actions.focus();
    return;
  }
}

void on_second_instance(const std::vector<std::string>& args, const LinkActions& actions) {
  if (args.size() == 2 && is_dovrel_link(args[1])) opened_with({args[1]}, actions);
  if (actions.focus) actions.focus();
}

std::optional<std::string> take_join_link() {
  return pending_join_link().take();
}

}  // namespace dovrel::app
