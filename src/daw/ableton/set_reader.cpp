// Reading a Live set into its summary. The reader is tolerant: only an unreadable file, text
// that isn't UTF-8 or XML, and a file without a LiveSet fail; everything else missing from a set
// gives a default, so a damaged set still yields what can be read of it.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "base/hex.h"
#include "base/sha256.h"
#include "base/utf8.h"
#include "daw/ableton/ableton.h"
#include "daw/ableton/file_refs.h"
#include "daw/ableton/unpack.h"
#include "daw/ableton/values.h"
#include "daw/daw.h"

namespace dovrel::daw::ableton {

using records::Clip;
using records::SetSummary;
using records::Track;
using xml::Document;
using xml::kNoNode;
using xml::NodeId;

namespace {

// An absent value and an empty one both come out as an empty string, so a caller that must tell
// them apart has to look at the optional itself.
std::string text_or_empty(std::optional<std::string_view> v) {
  return v ? std::string(*v) : "";
}

// The part after the last "/" or "\".
std::string file_name(std::string_view path) {
  // Both separators count, because a path may have been written on Windows or on macOS. A path
  // without either is returned whole, and one that ends in a separator gives an empty name.
  std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// "AudioTrack" -> "audio": every trailing "Track" goes, then the rest is lower-cased.
std::string track_kind(std::string_view element) {
  while (element.ends_with("Track")) element.remove_suffix(5);
  return lower_case(element);
}

// A MIDI clip's note count and a hash over its notes that ignores their order in the file.
void read_notes(const Document& doc, NodeId clip, Clip& out) {
  // Each note becomes one line of key, time, duration and velocity, such as "60|0|0.5|100". The
  // attributes go in as the text the file holds, so "1" and "1.0" give different hashes; a missing
  // one leaves its field empty but keeps its bar.
  std::vector<std::string> lines;
  NodeId key_tracks = doc.child_at_path(clip, "Notes/KeyTracks");
  if (key_tracks != kNoNode) {
    for (NodeId kt = doc.first_element_child(key_tracks); kt != kNoNode;
         kt = doc.next_element_sibling(kt)) {
      if (doc.name(kt) != "KeyTrack") continue;
      // The key belongs to the KeyTrack, not to the single events, so it is read once and starts
      // the line of each note below it.
      std::string key = text_or_empty(doc.path_value(kt, "MidiKey"));
      NodeId notes = doc.child_element(kt, "Notes");
      if (notes == kNoNode) continue;
      for (NodeId ev = doc.first_element_child(notes); ev != kNoNode;
           ev = doc.next_element_sibling(ev)) {
        if (doc.name(ev) != "MidiNoteEvent") continue;
        std::string line = key;
        for (std::string_view attr : {"Time", "Duration", "Velocity"}) {
          line += '|';
          line += text_or_empty(doc.attribute_value(ev, attr));
        }
        lines.push_back(std::move(line));
      }
    }
  }
  // Sorting is what makes the hash independent of file order. Equal lines stay, so a doubled note
  // changes both the count and the hash.
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += ';';
    joined += lines[i];
  }
  Sha256 sha;
  sha.update(joined);
  const Sha256::Digest digest = sha.digest();
  out.notes = lines.size();
  // The first five bytes give ten hex digits. A clip without notes still gets a hash, that of the
  // empty text, next to a count of 0.
  out.notes_hash = hex_encode(std::span(digest).first(5));
}

Clip read_clip(const Document& doc, NodeId clip, std::string_view kind) {
  Clip c;
  c.name = text_or_empty(doc.path_value(clip, "Name"));
  c.kind = std::string(kind);
  double s = read_number(doc.path_value(clip, "CurrentStart")).value_or(0.0);
  double e = read_number(doc.path_value(clip, "CurrentEnd")).value_or(0.0);
  // Positions keep four decimals: 1.23456 becomes 12345.6, rounds to 12346 and ends as 1.2346. The
  // length is taken from the unrounded ends, so it is rounded only once.
  c.start = round_to(s, 10000);
  c.length = round_to(e - s, 10000);
  if (kind == "AudioClip") {
    FileRefPaths ref = read_file_ref(doc, doc.child_at_path(clip, "SampleRef/FileRef"));
    const auto& rel = ref.rel;
    const auto& path = ref.path;
    // A relative path that isn't empty wins, then the absolute one, then "?". The source is only a
    // view into ref, which therefore has to live until file_name has made its copy.
    std::string_view source = rel && !rel->empty() ? std::string_view(*rel)
                              : path               ? std::string_view(*path)
                                                   : std::string_view("?");
    c.sample = file_name(source);
  } else {
    read_notes(doc, clip, c);
  }
  return c;
}

// Arrangement clips are read in full and stored by key, while session clips are only counted. A
// chain without a MainSequencer leaves the track's clips as they were.
void read_clips(const Document& doc, NodeId chain, Track& track) {
  NodeId seq = doc.child_element(chain, "MainSequencer");
  if (seq == kNoNode) return;
  // Node ids follow document order, so the ids from seq + 1 up to descendants_end are exactly the
  // sequencer's subtree. This finds Events elements at whatever depth they sit.
  for (NodeId n = seq + 1, end = doc.descendants_end(seq); n < end; ++n) {
    if (!doc.is_element(n) || doc.name(n) != "Events") continue;
    for (NodeId c = doc.first_element_child(n); c != kNoNode; c = doc.next_element_sibling(c)) {
      std::string_view kind = doc.name(c);
      if (kind != "AudioClip" && kind != "MidiClip") continue;
      // The kind in the key, as in "MidiClip:3", keeps an audio clip and a MIDI clip with the same
      // Id apart. Of two clips with the same key, the later one in the file stays.
      std::string key = std::string(kind) + ":" + text_or_empty(doc.attribute_value(c, "Id"));
      track.clips.insert_or_assign(std::move(key), read_clip(doc, c, kind));
    }
  }
  NodeId slots = doc.child_element(seq, "ClipSlotList");
  if (slots == kNoNode) return;
  for (NodeId slot = doc.first_element_child(slots); slot != kNoNode;
       slot = doc.next_element_sibling(slot)) {
    if (doc.name(slot) != "ClipSlot") continue;
    // Each ClipSlot in the list wraps a second ClipSlot, whose Value has a child element only when
    // the slot holds a clip.
    NodeId value = doc.child_at_path(slot, "ClipSlot/Value");
    if (value != kNoNode && doc.first_element_child(value) != kNoNode) ++track.session_clips;
  }
}

// Holds references to the document and the summary, so both must outlive it. The map of track
// names has to be complete before the first read_track, which looks up group names in it.
struct Reader {
  const Document& doc;
  SetSummary& summary;
  std::map<std::string, std::string> track_names_by_id;

  void read_track(NodeId entry, NodeId chain) {
    std::string_view element = doc.name(entry);
    bool main = element == "MainTrack" || element == "MasterTrack";
    Track t;
    if (main) {
      t.id = "main";
      t.name = "Main";
      t.kind = "main";
      t.named = true;
    } else {
      t.id = text_or_empty(doc.attribute_value(entry, "Id"));
      t.name = track_display_name(doc, entry);
      t.kind = track_kind(element);
      auto user = doc.path_value(entry, "Name/UserName");
      // This uses the same test as track_display_name, so a track counts as named exactly when its
      // display name came from UserName.
      t.named = user && !user->empty();
    }
    if (auto group = doc.path_value(entry, "TrackGroupId")) {
      auto it = track_names_by_id.find(std::string(*group));
      // An id that matches no entry leaves the group unset, and so does a track that has no
      // TrackGroupId.
      if (it != track_names_by_id.end()) t.group = it->second;
    }
    // Comparing with an optional makes an absent value count as not frozen.
    t.frozen = doc.path_value(entry, "Freeze") == std::optional<std::string_view>("true");
    t.color = read_integer(doc.path_value(entry, "Color")).value_or(-1);

    NodeId mixer = doc.child_element(chain, "Mixer");
    double v = 1.0;
    if (mixer != kNoNode) v = read_number(doc.path_value(mixer, "Volume/Manual")).value_or(1.0);
    // Live stores a linear gain, shown here in decibels to one decimal: 0.5 gives about -60.2
    // before rounding, then -60, then -6.0. Zero and negative gains have no logarithm, so for them
    // volume_db keeps its initial value.
    if (v > 0) t.volume_db = round_to(std::log10(v) * 20 * 10, 1, 0.0) / 10;
    if (mixer != kNoNode) {
      t.pan = round_to(read_number(doc.path_value(mixer, "Pan/Manual")).value_or(0.0), 100);
      // Speaker is on when the track sounds, so only an explicit "false" means muted.
      t.muted = doc.path_value(mixer, "Speaker/Manual") == std::optional<std::string_view>("false");
    }

    std::vector<DeviceEntry> devices;
    // The devices sit in a second DeviceChain nested inside the track's own.
    collect_devices(doc, doc.child_at_path(chain, "DeviceChain/Devices"), 0, devices);
    for (const DeviceEntry& d : devices) {
      t.devices.push_back(device_label(doc, d));
      if (auto p = read_plugin_desc(doc, d.device)) {
        // The set-wide plugin list copies the track's name, frozen flag and kind, so these must be
        // filled in before this loop and t may be moved away only after it.
        summary.plugins.push_back({std::move(p->format), std::move(p->name), std::move(p->vendor),
                                   t.name, t.frozen, t.kind});
      }
    }
    read_clips(doc, chain, t);
    summary.tracks.push_back(std::move(t));
  }

  void read_locators(NodeId live_set) {
    NodeId list = doc.child_at_path(live_set, "Locators/Locators");
    if (list == kNoNode) return;
    for (NodeId l = doc.first_element_child(list); l != kNoNode; l = doc.next_element_sibling(l)) {
      if (doc.name(l) != "Locator") continue;
      summary.locators.emplace_back(read_number(doc.path_value(l, "Time")).value_or(0.0),
                                    text_or_empty(doc.path_value(l, "Name")));
    }
    // totalOrder: -0 before +0; no not-a-number reaches a summary.
    std::stable_sort(summary.locators.begin(), summary.locators.end(),
                     [](const records::Locator& a, const records::Locator& b) {
                       // Only equal times reach the sign test, since -0 and +0 compare equal.
                       // Locators that tie there too keep their file order, thanks to the stable
                       // sort.
                       if (a.first != b.first) return a.first < b.first;
                       return std::signbit(a.first) && !std::signbit(b.first);
                     });
  }

  // Every FileRef anywhere in the set names a file the set uses; audio files and Max devices
  // are listed, each pair of paths once.
  void read_samples() {
    std::set<std::pair<std::string, std::string>> seen;
    for (NodeId n = doc.root(), end = doc.descendants_end(doc.root()); n < end; ++n) {
      if (!doc.is_element(n) || doc.name(n) != "FileRef") continue;
      FileRefPaths ref = read_file_ref(doc, n);
      std::string rel = std::move(ref.rel).value_or("");
      std::string path = std::move(ref.path).value_or("");
      // The suffix is tested on the relative path, and on the absolute one only when the relative
      // is empty. Lower-casing lets "Kick.WAV" count as audio.
      std::string test = lower_case(rel.empty() ? path : rel);
      std::string kind;
      if (test.ends_with(".amxd")) {
        kind = "max";
      } else {
        for (std::string_view ext : {".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg", ".m4a"}) {
          if (test.ends_with(ext)) kind = "audio";
        }
      }
      if (kind.empty()) continue;
      // The set takes copies, which leaves both strings intact for the move below. The same
      // relative path with another absolute path is a new pair and is listed again.
      if (!seen.emplace(rel, path).second) continue;
      summary.samples.push_back({std::move(rel), std::move(path), std::move(kind)});
    }
  }
};

}  // namespace

NodeId child_element(const Document& doc, NodeId element, std::string_view name) {
  return doc.child_element(element, name);
}

NodeId child_at_path(const Document& doc, NodeId element, std::string_view path) {
  return doc.child_at_path(element, path);
}

// An empty UserName means the user gave no name, so EffectiveName is used. That one is returned
// even when empty; "?" appears only when it is absent.
std::string track_display_name(const Document& doc, NodeId track) {
  auto user = doc.path_value(track, "Name/UserName");
  if (user && !user->empty()) return std::string(*user);
  if (auto effective = doc.path_value(track, "Name/EffectiveName")) return std::string(*effective);
  return "?";
}

Result<SetSummary> summarize_document(const Document& doc) {
  NodeId root = doc.root();
  NodeId live_set = doc.child_element(root, "LiveSet");
  if (live_set == kNoNode) return fail("no LiveSet in file");

  SetSummary summary;
  summary.creator = text_or_empty(doc.attribute_value(root, "Creator"));
  // The main track may be called MainTrack or MasterTrack, and the first name wins if both exist.
  // Without either, the tempo isn't read and no main entry is added.
  NodeId main = doc.child_element(live_set, "MainTrack");
  if (main == kNoNode) main = doc.child_element(live_set, "MasterTrack");
  if (main != kNoNode) {
    summary.tempo =
        read_number(doc.path_value(main, "DeviceChain/Mixer/Tempo/Manual")).value_or(0.0);
  }

  std::vector<NodeId> entries;
  if (NodeId tracks = doc.child_element(live_set, "Tracks"); tracks != kNoNode) {
    for (NodeId t = doc.first_element_child(tracks); t != kNoNode; t = doc.next_element_sibling(t))
      entries.push_back(t);
  }
  // The main track goes last, and the summary keeps this order.
  if (main != kNoNode) entries.push_back(main);

  Reader reader{doc, summary, {}};
  // All names are collected before any track is read, so a track finds its group wherever the
  // group stands in the list.
  for (NodeId e : entries) {
    reader.track_names_by_id.insert_or_assign(text_or_empty(doc.attribute_value(e, "Id")),
                                              track_display_name(doc, e));
  }
  for (NodeId e : entries) {
    NodeId chain = doc.child_element(e, "DeviceChain");
    // An entry without a DeviceChain gives no track in the summary, though its name can still
    // serve as a group name.
    if (chain != kNoNode) reader.read_track(e, chain);
  }
  reader.read_locators(live_set);
  reader.read_samples();
  return summary;
}

Result<SetSummary> summarize_set(std::string_view bytes) {
  // Plain XML is read where it lies; only a gzip file needs a buffer of its own.
  auto unpacked = unpack_set_uninitialised(bytes);
  if (!unpacked) return unpacked.failure();
  // The text may point into the buffer that unpacked owns, so unpacked must stay alive until the
  // summary is built.
  std::string_view text = unpacked->borrowed;
  if (Status s = check_utf8(text); !s) return s.failure();
  // The light pass reads what Live writes; whatever it hands back, expat reads or refuses.
  if (auto light = Document::parse_light(text)) return summarize_document(*light);
  auto doc = Document::parse(text);
  if (!doc) return fail("can't read set: " + doc.error());
  return summarize_document(*doc);
}

}  // namespace dovrel::daw::ableton
