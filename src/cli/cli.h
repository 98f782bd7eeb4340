// The command-line mode: `dovrel cli <command> [arguments]` runs one subcommand and prints its
// result as pretty JSON with sorted keys.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/json_value.h"

namespace dovrel::cli {

using Args = std::vector<std::string>;

// Runs the words after `cli`. On success the result has been printed on standard output; a
// failure is the sentence that main prints after "error: ".
Status run_cli(const Args& args);

// The command line's outermost step: runs body, and when it fails, or throws anything at all (the
// sentence is then the one for an unexpected failure), prints "error: " and the sentence on
// `err`. The answer is the exit code: 0 or 1.
int exit_code_of(const std::function<Status()>& body, std::ostream& err);

// The output text of a result: the value in the pretty layout and one newline.
std::string render_result(const records::JsonValue& result);

// Argument helpers shared by the subcommands.
Result<std::string> cli_arg(const Args& args, std::size_t i);
std::optional<std::string> cli_flag_value(const Args& args, std::string_view flag);
bool has_flag(const Args& args, std::string_view flag);
std::optional<std::size_t> flag_position(const Args& args, std::string_view flag);
std::vector<std::string> words_without_part(const Args& args);
std::optional<std::string> dash_as_none(const std::string& text);
std::vector<std::string> split_commas(std::string_view text);

// One line of standard error, "note: " and the text with its control characters escaped.
void print_note(std::string_view text);

// Counts a move's files up on one line of standard error.
void print_move_progress(std::uint64_t done, std::uint64_t total);

}  // namespace dovrel::cli
