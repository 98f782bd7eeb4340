// The codecs of the journal, compiled once for every file that reads or writes them.
#include "records/journal.h"

#include "records/json.h"

namespace dovrel::records {

DOVREL_COMPILE_RECORD(Entry);
DOVREL_COMPILE_RECORD(Journal);

}  // namespace dovrel::records
