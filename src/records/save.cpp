// The codecs of the save records, compiled once for every file that reads or writes them.
#include "records/save.h"

#include "records/json.h"

namespace dovrel::records {

DOVREL_COMPILE_RECORD(Save);

Result<Save, JsonError> save_from_bytes_within(std::string_view bytes, std::size_t max_entries) {
  return detail::read_text<Save>(bytes, true, max_entries);
}

}  // namespace dovrel::records
