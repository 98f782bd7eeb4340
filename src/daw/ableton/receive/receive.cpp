// Receiving stems into a set. A new part's track is cloned from an audio track of the set with
// the track copy, then cleaned; its clip is built from a fixed template of an unwarped clip.
#include "daw/ableton/receive/receive.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "daw/ableton/file_refs.h"
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton {
namespace {

using xml::ElementTree;

// Works on one copy of the set's text and changes it stem by stem: the part's track is found by an
// annotation that starts with this prefix, or cloned, and its arrangement is then replaced by a
// single new clip. After the stems, the main track takes the song's tempo and time signature. Each
// step parses the text anew, because a splice shifts the offsets behind it, and tracks are found
// again by Id. A failure returns an error in place of the set, so half-changed text doesn't reach
// the caller.
constexpr std::string_view kPrefix = "Dovrel stem: ";

// The value goes in as it stands, so text from outside, such as a clip name, has to pass through
// escape_xml first.
std::string v(std::string_view name, std::string_view value) {
  return "<" + std::string(name) + " Value=\"" + std::string(value) + "\" />";
}

// Live's audio clip changed with its versions. Live 11 groups the follow actions, colours by
// number and numbers its takes; Live 10 and 9 keep flat follow actions, a colour index and two
// warp settings Live 12 dropped; Live 9 also puts the warp markers first and numbers neither the
// clip nor its markers. Live 12 adds scales and leads the tempo rather than mastering it, and its
// later releases add an envelope list and a file's source hint. A clip in another version's
// layout is one that Live may refuse or misread, so the clip follows the set: its file
// references, its version, and the clips it already holds.
enum class ClipLayout { Live11, Live10, Live9 };

// clip_shape keeps the fields consistent: live12 is set only with the Live11 layout, and wrapper
// only together with live12.
struct ClipShape {
  ClipLayout layout = ClipLayout::Live11;
  FileRefLayout refs = FileRefLayout::Values;
  bool live12 = false;   // scales, the tempo leader, the samples to warp
  bool wrapper = false;  // the envelope list and the source hint
};

ClipLayout clip_layout(FileRefLayout layout) {
  // The way a set writes its file references stands in for its version here. Folders leaves the
  // switch and shares the final return.
  switch (layout) {
    case FileRefLayout::Values:
      return ClipLayout::Live11;
    case FileRefLayout::NumberedFolders:
      return ClipLayout::Live10;
    case FileRefLayout::Folders:
      break;
  }
  return ClipLayout::Live9;
}

// The release of Live 12 the set's creator names, as major * 100 + minor; 0 when it names none.
int creator_release(const xml::Document& doc) {
  std::string_view creator = doc.attribute_value(doc.root(), "Creator").value_or("");
  if (!creator.starts_with("Ableton Live ")) return 0;
  // Thirteen is the length of the prefix just matched, its last space included.
  creator.remove_prefix(13);
  int major = 0, minor = 0, *part = &major;
  // Reads two numbers and stops at anything else, a second dot included: 12.1.5 gives 1201, and
  // 12.10 gives 1210, which ranks above 12.4 at 1204. The limit of 1000 ends a number at four
  // digits, so neither part can overflow.
  for (char c : creator) {
    if (c == '.' && part == &major) {
      part = &minor;
    } else if (c >= '0' && c <= '9' && *part < 1000) {
      *part = *part * 10 + (c - '0');
    } else {
      break;
    }
  }
  return major * 100 + minor;
}

ClipShape clip_shape(const xml::Document& doc) {
  ClipShape shape;
  shape.refs = set_file_ref_layout(doc);
  shape.layout = clip_layout(shape.refs);
  // The older layouts have neither of the two extras, so both flags stay false and the search
  // below is spared.
  if (shape.layout != ClipLayout::Live11) return shape;
  const int release = live_release(read_set_version(doc));
  // A set that names no version is written as the newest layout, as it always was.
  shape.live12 = release == 0 || release >= 12;
  if (!shape.live12) return shape;
  bool clips = false;
  // The set's own clips outrank its version. One wrapper settles the matter at once, while an
  // AudioClip doesn't end the search, since a wrapper may still follow inside it or in a later
  // clip.
  for (xml::NodeId n = 0; n < xml::NodeId(doc.node_count()); ++n) {
    if (!doc.is_element(n)) continue;
    if (doc.name(n) == "AutomationEnvelopesListWrapper") {
      shape.wrapper = true;
      return shape;
    }
    clips = clips || doc.name(n) == "AudioClip";
  }
  // Clips without a wrapper mean that this set does without it. A set with no clips goes by its
  // creator, from 12.4 on, and one that names no version counts as the newest.
  shape.wrapper = !clips && (release == 0 || creator_release(doc) >= 1204);
  return shape;
}

// One of the clip's two warp markers: the start, or a thirty-second of a beat in.
std::string warp_marker(ClipLayout layout, int n, std::string_view sec, std::string_view beat) {
  std::string id = layout == ClipLayout::Live9 ? "" : "Id=\"" + std::to_string(n) + "\" ";
  return "<WarpMarker " + id + "SecTime=\"" + std::string(sec) + "\" BeatTime=\"" +
         std::string(beat) + "\" />";
}

// A beat lasts 60 / tempo seconds, so 0.03125 beats last 1.875 / tempo: 0.015625 seconds at 120
// BPM. The two markers together thus state the tempo. A tempo of 0 would give infinity here, which
// check_stems rules out beforehand.
std::string warp_markers(ClipLayout layout, double tempo) {
  return "<WarpMarkers>" + warp_marker(layout, 0, "0", "0") +
         warp_marker(layout, 1, format_double(1.875 / tempo), format_double(0.03125)) +
         "</WarpMarkers>";
}

// The older layouts get five flat elements, the Live 11 one a group around more of them. The
// values differ as well: the first chance is 1 in the flat form and 100 in the group.
std::string follow_actions(ClipLayout layout) {
  if (layout != ClipLayout::Live11) {
    return v("FollowTime", "4") + v("FollowActionA", "0") + v("FollowActionB", "0") +
           v("FollowChanceA", "1") + v("FollowChanceB", "0");
  }
  return "<FollowAction>" + v("FollowTime", "4") + v("IsLinked", "true") +
         v("LoopIterations", "1") + v("FollowActionA", "4") + v("FollowActionB", "0") +
         v("FollowChanceA", "100") + v("FollowChanceB", "0") + v("JumpIndexA", "1") +
         v("JumpIndexB", "1") + v("FollowActionEnabled", "false") + "</FollowAction>";
}

// From the name to the grid: what the clip shows and how it launches.
std::string clip_settings(const ReceivedStem& s, ClipLayout layout) {
  std::string sig_id = layout == ClipLayout::Live9 ? "" : " Id=\"0\"";
  // The clip's name is the one piece of outside text in these settings, so it alone needs
  // escaping; the rest comes from the template.
  std::string t = v("Name", escape_xml(s.clip_name)) + v("Annotation", "");
  t += layout == ClipLayout::Live11 ? v("Color", "-1") : v("ColorIndex", "0");
  t += v("LaunchMode", "0") + v("LaunchQuantisation", "0");
  t += "<TimeSignature><TimeSignatures><RemoteableTimeSignature" + sig_id + ">" +
       v("Numerator", "4") + v("Denominator", "4") + v("Time", "0") +
       "</RemoteableTimeSignature></TimeSignatures></TimeSignature>";
  t += "<Envelopes><Envelopes /></Envelopes>";
  t += "<ScrollerTimePreserver>" + v("LeftTime", "0") + v("RightTime", "0") +
       "</ScrollerTimePreserver>";
  t += "<TimeSelection>" + v("AnchorTime", "0") + v("OtherTime", "0") + "</TimeSelection>";
  t += v("Legato", "false") + v("Ram", "false") + "<GrooveSettings>" + v("GrooveId", "-1") +
       "</GrooveSettings>" + v("Disabled", "false") + v("VelocityAmount", "0");
  t += follow_actions(layout);
  t += "<Grid>" + v("FixedNumerator", "1") + v("FixedDenominator", "16") +
       v("GridIntervalPixel", "20") + v("Ntoles", "2") + v("SnapToGrid", "true") +
       v("Fixed", "false") + "</Grid>";
  return t;
}

// The clip's reference to the stem's file, with the size, date and length Live checks it by.
// The file reference is written in the layout of the set's Live version, the only one it reads.
std::string sample_ref_text(const ReceivedStem& s, const ClipShape& shape) {
  // DefaultDuration counts sample frames, not seconds, and makes sense with the sample rate
  // written beside it. The wrapper flag is passed on because the file's source hint came in with
  // the same releases.
  return "<SampleRef>" +
         file_ref_text(shape.refs, s.relative_path, s.path, s.file_size, shape.wrapper) +
         v("LastModDate", std::to_string(s.modified)) + "<SourceContext />" +
         v("SampleUsageHint", "0") + v("DefaultDuration", std::to_string(s.frames)) +
         v("DefaultSampleRate", std::to_string(s.sample_rate)) +
         (shape.live12 ? v("SamplesToAutoWarp", "0") : "") + "</SampleRef>";
}

// From the warp mode to the volume: how the file is played.
std::string playback(const ClipShape& shape) {
  // Two things vary by version: ApplyConstraintsState is written for Live 9 alone, and the marker
  // density and warp tolerance for sets before Live 12.
  const ClipLayout layout = shape.layout;
  std::string t = v("WarpMode", "0") + v("GranularityTones", "30") + v("GranularityTexture", "65") +
                  v("FluctuationTexture", "25") + v("TransientResolution", "6") +
                  v("TransientLoopMode", "2") + v("TransientEnvelope", "100") +
                  v("ComplexProFormants", "100") + v("ComplexProEnvelope", "128") +
                  v("Sync", "true") + v("HiQ", "true") + v("Fade", "true");
  t += "<Fades>" + v("FadeInLength", "0") + v("FadeOutLength", "0") +
       v("ClipFadesAreInitialized", "true") + v("CrossfadeInState", "0") +
       v("FadeInCurveSkew", "0") + v("FadeInCurveSlope", "0") + v("FadeOutCurveSkew", "0") +
       v("FadeOutCurveSlope", "0") +
       (layout == ClipLayout::Live9 ? v("ApplyConstraintsState", "0") : "") +
       v("IsDefaultFadeIn", "true") + v("IsDefaultFadeOut", "true") + "</Fades>";
  t += v("PitchCoarse", "0") + v("PitchFine", "0") + v("SampleVolume", "1");
  if (!shape.live12) t += v("MarkerDensity", "2") + v("AutoWarpTolerance", "4");
  return t;
}

std::string clip_text(const ReceivedStem& s, const ClipShape& shape, double tempo, double start) {
  const ClipLayout layout = shape.layout;
  const bool live11 = layout == ClipLayout::Live11, live9 = layout == ClipLayout::Live9;
  // Both numbers are converted before dividing, as whole-number division would drop the fraction
  // of a second. The sample rate mustn't be 0.
  double seconds = double(s.frames) / double(s.sample_rate);
  std::string st = format_double(start), sec = format_double(seconds);
  // The clip's place in the arrangement is counted in beats. 441000 frames at 44100 Hz last 10
  // seconds, which is 20 beats at 120 BPM, so a clip that starts at beat 16 ends at beat 36.
  std::string end = format_double(seconds * tempo / 60 + start);
  std::string t = "<AudioClip " + std::string(live9 ? "" : "Id=\"0\" ") + "Time=\"" + st + "\">";
  t += v("LomId", "0") + v("LomIdView", "0");
  if (live9) t += warp_markers(layout, tempo) + v("MarkersGenerated", "false");
  t += v("CurrentStart", st) + v("CurrentEnd", end);
  // The clip is unwarped, so its loop and out marker are measured in seconds of the file: 10 in
  // the example above, not 20.
  t += "<Loop>" + v("LoopStart", "0") + v("LoopEnd", sec) + v("StartRelative", "0") +
       v("LoopOn", "false") + v("OutMarker", sec) + v("HiddenLoopStart", "0") +
       v("HiddenLoopEnd", sec) + "</Loop>";
  t += clip_settings(s, layout);
  t += v("FreezeStart", "0") + v("FreezeEnd", "0");
  if (live9) t += v("IsSongTempoMaster", "false");
  t += v("IsWarped", "false");
  if (live11) t += v("TakeId", "-1");
  if (shape.live12) {
    t += v("IsInKey", "true") + "<ScaleInformation>" + v("Root", "0") + v("Name", "0") +
         "</ScaleInformation>";
  }
  if (shape.wrapper) t += "<AutomationEnvelopesListWrapper LomId=\"0\" />";
  t += sample_ref_text(s, shape);
  t += "<Onsets><UserOnsets />" + v("HasUserOnsets", "false") + "</Onsets>";
  t += playback(shape);
  // The Live 9 clip ends here, since its markers and tempo setting were already written further
  // up.
  if (live9) return t + "<SavedWarpMarkersForStretched /></AudioClip>";
  t += warp_markers(layout, tempo) + "<SavedWarpMarkersForStretched />" +
       v("MarkersGenerated", "false");
  t += v(shape.live12 ? "IsSongTempoLeader" : "IsSongTempoMaster", "false");
  return t + "</AudioClip>";
}

void clear_children(ElementTree& tree, std::string_view path) {
  // A path the track lacks is passed over, so the cleaning doesn't depend on which parts the
  // cloned track has.
  if (ElementTree* e = element_at(tree, path)) e->children.clear();
}

std::optional<double> read_double(std::string_view text) {
  double d = 0;
  // The text has to be a number from end to end: 1.5x, a leading space and an empty text give
  // none, and so does a number beyond a double's range.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return d;
}

// Finds the stem's track again in the working text and replaces it with what `edit` makes of it
// (given the tree and the parsed working text).
template <class F>
Status rewrite_track(std::string& text, const std::string& id, F&& edit) {
  // Parsed afresh on each call, because node ids and offsets from before an earlier splice would
  // no longer fit the text.
  auto doc = parse_set_xml(text);
  if (!doc) return doc.failure();
  auto tracks = find_tracks(*doc);
  if (!tracks) return tracks.failure();
  xml::NodeId found = xml::kNoNode;
  for (xml::NodeId t = doc->first_element_child(*tracks); t != xml::kNoNode;
       t = doc->next_element_sibling(t)) {
    if (doc->name(t) == "AudioTrack" &&
        doc->attribute_value(t, "Id") == std::optional<std::string_view>(id)) {
      found = t;
      break;
    }
  }
  if (found == xml::kNoNode) return fail("internal error: the stem track went missing");
  auto tree = xml::parse_element_tree(doc->raw(found));
  if (!tree) return tree.failure();
  // The text is assigned at the very end, so an edit that fails leaves it as it was.
  if (Status st = edit(*tree, *doc); !st) return st;
  auto written = xml::tree_text(*tree);
  if (!written) return written.failure();
  // The range counts in the text that doc was parsed from, and that text hasn't changed since. The
  // edit worked on a separate tree.
  xml::Range r = doc->range(found);
  text = text.substr(0, r.begin) + *written + text.substr(r.end);
  return {};
}

Result<std::string> new_stem_track(std::string& text, const std::string& template_id,
                                   const ReceivedStem& stem, const std::filesystem::path& folder) {
  std::map<std::string, std::string> no_samples;
  // The set is source and target at once, which clones the track within it.
  auto copy = copy_tracks_into_set(text, text, {template_id}, no_samples, folder, std::string());
  if (!copy) return copy.failure();
  auto entries = list_audio_tracks(copy->text);
  if (!entries) return entries.failure();
  if (entries->empty()) return fail("internal error: no new track");
  // The clone is recognised as the audio track with the highest Id: of 8, 23 and 24 it is 24. This
  // needs a copied track's new Id to lie above the older ones. An Id that isn't a number counts as
  // 0, and on a tie the later track wins.
  const AudioTrackEntry* newest = nullptr;
  std::uint64_t best = 0;
  for (const AudioTrackEntry& e : *entries) {
    std::uint64_t n = read_id(e.id).value_or(0);
    if (!newest || n >= best) newest = &e, best = n;
  }
  std::string id = newest->id;
  text = std::move(copy->text);
  Status st = rewrite_track(text, id, [&](ElementTree& t, const xml::Document& doc) -> Status {
    // The word for the main track in routings depends on the Live version, so it is worked out
    // from the set itself.
    std::string word(main_track_word(live_release(read_set_version(doc))));
    set_tree_value(t, "Name/UserName", stem.track_name);
    set_tree_value(t, "Name/EffectiveName", stem.track_name);
    // This is the mark find_received_stem_track looks for. Without it, the next receive would
    // clone another track for the same part.
    set_tree_value(t, "Name/Annotation", std::string(kPrefix) + stem.part);
    set_tree_value(t, "Name/MemorizedFirstClipName", "");
    // The clone leaves the group its template may be in; to match, its output is set to the main
    // track below.
    set_tree_value(t, "TrackGroupId", "-1");
    // The template's level, pan and switches would change how the stem sounds, so they get fixed
    // values.
    set_tree_value(t, "DeviceChain/Mixer/Volume/Manual", "1");
    set_tree_value(t, "DeviceChain/Mixer/Pan/Manual", "0");
    set_tree_value(t, "DeviceChain/Mixer/Speaker/Manual", "true");
    set_tree_value(t, "DeviceChain/Mixer/SoloSink", "false");
    set_tree_value(t, "DeviceChain/AudioOutputRouting/Target", "AudioOut/" + word);
    set_tree_value(t, "DeviceChain/AudioOutputRouting/UpperDisplayString", word);
    set_tree_value(t, "DeviceChain/AudioOutputRouting/LowerDisplayString", "");
    set_tree_value(t, "DeviceChain/MainSequencer/MonitoringEnum", "1");
    set_tree_value(t, "Freeze", "false");
    // What the template played or automated is removed, along with its devices. Envelopes left
    // behind would aim at parameters of devices that are gone.
    clear_children(t, "AutomationEnvelopes/Envelopes");
    clear_children(t, "DeviceChain/DeviceChain/Devices");
    clear_children(t, "DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events");
    clear_children(t, "DeviceChain/FreezeSequencer/Sample/ArrangerAutomation/Events");
    // The slots themselves stay, as their number has to match the scenes. What goes is the content
    // of ClipSlot/Value, the place where a session clip sits.
    for (const char* seq : {"MainSequencer", "FreezeSequencer"}) {
      ElementTree* list = element_at(t, std::string("DeviceChain/") + seq + "/ClipSlotList");
      if (!list) continue;
      for (auto& slot : list->children) {
        if (slot.kind == xml::TreeNodeKind::Element) clear_children(slot.element, "ClipSlot/Value");
      }
    }
    return {};
  });
  if (!st) return st.failure();
  return id;
}

// The earliest event (by time, in IEEE total order) of the main track's automation of the
// value's element; none when the value isn't automated.
xml::NodeId first_automation_event(const xml::Document& doc, xml::NodeId main,
                                   xml::NodeId element) {
  auto pointee = doc.attribute_value(doc.child_element(element, "AutomationTarget"), "Id");
  xml::NodeId envelopes = doc.child_at_path(main, "AutomationEnvelopes/Envelopes");
  xml::NodeId envelope = xml::kNoNode;
  // An envelope belongs to the value when its PointeeId equals the Id of the value's
  // AutomationTarget. Testing pointee in the loop keeps a value without such an Id from matching
  // an envelope that names none either.
  for (xml::NodeId e = doc.first_element_child(envelopes); pointee && e != xml::kNoNode;
       e = doc.next_element_sibling(e)) {
    if (doc.name(e) == "AutomationEnvelope" &&
        doc.path_value(e, "EnvelopeTarget/PointeeId") == pointee) {
      envelope = e;
      break;
    }
  }
  xml::NodeId events = doc.child_at_path(envelope, "Automation/Events");
  xml::NodeId first = xml::kNoNode;
  std::int64_t best = 0;
  for (xml::NodeId e = doc.first_element_child(events); e != xml::kNoNode;
       e = doc.next_element_sibling(e)) {
    auto t = doc.attribute_value(e, "Time");
    // An event whose time is missing or unreadable counts as being at 0.
    double d = t ? read_double(*t).value_or(0) : 0;
    std::int64_t bits = std::bit_cast<std::int64_t>(d);
    // Read as signed integers, the bits of positive doubles sort like their values, but those of
    // negative ones sort backwards. Flipping all bits except the sign turns these round, so -2
    // comes before -1, and -0 just before 0.
    std::int64_t key = bits < 0 ? bits ^ INT64_MAX : bits;
    // Of several events with the same time, the first in the document is kept.
    if (first == xml::kNoNode || key < best) first = e, best = key;
  }
  return first;
}

}  // namespace

std::string format_double(double value) {
  // Fixed notation without a precision gives the shortest digits that read back as the same
  // double, and no exponent: 120.0 becomes 120. The buffer has room for any finite double written
  // this way.
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

bool values_match(const std::string& value, const std::optional<std::string>& stored) {
  // Compared as numbers, so 120 matches a stored 120.0. A stored text that is missing or no number
  // matches just a value that isn't a number either; a tempo would then count as different.
  auto s = stored ? read_double(*stored) : std::nullopt;
  auto n = read_double(value);
  if (s) return n && *n == *s;
  return !n;
}

std::optional<AudioTrackEntry> find_received_stem_track(const xml::Document& doc,
                                                        xml::NodeId track) {
  // The result is empty just for a track without an Id. Other tracks get an entry whether or not
  // they hold a stem; a filled part, taken from the annotation after the prefix, is what marks a
  // stem track.
  auto id = doc.attribute_value(track, "Id");
  if (!id) return std::nullopt;
  AudioTrackEntry e{std::string(*id), std::nullopt};
  auto note = doc.attribute_value(doc.child_element(doc.child_element(track, "Name"), "Annotation"),
                                  "Value");
  if (note && note->starts_with(kPrefix)) e.part = std::string(note->substr(kPrefix.size()));
  return e;
}

// Entries keep the document's order, which stem_track relies on when it picks the first audio
// track. They own their strings, so they outlive the parsed set. Tracks without an Id are left
// out, since they couldn't be found again.
Result<std::vector<AudioTrackEntry>> list_audio_tracks(std::string_view set) {
  auto doc = parse_set_xml(set);
  if (!doc) return doc.failure();
  auto tracks = find_tracks(*doc);
  if (!tracks) return tracks.failure();
  std::vector<AudioTrackEntry> out;
  for (xml::NodeId t = doc->first_element_child(*tracks); t != xml::kNoNode;
       t = doc->next_element_sibling(t)) {
    if (doc->name(t) != "AudioTrack") continue;
    if (auto e = find_received_stem_track(*doc, t)) out.push_back(std::move(*e));
  }
  return out;
}

// True means that the text was changed. False means that the value already matched, or that a
// value other than the tempo isn't in the set. The text is edited after the last check, so a
// failure leaves it as it was.
Result<bool> locate_main_value(std::string& set, std::string_view value_name,
                               const std::string& value) {
  auto doc = parse_set_xml(set);
  if (!doc) return doc.failure();
  xml::NodeId live = doc->child_element(doc->root(), "LiveSet");
  if (live == xml::kNoNode) return fail("no LiveSet in the set");
  // Live 12 sets have a MainTrack, earlier ones a MasterTrack.
  xml::NodeId main = doc->child_element(live, "MainTrack");
  if (main == xml::kNoNode) main = doc->child_element(live, "MasterTrack");
  if (main == xml::kNoNode) return fail("no main track in the set");
  xml::NodeId element =
      doc->child_element(doc->child_at_path(main, "DeviceChain/Mixer"), value_name);
  if (element == xml::kNoNode) {
    if (value_name == "Tempo") return fail("no tempo in the set");
    return false;
  }
  xml::NodeId manual = doc->child_element(element, "Manual");
  if (manual == xml::kNoNode) return fail("no " + std::string(value_name) + " value in the set");
  std::vector<xml::Range> edits;
  // A value that already matches asks for no edit, which keeps its bytes as they are. One without
  // a Value attribute has no range to write into and fails.
  auto record = [&](xml::NodeId n) -> Status {
    auto a = doc->attribute(n, "Value");
    std::optional<std::string> stored;
    if (a) stored = std::string(a->value);
    if (values_match(value, stored)) return {};
    if (!a) return fail("internal error: no Value");
    edits.push_back(a->value_range);
    return {};
  };
  if (Status st = record(manual); !st) return st.failure();
  // An automated value also stands in its first event. If Manual alone were changed, the
  // automation would still start from the old value. Later events aren't touched.
  if (xml::NodeId first = first_automation_event(*doc, main, element); first != xml::kNoNode) {
    if (Status st = record(first); !st) return st.failure();
  }
  // Replacing runs from the back to the front, because a new text of another length moves what
  // lies behind it. With ranges at 500 and 900, the one at 900 goes first and the offset 500 still
  // holds.
  std::sort(edits.begin(), edits.end(),
            [](const xml::Range& a, const xml::Range& b) { return a.begin > b.begin; });
  std::string escaped = escape_xml(value);
  for (const xml::Range& r : edits) set.replace(r.begin, r.size(), escaped);
  return !edits.empty();
}

namespace {

// Lengths and warp markers are worked out from these; without them the clip would carry "inf"
// or "nan", which Live can't read.
Status check_stems(const std::vector<ReceivedStem>& stems, double tempo) {
  // The test for a finite number is needed beside the comparison, as NaN isn't less than or equal
  // to 0 and would slip through.
  if (!std::isfinite(tempo) || tempo <= 0)
    return fail("The song's tempo (" + format_double(tempo) + ") isn't one Live can play.");
  for (const ReceivedStem& stem : stems) {
    // Zero frames are let through, unlike a zero rate: such a stem gives a clip of length 0
    // without a division by zero.
    if (stem.sample_rate == 0)
      return fail("'" + stem.clip_name +
                  "' has no sample rate, so its length can't be worked out.");
  }
  return {};
}

// The id of the part's track: the one an earlier receive made, else a new one cloned from the
// first audio track that isn't a stem track (or the first audio track).
Result<std::string> stem_track(ReceivedSet& out, const ReceivedStem& stem,
                               const std::filesystem::path& target_folder) {
  // Listed anew for each stem, since the stem before it may have added a track.
  auto entries = list_audio_tracks(out.text);
  if (!entries) return entries.failure();
  for (const AudioTrackEntry& e : *entries) {
    // A track with no part doesn't equal any stem's part. If two stems name the same part, the
    // second finds the first one's track and its clip takes the place of the other.
    if (e.part == stem.part) {
      out.report.notes.push_back("'" + stem.track_name + "' now plays " + stem.clip_name + ".");
      return e.id;
    }
  }
  if (entries->empty())
    return fail("This set has no audio track to copy. Add one in Live, save, and try again.");
  const AudioTrackEntry* templ = &entries->front();
  for (const AudioTrackEntry& e : *entries) {
    if (!e.part) {
      templ = &e;
      break;
    }
  }
  auto made = new_stem_track(out.text, templ->id, stem, target_folder);
  if (!made) return made.failure();
  out.report.added.push_back(stem.track_name);
  return made;
}

// The track's arrangement holds the stem's clip alone.
Status put_stem_clip(std::string& text, const std::string& id, const ReceivedStem& stem,
                     double tempo, double start_beat) {
  return rewrite_track(text, id, [&](ElementTree& t, const xml::Document& doc) -> Status {
    // The shape is read from the parsed set, not from the tree being edited, so the clip about to
    // be replaced still counts as a sign of the layout. Parsing the built text stops here if it
    // isn't well formed.
    auto clip = xml::parse_element_tree(clip_text(stem, clip_shape(doc), tempo, start_beat));
    if (!clip) return clip.failure();
    ElementTree* events =
        element_at(t, "DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events");
    if (!events) return fail("This audio track has no arrangement lane Dovrel knows.");
    // Whatever the lane held goes, a clip from an earlier receive included, so receiving a part
    // again doesn't pile up clips.
    events->children.clear();
    auto& node = events->children.emplace_back();
    node.kind = xml::TreeNodeKind::Element;
    node.element = *clip;
    return {};
  });
}

Status take_song_tempo(ReceivedSet& out, double tempo) {
  // The comparison is by number, so a set already at this tempo gets neither an edit nor a note.
  auto changed = locate_main_value(out.text, "Tempo", format_double(tempo));
  if (!changed) return changed.failure();
  if (*changed)
    out.report.notes.push_back("The set's tempo is now " + format_double(tempo) +
                               " BPM, like the song's.");
  return {};
}

// Live stores a time signature as one number: (log2 of the denominator) * 99 + numerator - 1.
Status take_song_signature(ReceivedSet& out, std::uint32_t numerator, std::uint32_t denominator) {
  bool valid_den = denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
                   denominator == 16;
  if (numerator < 1 || numerator > 99 || !valid_den)
    return fail("Live can't play in " + std::to_string(numerator) + "/" +
                std::to_string(denominator) + ".");
  // 4/4 gives 2 * 99 + 3 = 201, and 6/8 gives 3 * 99 + 5 = 302. Numerators from 1 to 99 keep the
  // codes of different denominators apart. Counting trailing zeros equals log2 for powers of two,
  // which the check above makes sure of.
  unsigned code = unsigned(std::countr_zero(denominator)) * 99 + numerator - 1;
  // A main track without a TimeSignature gives false, so such a set passes without a change or a
  // note.
  auto sig = locate_main_value(out.text, "TimeSignature", std::to_string(code));
  if (!sig) return sig.failure();
  if (*sig)
    out.report.notes.push_back("The set is in " + std::to_string(numerator) + "/" +
                               std::to_string(denominator) + " now, like the song.");
  return {};
}

}  // namespace

Result<ReceivedSet> receive_stems_into_set(std::string_view set,
                                           const std::vector<ReceivedStem>& stems, double tempo,
                                           std::uint32_t numerator, std::uint32_t denominator,
                                           double start_beat,
                                           const std::filesystem::path& target_folder) {
  // Comes before anything else because the clip text divides by these numbers.
  if (auto st = check_stems(stems, tempo); !st) return st.failure();
  ReceivedSet out;
  out.text = std::string(set);
  // The stems share one start beat, so they stay lined up with each other. With no stems at all,
  // the tempo and signature are still applied.
  for (const ReceivedStem& stem : stems) {
    auto id = stem_track(out, stem, target_folder);
    if (!id) return id.failure();
    if (auto st = put_stem_clip(out.text, *id, stem, tempo, start_beat); !st) return st.failure();
  }
  if (auto st = take_song_tempo(out, tempo); !st) return st.failure();
  if (auto st = take_song_signature(out, numerator, denominator); !st) return st.failure();
  // The parsed result is thrown away; this makes sure that the text put together from splices
  // still reads as XML before it is handed out.
  if (auto doc = parse_set_xml(out.text); !doc) return doc.failure();
  return out;
}

}  // namespace dovrel::daw::ableton
