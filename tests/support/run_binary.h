// Runs the real dovrel executable with arguments and environment changes, capturing its output.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::testing {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// `env` entries with no value are removed from the child's environment.
RunResult run_dovrel(const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& env = {});
// The same with another copy of the program.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace dovrel::testing
