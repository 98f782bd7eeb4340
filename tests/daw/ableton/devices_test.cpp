/*
 * Checks how device elements of a set turn into display labels and how a plugin's description is
 * read. The labels_of helper parses a fragment, lets collect_devices gather entries and gives each
 * one to device_label together with the document, so the label tests compare finished strings and
 * cover both steps at once. The last test skips that path and calls read_plugin_desc on a parsed
 * device directly.
 */
#include <gtest/gtest.h>

#include "daw/ableton/ableton.h"

namespace dovrel::daw::ableton {
namespace {

// Wraps the fragment in a single Devices element because collect_devices is handed the root as the
// list to walk. The walk starts at depth 0, which is why labels of top-level devices carry no
// leading spaces.
std::vector<std::string> labels_of(const std::string& devices) {
  std::string text = "<Devices>" + devices + "</Devices>";
  auto doc = xml::Document::parse(text);
  EXPECT_TRUE(doc) << doc.error();
  std::vector<DeviceEntry> entries;
  collect_devices(*doc, doc->root(), 0, entries);
  std::vector<std::string> out;
  for (const DeviceEntry& e : entries) out.push_back(device_label(*doc, e));
  return out;
}

// Plugin labels end in the format, with "?" for a plugin that has no name; a description without a
// known info element falls back to the spaced element name, "Plugin Device". Max devices take the
// patch's file name without .amxd, or "Max device" when no name is found.
TEST(DeviceLabel, NamesEachKindOfDevice) {
  struct Case {
    std::string device;
    std::string label;
  };
  // A trailing number is dropped and a space goes in where a small letter meets a capital, so
  // FooBar2 gives "Foo Bar" and FilterEQ3 gives "Filter EQ". ABCFilter and Foo2Bar have no such
  // boundary and stay whole, and accented capitals split words too. Eq8 shows that some names
  // don't follow this rule. A user name goes in front of the kind, but "Comp" is dropped because
  // "Compressor" already starts with it. Only the exact value "false" marks a device as off.
  const Case cases[] = {
      {"<Eq8 />", "EQ Eight"},
      {"<FooBar2 />", "Foo Bar"},
      {"<FilterEQ3 />", "Filter EQ"},
      {"<ABCFilter />", "ABCFilter"},
      {"<Foo2Bar />", "Foo2Bar"},
      {"<ÉtéFooÜber12 />", "Été Foo Über"},
      {"<MxDeviceAudioEffect><Patch><MxPatchRef><FileRef><RelativePath Value=\"User/Bass "
       "Synth.amxd\" />"
       "</FileRef></MxPatchRef></Patch></MxDeviceAudioEffect>",
       "Bass Synth (Max)"},
      {"<MxDeviceMidiEffect />", "Max device (Max)"},
      // Live 10 to 12 keep the patch in the device's slot, under another name.
      {"<MxDeviceMidiEffect><PatchSlot><Value><MxDPatchRef Id=\"3\"><FileRef><RelativePathType "
       "Value=\"3\" /><RelativePath Value=\"m4l/ProgChange-JM.amxd\" /><Path "
       "Value=\"/p/m4l/ProgChange-JM.amxd\" /></FileRef></MxDPatchRef></Value></PatchSlot>"
       "</MxDeviceMidiEffect>",
       "ProgChange-JM (Max)"},
      {"<MxDeviceAudioEffect><PatchSlot><Value><MxDPatchRef Id=\"0\"><FileRef><HasRelativePath "
       "Value=\"true\" /><RelativePath><RelativePathElement Id=\"0\" Dir=\"m4l\" />"
       "</RelativePath><Name Value=\"Echo Box.amxd\" /></FileRef></MxDPatchRef></Value>"
       "</PatchSlot></MxDeviceAudioEffect>",
       "Echo Box (Max)"},
      {"<MxDeviceAudioEffect><PatchSlot><Value><MxDPatchRef Id=\"0\" /></Value></PatchSlot>"
       "</MxDeviceAudioEffect>",
       "Max device (Max)"},
      {"<MxDeviceInstrument><MxPatchRef><FileRef><RelativePath Value=\"\" "
       "/></FileRef></MxPatchRef></MxDeviceInstrument>",
       "Max device (Max)"},
      // Live 11 names a patch of a pack by its path alone.
      {"<MxDeviceAudioEffect><PatchSlot><Value><MxDPatchRef Id=\"0\"><FileRef><RelativePathType "
       "Value=\"0\" /><RelativePath Value=\"\" /><Path Value=\"Max Audio Effect/Convolution "
       "Reverb/Convolution Reverb Pro.amxd\" /></FileRef></MxDPatchRef></Value></PatchSlot>"
       "</MxDeviceAudioEffect>",
       "Convolution Reverb Pro (Max)"},
      {"<PluginDevice><PluginDesc><VstPluginInfo><Name Value=\"\" /><PlugName Value=\"Massive\" />"
       "</VstPluginInfo></PluginDesc></PluginDevice>",
       "Massive (VST2)"},
      {"<PluginDevice><PluginDesc><VstPluginInfo /></PluginDesc></PluginDevice>", "? (VST2)"},
      {"<PluginDevice><PluginDesc><Other /></PluginDesc></PluginDevice>", "Plugin Device"},
      {"<Compressor2><UserName Value=\"Lead Comp\" /></Compressor2>", "Lead Comp [Compressor]"},
      {"<Compressor2><UserName Value=\"Comp\" /></Compressor2>", "Compressor"},
      {"<Compressor2><UserName Value=\"\" /><On><Manual Value=\"False\" /></On></Compressor2>",
       "Compressor"},
      {"<Compressor2><On><Manual Value=\"false\" /></On></Compressor2>", "Compressor (off)"},
  };
  for (const Case& c : cases) {
    auto labels = labels_of(c.device);
    // Stops before labels[0] is read from an empty list, and also catches a child element wrongly
    // collected as a device of its own.
    ASSERT_EQ(labels.size(), 1u) << c.device;
    EXPECT_EQ(labels[0], c.label) << c.device;
  }
}

// The devices of a chain are found whether Devices sits directly in DeviceChain or inside a
// wrapper element, and a branch without a chain adds nothing.
TEST(CollectDevices, WalksRacksInChainOrder) {
  auto labels = labels_of(
      "<AudioEffectGroupDevice><Branches>"
      "<AudioEffectBranch><DeviceChain><AudioToAudioDeviceChain><Devices><Eq8 /><Compressor2>"
      "<UserName Value=\"Lead Comp\" /><On><Manual Value=\"false\" /></On></Compressor2>"
      "</Devices></AudioToAudioDeviceChain></DeviceChain></AudioEffectBranch>"
      "<AudioEffectBranch><NoChain /></AudioEffectBranch>"
      "<AudioEffectBranch><DeviceChain><Devices><Redux2 /><InstrumentGroupDevice><Branches>"
      "<Branch><DeviceChain><MidiToAudioDeviceChain><Devices><OriginalSimpler /></Devices>"
      "</MidiToAudioDeviceChain></DeviceChain></Branch></Branches></InstrumentGroupDevice>"
      "</Devices></DeviceChain></AudioEffectBranch>"
      "</Branches></AudioEffectGroupDevice><StereoGain />");
  // The walk goes depth first: a rack comes before its contents, and each level indents by two
  // spaces. Simpler, two racks deep, gets four, and Utility after the rack is back at none.
  EXPECT_EQ(labels, (std::vector<std::string>{"Audio Effect Rack", "  EQ Eight",
                                              "  Lead Comp [Compressor] (off)", "  Redux",
                                              "  Instrument Rack", "    Simpler", "Utility"}));
}

// The unknown element in front is passed over and the AU one taken; the VST3 element behind it
// must not replace it.
TEST(ReadPluginDesc, TakesTheFirstKnownInfoElement) {
  std::string text =
      "<PluginDevice><PluginDesc><Other /><AuPluginInfo><Name Value=\"Pro-Q 3\" />"
      "<Manufacturer Value=\"FabFilter\" /></AuPluginInfo><Vst3PluginInfo "
      "/></PluginDesc></PluginDevice>";
  auto doc = xml::Document::parse(text);
  ASSERT_TRUE(doc);
  auto p = read_plugin_desc(*doc, doc->root());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->format, "AU");
  EXPECT_EQ(p->name, "Pro-Q 3");
  EXPECT_EQ(p->vendor, "FabFilter");
}

}  // namespace
}  // namespace dovrel::daw::ableton
