// What the system knows of one set (a DAW's project file) in one version: its tracks and clips,
// locators, plug-ins, the files it uses, its tempo and how far it could be read. The DAW readers
// make these; after that they are plain values that nobody changes. Every key is always written
// (missing values as null), so a stored summary shows its whole shape.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/record.h"

namespace dovrel::records {

// How far a set could be read.
enum class Detail {
  Full,    // read in full (Live sets)
  Coarse,  // only an outline (Logic and GarageBand projects)
  Opaque,  // nothing inside can be read; versions differ only by fingerprint
};
constexpr std::array<std::string_view, 3> enum_names(Detail) {
  return {"full", "coarse", "opaque"};
}

struct Clip {
  std::string name;
  std::string kind;  // the clip element's name: AudioClip or MidiClip in a Live set
  double start = 0;  // beats, four decimals
  double length = 0;
  std::optional<std::uint64_t> notes;     // MIDI clips only
  std::optional<std::string> notes_hash;  // MIDI clips only: ten hex digits over the notes
  std::optional<std::string> sample;      // audio clips only

  bool operator==(const Clip&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Clip;
    return record<R>("Clip", field("name", &R::name), field("kind", &R::kind),
                     field("start", &R::start), field("length", &R::length),
                     field("notes", &R::notes), field("notes_hash", &R::notes_hash),
                     field("sample", &R::sample));
  }
};

struct Track {
  std::string id;                    // "main" for the main track
  std::string name;                  // "Main" for the main track
  std::string kind;                  // audio, midi, group, return, main
  std::optional<std::string> group;  // name of the enclosing group track
  bool muted = false;
  std::optional<double> volume_db;  // one decimal; none when the fader gives no gain at all
  double pan = 0;                   // -1 .. 1, two decimals
  bool frozen = false;
  std::vector<std::string> devices;   // device labels in chain order
  std::map<std::string, Clip> clips;  // arrangement clips keyed "MidiClip:7"
  std::uint64_t session_clips = 0;
  std::int32_t color = 0;
  bool named = true;  // the user gave the name (the main track counts as named)

  // Two tracks are the same when all thirteen fields are equal.
  bool operator==(const Track&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Track;
    return record<R>("Track", field("id", &R::id), field("name", &R::name), field("kind", &R::kind),
                     field("group", &R::group), field("muted", &R::muted),
                     field("volume_db", &R::volume_db), field("pan", &R::pan),
                     field("frozen", &R::frozen), field("devices", &R::devices),
                     field("clips", &R::clips), field("session_clips", &R::session_clips),
                     field("color", &R::color).defaulted(), field("named", &R::named).defaulted());
  }
};

struct PluginUse {
  std::string format;  // "AU", "VST2" or "VST3"
  std::string name;
  std::string vendor;   // may be empty
  std::string track;    // name of the track it sits on
  bool frozen = false;  // that track is frozen
  std::string track_kind;

  bool operator==(const PluginUse&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = PluginUse;
    return record<R>("PluginUse", field("format", &R::format), field("name", &R::name),
                     field("vendor", &R::vendor), field("track", &R::track),
                     field("frozen", &R::frozen), field("track_kind", &R::track_kind).defaulted());
  }
};

// An audio file or Max device that a set refers to, with its paths as the set stores them.
struct SampleRef {
  std::string rel;
  std::string path;
  std::string kind;  // "audio" or "max"

  bool operator==(const SampleRef&) const = default;
  auto operator<=>(const SampleRef&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = SampleRef;
    return record<R>("SampleRef", field("rel", &R::rel), field("path", &R::path),
                     field("kind", &R::kind).defaulted());
  }
};

// A locator: its time in beats from the start of the arrangement, and its name.
using Locator = std::pair<double, std::string>;

struct SetSummary {
  std::string creator;            // what saved the set; empty when a Live set names nothing
  double tempo = 0;               // 0 when none was found
  std::vector<Track> tracks;      // in the set's order; a Live set's main track last
  std::vector<Locator> locators;  // in order of time
  std::vector<PluginUse> plugins;
  std::vector<SampleRef> samples;  // each once
  Detail detail = Detail::Full;
  std::string fingerprint;  // 16 hex digits for sets not read in full; empty for Live sets
  std::map<std::string, std::string> facts;

  bool operator==(const SetSummary&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = SetSummary;
    return record<R>(
        "SetSummary", field("creator", &R::creator), field("tempo", &R::tempo),
        field("tracks", &R::tracks), field("locators", &R::locators), field("plugins", &R::plugins),
        field("samples", &R::samples), field("detail", &R::detail).defaulted(),
        field("fingerprint", &R::fingerprint).defaulted(), field("facts", &R::facts).defaulted());
  }
};

// Compiled once, in set_summary.cpp.
DOVREL_EXTERN_RECORD(Track);
DOVREL_EXTERN_RECORD(SetSummary);
DOVREL_EXTERN_RECORD(std::map<std::string, SetSummary>);

}  // namespace dovrel::records
