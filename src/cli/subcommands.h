// The table of subcommands: one row per word, each a function from the argument words to the
// result that is printed.
#pragma once

#include <string_view>

#include "base/result.h"
#include "cli/cli.h"
#include "records/json_value.h"

namespace dovrel::cli {

struct Subcommand {
  std::string_view name;
  Result<records::JsonValue> (*run)(const Args& args);
};

// The row whose name is exactly `word`, or null.
const Subcommand* find_subcommand(std::string_view word);

}  // namespace dovrel::cli
