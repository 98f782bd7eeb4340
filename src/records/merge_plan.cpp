// The codecs of merge plans and reports, compiled once for every file that reads or writes them.
#include "records/merge_plan.h"

#include "records/json.h"

namespace dovrel::records {

DOVREL_COMPILE_WRITTEN_RECORD(ImportReport);
DOVREL_COMPILE_WRITTEN_RECORD(SetPlan);
DOVREL_COMPILE_WRITTEN_RECORD(MergeReport);

}  // namespace dovrel::records
