// The plug-ins installed on this computer, and what another computer has of a plug-in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/machine.h"

namespace dovrel::plugins {

// What a computer's record says of one plug-in.
struct Availability {
  enum class Kind { Available, OtherFormats, Missing, Unknown };
  Kind kind = Kind::Unknown;
  std::vector<std::string> formats;  // OtherFormats: the formats it is there in
};

// Stand-ins until the plug-in scan arrives: nothing scanned, so nothing can be told.
inline std::vector<std::string> cached_plugins() {
  return {};
}
inline Availability plugin_availability(const records::Machine&, std::string_view /*name*/,
                                        std::string_view /*format*/) {
  return {};
}

}  // namespace dovrel::plugins
