// The codecs of the app state view and the rows of local file changes, compiled once for every file
// that reads or writes them.
#include "records/app_state.h"

#include "records/json.h"

namespace dovrel::records {

DOVREL_COMPILE_WRITTEN_RECORD(AppState);
DOVREL_COMPILE_RECORD(std::vector<FileChange>);

}  // namespace dovrel::records
