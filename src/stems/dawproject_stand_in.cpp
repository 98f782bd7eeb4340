// Until the package writer lands, a receive into a folder of a DAW that opens packages says so.
#include "stems/dawproject.h"

namespace dovrel::stems {

Status write_dawproject(const std::filesystem::path&, const std::string&, double, std::uint32_t,
                        std::uint32_t, double, const std::vector<ReceivedStem>&) {
  return fail("Writing the DAWproject package isn't built yet.");
}

}  // namespace dovrel::stems
