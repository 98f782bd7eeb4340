// Small Live sets built in code for the merge tests.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace dovrel::daw::ableton::test {

// Builds the XML text of small sets by plain string concatenation. Tests join the results of
// track() into SetParts, override the parts they care about, and live_set() wraps everything into
// one document. Nothing is escaped on the way, so a name holding an ampersand or a quote must be
// passed in already escaped.
inline std::string track(const std::string& kind, const std::string& id, const std::string& name,
                         const std::string& inner = "", const std::string& group = "-1") {
  // An inner text with its own DeviceChain gives the track two of them, and the caller's comes
  // first.
  return "<" + kind + " Id=\"" + id + "\"><Name><EffectiveName Value=\"" + name +
         "\" /><UserName Value=\"\" /><Annotation Value=\"\" /></Name><TrackGroupId Value=\"" +
         group + "\" />" + inner + "<DeviceChain><Mixer /></DeviceChain></" + kind + ">";
}

struct SetParts {
  // Left implicit so that live_set({track(...)}) works with the other parts at their defaults.
  SetParts(std::string t = "") : tracks(std::move(t)) {}  // NOLINT: built from the tracks alone
  std::string tracks;
  std::optional<std::string> tempo = "120";  // none: the mixer has no Tempo
  std::optional<std::string> main = "";      // more content of the main track; none: no main track
  std::string locators;
  std::string scenes = "<Scenes><Scene Id=\"0\" /><Scene Id=\"1\" /></Scenes>";
  std::string grooves = "<Grooves />";
  // An empty string leaves the counter out, and merges and copies into such a set are refused.
  std::string next = "<NextPointeeId Value=\"1000\" />";
};

inline std::string live_set(const SetParts& p) {
  std::string main;
  // The tempo is written only inside the main track, so it has no effect when main is none.
  if (p.main) {
    main = "<MainTrack>" + *p.main + "<DeviceChain><Mixer>";
    if (p.tempo)
      main += "<Tempo><Manual Value=\"" + *p.tempo + "\" /><AutomationTarget Id=\"7\" /></Tempo>";
    main +=
        "<TimeSignature><Manual Value=\"201\" /></TimeSignature></Mixer></DeviceChain></MainTrack>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton "
         "MajorVersion=\"5\">\n\t<LiveSet>\n\t\t" +
         p.next + "\n\t\t<Tracks>\n\t\t\t" + p.tracks + "\n\t\t</Tracks>\n\t\t" + main +
         "\n\t\t<Locators><Locators>" + p.locators + "</Locators></Locators>\n\t\t" + p.scenes +
         "\n\t\t<GroovePool>" + p.grooves + "</GroovePool>\n\t</LiveSet>\n</Ableton>\n";
}

}  // namespace dovrel::daw::ableton::test
