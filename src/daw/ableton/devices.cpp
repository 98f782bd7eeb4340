// The devices of a track as labels the user recognises, and the plug-ins among them. The change
// lines compare labels between saves, so an unchanged device must always give the same label.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <utility>

#include "daw/ableton/ableton.h"
#include "daw/ableton/file_refs.h"

namespace dovrel::daw::ableton {

using xml::Document;
using xml::kNoNode;
using xml::NodeId;

namespace {

// Device elements whose name in Live's browser differs from the element's name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 35> kDeviceDisplayNames{{
    {"Compressor2", "Compressor"},
    {"Eq8", "EQ Eight"},
    {"AutoFilter2", "Auto Filter"},
    {"OriginalSimpler", "Simpler"},
    {"MultiSampler", "Sampler"},
    {"InstrumentGroupDevice", "Instrument Rack"},
    {"AudioEffectGroupDevice", "Audio Effect Rack"},
    {"DrumGroupDevice", "Drum Rack"},
    {"MidiEffectGroupDevice", "MIDI Effect Rack"},
    {"StereoGain", "Utility"},
    {"MidiPitcher", "Pitch"},
    {"GlueCompressor", "Glue Compressor"},
    {"UltraAnalog", "Analog"},
    {"InstrumentVector", "Wavetable"},
    {"MidiArpeggiator", "Arpeggiator"},
    {"MidiChord", "Chord"},
    {"MidiScale", "Scale"},
    {"MidiVelocity", "Velocity"},
    {"MidiRandom", "Random"},
    {"ChannelEq", "Channel EQ"},
    {"SpectrumAnalyzer", "Spectrum"},
    {"Redux2", "Redux"},
    {"DrumBuss", "Drum Buss"},
    {"FilterDelay", "Filter Delay"},
    {"GrainDelay", "Grain Delay"},
    {"MultibandDynamics", "Multiband Dynamics"},
    {"PhaserNew", "Phaser-Flanger"},
    {"Chorus2", "Chorus-Ensemble"},
    {"Resonator", "Resonators"},
    {"Hybrid", "Hybrid Reverb"},
    {"LoungeLizard", "Electric"},
    {"StringStudio", "Tension"},
    {"BeatRepeat", "Beat Repeat"},
    {"AutoPan", "Auto Pan-Tremolo"},
    {"AutoShift", "Auto Shift"},
}};

enum class Case { Lower, Upper, Neither };

// ASCII letters are settled without ICU; other characters go by their Unicode properties. Digits,
// punctuation and scripts without case are Neither, so they never cause a space in readable.
Case case_of(UChar32 c) {
  if (c < 0x80) {
    if (c >= 'a' && c <= 'z') return Case::Lower;
    if (c >= 'A' && c <= 'Z') return Case::Upper;
    return Case::Neither;
  }
  if (u_isULowercase(c)) return Case::Lower;
  if (u_isUUppercase(c)) return Case::Upper;
  return Case::Neither;
}

// "FooBar2" -> "Foo Bar": trailing digits go, and a space goes before an upper-case letter
// that directly follows a lower-case one.
std::string readable(std::string_view element) {
  // Trailing digits go before the scan, so "Foo2" and "Foo" read the same. Digits inside a name
  // stay, and since they have no case, "Foo2Bar" gets no space.
  while (!element.empty() && element.back() >= '0' && element.back() <= '9')
    element.remove_suffix(1);
  std::string out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(element.data());
  int32_t i = 0, n = int32_t(element.size());
  Case previous = Case::Neither;
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past one whole character and sets c negative for malformed UTF-8. Such bytes
    // count as Neither and are still copied unchanged below.
    U8_NEXT(s, i, n, c);
    Case now = c < 0 ? Case::Neither : case_of(c);
    // The space depends on a change from lower to upper case, so a run of capitals stays together:
    // "VocoderXL" becomes "Vocoder XL".
    if (now == Case::Upper && previous == Case::Lower) out += ' ';
    out.append(element.substr(std::size_t(start), std::size_t(i - start)));
    previous = now;
  }
  return out;
}

// Live 9 writes the patch's reference as "MxPatchRef", Live 10 and later as "MxDPatchRef" inside
// the device's "PatchSlot"; either holds a file reference in the set's own layout. A reference
// with an empty relative path names the patch by its path alone.
std::string max_patch_name(const Document& doc, NodeId device) {
  // A node's descendants follow it directly in id order, so this range covers the device's whole
  // subtree at any depth. The first patch reference found decides the name, even when it yields no
  // path.
  for (NodeId n = device + 1, end = doc.descendants_end(device); n < end; ++n) {
    if (!doc.is_element(n) || (doc.name(n) != "MxPatchRef" && doc.name(n) != "MxDPatchRef"))
      continue;
    NodeId ref = doc.child_element(n, "FileRef");
    // Without a FileRef both paths stay empty, which ends in the fallback name two checks further
    // on.
    FileRefPaths paths = ref == kNoNode ? FileRefPaths{} : read_file_ref(doc, ref);
    std::optional<std::string> patch = paths.rel;
    if (!patch || patch->empty()) patch = paths.path;
    if (!patch || patch->empty()) return "Max device";
    std::string_view name = *patch;
    // Both separators count, because a set may come from Windows or macOS.
    // "Presets/Max/Wobble.amxd" gives "Wobble".
    if (std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos)
      name.remove_prefix(slash + 1);
    while (name.ends_with(".amxd")) name.remove_suffix(5);
    return std::string(name);
  }
  return "Max device";
}

// The most specific source wins: a plug-in's own name, then a Max device's patch, then the table,
// and last the element name made readable. A device missing from the table still gets a stable
// label that way.
std::string base_label(const Document& doc, NodeId device) {
  if (auto plugin = read_plugin_desc(doc, device))
    return plugin->name + " (" + plugin->format + ")";
  std::string_view element = doc.name(device);
  if (element.starts_with("MxDevice")) return max_patch_name(doc, device) + " (Max)";
  for (const auto& [name, label] : kDeviceDisplayNames) {
    if (name == element) return std::string(label);
  }
  return readable(element);
}

}  // namespace

void collect_devices(const Document& doc, NodeId devices, std::size_t depth,
                     std::vector<DeviceEntry>& out) {
  // Recursive calls rely on this too: a branch whose chain has no device list passes kNoNode and
  // adds nothing.
  if (devices == kNoNode) return;
  for (NodeId d = doc.first_element_child(devices); d != kNoNode; d = doc.next_element_sibling(d)) {
    // The rack goes in before its contents, so its label stands above theirs. A rack at depth 0 is
    // followed by its branches' devices at depth 1, and a rack among those by devices at depth 2.
    out.push_back({depth, d});
    NodeId branches = doc.child_element(d, "Branches");
    if (branches == kNoNode) continue;
    for (NodeId b = doc.first_element_child(branches); b != kNoNode;
         b = doc.next_element_sibling(b)) {
      NodeId chain = doc.child_element(b, "DeviceChain");
      if (chain == kNoNode) continue;
      // The device list sits at different places depending on the kind of chain. The first of the
      // three that exists is used, even if it is empty.
      NodeId inner = doc.child_at_path(chain, "MidiToAudioDeviceChain/Devices");
      if (inner == kNoNode) inner = doc.child_at_path(chain, "AudioToAudioDeviceChain/Devices");
      if (inner == kNoNode) inner = doc.child_element(chain, "Devices");
      collect_devices(doc, inner, depth + 1, out);
    }
  }
}

// Returns nothing for a device that isn't a plug-in, which is how base_label tells the two apart.
std::optional<PluginDesc> read_plugin_desc(const Document& doc, NodeId device) {
  NodeId desc = doc.child_element(device, "PluginDesc");
  if (desc == kNoNode) return std::nullopt;
  for (NodeId info = doc.first_element_child(desc); info != kNoNode;
       info = doc.next_element_sibling(info)) {
    std::string_view element = doc.name(info);
    const char* format = element == "AuPluginInfo"     ? "AU"
                         : element == "Vst3PluginInfo" ? "VST3"
                         : element == "VstPluginInfo"  ? "VST2"
                                                       : nullptr;
    // Children of an unknown kind are skipped, and the first known one describes the plug-in.
    if (!format) continue;
    PluginDesc p;
    p.format = format;
    auto name = doc.path_value(info, "Name");
    auto plug_name = doc.path_value(info, "PlugName");
    // An empty Name counts as missing and gives way to PlugName; "?" stands in when there is no
    // PlugName either.
    p.name = name && !name->empty() ? std::string(*name)
             : plug_name            ? std::string(*plug_name)
                                    : "?";
    p.vendor = std::string(doc.path_value(info, "Manufacturer").value_or(""));
    return p;
  }
  return std::nullopt;
}

std::string device_label(const Document& doc, const DeviceEntry& entry) {
  std::string label = base_label(doc, entry.device);
  auto user = doc.path_value(entry.device, "UserName");
  // The user's name goes in front only when the label doesn't contain it already, so a device
  // named after its own plug-in isn't written twice.
  if (user && !user->empty() && label.find(*user) == std::string::npos)
    label = std::string(*user) + " [" + label + "]";
  // A device without this value compares unequal to "false" and counts as on. The mark has to be
  // the last thing added, since the change lines look for it at the end of the label.
  if (doc.path_value(entry.device, "On/Manual") == std::optional<std::string_view>("false"))
    label += " (off)";
  // Two spaces for each level; the change lines trim them when they report a device as switched.
  return std::string(2 * entry.depth, ' ') + label;
}

}  // namespace dovrel::daw::ableton
