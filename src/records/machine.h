// What one computer tells the others about itself (record kind "machines").
#pragma once

#include <map>
#include <string>
#include <vector>

#include "records/record.h"

namespace dovrel::records {

struct Machine {
  std::string machine;
  std::string user;
  std::string os;
  std::vector<std::string> plugins;       // plug-in names, from plugin_files
  std::vector<std::string> plugin_files;  // file names found by the last scan, in byte order
  std::vector<std::string> live;          // Ableton Live installations
  std::map<std::string, std::vector<std::string>> daws;  // DAW name -> installed versions
  std::string updated;                                   // RFC 3339, local offset
  std::string install;
  std::string account;  // e-mail of the signed-in hosted account; empty when none

  bool operator==(const Machine&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Machine;
    // plugin_files, live and daws may be missing from an object, but the array form needs them
    // because `updated` follows.
    return record<R>(
        "Machine", field("machine", &R::machine), field("user", &R::user), field("os", &R::os),
        field("plugins", &R::plugins), field("plugin_files", &R::plugin_files).may_be_absent(),
        field("live", &R::live).may_be_absent(), field("daws", &R::daws).may_be_absent(),
        field("updated", &R::updated), field("install", &R::install).defaulted(),
        field("account", &R::account).defaulted().left_out_when_empty());
  }
};

// Compiled once, in machine.cpp.
DOVREL_EXTERN_RECORD(Machine);

}  // namespace dovrel::records
