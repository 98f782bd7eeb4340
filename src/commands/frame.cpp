/*
 * Passes a body's requests to show something on to the Desktop it was given, first checking for
 * the pickers that this thread does not hold App; a failed check throws, and the dispatcher
 * answers the call with kInternalFailure.
 */
#include <stdexcept>

#include "commands/commands.h"
#include "platform/platform.h"

namespace dovrel::commands {
namespace {

void refuse_while_app_held() {
  if (app::App::held_by_this_thread())
    throw std::logic_error("a native dialog was asked for while App is held");
}

}  // namespace

Status Desktop::open(std::string_view path_or_url) {
  return platform::open_in_default_program(path_or_url);
}

std::optional<std::filesystem::path> Frame::pick_folder(
    const std::optional<std::filesystem::path>& start) {
  refuse_while_app_held();
  return desktop_.pick_folder(start);
}

std::optional<std::vector<std::filesystem::path>> Frame::pick_files(
    std::string_view filter_name, const std::vector<std::string>& extensions) {
  refuse_while_app_held();
  return desktop_.pick_files(filter_name, extensions);
}

// Has no such check, so a body may open something while it holds App.
Status Frame::open(std::string_view path_or_url) {
  return desktop_.open(path_or_url);
}

}  // namespace dovrel::commands
