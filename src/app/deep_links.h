// Links of the dovrel: scheme that reach the program: at start, from a second launch, or while
// it runs. A join link waits for the page to take it; the page is told and the window comes
// forward.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::app {

// What the window (or a test) does for the links.
struct LinkActions {
  // Sends an event to the page; the payload is JSON text.
  std::function<void(std::string_view event, std::string_view payload)> emit;
  // Restores, shows and focuses the window.
  std::function<void()> focus;
  // Finishes a sign-in the browser came back from, on a thread of its own; empty while the
  // program offers no sign-in.
  std::function<void(std::string link)> finish_sign_in;
};

// A link's standard text: the scheme in lower case, the rest as it came.
std::string link_text(std::string_view url);
// Whether the text is a URL of the dovrel: scheme.
bool is_dovrel_link(std::string_view text);
// The dovrel: links among a launch's arguments (the program path first), in their text form.
std::vector<std::string> links_in_arguments(const std::vector<std::string>& args);

// The first auth link starts a sign-in; the first join link replaces the pending one, is
// announced to the page as "join-link" and brings the window forward. Other links do nothing.
void opened_with(const std::vector<std::string>& urls, const LinkActions& actions);

// A second launch's arguments: exactly the program path and one dovrel: link reaches
// opened_with; the window comes forward whatever they were.
void on_second_instance(const std::vector<std::string>& args, const LinkActions& actions);

// Takes the pending join link out, leaving none.
std::optional<std::string> take_join_link();

}  // namespace dovrel::app
