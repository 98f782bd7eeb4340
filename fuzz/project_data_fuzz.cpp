// libFuzzer target for the reader of Logic and GarageBand project data, which comes from other
// computers. Beyond not crashing or reading out of bounds, every name it gives must be UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "daw/logic/project_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto found = dovrel::daw::logic::read_project_data(bytes);
  if (!found) return 0;
  for (const auto& t : found->tracks) {
    if (!dovrel::is_valid_utf8(t.name)) std::abort();
  }
  for (const auto& p : found->plugins) {
    if (p.name.empty() || !dovrel::is_valid_utf8(p.name) || p.vendor.size() > 4) std::abort();
  }
  return 0;
}
