// The codecs of copy progress answers, compiled once for every file that reads or writes them.
#include "records/copy_progress.h"

#include "records/json.h"

namespace dovrel::records {

DOVREL_COMPILE_WRITTEN_RECORD(CopyProgress);
DOVREL_COMPILE_RECORD(std::optional<CopyProgress>);

}  // namespace dovrel::records
