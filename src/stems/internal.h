// What the stems files share among themselves.
#pragma once

#include <string>
#include <vector>

#include "backend/backend.h"
#include "records/stems.h"

namespace dovrel::stems {

// "{:.2}": exactly two decimals.
std::string two_decimals(double value);
// Every bounce record that reads and is safe to act on, by id ascending (stable): its id can
// name a file and its hash is a content hash.
std::vector<records::Bounce> load_bounces(backend::Backend& backend);

}  // namespace dovrel::stems
