// The codecs of the project view and the comparison of two saves, compiled once for every file that
// reads or writes them.
#include "records/project_view.h"

#include "records/json.h"

namespace dovrel::records {

DOVREL_COMPILE_WRITTEN_RECORD(Comparison);
DOVREL_COMPILE_WRITTEN_RECORD(ProjectView);
DOVREL_COMPILE_WRITTEN_RECORD(ProjectChanges);

}  // namespace dovrel::records
