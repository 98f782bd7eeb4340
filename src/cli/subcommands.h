// The table of subcommands: one row per word, each a function from the working settings and the
// argument words to the result that is printed.
#pragma once

#include <string_view>

#include "base/result.h"
#include "cli/cli.h"
#include "records/json_value.h"
#include "records/settings.h"

namespace dovrel::cli {

using Body = Result<records::JsonValue> (*)(records::Settings& settings, const Args& args);

struct Subcommand {
  std::string_view name;
  Body run;
};

// The row whose name is exactly `word`, or null.
const Subcommand* find_subcommand(std::string_view word);

}  // namespace dovrel::cli
