// The table of subcommands: one row per word, each a function from the working settings and the
// argument words to the result that is printed.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/result.h"
#include "cli/cli.h"
#include "operations/operations.h"
#include "records/json_value.h"
#include "records/settings.h"

namespace dovrel::cli {

using Body = Result<records::JsonValue> (*)(records::Settings& settings, const Args& args);

// A word runs one operation, or, for the few that take a longer form ("import" with tracks,
// "touched" with parts), another one from `long_from` words on.
struct Subcommand {
  std::string_view name;
  Body run;
  const operations::Operation* short_form = nullptr;
  const operations::Operation* long_form = nullptr;
  std::size_t long_from = 0;

  const operations::Operation& operation(const Args& args) const {
    return long_form && args.size() >= long_from ? *long_form : *short_form;
  }
};

// The row whose name is exactly `word`, or null.
const Subcommand* find_subcommand(std::string_view word);
// Every row.
std::span<const Subcommand> all_subcommands();

}  // namespace dovrel::cli
