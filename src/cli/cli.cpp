#include "cli/cli.h"

#include <iostream>
#include <optional>

#include "app/app.h"
#include "base/boundary.h"
#include "base/text.h"
#include "cli/subcommands.h"
#include "operations/operations.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "views/views.h"

namespace dovrel::cli {

std::string render_result(const records::JsonValue& result) {
  // Text from other computers travels in the answer; none of it may speak to the terminal.
  return escape_controls(records::print_json_value(result), true);
}

Status run_cli(const Args& args) {
  const Subcommand* sub = nullptr;
  if (!args.empty() && args[0].size() >= 3 && args[0].size() <= 14) sub = find_subcommand(args[0]);
  const operations::Operation* op = sub ? &sub->operation(args) : nullptr;
  const bool names_project = args.size() >= 2;
  // Another command changing the same project finishes first, and this one then reads the
  // settings and the folder as that one left them. Without the lock it runs as before.
  std::optional<platform::FolderLock> project_lock;
  if (op && op->turn == operations::Turn::OnProject && names_project) {
    project_lock = app::wait_for_turn(args[1]);
  }
  records::Settings settings = app::load_settings_with_env();
  if (auto user = platform::env_unicode("DOVREL_USER")) settings.user = *user;
  if (args.empty()) return fail("missing argument");
  if (names_project) app::settle_before_command(settings, args[1], std::cerr);

  // A word that isn't one still tells the project it names about this computer.
  if (!sub) {
    if (names_project) views::publish_machine(settings, args[1]);
    return fail("unknown command " + args[0]);
  }
  if (op->project == operations::Project::Existing && names_project) {
    if (Status found = views::require_project(settings, args[1]); !found) return found;
  }
  if (op->publish == operations::Publish::Before && names_project) {
    views::publish_machine(settings, args[1]);
  }
  Result<records::JsonValue> result = sub->run(settings, args);
  if (!result) return result.failure();
  // The whole text is built before anything is written.
  std::string out = render_result(*result);
  std::cout << out << std::flush;

  if (op->publish == operations::Publish::After && names_project) {
    views::publish_machine(settings, args[1]);
  }
  return {};
}

int exit_code_of(const std::function<Status()>& body, std::ostream& err) {
  Status status = catching_everything(body);
  if (status) return 0;
  err << "error: " << escape_controls(status.error()) << '\n';
  return 1;
}

void print_note(std::string_view text) {
  std::cerr << "note: " << escape_controls(text) << '\n';
}

void print_move_progress(std::uint64_t done, std::uint64_t total) {
  // The count ends its line, so that whatever follows starts a line of its own.
  std::cerr << "\r" << done << " of " << total << " files" << (done == total ? "\n" : "")
            << std::flush;
}

Result<std::string> cli_arg(const Args& args, std::size_t i) {
  if (i >= args.size()) return fail("missing argument");
  return args[i];
}

std::optional<std::size_t> flag_position(const Args& args, std::string_view flag) {
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == flag) return i;
  return std::nullopt;
}

bool has_flag(const Args& args, std::string_view flag) {
  return flag_position(args, flag).has_value();
}

std::optional<std::string> cli_flag_value(const Args& args, std::string_view flag) {
  auto at = flag_position(args, flag);
  if (!at || *at + 1 >= args.size()) return std::nullopt;
  return args[*at + 1];
}

std::vector<std::string> words_without_part(const Args& args) {
  std::vector<std::string> out;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--part") {
      ++i;
      continue;
    }
    out.push_back(args[i]);
  }
  return out;
}

std::optional<std::string> dash_as_none(const std::string& text) {
  if (text == "-") return std::nullopt;
  return text;
}

std::vector<std::string> split_commas(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

}  // namespace dovrel::cli
