// Ableton Live sets: unpacking and writing set files, reading a set into its summary (tracks,
// mixer values, devices and plug-ins, clips and notes, locators, samples), and the change lines
// between two summaries that every save carries. write_set_file and live_installs, which other
// modules call, are declared in daw/daw.h.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "daw/daw.h"
#include "records/set_summary.h"
#include "xml/xml.h"

namespace dovrel::daw::ableton {

// ---- set files

// A gzip set file's XML text, or the bytes themselves when they don't start with the gzip magic.
// Fails with "not a valid .als: {}" when the gzip stream is damaged, cut short, or unpacks to
// more than 2 GiB or to more than 128 times the file's size beyond 16 MiB (a set never does; a
// crafted file could exhaust memory). Unpacking stops at the limit, so that is all it takes.
Result<std::string> unpack_set(std::string_view bytes);
// The same for bytes the caller lets go of: bytes that aren't gzip become the text themselves,
// with no copy of a whole set beside them.
Result<std::string> unpack_owned_set(std::string bytes);

// The text as set-file bytes: gzip at level 6 with a plain header, in memory.
Result<std::string> pack_set(std::string_view text);

// A set file's bytes as UTF-8 XML text: unpacked, then checked to be UTF-8.
Result<std::string> read_live_set_text(std::string_view bytes);

// ---- reading a set

// The summary of a set given as gzip bytes or plain XML text. Fails with unpack_set's sentence,
// the UTF-8 fault, "can't read set: {}" or "no LiveSet in file"; anything else missing from the
// set gives a default value.
Result<records::SetSummary> summarize_set(std::string_view bytes);
// The same for a set that is already parsed; fails only with "no LiveSet in file".
Result<records::SetSummary> summarize_document(const xml::Document& doc);

// The first child element with exactly that name, or xml::kNoNode.
xml::NodeId child_element(const xml::Document& doc, xml::NodeId element, std::string_view name);
// Child lookup along a "/"-separated path, or xml::kNoNode as soon as a step finds nothing.
xml::NodeId child_at_path(const xml::Document& doc, xml::NodeId element, std::string_view path);
// The name the user sees: the non-empty Name/UserName, else Name/EffectiveName, else "?".
std::string track_display_name(const xml::Document& doc, xml::NodeId track);

// ---- devices and plug-ins of a track

struct DeviceEntry {
  std::size_t depth = 0;  // 0 for a device in the track's chain, 1 inside a rack, ...
  xml::NodeId device = xml::kNoNode;
};

struct PluginDesc {
  std::string format;  // "AU", "VST2" or "VST3"
  std::string name;
  std::string vendor;
};

// Appends the devices of a "Devices" element (none: nothing), each followed by the devices
// nested in its rack branches, in chain order.
void collect_devices(const xml::Document& doc, xml::NodeId devices, std::size_t depth,
                     std::vector<DeviceEntry>& out);
std::optional<PluginDesc> read_plugin_desc(const xml::Document& doc, xml::NodeId device);
// "  Lead Comp [Compressor] (off)": indentation for the depth, the user's name, the name Live
// shows, and a mark for a device that is switched off.
std::string device_label(const xml::Document& doc, const DeviceEntry& entry);

// ---- change lines

// One line per change from before to after, in a fixed order; empty when nothing that is
// compared changed. Stored in saves and read back by the page, so the wording is fixed.
std::vector<std::string> describe_set_changes(const records::SetSummary& before,
                                              const records::SetSummary& after);
// Three decimals with trailing zeros and a trailing point removed: 120, 5.5, 0.25.
std::string format_number(double value);

// ---- the Live adapter's helpers

// The file names of the first three paths in byte order, joined with ", ".
std::string first_file_names(const std::set<std::string>& paths);
// Samples and Max devices of the sets that lie outside the project folder or can't be found.
std::vector<records::Check> live_set_warnings(const std::filesystem::path& folder,
                                              const SetSummaries& sets);
// Whether the computer of that record can open and play the sets: its Live version and the
// plug-ins it lacks, per track.
std::vector<records::Check> live_handover_checks(const records::Machine& machine, bool me,
                                                 const SetSummaries& sets);
// This computer's Live installations, newest first, each "12.1.5 Suite" or a bare version.
std::vector<std::string> installed_live_versions();

}  // namespace dovrel::daw::ableton
