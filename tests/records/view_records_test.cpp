// The views of the project page and of the hosted service: written in the compact layout for the
// page and the value layout for the command line, never read. For each group: one full view in both
// layouts (for the project view, its parts: the whole text is pinned where the store builds one),
// and the keys that are none (every key is always written).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/app_state.h"
#include "records/copy_progress.h"
#include "records/json.h"
#include "records/local_changes.h"
#include "records/project_view.h"
#include "records/record_fixtures.h"
#include "records/settings.h"
#include "records/sync.h"
#include "records/view_fixtures.h"

namespace dovrel::records {
namespace {

// Compact layout as written; value layout as the command line prints it.
template <class T>
void expect_view_layouts(const T& v, const std::string& compact, const std::string& value) {
  EXPECT_EQ(*to_compact_json(v), compact);
  EXPECT_EQ(print_json_value(*to_json_value(v)), value);
}

// Whether a record of type T holds, anywhere inside it, a value of type S.
template <class S, class T>
struct Carries;
template <class S, class T>
constexpr bool carries = Carries<S, T>::value;

template <class S, class T>
consteval bool fields_carry() {
  if constexpr (Described<T>) {
    using Fields = decltype(T::describe().fields);
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return (carries<S, typename std::tuple_element_t<I, Fields>::member_type> || ...);
    }
    (std::make_index_sequence<std::tuple_size_v<Fields>>{});
  } else {
    return false;
  }
}
template <class S, class T>
struct Carries : std::bool_constant<std::is_same_v<S, T> || fields_carry<S, T>()> {};
template <class S, class U>
struct Carries<S, std::optional<U>> : Carries<S, U> {};
template <class S, class U>
struct Carries<S, std::vector<U>> : Carries<S, U> {};
template <class S, class U>
struct Carries<S, std::set<U>> : Carries<S, U> {};
template <class S, class K, class U>
struct Carries<S, std::map<K, U>> : Carries<S, U> {};
template <class S, class A, class B>
struct Carries<S, std::pair<A, B>> : std::bool_constant<carries<S, A> || carries<S, B>> {};

// The refresh token is a credential: no view that the page or the command line gets holds a
// session.
struct Leaky {
  std::vector<std::optional<Session>> sessions;
  static constexpr auto describe() { return record<Leaky>("Leaky", field("s", &Leaky::sessions)); }
};
static_assert(carries<Session, Leaky>);
static_assert(carries<SyncAccount, Settings>);
static_assert(!carries<Session, ProjectView>);
static_assert(!carries<Session, AppState>);
static_assert(!carries<Session, Comparison>);

// ---- the project view

// The whole view's text is pinned once, where the store assembles a real one; a full record here
// shows the parts that view leaves empty, each under its key, and both layouts carrying the same
// values.
TEST(ProjectViewRecord, AFullViewWritesEachPartUnderItsKey) {
  const ProjectView p = testing::full_project_view();
  const std::string compact = *to_compact_json(p);
  EXPECT_EQ(*parse_json(compact), *to_json_value(p));
  EXPECT_EQ(*parse_json(print_json_value(*to_json_value(p))), *to_json_value(p));
  const char* const parts[] = {
      R"~("moved":{"project":"p-9","to":"sync"})~",
      R"~("holder":{"machine":"Studio","user":"ana","holding":true,"time":"2024-01-31T15:45:02.123+00:00","install":"0123456789abcdef0123456789abcdef"})~",
      R"~("local":{"added":["Samples/Snare.wav"],"modified":["Song.als"],"removed":[],"set_changes":["new track Keys"],"damaged":[]})~",
      R"~("timeline":[{"id":"20240131T154502123-studio-0a1b2c3d","parent":"20240130T101500-laptop-99ffee00","branch":"main","user":"ana","machine":"Studio","time":"2024-01-31T16:45:02.123+01:00","message":"Bass line","changes":["new track Bass"],"files":2,"bytes":21504,"is_base":true,"is_head":true,"waiting_files":1,"mine":true,"aside":false,"safety":false,"counts":{"Song.als":[3,5]},"audio":1,"open_notes":2,"merged_from":"20240131T150000-laptop-55667788"}])~",
      R"~("machines":[{"machine":"Studio","user":"ana","os":"windows","plugins":["Echo","Filter"],"plugin_files":["Echo.dll","Echo.vst3","Filter.clap"],"live":["Live 12.0.5 Suite"],"daws":{"Bitwig":["5.1","5.0"],"Reaper":["7.11"]},"updated":"2024-01-31T16:45:02+01:00","install":"0123456789abcdef0123456789abcdef","account":"ana@example.com"}])~",
      R"~("plugins":[{"name":"Echo","format":"VST3","vendor":"Acme","tracks":["Bass","Keys"],"unfrozen_tracks":["Keys"],"have":["yes"]}])~",
      R"~("ready":[{"machine":"Laptop","me":false,"user":"bo","os":"windows","live":"Live 11.3 Suite","daw_version":"Live 11.3 Suite","checks":[{"level":"block","text":"Laptop has Live 11.3; the set needs Live 12.","fix":"Update Live on Laptop."}]}])~",
      R"~("general":[{"level":"info","text":"Two sets in this project.","fix":"Keep one set per song."}])~",
      R"~("journal":[{"time":"2024-01-31T16:45:02.5+01:00","lines":["[Song.als]","new track Bass"],"files":["+ Samples/Kick.wav","− Samples/Old.wav"]}])~",
  };
  for (const char* part : parts) {
    EXPECT_NE(compact.find(part), std::string::npos) << part;
  }
}

TEST(ProjectViewRecord, EveryKeyIsWrittenNullForNone) {
  // A project that is not set up here: no folder, base, local changes or line; still the lists.
  ProjectView p;
  p.name = "Song";
  p.branch = "main";
  p.timeline = {testing::full_save_view()};
  p.machines = {testing::full_machine()};
  p.general = {{Level::Fix, "t", "f"}};
  const JsonValue v = *to_json_value(p);
  std::vector<std::string> keys, full_keys;
  for (const auto& [key, value] : v.as_object()) keys.push_back(key);
  const JsonValue full = *to_json_value(testing::full_project_view());
  for (const auto& [key, value] : full.as_object()) full_keys.push_back(key);
  ASSERT_EQ(keys, full_keys);
  for (const char* key :
       {"moved", "local_path", "base", "holder", "handed_back", "behind", "local", "line"})
    EXPECT_TRUE(v.find(key)->is_null()) << key;
  EXPECT_EQ(v.find("branch")->as_string(), "main");
  EXPECT_EQ(v.find("timeline")->as_array().size(), 1u);
  EXPECT_EQ(v.find("machines")->as_array().size(), 1u);
  EXPECT_EQ(v.find("general")->as_array().size(), 1u);
  // In the value layout the view begins with `base` and ends with `workflow`.
  EXPECT_EQ(v.as_object().begin()->first, "base");
  EXPECT_EQ(v.as_object().rbegin()->first, "workflow");
  const std::string compact = *to_compact_json(p);
  EXPECT_TRUE(
      compact.starts_with(R"({"name":"Song","moved":null,"me_install":"","local_path":null,)"));
  EXPECT_NE(compact.find(R"("local":null,)"), std::string::npos);
  EXPECT_NE(compact.find(R"("line":null,"suggest":)"), std::string::npos);

  // A version without parent and merge, and without sets.
  SaveView first;
  first.id = "s1";
  EXPECT_EQ(
      *to_compact_json(first),
      R"({"id":"s1","parent":null,"branch":"","user":"","machine":"","time":"","message":"","changes":[],"files":0,"bytes":0,"is_base":false,"is_head":false,"waiting_files":0,"mine":false,"aside":false,"safety":false,"counts":{},"audio":0,"open_notes":0,"merged_from":null})");
  // A computer listing no Live installation.
  MachineCheck bare;
  bare.machine = "Laptop";
  EXPECT_EQ(
      *to_compact_json(bare),
      R"({"machine":"Laptop","me":false,"user":"","os":"","live":null,"daw_version":null,"checks":[]})");
}

TEST(ComparisonRecord, LayoutsOfAFullComparison) {
  Comparison c;
  c.a = "ana: \"Bass line\"";
  c.b = "your current version";
  c.sets = {SetComparison{"Beat.als", std::nullopt, testing::small_set(), {"new set Beat.als"}}};
  c.plugins_added = {"Echo"};
  c.plugins_removed = {"Filter"};
  c.samples_added = {"Samples/Snare.wav"};
  c.samples_removed = {"Samples/Old.wav"};
  c.bytes_added = 4096;
  // Only the second version has the set: its row has `a` null.
  expect_view_layouts(
      c,
      R"~({"a":"ana: \"Bass line\"","b":"your current version","sets":[{"path":"Beat.als","a":null,"b":{"creator":"Ableton Live 12.0.5","tempo":124.0,"tracks":[],"locators":[[8.0,"Drop"]],"plugins":[],"samples":[],"detail":"full","fingerprint":"","facts":{}},"lines":["new set Beat.als"]}],"plugins_added":["Echo"],"plugins_removed":["Filter"],"samples_added":["Samples/Snare.wav"],"samples_removed":["Samples/Old.wav"],"bytes_added":4096})~",
      R"~({
  "a": "ana: \"Bass line\"",
  "b": "your current version",
  "bytes_added": 4096,
  "plugins_added": [
    "Echo"
  ],
  "plugins_removed": [
    "Filter"
  ],
  "samples_added": [
    "Samples/Snare.wav"
  ],
  "samples_removed": [
    "Samples/Old.wav"
  ],
  "sets": [
    {
      "a": null,
      "b": {
        "creator": "Ableton Live 12.0.5",
        "detail": "full",
        "facts": {},
        "fingerprint": "",
        "locators": [
          [
            8.0,
            "Drop"
          ]
        ],
        "plugins": [],
        "samples": [],
        "tempo": 124.0,
        "tracks": []
      },
      "lines": [
        "new set Beat.als"
      ],
      "path": "Beat.als"
    }
  ]
}
)~");
  // A set in both versions carries both summaries.
  SetComparison both{"Song.als", testing::small_set(), testing::small_set(), {}};
  const JsonValue row = *to_json_value(both);
  EXPECT_TRUE(row.find("a")->is_object());
  EXPECT_EQ(*row.find("a"), *row.find("b"));
}

// ---- local changes

TEST(LocalChangesRecord, LayoutsWithTwoDamagedSets) {
  expect_view_layouts(
      LocalChanges{{"Samples/Snare.wav"},
                   {"Song.als"},
                   {"Samples/Old.wav"},
                   {"[Song.als]", "new track Keys"},
                   {{"Beat.als", "the file ends early"}, {"Drums.als", "not a Live set"}}},
      R"~({"added":["Samples/Snare.wav"],"modified":["Song.als"],"removed":["Samples/Old.wav"],"set_changes":["[Song.als]","new track Keys"],"damaged":[["Beat.als","the file ends early"],["Drums.als","not a Live set"]]})~",
      R"~({
  "added": [
    "Samples/Snare.wav"
  ],
  "damaged": [
    [
      "Beat.als",
      "the file ends early"
    ],
    [
      "Drums.als",
      "not a Live set"
    ]
  ],
  "modified": [
    "Song.als"
  ],
  "removed": [
    "Samples/Old.wav"
  ],
  "set_changes": [
    "[Song.als]",
    "new track Keys"
  ]
}
)~");
}

// ---- copy progress

TEST(CopyProgressRecord, LayoutsAndNoCopy) {
  expect_view_layouts(
      CopyProgress{"Song", 10, 4, 1000, 250},
      R"~({"name":"Song","files":10,"files_done":4,"bytes":1000,"bytes_done":250})~",
      R"~({
  "bytes": 1000,
  "bytes_done": 250,
  "files": 10,
  "files_done": 4,
  "name": "Song"
}
)~");
  // With no copy running the answer is null.
  EXPECT_EQ(*to_compact_json(std::optional<CopyProgress>()), "null");
}

// ---- the hosted service's views

TEST(SyncViews, LayoutsOfMethodsGoneAndUploadStatus) {
  expect_view_layouts(Methods{true, false, true},
                      R"~({"available":true,"apple":false,"google":true})~",
                      R"~({
  "apple": false,
  "available": true,
  "google": true
}
)~");
  expect_view_layouts(Gone{"Old song", true, "2024-03-01T00:00:00+00:00"},
                      R"~({"name":"Old song","mine":true,"until":"2024-03-01T00:00:00+00:00"})~",
                      R"~({
  "mine": true,
  "name": "Old song",
  "until": "2024-03-01T00:00:00+00:00"
}
)~");
  // Without a purge time `until` is null in both layouts.
  expect_view_layouts(Gone{"Old song", false, std::nullopt},
                      R"({"name":"Old song","mine":false,"until":null})",
                      "{\n  \"mine\": false,\n  \"name\": \"Old song\",\n  \"until\": null\n}\n");
  expect_view_layouts(
      UploadStatus{{"s1", "s2"},
                   3,
                   1,
                   300,
                   100,
                   "You're offline. It goes up when you're back online.",
                   true,
                   true,
                   true},
      R"~({"saves":["s1","s2"],"files":3,"files_done":1,"bytes":300,"bytes_done":100,"problem":"You're offline. It goes up when you're back online.","offline":true,"handing_back":true,"sending":true})~",
      R"~({
  "bytes": 300,
  "bytes_done": 100,
  "files": 3,
  "files_done": 1,
  "handing_back": true,
  "offline": true,
  "problem": "You're offline. It goes up when you're back online.",
  "saves": [
    "s1",
    "s2"
  ],
  "sending": true
}
)~");
  EXPECT_EQ(
      *to_compact_json(UploadStatus{}),
      R"({"saves":[],"files":0,"files_done":0,"bytes":0,"bytes_done":0,"problem":null,"offline":false,"handing_back":false,"sending":false})");
}

}  // namespace
}  // namespace dovrel::records
