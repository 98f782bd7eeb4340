// How a set names the main track in its routings depends on the Live that wrote it: "Master" up
// to Live 11, "Main" from Live 12, and Live 10 and before take the main track's output as input
// through its track number -1. A routing in another Live's words is one that Live may misread.
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton {
namespace {

constexpr std::string_view kOldMainInput = "Track.-1/TrackOut";

}  // namespace

std::optional<std::uint64_t> routed_track(std::string_view target) {
  std::size_t at = target.find("Track.");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t begin = at + 6, end = begin;
  while (end < target.size() && target[end] >= '0' && target[end] <= '9') ++end;
  return read_id(target.substr(begin, end - begin));
}

RoutingReset default_routing(std::string_view kind, std::string_view element, int release) {
  if (kind == "MidiIn") {
    return element == "MidiInputRouting" ? RoutingReset{"MidiIn/External.All/-1", "All Ins"}
                                         : RoutingReset{"MidiIn/None", "No Input"};
  }
  if (kind == "AudioIn") {
    return element == "AudioInputRouting" ? RoutingReset{"AudioIn/External/S0", "Ext. In"}
                                          : RoutingReset{"AudioIn/None", "No Input"};
  }
  if (kind == "AudioOut") {
    std::string word(main_track_word(release));
    return {"AudioOut/" + word, word};
  }
  return {"MidiOut/None", "None"};
}

SetVersion read_set_version(const xml::Document& doc) {
  auto value = [&](std::string_view name) {
    return std::string(doc.attribute_value(doc.root(), name).value_or(""));
  };
  return {value("MinorVersion"), value("SchemaChangeCount"), value("Creator"), value("Revision")};
}

int live_release(const SetVersion& v) {
  int release = 0;
  for (char c : v.minor_version) {
    if (c < '0' || c > '9' || release > 1000) break;
    release = release * 10 + (c - '0');
  }
  return release;
}

std::string_view main_track_word(int release) {
  // A set that names no version is written as this system always wrote it.
  return release == 0 || release >= 12 ? "Main" : "Master";
}

std::string routing_in_form(std::string_view target, int release) {
  if (release == 0) return std::string(target);
  std::size_t slash = target.find('/');
  if (slash == std::string_view::npos) return std::string(target);
  std::string_view kind = target.substr(0, slash), rest = target.substr(slash + 1);
  const bool main = rest == "Master" || rest == "Main";
  if (kind == "AudioOut" && main) return "AudioOut/" + std::string(main_track_word(release));
  if (kind != "AudioIn" || (!main && rest != kOldMainInput)) return std::string(target);
  if (release <= 10) return "AudioIn/" + std::string(kOldMainInput);
  return "AudioIn/" + std::string(main_track_word(release));
}

void write_routing_in_form(xml::ElementTree& routing, int release) {
  auto target = tree_value(routing, "Target");
  if (!target) return;
  std::string form = routing_in_form(*target, release);
  if (form == *target) return;
  set_tree_value(routing, "Target", form);
  auto upper = tree_value(routing, "UpperDisplayString");
  if (upper == "Master" || upper == "Main")
    set_tree_value(routing, "UpperDisplayString", std::string(main_track_word(release)));
}

}  // namespace dovrel::daw::ableton
