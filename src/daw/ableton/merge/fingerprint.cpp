// Track fingerprints: SHA-256 of a canonical text of a track's subtree that leaves out view
// state and Ids and names other tracks and grooves by their stable keys, so two versions that
// differ only in what Live rewrites on every save compare equal. The text is never assembled;
// its pieces go straight into two digests (core, which also skips stored plug-in state, and full).

#include <algorithm>
#include <memory>

#include "base/sha256.h"
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton {
namespace {

// Where a file reference's file lies on the computer that saved the set: the same track saved on
// two computers differs only there. Live 11 and later keep it in Path, Live 9 and 10 in
// SearchHint and the Mac alias in Data.
bool is_where_on_disk(std::string_view child) {
  return child == "Path" || child == "SearchHint" || child == "Data";
}

// Names are matched whole, and a match drops the element with everything below it from both
// digests. Changing this list changes the digest of any track that has such an element, so prints
// made with different lists cannot be compared.
constexpr std::string_view kViewState[] = {"LomIdView",
                                           "ViewData",
                                           "IsContentSelectedInDocument",
                                           "PreferredContentViewMode",
                                           "TrackUnfolded",
                                           "IsFolded",
                                           "IsExpanded",
                                           "BreakoutIsExpanded",
                                           "ShouldShowPresetName",
                                           "LastSelectedClipEnvelopeIndex",
                                           "LastSelectedTimeableIndex",
                                           "SelectedDevice",
                                           "SelectedEnvelope",
                                           "PreferModulationVisible",
                                           "SelectedBand",
                                           "ScrollerTimePreserver",
                                           "TimeSelection",
                                           "PitchViewScrollPosition",
                                           "SampleOffsetModulationScrollPosition",
                                           "LaneHeight",
                                           "AreAdditionalAutomationLanesFolded",
                                           "AreTakeLanesFolded",
                                           "ViewStateSessionTrackWidth",
                                           "SessionViewBranchWidth",
                                           "IsHighlightedInSessionView",
                                           "AutomationTransformViewState",
                                           "IsSelected",
                                           "IsArmed",
                                           "SoloSink",
                                           "IsSoloed",
                                           "SoloActivatedInSessionMixer",
                                           "VisibleDisplay",
                                           "ViewMode",
                                           "ShowLfo",
                                           "ShowBins",
                                           "ShowMax",
                                           "IsOutputCurveVisible",
                                           "AreDevicesVisible",
                                           "AreMacroControlsVisible",
                                           "AreMacroVariationsControlsVisible",
                                           "IsBranchesListVisible",
                                           "IsRangesEditorVisible",
                                           "IsReturnBranchesListVisible",
                                           "ViewsToRestoreWhenUnfolding",
                                           "SavedPlayingSlot",
                                           "SavedPlayingOffset",
                                           "ClipEnvelopeChooserViewState",
                                           "TempoAutomationViewBottom",
                                           "TempoAutomationViewTop"};

bool is_plugin_state(std::string_view n) {
  return n == "Buffer" || n == "ProcessorState" || n == "ControllerState";
}

// LomIdView does not end in LomId, which is why it needs its own entry in kViewState. The extra
// names come from the caller and count for one fingerprint only.
bool left_out(std::string_view n, const std::vector<std::string_view>& extra) {
  if (n.ends_with("LomId") || n.starts_with("NoteEditorFold")) return true;
  if (std::find(std::begin(kViewState), std::end(kViewState), n) != std::end(kViewState))
    return true;
  return std::find(extra.begin(), extra.end(), n) != extra.end();
}

// Two digests fed through small buffers: the walk produces many short pieces.
class DigestPair {
 public:
  // A buffer is flushed only after an append brings it to kChunk, so it can run past that by one
  // piece. It holds at most 32767 bytes before an append, so a piece of up to 256 bytes fits
  // without growing it; a longer one just makes the string grow.
  DigestPair() {
    for (auto& b : buf_) b.reserve(kChunk + 256);
  }
  // Slot 1 is the full digest and gets everything; slot 0 is the core digest and misses what is
  // fed with core false.
  void feed(std::string_view bytes, bool core) {
    put(1, bytes);
    if (core) put(0, bytes);
  }
  // Flushes what is still buffered, then returns core first and full second, the order the callers
  // of fingerprint rely on.
  std::pair<Digest, Digest> finish() {
    Digest out[2];
    for (int i = 0; i < 2; ++i) {
      flush(i);
      out[i] = sha_[i].digest();
    }
    return {out[0], out[1]};
  }

 private:
  static constexpr std::size_t kChunk = 1 << 15;
  // Where the flushes fall does not affect the result, since SHA-256 depends only on the sequence
  // of bytes.
  void put(int i, std::string_view bytes) {
    buf_[i].append(bytes);
    if (buf_[i].size() >= kChunk) flush(i);
  }
  void flush(int i) {
    sha_[i].update(buf_[i]);
    buf_[i].clear();
  }
  Sha256 sha_[2];
  std::string buf_[2];
};

// A missing map and a missing key both give null, which callers take as "keep the value as it is".
// The pointer leads into the map and lasts only as long as its entry.
const std::string* lookup(const std::map<std::string, std::string>* m, const std::string& k) {
  if (!m) return nullptr;
  auto it = m->find(k);
  return it == m->end() ? nullptr : &it->second;
}

// i must be inside s. len is the byte length of the space found and means something only when the
// result is true.
bool is_unicode_space(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
  // Compares against what remains of s, so a sequence cut short at the end is no match and nothing
  // past the end is read.
  auto starts = [&](std::string_view p) {
    if (s.substr(i).starts_with(p)) {
      len = p.size();
      return true;
    }
    return false;
  };
  if (c == 0xC2) return starts("\xC2\x85") || starts("\xC2\xA0");
  if (c == 0xE1) return starts("\xE1\x9A\x80");
  if (c == 0xE2) {
    // Tries the eleven sequences that differ only in their last byte. The closing 0 lets seq
    // convert to a string_view.
    for (unsigned char b = 0x80; b <= 0x8A; ++b) {
      char seq[] = {'\xE2', '\x80', char(b), 0};
      if (starts(seq)) return true;
    }
    return starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") || starts("\xE2\x80\xAF") ||
           starts("\xE2\x81\x9F");
  }
  if (c == 0xE3) return starts("\xE3\x80\x80");
  return false;
}

std::string_view trim_space(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_unicode_space(s, 0, len)) s.remove_prefix(len);
  // From the end: step back over one UTF-8 sequence at a time.
  for (;;) {
    if (s.empty()) break;
    // Continuation bytes have 10 as their top bits, so this backs up to the lead byte. For a, b,
    // 0xC2, 0xA0 it starts at index 3, stops at 2 and finds a space of length 2, which is then
    // removed.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    // The space must reach exactly to the end. A blank followed by a stray continuation byte gives
    // start 0 and length 1 in a text of size 2, so nothing is cut.
    if (!is_unicode_space(s, start, len) || start + len != s.size()) break;
    s.remove_suffix(len);
  }
  return s;
}

// Serves one fingerprint and only refers to the document, context and extra names, which must
// outlive it. fingerprint fills the fields by position, so their order matters.
struct Walker {
  const xml::Document& doc;
  const FingerprintContext& c;
  const std::vector<std::string_view>& extra;
  DigestPair d;
  // Backs the views returned by mapped_target and mapped_groove. Each call overwrites it, so a
  // mapped value has to be fed before the next one is made.
  std::string scratch;

  void walk(Node e, bool core) {
    std::string_view name = doc.name(e);
    if (left_out(name, extra)) return;
    // core is passed by value, so once cleared it stays off for the whole subtree but not for
    // later siblings. The full digest still takes all of it.
    if (core && is_plugin_state(name)) core = false;
    // A Volume element with Value 0.5 and no children is fed as <Volume Value=0.5></>. Attributes
    // go in as they stand in the document, so their order counts.
    d.feed("<", core);
    d.feed(name, core);
    for (const xml::Attribute& a : doc.attributes(e)) {
      if (a.name == "Id") continue;
      std::string_view value = a.value;
      if (a.name == "Value") {
        // The number is dropped but the element itself is still fed, so adding or removing a
        // PointeeId does change the digests.
        if (name == "PointeeId") continue;
        if (name == "Target")
          value = mapped_target(value);
        else if (name == "GrooveId")
          value = mapped_groove(value);
        else if (name == "TrackGroupId")
          value = mapped_track(value);
      }
      d.feed(" ", core);
      d.feed(a.name, core);
      d.feed("=", core);
      d.feed(value, core);
    }
    d.feed(">", core);
    if (auto text = doc.leading_text(e)) {
      // Trimming keeps line breaks and indentation around the text out of the digests; spacing
      // within it still counts.
      std::string_view t = trim_space(*text);
      if (!t.empty()) d.feed(t, core);
    }
    // Entries past the number of return tracks or scenes in the context are ignored: with scenes
    // at 8, a list of 10 slots is walked for its first 8. Other elements have no limit.
    std::size_t limit = SIZE_MAX;
    if (name == "Sends")
      limit = c.return_tracks;
    else if (name == "ClipSlotList" || name == "Slots")
      limit = c.scenes;
    bool file_ref = name == "FileRef";
    std::size_t seen = 0;
    // seen counts each child element, even one that is then skipped, so the limit is a position in
    // the list and not a number of entries fed.
    for (Node ch = doc.first_element_child(e); ch != xml::kNoNode && seen < limit;
         ch = doc.next_element_sibling(ch), ++seen) {
      // Skipped only directly under a FileRef; elsewhere an element called Data or Path is fed as
      // usual.
      if (file_ref && is_where_on_disk(doc.name(ch))) continue;
      walk(ch, core);
    }
    // The closing mark carries no name but is needed: without it, a child and a following sibling
    // would feed the same bytes.
    d.feed("</>", core);
  }

  // Replaces the number after the first "Track." with the stable key of that track: if 12 maps to
  // k, x/Track.12/y becomes x/Track.k/y. A value without "Track.", or with an id that is not in
  // the map, is returned unchanged.
  std::string_view mapped_target(std::string_view v) {
    std::size_t at = v.find("Track.");
    if (at == std::string_view::npos) return v;
    std::size_t stop = at + 6;
    while (stop < v.size() && v[stop] >= '0' && v[stop] <= '9') ++stop;
    std::string digits(v.substr(at + 6, stop - at - 6));
    const std::string* key = lookup(c.ids, digits);
    if (!key) return v;
    scratch.assign(v.substr(0, at + 6));
    scratch += *key;
    scratch += v.substr(stop);
    return scratch;
  }
  // The prefix keeps a key apart from a raw id: groove 3 with key swing is fed as groove:swing,
  // while an unmapped one stays 3.
  std::string_view mapped_groove(std::string_view v) {
    auto it = c.grooves.find(std::string(v));
    if (it == c.grooves.end()) return v;
    scratch = "groove:" + it->second;
    return scratch;
  }
  // The view points straight into the map or the document, so scratch is not touched.
  std::string_view mapped_track(std::string_view v) {
    const std::string* key = lookup(c.ids, std::string(v));
    return key ? std::string_view(*key) : v;
  }
};

// The parts of a track a merge rewrites when it fits the track into another set.
constexpr std::string_view kFitted[] = {"Sends",
                                        "ClipSlotList",
                                        "Slots",
                                        "AudioInputRouting",
                                        "MidiInputRouting",
                                        "AudioOutputRouting",
                                        "MidiOutputRouting"};

}  // namespace

// Splits a track into the digest of what fitting leaves alone and one list of digests per slot
// list, so that fits_alike can compare tracks from sets with different numbers of scenes.
FitPrint fit_print(const xml::Document& doc, Node element, const FingerprintContext& context,
                   const std::vector<std::string_view>& extra_names) {
  // This local hides the function of the same name. It adds the fitted parts to the caller's
  // names, so rest does not change when a merge rewrites them.
  std::vector<std::string_view> left_out(extra_names);
  left_out.insert(left_out.end(), std::begin(kFitted), std::end(kFitted));
  FitPrint print;
  // Takes the core digest, so a difference in stored plug-in state alone does not show in rest.
  print.rest = fingerprint(doc, element, context, left_out).first;
  for (Node n = element + 1; n < doc.descendants_end(element); ++n) {
    if (!doc.is_element(n)) continue;
    std::string_view name = doc.name(n);
    if (name != "ClipSlotList" && name != "Slots") continue;
    // Even an empty slot list gets an entry, which keeps the lists of two tracks lined up by
    // index. The slots use the full digest, without the caller's extra names.
    std::vector<Digest>& list = print.slots.emplace_back();
    for (Node slot = doc.first_element_child(n); slot != xml::kNoNode;
         slot = doc.next_element_sibling(slot))
      list.push_back(fingerprint(doc, slot, context).second);
  }
  return print;
}

// Slots are compared only as far as the shorter list goes: with 8 against 10, the last two are
// ignored. The relation does not carry over, since an empty list fits both [A] and [B] though
// these do not fit each other, so it cannot be used to group tracks.
bool fits_alike(const FitPrint& a, const FitPrint& b) {
  if (a.rest != b.rest || a.slots.size() != b.slots.size()) return false;
  for (std::size_t i = 0; i < a.slots.size(); ++i) {
    const std::size_t n = std::min(a.slots[i].size(), b.slots[i].size());
    if (!std::equal(a.slots[i].begin(), a.slots[i].begin() + n, b.slots[i].begin())) return false;
  }
  return true;
}

// Returns the core digest, then the full one. If element itself has a left-out name nothing is
// fed, so any two such elements compare equal.
std::pair<Digest, Digest> fingerprint(const xml::Document& doc, Node element,
                                      const FingerprintContext& context,
                                      const std::vector<std::string_view>& extra_names) {
  Walker w{doc, context, extra_names, {}, {}};
  w.walk(element, true);
  return w.d.finish();
}

}  // namespace dovrel::daw::ableton
