// The codecs of the local changes view, compiled once for every file that reads or writes them.
#include "records/local_changes.h"

#include "records/json.h"

namespace dovrel::records {

DOVREL_COMPILE_RECORD(LocalChanges);

}  // namespace dovrel::records
