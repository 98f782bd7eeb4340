// The codecs of settings.json, compiled once for every file that reads or writes them.
#include "records/settings.h"

#include "records/json.h"

namespace dovrel::records {

DOVREL_COMPILE_RECORD(Settings);

}  // namespace dovrel::records
