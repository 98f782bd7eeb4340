// Copying tracks between sets: a group with its member, sends, grooves, routings and clip
// slots fitted to a target with fewer returns and scenes, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>

#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/fixture.h"
#include "daw/ableton/merge/merge.h"
#include "support/files.h"

namespace dovrel::daw::ableton {
namespace {

using test::live_set;
using test::track;

// One send of a track. The automation target gets 600 plus the send's id, so the three sends of a
// track don't share one.
std::string send(int id) {
  return "<TrackSendHolder Id=\"" + std::to_string(id) +
         "\"><Send><Manual Value=\"0.5\" /><AutomationTarget Id=\"" + std::to_string(600 + id) +
         "\" /></Send></TrackSendHolder>";
}

// Content of the Kick track, with one example of everything a copy has to adapt: an input from a
// track that stays behind, a sidechain from one that comes along, an armed state, a file outside
// the project, an output to the group, three sends and three clip slots.
std::string member_inner() {
  std::string slots;
  // Slot 0 is empty, slot 1 has a clip with a groove and a sample, and slot 2 has a bare clip that
  // is lost when the target has only two scenes. The sample path uses backslashes to show that
  // they are turned into slashes.
  for (int i = 0; i < 3; ++i)
    slots += "<ClipSlot Id=\"" + std::to_string(i) + "\"><LomId Value=\"0\" /><ClipSlot><Value>" +
             (i == 2 ? "<AudioClip />" : "") +
             (i == 1 ? "<AudioClip><GrooveSettings><GrooveId Value=\"4\" /></GrooveSettings>"
                       "<SampleRef><FileRef><RelativePathType Value=\"3\" /><RelativePath "
                       "Value=\"Samples\\kick.wav\" /><Path Value=\"/old/Samples/kick.wav\" />"
                       "</FileRef></SampleRef></AudioClip>"
                     : "") +
             "</Value></ClipSlot></ClipSlot>";
  return "<AudioInputRouting><Target Value=\"AudioIn/Track.9/PostFX\" /><UpperDisplayString "
         "Value=\"9-Vox\" /><LowerDisplayString Value=\"Post\" /></AudioInputRouting>"
         "<Sidechain><Target Value=\"AudioIn/Track.3/PostFX\" /><UpperDisplayString "
         "Value=\"3-Drums\" /></Sidechain>"
         "<IsArmed Value=\"true\" />"
         "<FileRef><RelativePathType Value=\"3\" /><RelativePath Value=\"../../outside.wav\" />"
         "<Path Value=\"/elsewhere/outside.wav\" /></FileRef>"
         "<DeviceChain><AudioOutputRouting><Target Value=\"AudioOut/GroupTrack\" />"
         "<UpperDisplayString Value=\"Group\" /><LowerDisplayString Value=\"\" />"
         "</AudioOutputRouting><Mixer><Sends>" +
         send(0) + send(1) + send(2) + "</Sends></Mixer><MainSequencer><ClipSlotList>" + slots +
         "</ClipSlotList></MainSequencer></DeviceChain>";
}

// Group 3 contains track 8, while 9 stands alone and is what the input of 8 points at. Three
// returns match the three sends.
std::string source_set() {
  test::SetParts p{track("GroupTrack", "3", "Drums") +
                   track("AudioTrack", "8", "Kick", member_inner(), "3") +
                   track("AudioTrack", "9", "Vox") + track("ReturnTrack", "20", "A") +
                   track("ReturnTrack", "21", "B") + track("ReturnTrack", "22", "C")};
  // One scene for each clip slot of the member track.
  p.scenes = "<Scenes><Scene /><Scene /><Scene /></Scenes>";
  // Groove 4 is the one the clip in slot 1 refers to.
  p.grooves = "<Grooves><Groove Id=\"4\"><Name Value=\"Swing 8\" /></Groove></Grooves>";
  return live_set(p);
}

// Reads the set again and joins the track names, so one comparison covers both which tracks are
// there and their order. The main track is part of the list.
std::string tracks_of(const std::string& text) {
  auto s = summarize_set(text);
  EXPECT_TRUE(s) << (s ? "" : s.error());
  std::string out;
  if (s) {
    for (const auto& t : s->tracks) out += t.name + "|";
  }
  return out;
}

TEST(CopyTracks, GroupWithMemberIntoSmallerSet) {
  auto source = source_set();
  // Asking for the group brings its member 8 along without naming it, and the return track 20 is
  // left out without an error.
  auto ids = list_copyable_tracks(source, {"3", "20"});
  ASSERT_TRUE(ids) << ids.error();
  EXPECT_EQ(*ids, (std::vector<std::string>{"3", "8"}));
  // Backslashes come back as slashes. The path that climbs out of the project is listed too,
  // although the copy later leaves that reference alone.
  auto samples = track_sample_files(source, *ids);
  ASSERT_TRUE(samples);
  EXPECT_EQ(*samples, (std::vector<std::string>{"../../outside.wav", "Samples/kick.wav"}));

  // The target already has a Kick, which forces a new name, and a single return for the three
  // sends.
  test::SetParts t{track("AudioTrack", "5", "Kick", "<AutomationTarget Id=\"999\" />") +
                   track("ReturnTrack", "6", "A")};
  // Two scenes against three in the source, so the last clip slot has no place.
  t.scenes = "<Scenes><Scene /><Scene /></Scenes>";
  auto target = live_set(t);
  // The map gives the new place of a sample in the target project, "/proj" is that project's
  // folder, and the suffix is added to names the target already uses.
  auto copied =
      copy_tracks_into_set(target, source, *ids, {{"Samples/kick.wav", "Imported/kick.wav"}},
                           "/proj", std::string(" (copy)"));
  ASSERT_TRUE(copied) << copied.error();
  const std::string& out = copied->text;
  // Drums keeps its name because nothing in the target is called that; only the clashing Kick
  // takes the suffix.
  EXPECT_EQ(copied->report.added, (std::vector<std::string>{"Drums", "Kick (copy)"}));
  // The single routing is the input from track 9. The sidechain from the group and the output to
  // it are not counted, as both still have their track.
  EXPECT_EQ(copied->report.notes,
            (std::vector<std::string>{
                "'Kick' is called 'Kick (copy)' here: this set already has a 'Kick'.",
                "1 routing(s) pointed at tracks that didn't come along; they now use the default "
                "input/output: 'Kick'.",
                "Copied groove(s) into this set's groove pool: Swing 8.",
                "Sends were matched to this set's return tracks (Return A gets what went to "
                "Return A there).",
                "1 session clip(s) didn't fit: this set has fewer scenes."}));
  // Copies go before the return track, with new ids; the member follows its group's new id.
  EXPECT_EQ(tracks_of(out), "Kick|Drums|Kick (copy)|A|Main|");
  // The target's tracks use 5 and 6, so the copies get 7 and 8. The group goes from 3 to 7; the
  // member's 8 is newly given and matches its old Id only by chance.
  EXPECT_NE(out.find("<GroupTrack Id=\"7\">"), std::string::npos);
  EXPECT_NE(out.find("<AudioTrack Id=\"8\"><Name><EffectiveName Value=\"Kick (copy)\" /><UserName "
                     "Value=\"Kick (copy)\" />"),
            std::string::npos);
  EXPECT_NE(out.find("<TrackGroupId Value=\"7\" />"), std::string::npos);
  // This output names the group without an Id, so it needs no change as long as the member stays
  // in a group.
  EXPECT_NE(out.find("AudioOut/GroupTrack"), std::string::npos);
  EXPECT_NE(
      out.find("<Target Value=\"AudioIn/External/S0\" /><UpperDisplayString Value=\"Ext. In\" />"),
      std::string::npos);
  // A routing to a track that came along follows it to its new Id.
  EXPECT_NE(
      out.find(
          "<Target Value=\"AudioIn/Track.7/PostFX\" /><UpperDisplayString Value=\"3-Drums\" />"),
      std::string::npos);
  // The source track was armed; its copy must not be.
  EXPECT_NE(out.find("<IsArmed Value=\"false\" />"), std::string::npos);
  EXPECT_NE(
      out.find(
          "<RelativePath Value=\"Imported/kick.wav\" /><Path Value=\"/proj/Imported/kick.wav\" />"),
      std::string::npos);
  // A path that climbs out of the project is left as it was.
  EXPECT_NE(
      out.find(
          "<RelativePath Value=\"../../outside.wav\" /><Path Value=\"/elsewhere/outside.wav\" />"),
      std::string::npos);
  // Only the first send has a return to go to, so the holders from 1 on are gone.
  EXPECT_EQ(out.find("TrackSendHolder Id=\"1\""), std::string::npos);
  EXPECT_NE(out.find("<ClipSlot Id=\"1\">"), std::string::npos);
  // With two scenes, slots 0 and 1 stay and slot 2 is cut.
  EXPECT_EQ(out.find("<ClipSlot Id=\"2\">"), std::string::npos);
  // The groove gets an Id of the target's own, as its old number 4 means nothing there.
  EXPECT_NE(out.find("<Grooves><Groove Id=\"1000\"><Name Value=\"Swing 8\" /></Groove></Grooves>"),
            std::string::npos);
  // Everything before the first edit is byte for byte the target.
  EXPECT_EQ(out.substr(0, target.find("<NextPointeeId")),
            target.substr(0, target.find("<NextPointeeId")));
}

TEST(CopyTracks, RefusalsWithTheirSentences) {
  auto source = source_set();
  // 20 is a return track and 404 doesn't exist, so no track is left. That gives an error and not
  // an empty list.
  auto none = list_copyable_tracks(source, {"20", "404"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "None of those tracks can be copied (only audio, MIDI and group tracks).");

  test::SetParts old{track("AudioTrack", "5", "Kick")};
  old.next = "";
  // Live 9 keeps no NextPointeeId; no Live was seen to open such a set with ids drawn for it.
  auto no_counter = copy_tracks_into_set(live_set(old), source, {"9"}, {}, "/p", std::nullopt);
  ASSERT_FALSE(no_counter);
  EXPECT_EQ(no_counter.error(), "no NextPointeeId in target");

  // Track 8 has clip slots, and their number must equal the target's scene count. Without that
  // count the copy is refused, since the slots couldn't be cut or kept with any certainty.
  test::SetParts no_scenes{track("AudioTrack", "5", "Hat")};
  no_scenes.scenes = "";
  auto slots = copy_tracks_into_set(live_set(no_scenes), source, {"8"}, {}, "/p", std::nullopt);
  ASSERT_FALSE(slots);
  EXPECT_EQ(slots.error(),
            "This set doesn't say how many scenes it has, so the copied tracks' clip slots can't "
            "be fitted to it. Nothing was changed.");

  // Live 10 counts its scenes in SceneNames.
  test::SetParts live10{track("AudioTrack", "5", "Hat")};
  live10.scenes = "<SceneNames><Scene Value=\"\" /><Scene Value=\"\" /></SceneNames>";
  // Two scenes are counted here as well, so slot 1 stays. No suffix is given, and none is needed
  // because Hat and Kick don't clash.
  auto fitted = copy_tracks_into_set(live_set(live10), source, {"8"}, {}, "/p", std::nullopt);
  ASSERT_TRUE(fitted) << fitted.error();
  EXPECT_NE(fitted->text.find("<ClipSlot Id=\"1\">"), std::string::npos);
  EXPECT_EQ(tracks_of(fitted->text), "Hat|Kick|Main|");
}

// Sample references are pointed at the target project's files, and only ever inside it.
TEST(FixRoutings, SampleReferences) {
  // The second entry leads out of the project from a harmless key, so the check has to look at the
  // mapped path and not just at the one in the reference.
  const std::map<std::string, std::string> samples = {{"Samples/a.wav", "Imported/a.wav"},
                                                      {"Samples/evil.wav", "../evil.wav"}};
  struct Case {
    // Null leaves the RelativePathType element out altogether.
    const char* type;
    const char* relative;
    const char* want_relative;  // null: the reference is left exactly as it was
    const char* want_path;
  };
  // The first row goes through the map after its slashes are turned. The second isn't in the map
  // and keeps its place, joined to the target folder: a/b/c.wav becomes /proj/a/b/c.wav. A missing
  // type is handled like a path within the project, while type 2 is not. Paths that climb out,
  // start at the root or are empty stay as they were.
  const Case cases[] = {
      {"3", "Samples\\a.wav", "Imported/a.wav", "/proj/Imported/a.wav"},
      {"1", "a\\b\\c.wav", "a/b/c.wav", "/proj/a/b/c.wav"},
      {nullptr, "x.wav", "x.wav", "/proj/x.wav"},
      {"2", "Samples/a.wav", nullptr, nullptr},
      {"3", "../../outside.wav", nullptr, nullptr},
      {"3", "Samples/../../outside.wav", nullptr, nullptr},
      {"3", "/etc/passwd", nullptr, nullptr},
      {"3", "Samples/evil.wav", nullptr, nullptr},
      {"3", "", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    std::string text = "<FileRef>";
    if (c.type) text += std::string("<RelativePathType Value=\"") + c.type + "\" />";
    text += std::string("<RelativePath Value=\"") + c.relative +
            "\" /><Path Value=\"/old/file.wav\" /></FileRef>";
    auto tree = xml::parse_element_tree(text);
    ASSERT_TRUE(tree) << tree.error();
    FixupContext context;
    // The context keeps pointers to the maps, so they have to outlive the call. Fields not needed
    // by a test stay at their defaults.
    context.sample_paths = &samples;
    context.target_folder = "/proj";
    fix_routings(*tree, context);
    // Both paths are checked in every row, because a reference with only one of them changed would
    // name two different files.
    EXPECT_EQ(tree_value(*tree, "RelativePath"), c.want_relative ? c.want_relative : c.relative);
    EXPECT_EQ(tree_value(*tree, "Path"), c.want_path ? c.want_path : "/old/file.wav");
  }
}

// Ids start at 40 so that the output, numbered from 0, shows that the folders were written anew
// and not carried over.
std::string folder_list(const char* list, std::vector<std::string> dirs, bool ids) {
  std::string out = std::string("<") + list + ">";
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    out += "<RelativePathElement " + (ids ? "Id=\"" + std::to_string(i + 40) + "\" " : "") +
           "Dir=\"" + dirs[i] + "\" />";
  }
  return out + "</" + list + ">";
}

// Live 10 and earlier keep paths as lists of folders: a reference inside the project is pointed
// at the target's file in that same layout, its alias to the old place dropped; any other stays.
TEST(FixRoutings, SampleReferencesInTheFoldersLayout) {
  // The key is the folder list and the file name joined with slashes, so the map is the same kind
  // as for the newer layout.
  const std::map<std::string, std::string> samples = {
      {"Samples/Imported/a.wav", "Samples/Imported/a (from Bo).wav"}};
  struct Case {
    std::string has, type;
    std::vector<std::string> dirs;
    std::string name;
    bool ids;
    std::string want;  // empty: the reference is left exactly as it was
  };
  // In the first row the new file name goes into Name, while the hint is rebuilt from the target
  // folder plus the file's folders: "my proj", Samples, Imported. Type becomes 0 and Data is
  // emptied, but FileSize stays. The second row isn't in the map and is still pointed at the new
  // project. The last four stay untouched: blank folder names, type 2, no relative path, and no
  // file name.
  const Case cases[] = {
      {"true",
       "3",
       {"Samples", "Imported"},
       "a.wav",
       true,
       "<FileRef><HasRelativePath Value=\"true\" /><RelativePathType Value=\"3\" />"
       "<RelativePath><RelativePathElement Id=\"0\" Dir=\"Samples\" /><RelativePathElement "
       "Id=\"1\" Dir=\"Imported\" /></RelativePath><Name Value=\"a (from Bo).wav\" /><Type "
       "Value=\"0\" /><Data /><SearchHint><PathHint><RelativePathElement Id=\"0\" Dir=\"my "
       "proj\" /><RelativePathElement Id=\"1\" Dir=\"Samples\" /><RelativePathElement Id=\"2\" "
       "Dir=\"Imported\" /></PathHint><FileSize Value=\"9\" /></SearchHint></FileRef>"},
      // Live 9 numbers no folder.
      {"true",
       "1",
       {"Samples"},
       "b.wav",
       false,
       "<FileRef><HasRelativePath Value=\"true\" /><RelativePathType Value=\"1\" />"
       "<RelativePath><RelativePathElement Dir=\"Samples\" /></RelativePath><Name "
       "Value=\"b.wav\" /><Type Value=\"0\" /><Data /><SearchHint><PathHint><RelativePathElement "
       "Dir=\"my proj\" /><RelativePathElement Dir=\"Samples\" /></PathHint><FileSize "
       "Value=\"9\" /></SearchHint></FileRef>"},
      {"true", "1", {"", "", "Music"}, "c.wav", true, ""},
      {"true", "2", {"Samples"}, "d.wav", true, ""},
      {"false", "3", {}, "e.wav", true, ""},
      {"true", "3", {"Samples"}, "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.type);
    // Type 2, the Data bytes and the hint to Users/old all describe the old place, so a rewritten
    // reference must not keep them.
    std::string text = "<FileRef><HasRelativePath Value=\"" + c.has +
                       "\" /><RelativePathType Value=\"" + c.type + "\" />" +
                       folder_list("RelativePath", c.dirs, c.ids) + "<Name Value=\"" + c.name +
                       "\" /><Type Value=\"2\" /><Data>00AB12</Data><SearchHint>" +
                       folder_list("PathHint", {"Users", "old"}, c.ids) +
                       "<FileSize Value=\"9\" /></SearchHint></FileRef>";
    auto tree = xml::parse_element_tree(text);
    ASSERT_TRUE(tree) << tree.error();
    FixupContext context;
    context.sample_paths = &samples;
    context.target_folder = "/my proj";
    fix_routings(*tree, context);
    auto out = xml::tree_text(*tree);
    // The untouched text goes through the same parser and writer, so a difference in how the tree
    // is printed can't pass for a change.
    auto unchanged = xml::tree_text(*xml::parse_element_tree(text));
    ASSERT_TRUE(out && unchanged);
    EXPECT_EQ(*out, c.want.empty() ? *unchanged : c.want);
  }
}

// Runs the whole way on a real Live 9 set: unpack it, list a track's samples, copy the track and
// read the result back.
TEST(CopyTracks, ALiveNineTrackNamesItsSamplesAndIsPointedAtTheTargetsFiles) {
  auto bytes = dovrel::testing::read_file(
      dovrel::testing::corpus_file("als/dawtool/live9-live9-patch-markers-noauto.als"));
  auto set = unpack_set(bytes);
  ASSERT_TRUE(set);
  // "6-Audio", whose clips play two files of the project (read from the file separately).
  auto files = track_sample_files(*set, {"36"});
  ASSERT_TRUE(files) << files.error();
  const std::string loop = "Samples/splice/MM_percussion_loop_crushed_160.wav";
  const std::string perc = "Samples/splice/VFB2_02_Percussion_140bpm.wav";
  EXPECT_EQ(*files, (std::vector<std::string>{loop, perc}));

  const std::string renamed = "Samples/splice/VFB2_02_Percussion_140bpm (from Bo).wav";
  // The corpus set keeps no next pointee id, so the track goes into a set of the same version.
  std::string target = test::live_set({track("AudioTrack", "1", "6-Audio")});
  // Replaces the nine characters of "<Ableton " with the same text plus a creator, so that both
  // sets are from the same Live and the layout of the references isn't converted.
  target.replace(target.find("<Ableton "), 9, "<Ableton Creator=\"Ableton Live 9.7.1\" ");
  // Only one of the two samples is in the map, which tests a renamed and an unchanged file in one
  // copy.
  auto copied =
      copy_tracks_into_set(target, *set, {"36"}, {{perc, renamed}}, "/proj", std::string(" (Bo)"));
  ASSERT_TRUE(copied) << copied.error();
  auto s = summarize_set(copied->text);
  ASSERT_TRUE(s) << s.error();
  std::vector<records::SampleRef> here;
  // Keeps just the references whose full path lies in the target folder, so one still pointing at
  // its old place would be absent from the comparison and fail it.
  for (const records::SampleRef& r : s->samples) {
    if (r.path.starts_with("/proj/")) here.push_back(r);
  }
  // The sample that isn't in the map keeps its relative path but still gets a full path under
  // /proj.
  EXPECT_EQ(here, (std::vector<records::SampleRef>{{loop, "/proj/" + loop, "audio"},
                                                   {renamed, "/proj/" + renamed, "audio"}}));
  // Written the way Live 9 writes them, with no numbered folders.
  EXPECT_EQ(copied->text.find("<RelativePathElement Id="), std::string::npos);
}

TEST(FixRoutings, RoutingTargets) {
  // Only track 12 came along, as 31. A routing to a numbered track that isn't listed here loses
  // its source or destination.
  const std::map<std::string, std::string> tracks = {{"12", "31"}};
  struct Case {
    const char* element;
    const char* target;
    const char* want_target;
    const char* want_display;  // the upper display string afterwards
    // How many routings the call should count as reset, which is also what the note to the user is
    // built on.
    std::uint64_t reset;
  };
  // Each kind of routing has its own default: audio input falls back to the external input, a
  // sidechain to none, MIDI input to all inputs, MIDI output to none and audio output to the main
  // track. "Track./x" has no number and is reset like an unknown track. Track.-1 is kept, and the
  // row with -12 makes sure that the whole number is compared and not just its start.
  const Case cases[] = {
      {"AudioInputRouting", "AudioIn/Track.12/PostFX", "AudioIn/Track.31/PostFX", "12-Vox", 0},
      {"AudioInputRouting", "AudioIn/Track.13/PostFX", "AudioIn/External/S0", "Ext. In", 1},
      {"Sidechain", "AudioIn/Track.3", "AudioIn/None", "No Input", 1},
      {"MidiInputRouting", "MidiIn/Track.4", "MidiIn/External.All/-1", "All Ins", 1},
      {"MidiOutputRouting", "MidiOut/Track.4", "MidiOut/None", "None", 1},
      {"AudioOutputRouting", "AudioOut/Track.9/TrackIn", "AudioOut/Main", "Main", 1},
      {"AudioOutputRouting", "AudioOut/GroupTrack", "AudioOut/GroupTrack", "12-Vox", 0},
      {"AudioInputRouting", "AudioIn/Track./x", "AudioIn/External/S0", "Ext. In", 1},
      // Live 10's input from the main track, which every set has.
      {"AudioInputRouting", "AudioIn/Track.-1/TrackOut", "AudioIn/Track.-1/TrackOut", "12-Vox", 0},
      {"AudioInputRouting", "AudioIn/Track.-12/TrackOut", "AudioIn/External/S0", "Ext. In", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto tree =
        xml::parse_element_tree(std::string("<") + c.element + "><Target Value=\"" + c.target +
                                "\" /><UpperDisplayString Value=\"12-Vox\" />"
                                "<LowerDisplayString Value=\"Post FX\" /></" +
                                c.element + ">");
    ASSERT_TRUE(tree) << tree.error();
    FixupContext context;
    context.track_ids = &tracks;
    fix_routings(*tree, context);
    EXPECT_EQ(tree_value(*tree, "Target"), c.want_target);
    // A routing that follows its track keeps the old display text, so "12-Vox" stays even though
    // the target is now Track.31.
    EXPECT_EQ(tree_value(*tree, "UpperDisplayString"), c.want_display);
    // A reset clears the lower text, since "Post FX" belonged to the lost source; otherwise it
    // stays.
    EXPECT_EQ(tree_value(*tree, "LowerDisplayString"), c.reset ? "" : "Post FX");
    EXPECT_EQ(context.routings_reset, c.reset);
  }
}

// Tracks brought in from another Live's set are written as the set's Live writes them: from an
// older Live, their file references take the set's layout; from a later one, the set declares
// that Live, its own references take that Live's layout, and the answer says so.
TEST(CopyTracks, TracksOfAnotherLiveTakeTheLayoutOfTheSetsLive) {
  // The failure is recorded with EXPECT because ASSERT can't be used in a function that returns a
  // value. The empty string then makes the parse further down stop the test.
  auto corpus = [](const char* name) {
    auto text = read_live_set_text(dovrel::testing::read_file(
        dovrel::testing::corpus_file(std::string("als/abletoolz/") + name)));
    EXPECT_TRUE(text) << text.error();
    return text ? *text : std::string();
  };
  auto creator = [](const std::string& text) {
    auto doc = parse_set_xml(text);
    return doc ? read_set_version(*doc).creator : std::string();
  };
  struct Case {
    const char *source, *target, *creator, *note;
  };
  // From an older Live into a newer one the target keeps its creator and no note is given. In the
  // middle row the tracks come from 12.2.6 and the target from 10.0.1, so the set takes the higher
  // version and says so.
  const Case cases[] = {
      {"10.0.1.als", "12.2.6.als", "Ableton Live 12.2.6", nullptr},
      {"12.2.6.als", "10.0.1.als", "Ableton Live 12.2.6",
       "This set now needs Live 12.2.6 or later, as the tracks brought in do."},
      {"11.2.10.als", "12.2.6.als", "Ableton Live 12.2.6", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " into " + c.target);
    const std::string source = corpus(c.source), target = corpus(c.target);
    auto doc = parse_set_xml(source);
    ASSERT_TRUE(doc);
    auto tracks = find_tracks(*doc);
    std::vector<std::string> ids;
    // Goes over the direct children of the track list only and takes every track of a copyable
    // kind, so whole sets are brought across and not a chosen sample. The Ids are copied into
    // strings for the call below.
    for (Node t = doc->first_element_child(*tracks); t != xml::kNoNode;
         t = doc->next_element_sibling(t)) {
      if (is_copyable_kind(doc->name(t))) ids.emplace_back(*doc->attribute_value(t, "Id"));
    }
    auto copied = copy_tracks_into_set(target, source, ids, {}, "/p", std::string(" (copy)"));
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(creator(copied->text), c.creator);
    const auto& notes = copied->report.notes;
    // Counts by the start of the sentence, so a row without a note also fails on one that names
    // some other version.
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [](const std::string& n) { return n.starts_with("This set now"); }),
              c.note ? 1 : 0);
    if (c.note) {
      EXPECT_NE(std::find(notes.begin(), notes.end(), c.note), notes.end());
    }
    // The result is checked against the target it came from; no value means that no fault was
    // found.
    EXPECT_EQ(find_set_fault(copied->text, target), std::nullopt);
  }
}

}  // namespace
}  // namespace dovrel::daw::ableton
