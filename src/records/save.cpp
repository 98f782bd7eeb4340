// The codecs of the save records, compiled once for every file that reads or writes them.
#include "records/save.h"

#include "records/json.h"

namespace dovrel::records {

DOVREL_COMPILE_RECORD(Save);

}  // namespace dovrel::records
