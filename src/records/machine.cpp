// The codecs of machine records, compiled once for every file that reads or writes them.
#include "records/machine.h"

#include "records/json.h"

namespace dovrel::records {

DOVREL_COMPILE_RECORD(Machine);

}  // namespace dovrel::records
