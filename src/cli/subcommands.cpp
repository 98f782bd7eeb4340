#include "cli/subcommands.h"

#include <array>

namespace dovrel::cli {

namespace {

// Rows are added here as the subsystems they call are built.
constexpr std::array<Subcommand, 0> kSubcommands{};

}  // namespace

const Subcommand* find_subcommand(std::string_view word) {
  for (const auto& s : kSubcommands)
    if (s.name == word) return &s;
  return nullptr;
}

}  // namespace dovrel::cli
