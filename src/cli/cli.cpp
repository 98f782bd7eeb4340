#include "cli/cli.h"

#include <iostream>

#include "cli/subcommands.h"
#include "records/json.h"

namespace dovrel::cli {

std::string render_result(const records::JsonValue& result) {
  return records::print_json_value(result);
}

Status run_cli(const Args& args) {
  if (args.empty()) return fail("missing argument");
  const std::string& word = args[0];
  const Subcommand* sub = find_subcommand(word);
  if (!sub) return fail("unknown command " + word);
  Result<records::JsonValue> result = sub->run(args);
  if (!result) return result.failure();
  // The whole text is built before anything is written.
  std::string out = render_result(*result);
  std::cout << out << std::flush;
  return {};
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
