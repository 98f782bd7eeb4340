// libFuzzer target: the JSON reader must never crash, hang or read out of bounds, and whatever it
// accepts must write and read back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/file_entry.h"
#include "records/json.h"
#include "records/turn.h"

using namespace dovrel::records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto value = from_json_bytes<JsonValue>(input);
  if (value.ok()) {
    auto pretty = to_pretty_json(*value);
    auto back = from_json_bytes<JsonValue>(*pretty);
    if (!back.ok() || *back != *value) std::abort();
    auto compact = to_compact_json(*value);
    auto again = from_json_text<JsonValue>(*compact);
    if (!again.ok() || *again != *value) std::abort();
    (void)from_json_value<Turn>(*value);
    (void)from_json_value<std::vector<FileEntry>>(*value);
  }
  (void)from_json_bytes<std::vector<FileEntry>>(input);
  (void)from_json_text<std::optional<Turn>>(input);
  return 0;
}
