// The plug-ins installed on this computer, and what another computer has of a plug-in.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/machine.h"

namespace dovrel::plugins {

// What a computer's record says of one plug-in.
struct Availability {
  enum class Kind { Available, OtherFormats, Missing };
  Kind kind = Kind::Missing;
  std::vector<std::string> formats;  // OtherFormats: the formats it is there in, in byte order

  bool operator==(const Availability&) const = default;
};

// The folders a scan walks, in order: the usual Windows plug-in folders unless
// DOVREL_PLUGIN_DIRS_ONLY is set, then the pieces of DOVREL_PLUGIN_DIRS.
std::vector<std::filesystem::path> plugin_folders();
// Pieces of a Windows path list: ";" separates except inside double quotes, which are removed;
// an empty piece names no folder.
std::vector<std::string> split_path_list(std::string_view list);
// The plug-in file names under the folders, distinct, in byte order. Bundles are not entered;
// the walk of one folder stops at its first error. Never fails.
std::vector<std::string> scan_plugin_folders(const std::vector<std::filesystem::path>& folders);
std::vector<std::string> scan_plugins();

// The last scan's list, scanning on first use; readers never wait for a rescan.
std::vector<std::string> cached_plugins();
// Scans again and puts the new list in place; answers its length.
std::size_t rescan_plugins();

// "VST3", "VST2", "CLAP", "AU" or "?", from the file name's last extension.
std::string plugin_format(std::string_view file_name);
// Only the ASCII letters and digits, lower-cased: "FabFilter Pro-Q 3" gives "fabfilterproq3".
std::string normalize_plugin_name(std::string_view name);
// The name matches a key when equal, or when the shorter of the two (four characters or more)
// starts the longer and no digit follows it: Diva matches Diva x64, Kontakt not Kontakt 7.
bool plugin_name_matches(std::string_view name, const std::vector<std::string>& keys);
// Whether the computer of that record has the plug-in in that format. An AU plug-in asked of a
// Windows computer is found, at best, in another format.
Availability plugin_availability(const records::Machine& machine, std::string_view name,
                                 std::string_view format);

}  // namespace dovrel::plugins
