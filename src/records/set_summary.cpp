// The codecs of set summaries and tracks, compiled once for every file that reads or writes them.
#include "records/set_summary.h"

#include "records/json.h"

namespace dovrel::records {

DOVREL_COMPILE_RECORD(Track);
DOVREL_COMPILE_RECORD(SetSummary);
DOVREL_COMPILE_RECORD(std::map<std::string, SetSummary>);

}  // namespace dovrel::records
