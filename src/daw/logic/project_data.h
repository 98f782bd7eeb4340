// The tracks, channel kinds and plug-ins of a Logic or GarageBand ProjectData file. The reader is
// strict: a file that doesn't look exactly as expected gives none, never a partial list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::daw::logic {

struct LogicTrack {
  std::string id;  // the environment object number in decimal
  std::string name;
  std::string kind;  // audio, instrument, aux, bus, output, main or other
  bool operator==(const LogicTrack&) const = default;
};

struct LogicPlugin {
  std::string name;
  std::string vendor;  // empty for plug-ins built into the application
  std::string track;   // the channel's owner, or "a mixer channel"
  std::string kind;    // the channel's kind
  bool built_in = false;
  bool operator==(const LogicPlugin&) const = default;
};

struct LogicProjectData {
  std::vector<LogicTrack> tracks;
  std::vector<LogicPlugin> plugins;
  bool operator==(const LogicProjectData&) const = default;
};

std::optional<LogicProjectData> read_project_data(std::string_view bytes);
// The same over a file read piece by piece; none also when the file can't be read.
std::optional<LogicProjectData> read_project_data_file(const std::filesystem::path& path);

// A fixed-size name field: the bytes up to the first zero, each at least 0x20 and not 0x7F, as
// UTF-8 when they are valid UTF-8 and as Latin-1 otherwise, trimmed; none when unreadable.
std::optional<std::string> fixed_name(std::string_view field);

}  // namespace dovrel::daw::logic
