// The merge-sets subcommand: the plan of a three-way merge of three set files, or the merge
// itself written to an output file.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "records/json_value.h"
#include "records/settings.h"

namespace dovrel::cli {

// merge-sets <base> <target> <incoming>: prints the plan and writes nothing.
// merge-sets <base> <target> <incoming> <output> [key=pick ...]: merges and writes the output.
Result<records::JsonValue> merge_sets(records::Settings& settings,
                                      const std::vector<std::string>& args);

}  // namespace dovrel::cli
