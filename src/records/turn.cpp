// The codecs of turn records, compiled once for every file that reads or writes them.
#include "records/turn.h"

#include "records/json.h"

namespace dovrel::records {

DOVREL_COMPILE_RECORD(Turn);

}  // namespace dovrel::records
