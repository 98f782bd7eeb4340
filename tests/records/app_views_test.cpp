// The application state, merge, line, suggestion, story and workflow views sent to the page
// (compact layout) and printed by the command line (value layout), and the presence and
// claimed-parts records behind the together view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/app_state.h"
#include "records/json.h"
#include "records/lines.h"
#include "records/merge_plan.h"
#include "records/naming.h"
#include "records/presence.h"
#include "records/record_checks.h"
#include "records/suggest.h"
#include "records/workflow.h"

namespace dovrel::records {
namespace {

using testing::expect_read_failures;
using testing::expect_value_failures;

// The value layout in one line: keys sorted, as the command line prints them.
template <class T>
std::string value_text(const T& v) {
  // Going through a JSON value is what sorts the keys; writing the record directly keeps its own
  // field order. A failed conversion isn't reported here, so the records passed in must be
  // writable.
  return *to_compact_json(*to_json_value(v));
}

// A view is written, never read: compact for the page, the value layout for the command line.
template <class T>
void expect_view(const T& v, const std::string& compact, const std::string& value) {
  // The two texts are pinned separately because they differ in key order, and a field missing from
  // either layout would show up at once.
  EXPECT_EQ(*to_compact_json(v), compact);
  EXPECT_EQ(value_text(v), value);
}

// Fills most fields with values unlike their defaults, so a dropped or swapped field is visible.
// Those left alone, such as upload and moved_to, show how an absent value is written.
AppState app_state() {
  ProjectSummary p;
  p.name = "Song";
  p.daw = "Live";
  p.on_this_computer = true;
  p.path = "/home/ana/Music/Song";
  p.holder = "ben";
  p.turns = true;
  // The same name twice is deliberate: the list must be written as it stands, without merging
  // duplicates.
  p.suggestions = {"ben", "ben"};
  p.holder_since = "2025-03-14T09:26:53+00:00";
  // The middle dot is outside ASCII and must come out as the character itself, not as an escape,
  // as the expected text below shows.
  p.last_save = "ben \u00b7 2025-03-14T09:20:00+00:00";
  p.open_notes = 2;
  p.turn_days = 5;
  // Each entry gives kind, user, mine, text and time in that order. The kinds are written as the
  // lowercase words take and taken, and an empty text stays an empty string, not null.
  p.recent = {
      {ActivityKind::Take, "ben", false, "", "2025-03-14T09:26:53+00:00"},
      {ActivityKind::Taken, "ana", true, "Took in ben's line", "2025-03-14T09:00:00+00:00"}};
  p.size = 1024;
  p.versions = 3;
  p.people = {"ana", "ben"};

  AppState a;
  a.user = "ana";
  a.machine = "studio";
  a.install = "i-1";
  a.live = {"Live 12 Suite"};
  a.daws = {"Live"};
  a.store_root = "/home/ana/Dropbox/Dovrel";
  a.store_ok = true;
  a.plugin_count = 42;
  a.projects = {p};
  a.can_report = true;
  a.sync_ready = true;
  a.account = "ana@example.com";
  // In order these are available, apple and google, so the middle false shows that the flags
  // aren't swapped.
  a.sign_in = {true, false, true};
  // Three of ten steps done, moving to sync. The two counts differ so that done and total can't be
  // confused.
  a.moving = MoveProgress{"Song", true, 3, 10};
  return a;
}

// The whole view's text is pinned once, where the state view is built from a real store; a full
// record here shows the parts that view leaves empty, each under its key, and both layouts
// carrying the same values.
TEST(AppStateView, AFullStateWritesEachPartUnderItsKey) {
  const AppState a = app_state();
  const std::string compact = *to_compact_json(a);
  // Comparing parsed values ignores key order, so this checks that both layouts carry the same
  // content without pinning the whole text.
  EXPECT_EQ(*parse_json(compact), *to_json_value(a));
  EXPECT_EQ(*parse_json(value_text(a)), *to_json_value(a));
  // The raw strings use a ~ delimiter so that the quotes and brackets of the JSON need no
  // escaping.
  const char* const parts[] = {
      R"~("projects":[{"name":"Song","daw":"Live","on_this_computer":true,"path":"/home/ana/Music/Song","holder":"ben","own_line":false,"line_waiting":0,"turns":true,"suggestions":["ben","ben"],"holder_since":"2025-03-14T09:26:53+00:00","handed_back":null,"handed_back_at":null,"last_save":"ben · 2025-03-14T09:20:00+00:00","open_notes":2,"turn_days":5,"recent":[{"kind":"take","user":"ben","mine":false,"text":"","time":"2025-03-14T09:26:53+00:00"},{"kind":"taken","user":"ana","mine":true,"text":"Took in ben's line","time":"2025-03-14T09:00:00+00:00"}],"on_sync":false,"upload":null,"moved_to":null,"gone":null,"sync_role":null,"size":1024,"versions":3,"people":["ana","ben"]}])~",
      R"~("sign_in":{"available":true,"apple":false,"google":true})~",
      R"~("moving":{"name":"Song","to_sync":true,"done":3,"total":10})~",
  };
  // Searching for a piece, key included, leaves the test unaffected by fields added elsewhere in
  // the state. A change inside one of these pieces still fails, and the piece is printed.
  for (const char* part : parts) {
    EXPECT_NE(compact.find(part), std::string::npos) << part;
  }
}

TEST(AppStateView, APathThatIsNotUtf8CannotBeWritten) {
  AppState a = app_state();
  // The byte 0xff never occurs in valid UTF-8, yet a POSIX path may contain it. Writing must fail
  // in both layouts, because replacing the byte would name a different folder.
  a.projects_dir = std::string("/home/ana/Music/\xff");
  EXPECT_EQ(to_compact_json(a).error().text(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(to_json_value(a).error().text(), "path contains invalid UTF-8 characters");
}

TEST(AppStateView, FileChangesWriteTheEmptyChangeAsAnEmptyString) {
  // The three entries cover each written form: Changed and New become words, and Same becomes an
  // empty string. A missing local path is written as null, which keeps it apart from an empty one.
  const std::vector<FileChange> files = {
      {"Song.als", 2048, FileChangeKind::Changed, std::filesystem::path("/home/ana/Song/Song.als")},
      {"Samples/Kick.wav", 96, FileChangeKind::New, std::nullopt},
      {"Samples/Hat.wav", 12, FileChangeKind::Same, std::nullopt}};
  expect_view(files,
              "[{\"path\":\"Song.als\",\"size\":2048,\"change\":\"changed\","
              "\"here\":\"/home/ana/Song/Song.als\"},{\"path\":\"Samples/Kick.wav\",\"size\":96,"
              "\"change\":\"new\",\"here\":null},{\"path\":\"Samples/Hat.wav\",\"size\":12,"
              "\"change\":\"\",\"here\":null}]",
              "[{\"change\":\"changed\",\"here\":\"/home/ana/Song/Song.als\",\"path\":\"Song.als\","
              "\"size\":2048},{\"change\":\"new\",\"here\":null,\"path\":\"Samples/Kick.wav\","
              "\"size\":96},{\"change\":\"\",\"here\":null,\"path\":\"Samples/Hat.wav\","
              "\"size\":12}]");
}

TEST(MergeViews, PlanAndReportPrintTheirWordsAsStrings) {
  SetPlan plan;
  // The first change belongs to the target and the second to the incoming side. Here the target
  // changed the track and the incoming change is weak, so the action is to ask; the time signature
  // is unchanged in the target, so the incoming one is taken.
  plan.items = {{"t:12", ItemKind::Track, "Bass", Change::Changed, Change::Weak, Action::Ask},
                {"time signature", ItemKind::TimeSignature, "4/4", Change::Same, Change::Changed,
                 Action::Take}};
  plan.notes = {"Both changed 'Bass'."};
  // This printer indents by two spaces and ends with a newline, and both belong to the expected
  // text. Enum values appear as words, with a space inside time signature.
  EXPECT_EQ(print_json_value(*to_json_value(plan)),
            "{\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"action\": \"ask\",\n"
            "      \"incoming\": \"weak\",\n"
            "      \"key\": \"t:12\",\n"
            "      \"name\": \"Bass\",\n"
            "      \"target\": \"changed\",\n"
            "      \"what\": \"track\"\n"
            "    },\n"
            "    {\n"
            "      \"action\": \"take\",\n"
            "      \"incoming\": \"changed\",\n"
            "      \"key\": \"time signature\",\n"
            "      \"name\": \"4/4\",\n"
            "      \"target\": \"same\",\n"
            "      \"what\": \"time signature\"\n"
            "    }\n"
            "  ],\n"
            "  \"notes\": [\n"
            "    \"Both changed 'Bass'.\"\n"
            "  ]\n"
            "}\n");

  MergeReport report;
  // The inner report is a record of its own with added and notes, separate from the outer added
  // list, although both name Vox here.
  report.report = {{"Vox"}, {}};
  // Maps old ids to new ones. The keys sort as text, so t:12 comes before t:9 in the output
  // because 1 sorts before 9. An id that stays the same is still listed.
  report.ids = {{"t:9", "t:31"}, {"t:12", "t:12"}};
  report.taken = {"Bass"};
  report.added = {"Vox"};
  report.locators = {"+ locator 'Chorus'"};
  // Nothing was removed, and that is written as an empty list; the key is not left out.
  EXPECT_EQ(value_text(report),
            "{\"added\":[\"Vox\"],\"ids\":{\"t:12\":\"t:12\",\"t:9\":\"t:31\"},"
            "\"locators\":[\"+ locator 'Chorus'\"],\"removed\":[],"
            "\"report\":{\"added\":[\"Vox\"],\"notes\":[]},\"taken\":[\"Bass\"]}");
  // The inner report can also be written alone, in its own field order and without the outer
  // record.
  EXPECT_EQ(*to_compact_json(report.report), "{\"added\":[\"Vox\"],\"notes\":[]}");
}

TEST(LineViews, StatusQuestionsAndPlan) {
  LineStatus s;
  s.name = "ana's line";
  s.own = true;
  s.not_shared = {"20250314T092653589-studio-3fa9c2d1"};
  // Yours comes before theirs: the own line removed the track while the other side changed it. The
  // values differ so that a swap of the two would fail.
  s.questions = {
      {"Song.als", "t:12", "Bass", ItemKind::Track, Change::Removed, Change::Changed, "ben", true}};
  s.overwritten = {"Pad"};
  // The fields not set above show their defaults: new_shared is an empty list, held_by and problem
  // are null, and suggesting is false.
  expect_view(s,
              "{\"name\":\"ana's line\",\"own\":true,"
              "\"not_shared\":[\"20250314T092653589-studio-3fa9c2d1\"],\"new_shared\":[],"
              "\"questions\":[{\"set\":\"Song.als\",\"key\":\"t:12\",\"name\":\"Bass\","
              "\"what\":\"track\",\"yours\":\"removed\",\"theirs\":\"changed\",\"by\":\"ben\","
              "\"rearranged\":true}],\"held_by\":null,\"overwritten\":[\"Pad\"],"
              "\"problem\":null,\"suggesting\":false}",
              "{\"held_by\":null,\"name\":\"ana's line\",\"new_shared\":[],"
              "\"not_shared\":[\"20250314T092653589-studio-3fa9c2d1\"],\"overwritten\":[\"Pad\"],"
              "\"own\":true,\"problem\":null,\"questions\":[{\"by\":\"ben\",\"key\":\"t:12\","
              "\"name\":\"Bass\",\"rearranged\":true,\"set\":\"Song.als\",\"theirs\":\"changed\","
              "\"what\":\"track\",\"yours\":\"removed\"}],\"suggesting\":false}");

  LinePlan plan;
  plan.base = "b1";
  // Indexing the map creates the plan for this set on first use, and its name becomes the key
  // under sets.
  plan.sets["Song.als"].items = {
      {"tempo", ItemKind::Tempo, "120", Change::Changed, Change::Changed, Action::Ask}};
  plan.notes = {"Brought in 1 track."};
  // Notes exist at two levels: the line's own note is filled, while the set's notes stay an empty
  // list inside its plan.
  EXPECT_EQ(value_text(plan),
            "{\"base\":\"b1\",\"notes\":[\"Brought in 1 track.\"],\"sets\":{\"Song.als\":"
            "{\"items\":[{\"action\":\"ask\",\"incoming\":\"changed\",\"key\":\"tempo\","
            "\"name\":\"120\",\"target\":\"changed\",\"what\":\"tempo\"}],\"notes\":[]}}}");
}

TEST(SuggestionViews, ViewWithRolesEntriesAndParts) {
  View v;
  // Only some of the role fields are set. The rest keep their defaults, which the output shows as
  // everyone false, a wait of 3 days and empty install and machine names.
  v.roles.suggest = {"ben"};
  v.roles.by = "ana";
  v.roles.time = "2025-03-14T09:00:00+00:00";
  v.sharer = "ana";
  v.can_set_roles = true;
  SuggestionEntry e;
  e.line = "ben's line";
  e.user = "ben";
  e.head = "h2";
  e.message = "New bass";
  e.time = "2025-03-14T10:00:00+00:00";
  // The order of the saves carries meaning and must be kept: h2 stays ahead of h1 in both layouts,
  // though sorting would turn them round.
  e.saves = {"h2", "h1"};
  // A refusal with a note. An entry nobody has answered would hold no value here, so the type is
  // optional and not a set of empty strings.
  e.answer = Answer{"ana", false, "Not yet", "2025-03-14T11:00:00+00:00"};
  // The two flags at the end are clash and left_before, set to different values so that they can't
  // trade places unnoticed.
  e.parts = {{"Song.als", "t:12", "Bass", ItemKind::Track, Change::Changed, true, false}};
  v.suggestions = {e};
  // The nesting goes from view to suggestion to part, and the sorted layout must sort keys at each
  // of these depths while leaving the lists in order.
  expect_view(
      v,
      "{\"roles\":{\"everyone\":false,\"suggest\":[\"ben\"],\"wait_days\":3,\"by\":\"ana\","
      "\"install\":\"\",\"machine\":\"\",\"time\":\"2025-03-14T09:00:00+00:00\"},"
      "\"sharer\":\"ana\",\"can_set_roles\":true,\"me_suggests\":false,\"suggestions\":[{"
      "\"line\":\"ben's line\",\"user\":\"ben\",\"head\":\"h2\",\"message\":\"New bass\","
      "\"time\":\"2025-03-14T10:00:00+00:00\",\"saves\":[\"h2\",\"h1\"],\"mine\":false,"
      "\"answer\":{\"user\":\"ana\",\"taken\":false,\"note\":\"Not yet\","
      "\"time\":\"2025-03-14T11:00:00+00:00\"},\"can_take\":false,\"why\":null,"
      "\"parts\":[{\"set\":\"Song.als\",\"key\":\"t:12\",\"name\":\"Bass\",\"what\":\"track\","
      "\"change\":\"changed\",\"clash\":true,\"left_before\":false}],\"problem\":null}]}",
      "{\"can_set_roles\":true,\"me_suggests\":false,\"roles\":{\"by\":\"ana\","
      "\"everyone\":false,\"install\":\"\",\"machine\":\"\",\"suggest\":[\"ben\"],"
      "\"time\":\"2025-03-14T09:00:00+00:00\",\"wait_days\":3},\"sharer\":\"ana\","
      "\"suggestions\":[{\"answer\":{\"note\":\"Not yet\",\"taken\":false,"
      "\"time\":\"2025-03-14T11:00:00+00:00\",\"user\":\"ana\"},\"can_take\":false,"
      "\"head\":\"h2\",\"line\":\"ben's line\",\"message\":\"New bass\",\"mine\":false,"
      "\"parts\":[{\"change\":\"changed\",\"clash\":true,\"key\":\"t:12\","
      "\"left_before\":false,\"name\":\"Bass\",\"set\":\"Song.als\",\"what\":\"track\"}],"
      "\"problem\":null,\"saves\":[\"h2\",\"h1\"],\"time\":\"2025-03-14T10:00:00+00:00\","
      "\"user\":\"ben\",\"why\":null}]}");

  // A project without saves has no sharer yet, and the default roles.
  EXPECT_EQ(*to_compact_json(View{}),
            "{\"roles\":{\"everyone\":false,\"suggest\":[],\"wait_days\":3,\"by\":\"\","
            "\"install\":\"\",\"machine\":\"\",\"time\":\"\"},\"sharer\":null,"
            "\"can_set_roles\":false,\"me_suggests\":false,\"suggestions\":[]}");
}

TEST(StoryViews, TogetherAndStory) {
  Presence p;
  p.user = "ben";
  p.machine = "laptop";
  p.seen = "2025-03-14T09:26:53+00:00";
  p.every = 300;
  // The flag is set by code here and does appear in the view. The presence tests further down show
  // that reading a stored record ignores it.
  p.active = true;
  Together t;
  t.others = {p};
  // Values are given in field order: user, machine, install, tracks, updated. The install differs
  // from the one in the presence entry, which is left empty.
  t.parts = {{"ben", "laptop", "i-2", {"Bass", "Keys"}, "2025-03-14T09:00:00+00:00"}};
  expect_view(t,
              "{\"others\":[{\"user\":\"ben\",\"machine\":\"laptop\",\"install\":\"\","
              "\"seen\":\"2025-03-14T09:26:53+00:00\",\"changed\":null,\"lines\":[],\"today\":0,"
              "\"branch\":\"\",\"every\":300,\"active\":true}],\"parts\":[{\"user\":\"ben\","
              "\"machine\":\"laptop\",\"install\":\"i-2\",\"tracks\":[\"Bass\",\"Keys\"],"
              "\"updated\":\"2025-03-14T09:00:00+00:00\"}]}",
              "{\"others\":[{\"active\":true,\"branch\":\"\",\"changed\":null,\"every\":300,"
              "\"install\":\"\",\"lines\":[],\"machine\":\"laptop\","
              "\"seen\":\"2025-03-14T09:26:53+00:00\",\"today\":0,\"user\":\"ben\"}],"
              "\"parts\":[{\"install\":\"i-2\",\"machine\":\"laptop\",\"tracks\":[\"Bass\","
              "\"Keys\"],\"updated\":\"2025-03-14T09:00:00+00:00\",\"user\":\"ben\"}]}");

  StoryView s;
  // Clips are counted per user in a map, so the names become keys. Ana made one and ben three.
  s.made = {{"Song.als", "Bass", "audio", "ben", {{"ana", 1}, {"ben", 3}}}};
  // Ben is listed before ana on purpose. Sorting applies to object keys only, so the credits must
  // keep this order in both layouts. The numbers are saves, tracks, clips and changes.
  s.credits = {{"ben", 2, 1, 3, 5}, {"ana", 1, 0, 1, 2}};
  s.upto = "s3";
  expect_view(s,
              "{\"made\":[{\"set\":\"Song.als\",\"track\":\"Bass\",\"kind\":\"audio\","
              "\"by\":\"ben\",\"clips\":{\"ana\":1,\"ben\":3}}],\"credits\":[{\"user\":\"ben\","
              "\"saves\":2,\"tracks\":1,\"clips\":3,\"changes\":5},{\"user\":\"ana\",\"saves\":1,"
              "\"tracks\":0,\"clips\":1,\"changes\":2}],\"upto\":\"s3\"}",
              "{\"credits\":[{\"changes\":5,\"clips\":3,\"saves\":2,\"tracks\":1,\"user\":\"ben\"},"
              "{\"changes\":2,\"clips\":1,\"saves\":1,\"tracks\":0,\"user\":\"ana\"}],"
              "\"made\":[{\"by\":\"ben\",\"clips\":{\"ana\":1,\"ben\":3},\"kind\":\"audio\","
              "\"set\":\"Song.als\",\"track\":\"Bass\"}],\"upto\":\"s3\"}");
  // A story with nothing in it still writes both lists, and null for the save it reaches up to.
  EXPECT_EQ(*to_compact_json(StoryView{}), "{\"made\":[],\"credits\":[],\"upto\":null}");
}

TEST(ProjectPageViews, RulesAndWorkflow) {
  RulesView r;
  // The values are prefixes, user, machine, install and updated. DRM before BAS shows that the
  // prefixes keep their given order.
  r.rules = Rules{{"DRM", "BAS"}, "ana", "studio", "", "2025-03-14T09:00:00+00:00"};
  r.differ = {"ben"};
  expect_view(r,
              "{\"rules\":{\"prefixes\":[\"DRM\",\"BAS\"],\"user\":\"ana\",\"machine\":\"studio\","
              "\"install\":\"\",\"updated\":\"2025-03-14T09:00:00+00:00\"},\"differ\":[\"ben\"]}",
              "{\"differ\":[\"ben\"],\"rules\":{\"install\":\"\",\"machine\":\"studio\","
              "\"prefixes\":[\"DRM\",\"BAS\"],\"updated\":\"2025-03-14T09:00:00+00:00\","
              "\"user\":\"ana\"}}");
  // A project without rules writes null, which a reader can tell from rules that have an empty
  // prefix list.
  EXPECT_EQ(*to_compact_json(RulesView{}), "{\"rules\":null,\"differ\":[]}");

  WorkflowView w;
  Step turn;
  turn.kind = "turn";
  turn.who = "ana";
  turn.days = 5;
  w.doc = Doc{"remix", {turn}};
  w.hash = "ab";
  w.by = "ana";
  w.updated = "2025-03-14T09:00:00+00:00";
  // One person has agreed and one is awaited, while agreed is left at false. The view writes what
  // it is given and the test doesn't derive one field from the others.
  w.agreed_by = {"ana"};
  w.waiting_for = {"ben"};
  w.mine = true;
  // Written as the word turns. Setting it matters because the default is a different word, as the
  // empty view at the end of this test shows.
  w.rhythm = Rhythm::Turns;
  expect_view(w,
              "{\"doc\":{\"template\":\"remix\",\"steps\":[{\"kind\":\"turn\",\"who\":\"ana\","
              "\"days\":5}]},\"hash\":\"ab\",\"by\":\"ana\","
              "\"updated\":\"2025-03-14T09:00:00+00:00\",\"agreed\":false,"
              "\"agreed_by\":[\"ana\"],\"waiting_for\":[\"ben\"],\"mine\":true,"
              "\"rhythm\":\"turns\"}",
              "{\"agreed\":false,\"agreed_by\":[\"ana\"],\"by\":\"ana\",\"doc\":{\"steps\":["
              "{\"days\":5,\"kind\":\"turn\",\"who\":\"ana\"}],\"template\":\"remix\"},"
              "\"hash\":\"ab\",\"mine\":true,\"rhythm\":\"turns\","
              "\"updated\":\"2025-03-14T09:00:00+00:00\",\"waiting_for\":[\"ben\"]}");
  // Without a workflow the document and its details are null, but the lists stay empty lists and
  // the rhythm still has a word, so a reader never finds those missing.
  EXPECT_EQ(*to_compact_json(WorkflowView{}),
            "{\"doc\":null,\"hash\":null,\"by\":null,\"updated\":null,\"agreed\":false,"
            "\"agreed_by\":[],\"waiting_for\":[],\"mine\":false,\"rhythm\":\"fernwick\"}");
}

// ---- the stored records behind the together view

TEST(PresenceRecord, ThreeLayouts) {
  Presence p;
  p.user = "ana";
  p.machine = "studio";
  p.install = "i-1";
  // Times are kept as text. The half second here and the +01:00 offset in the next line must come
  // back character for character, so nothing may normalize them on the way.
  p.seen = "2025-03-14T09:26:53.5+00:00";
  p.changed = "2025-03-14T10:20:00+01:00";
  p.lines = {"+ track 'Bass'", "+ Samples/Kick.wav"};
  p.today = 4;
  p.branch = "main";
  p.every = 60;
  // The three texts are the indented layout in field order, the compact one, and the value layout
  // with sorted keys. Only the last ends with a newline.
  testing::expect_layouts(
      p,
      "{\n"
      "  \"user\": \"ana\",\n"
      "  \"machine\": \"studio\",\n"
      "  \"install\": \"i-1\",\n"
      "  \"seen\": \"2025-03-14T09:26:53.5+00:00\",\n"
      "  \"changed\": \"2025-03-14T10:20:00+01:00\",\n"
      "  \"lines\": [\n"
      "    \"+ track 'Bass'\",\n"
      "    \"+ Samples/Kick.wav\"\n"
      "  ],\n"
      "  \"today\": 4,\n"
      "  \"branch\": \"main\",\n"
      "  \"every\": 60,\n"
      "  \"active\": false\n"
      "}",
      "{\"user\":\"ana\",\"machine\":\"studio\",\"install\":\"i-1\","
      "\"seen\":\"2025-03-14T09:26:53.5+00:00\",\"changed\":\"2025-03-14T10:20:00+01:00\","
      "\"lines\":[\"+ track 'Bass'\",\"+ Samples/Kick.wav\"],\"today\":4,\"branch\":\"main\","
      "\"every\":60,\"active\":false}",
      "{\n"
      "  \"active\": false,\n"
      "  \"branch\": \"main\",\n"
      "  \"changed\": \"2025-03-14T10:20:00+01:00\",\n"
      "  \"every\": 60,\n"
      "  \"install\": \"i-1\",\n"
      "  \"lines\": [\n"
      "    \"+ track 'Bass'\",\n"
      "    \"+ Samples/Kick.wav\"\n"
      "  ],\n"
      "  \"machine\": \"studio\",\n"
      "  \"seen\": \"2025-03-14T09:26:53.5+00:00\",\n"
      "  \"today\": 4,\n"
      "  \"user\": \"ana\"\n"
      "}\n");
  // The round trip gives an equal record only because active is false here; a true flag would be
  // written but not read back.
  EXPECT_EQ(*from_json_text<Presence>(*to_pretty_json(p)), p);
}

TEST(PresenceRecord, ActiveIsNeverReadAndTrailingKeysMayBeMissing) {
  // A stored record cannot make itself active.
  auto stored = from_json_text<Presence>(
      "{\"user\":\"ben\",\"machine\":\"laptop\",\"seen\":\"2025-03-14T09:00:00+00:00\","
      "\"active\":true}");
  ASSERT_TRUE(stored.ok()) << stored.error().text();
  // Holds just the fields present in the stored text, so comparing against it also checks that
  // each missing key falls back to its default and that the stored true was ignored.
  Presence bare;
  bare.user = "ben";
  bare.machine = "laptop";
  bare.seen = "2025-03-14T09:00:00+00:00";
  EXPECT_EQ(*stored, bare);
  EXPECT_NE(to_compact_json(*stored)->find("\"active\":false"), std::string::npos);

  // The array form needs the first four elements; the rest may be left off the end.
  EXPECT_EQ(*from_json_text<Presence>("[\"ben\",\"laptop\",\"\",\"2025-03-14T09:00:00+00:00\"]"),
            bare);
  // The fifth element is changed, and null there reads as no value, the same as leaving it off.
  EXPECT_EQ(from_json_value<Presence>(*parse_json("[\"ben\",\"laptop\",\"\",\"s\",null]"))->changed,
            std::nullopt);
  // Nine elements are the whole record; `active` has none.
  auto full =
      from_json_text<Presence>("[\"ben\",\"laptop\",\"i\",\"s\",\"c\",[\"x\"],2,\"main\",60]");
  ASSERT_TRUE(full.ok()) << full.error().text();
  // Elements are taken by position: user, machine, install, seen, changed, lines, today, branch,
  // every. The 60 is the ninth and last, so reading it correctly shows that none before it was
  // skipped.
  EXPECT_EQ(full->every, 60);
  EXPECT_EQ(full->changed, "c");
}

TEST(PresenceRecord, ReadingFailures) {
  // Columns count from 1 and point to where reading stopped. A missing key is known only at the
  // closing brace, column 25 in the first case. A bad value is reported at its last character:
  // -1.5 starts at column 48 and ends at 51. The ten-element array stops at column 40, where the
  // unexpected tenth element begins.
  expect_read_failures<Presence>({
      {"{\"user\":\"ben\",\"seen\":\"s\"}", "missing field `machine` at line 1 column 25"},
      {"{\"user\":\"ben\",\"machine\":\"m\",\"seen\":\"s\",\"every\":-1.5}",
       "invalid type: floating point `-1.5`, expected i64 at line 1 column 51"},
      {"{\"user\":\"ben\",\"machine\":\"m\",\"seen\":\"s\",\"today\":-1}",
       "invalid value: integer `-1`, expected u64 at line 1 column 49"},
      {"{\"user\":\"ben\",\"machine\":\"m\",\"install\":null,\"seen\":\"s\"}",
       "invalid type: null, expected a string at line 1 column 42"},
      {"[\"ben\",\"laptop\",\"i\"]",
       "invalid length 3, expected struct Presence with 9 elements at line 1 column 20"},
      {"[\"ben\",\"laptop\",\"i\",\"s\",null,[],0,\"\",0,false]",
       "trailing characters at line 1 column 40"},
      {"\"ben\"", "invalid type: string \"ben\", expected struct Presence at line 1 column 5"},
  });
  // The same ten elements fail differently once parsed: a JSON value has no line or column, and
  // its full length is known, so the message names the length 10.
  expect_value_failures<Presence>({
      {"[\"ben\",\"laptop\",\"i\",\"s\",null,[],0,\"\",0,false]",
       "invalid length 10, expected fewer elements in array"},
  });
}

TEST(PartsRecord, ThreeLayoutsAndReading) {
  // The install is left empty on purpose, so that the shorter text further down, which omits that
  // key, can be compared with this same record.
  const Parts p{"ana", "studio", "", {"Bass"}, "2025-03-14T09:00:00+00:00"};
  testing::expect_layouts(p,
                          "{\n"
                          "  \"user\": \"ana\",\n"
                          "  \"machine\": \"studio\",\n"
                          "  \"install\": \"\",\n"
                          "  \"tracks\": [\n"
                          "    \"Bass\"\n"
                          "  ],\n"
                          "  \"updated\": \"2025-03-14T09:00:00+00:00\"\n"
                          "}",
                          "{\"user\":\"ana\",\"machine\":\"studio\",\"install\":\"\","
                          "\"tracks\":[\"Bass\"],\"updated\":\"2025-03-14T09:00:00+00:00\"}",
                          "{\n"
                          "  \"install\": \"\",\n"
                          "  \"machine\": \"studio\",\n"
                          "  \"tracks\": [\n"
                          "    \"Bass\"\n"
                          "  ],\n"
                          "  \"updated\": \"2025-03-14T09:00:00+00:00\",\n"
                          "  \"user\": \"ana\"\n"
                          "}\n");
  // Only install may be missing, and it becomes an empty string. The tracks key has no such
  // fallback, as the first failure below shows.
  EXPECT_EQ(*from_json_text<Parts>("{\"user\":\"ana\",\"machine\":\"studio\",\"tracks\":[\"Bass\"],"
                                   "\"updated\":\"2025-03-14T09:00:00+00:00\"}"),
            p);
  // The last case gives two elements yet reports length 3. Install, the third, may be missing, so
  // reading passes over it and fails at tracks, the element at index 3. In the second case the
  // fault lies inside the list, and column 43 is the number itself.
  expect_read_failures<Parts>({
      {"{\"user\":\"ana\",\"machine\":\"m\",\"updated\":\"u\"}",
       "missing field `tracks` at line 1 column 42"},
      {"{\"user\":\"ana\",\"machine\":\"m\",\"tracks\":[\"a\",1],\"updated\":\"u\"}",
       "invalid type: integer `1`, expected a string at line 1 column 43"},
      {"[\"ana\",\"m\"]",
       "invalid length 3, expected struct Parts with 5 elements at line 1 column 11"},
  });
}

}  // namespace
}  // namespace dovrel::records
