// The stored records: saves, settings, the sync client's own records, turns and machines, and the
// local journal. For each group: one full record in its layouts, the keys that are left out or take
// a default, and the reads that fail.
#include <gtest/gtest.h>

#include <string>

#include "records/journal.h"
#include "records/json.h"
#include "records/machine.h"
#include "records/record_checks.h"
#include "records/record_fixtures.h"
#include "records/save.h"
#include "records/settings.h"
#include "records/sync.h"
#include "records/turn.h"

namespace dovrel::records {
namespace {

using testing::expect_layouts;
using testing::expect_read_failures;
using testing::expect_value_failures;

// The keys of a save up to `message`, for the object forms below.
const std::string kSaveHead =
    R"("id":"s1","parent":null,"branch":"main","user":"ana","machine":"Studio","time":"t","message":"m")";

// ---- saves

TEST(SaveRecord, LayoutsOfAFullSave) {
  // The three expected texts below are one record in three layouts: indented with keys in
  // declaration order, the same order on one line, and indented with the keys of each object
  // sorted and a newline at the end. A new or moved key has to be edited in all three, and its
  // place differs: `install` stands after `safety` in the first two but between `id` and `machine`
  // in the sorted one.
  const Save s = testing::full_save();
  // The raw strings need the `~` delimiter because the change text `1 new file(s)` puts a closing
  // parenthesis right before a quote, which would end a plain raw string in the middle of the
  // record.
  expect_layouts(
      s,
      R"~({
  "id": "20240131T154502123-studio-0a1b2c3d",
  "parent": "20240130T101500-laptop-99ffee00",
  "branch": "ana's line",
  "user": "ana",
  "machine": "Studio",
  "time": "2024-01-31T16:45:02.123+01:00",
  "message": "Bass line",
  "files": [
    {
      "path": "Samples/Kick.wav",
      "hash": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "size": 1024
    },
    {
      "path": "Song.als",
      "hash": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "size": 20480
    }
  ],
  "sets": {
    "Song.als": {
      "creator": "Ableton Live 12.0.5",
      "tempo": 124.0,
      "tracks": [],
      "locators": [
        [
          8.0,
          "Drop"
        ]
      ],
      "plugins": [],
      "samples": [],
      "detail": "full",
      "fingerprint": "",
      "facts": {}
    }
  },
  "changes": [
    "new track Bass",
    "1 new file(s)"
  ],
  "set_aside": [
    "20240131T120000-laptop-11223344"
  ],
  "safety": false,
  "install": "0123456789abcdef0123456789abcdef",
  "merge": {
    "from": "20240131T150000-laptop-55667788",
    "ids": {
      "Song.als": {
        "12": "40",
        "13": "41"
      }
    },
    "left": {
      "Song.als": [
        "Pad"
      ]
    }
  }
})~",
      R"~({"id":"20240131T154502123-studio-0a1b2c3d","parent":"20240130T101500-laptop-99ffee00","branch":"ana's line","user":"ana","machine":"Studio","time":"2024-01-31T16:45:02.123+01:00","message":"Bass line","files":[{"path":"Samples/Kick.wav","hash":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","size":1024},{"path":"Song.als","hash":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","size":20480}],"sets":{"Song.als":{"creator":"Ableton Live 12.0.5","tempo":124.0,"tracks":[],"locators":[[8.0,"Drop"]],"plugins":[],"samples":[],"detail":"full","fingerprint":"","facts":{}}},"changes":["new track Bass","1 new file(s)"],"set_aside":["20240131T120000-laptop-11223344"],"safety":false,"install":"0123456789abcdef0123456789abcdef","merge":{"from":"20240131T150000-laptop-55667788","ids":{"Song.als":{"12":"40","13":"41"}},"left":{"Song.als":["Pad"]}}})~",
      R"~({
  "branch": "ana's line",
  "changes": [
    "new track Bass",
    "1 new file(s)"
  ],
  "files": [
    {
      "hash": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "path": "Samples/Kick.wav",
      "size": 1024
    },
    {
      "hash": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "path": "Song.als",
      "size": 20480
    }
  ],
  "id": "20240131T154502123-studio-0a1b2c3d",
  "install": "0123456789abcdef0123456789abcdef",
  "machine": "Studio",
  "merge": {
    "from": "20240131T150000-laptop-55667788",
    "ids": {
      "Song.als": {
        "12": "40",
        "13": "41"
      }
    },
    "left": {
      "Song.als": [
        "Pad"
      ]
    }
  },
  "message": "Bass line",
  "parent": "20240130T101500-laptop-99ffee00",
  "safety": false,
  "set_aside": [
    "20240131T120000-laptop-11223344"
  ],
  "sets": {
    "Song.als": {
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
    }
  },
  "time": "2024-01-31T16:45:02.123+01:00",
  "user": "ana"
}
)~");
  // Reading must undo writing exactly. One layout goes through the byte reader and the other
  // through the text reader, so the two readers and both writers are tied to the same record, down
  // to the optional parent, the install id and the nested merge maps.
  EXPECT_EQ(*from_json_bytes<Save>(*to_pretty_json(s)), s);
  EXPECT_EQ(*from_json_text<Save>(*to_compact_json(s)), s);
}

// Absence is shown in two ways in a save: `parent` is written as null when there is none, while
// `install` and `merge` vanish from the output. Readers therefore have to accept a missing key as
// the empty value, or a save written without them could not be loaded again.
TEST(SaveRecord, KeysLeftOutAndDefaults) {
  // No install id and no merge: neither key is written, and both read back empty.
  Save plain = testing::full_save();
  // Starting from the full record and emptying just these two fields keeps everything else filled,
  // so a difference in the output can come from these two alone.
  plain.install.clear();
  plain.merge.reset();
  const std::string pretty = *to_pretty_json(plain);
  EXPECT_EQ(pretty.find("\"install\""), std::string::npos);
  EXPECT_EQ(pretty.find("\"merge\""), std::string::npos);
  // `safety` is followed only by the two optional keys in declaration order. With both gone it
  // must close the object, and no comma may be left behind it. A false flag is still written,
  // unlike an empty install id.
  EXPECT_TRUE(pretty.ends_with("\"safety\": false\n}"));
  EXPECT_EQ(*from_json_bytes<Save>(pretty), plain);
  // The value form is built separately from the text, so the rule for leaving out a key is checked
  // there as well. Without it the sorted layout could carry a key that the other two lack.
  EXPECT_FALSE(to_json_value(plain)->find("install"));

  // A merge with nothing left out has no "left"; its "ids" is always there.
  Save merged = plain;
  // The three parts are `from`, `ids` and `left`. Since `plain` has no install id, the merge
  // follows `safety` directly, which is what the expected ending relies on.
  merged.merge = Merge{"f", {}, {}};
  EXPECT_TRUE(
      to_compact_json(merged)->ends_with(R"("safety":false,"merge":{"from":"f","ids":{}}})"));

  // The keys after `changes` may be missing; "merge": null is none; an unknown key is skipped.
  auto read = from_json_text<Save>(
      "{" + kSaveHead + R"(,"files":[],"sets":{},"changes":[],"merge":null,"Merge":{"x":1}})");
  // The assertion leaves the test when the read failed, so the lines below may use the value. The
  // error text behind it is evaluated only in that failing case, when there is an error to ask
  // for.
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_TRUE(read->set_aside.empty());
  EXPECT_FALSE(read->safety);
  EXPECT_EQ(read->install, "");
  // Two things are checked at once: null counts as no merge, and `Merge` with a capital letter is
  // a different, unknown key. If names were matched without regard to case, its object would be
  // read as a second merge and the read would fail.
  EXPECT_FALSE(read->merge.has_value());
  EXPECT_FALSE(read->parent.has_value());

  // The array form needs its first ten elements, `parent` among them.
  auto ten = from_json_text<Save>(R"(["s1",null,"main","ana","Studio","t","m",[],{},["c"]])");
  // In the array form position stands for the name, so a null has to hold the place of `parent`
  // although the object form may drop it. The ten elements run from `id` to `changes`; the four
  // after them, `set_aside`, `safety`, `install` and `merge`, take their defaults.
  ASSERT_TRUE(ten.ok()) << ten.error().text();
  EXPECT_EQ(ten->changes, std::vector<std::string>{"c"});
  auto fourteen = from_json_bytes<Save>(
      R"(["s1","p","main","ana","Studio","t","m",[["a","h",1]],{},[],["x"],true,"i",["f"]])");
  // All fourteen places are filled here, and the array form is used at each depth: the file entry
  // is `["a","h",1]` and the merge is `["f"]`. A merge array needs just its first element, because
  // `ids` and `left` default to empty.
  ASSERT_TRUE(fourteen.ok()) << fourteen.error().text();
  EXPECT_EQ(fourteen->merge->from, "f");
  EXPECT_TRUE(fourteen->safety);
}

// The messages are compared with their positions, so changing a single character in an input, or
// in the shared head, shifts the expected columns.
TEST(SaveRecord, ReadingFailures) {
  // The head has 96 characters, so `h` ends at column 97. In the first case 22 more characters
  // follow up to the closing brace, which gives column 119. A missing key is noticed only when its
  // object closes, so the column is that of the closing brace.
  const std::string h = "{" + kSaveHead;
  // A repeated key is reported as soon as its name is read, before its value: 97 plus a comma and
  // the four characters of `"id"` is 102. Numbers are reported at their last character: `-1` ends
  // at column 139 and `1.5` at 140. Errors in nested records carry the column where the inner
  // object or array closes, not the outer one.
  expect_read_failures<Save>({
      {h + R"(,"files":[],"sets":{}})", "missing field `changes` at line 1 column 119"},
      // Of several missing keys the first in declaration order is reported.
      {R"({"parent":null,"user":"ana","machine":"Studio","time":"t","message":"m","files":[],"sets":{},"changes":[]})",
       "missing field `id` at line 1 column 106"},
      {R"({"Id":"s1","branch":"main","user":"ana","machine":"Studio","time":"t","message":"m","files":[],"sets":{},"changes":[]})",
       "missing field `id` at line 1 column 118"},
      {h + R"(,"id":"s2","files":[],"sets":{},"changes":[]})",
       "duplicate field `id` at line 1 column 102"},
      {R"(["s1",null,"main","ana","Studio","t","m",[],{}])",
       "invalid length 9, expected struct Save with 14 elements at line 1 column 47"},
      {R"(["s1",null,"main","ana","Studio","t","m",[],{},[],[],false,"",null,0])",
       "trailing characters at line 1 column 68"},
      // A bad file entry, merge or set summary fails the whole save.
      {h + R"(,"files":[{"path":"a","hash":"b","size":-1}],"sets":{},"changes":[]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 139"},
      {h + R"(,"files":[{"path":"a","hash":"b","size":1.5}],"sets":{},"changes":[]})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 140"},
      {h + R"(,"files":[["a","b"]],"sets":{},"changes":[]})",
       "invalid length 2, expected struct FileEntry with 3 elements at line 1 column 116"},
      {h + R"(,"files":[],"sets":{},"changes":[],"merge":{}})",
       "missing field `from` at line 1 column 142"},
      {h + R"(,"files":[],"sets":{},"changes":[],"merge":[]})",
       "invalid length 0, expected struct Merge with 3 elements at line 1 column 142"},
      {h + R"(,"files":[],"sets":{},"changes":[],"merge":["f",{},{},1]})",
       "trailing characters at line 1 column 152"},
      {h + R"(,"files":[],"sets":{},"changes":[],"merge":nulx})",
       "expected ident at line 1 column 144"},
      {h + R"(,"files":[],"sets":{"Song.als":{"creator":"c"}},"changes":[]})",
       "missing field `tempo` at line 1 column 143"},
      // null is read by the key's own kind.
      {h + R"(,"files":[],"sets":{},"changes":[],"safety":null})",
       "invalid type: null, expected a boolean at line 1 column 145"},
  });
  // Reading from a parsed value has no text behind it, so the messages carry no line or column.
  // The surplus element also reads differently: the text reader stops at the fifteenth element and
  // calls it trailing characters, while the value reader knows the whole length and reports 15. An
  // array that is too short gives the same wording in both.
  expect_value_failures<Save>({
      {R"(["s1",null,"main","ana","Studio","t","m",[],{}])",
       "invalid length 9, expected struct Save with 14 elements"},
      {R"(["s1",null,"main","ana","Studio","t","m",[],{},[],[],false,"",null,0])",
       "invalid length 15, expected fewer elements in array"},
      {h + R"(,"files":[],"sets":{}})", "missing field `changes`"},
  });
}

// ---- settings

TEST(SettingsRecord, LayoutsOfFullSettings) {
  // The projects also show two treatments of an absent value: `base` is written as null, but
  // `caught_up` is left out. The pairs under `tracks` are written as two-element arrays without
  // key names, so their order carries the meaning and sorting the keys must not touch it.
  const Settings s = testing::full_settings();
  // Projects come in byte order (Alpha, alpha, beta); the account's token is never written and
  // its left-out ids come sorted.
  expect_layouts(
      s,
      R"({
  "user": "ana",
  "machine": "Studio",
  "store_root": "/home/ana/Dropbox/Dovrel",
  "projects": {
    "Alpha": {
      "path": "/home/ana/Music/Alpha",
      "base": "20240131T154502123-studio-0a1b2c3d",
      "branch": "ana's line",
      "went_back": true,
      "own_line": true,
      "caught_up": {
        "save": "20240131T160000-studio-00000001",
        "before": "20240131T154502123-studio-0a1b2c3d",
        "tracks": {
          "Song.als": [
            [
              "12",
              "Bass"
            ]
          ]
        }
      }
    },
    "alpha": {
      "path": "/home/ana/Music/alpha",
      "base": null,
      "branch": "main",
      "went_back": false,
      "own_line": false
    },
    "beta": {
      "path": "/home/ana/Music/beta",
      "base": null,
      "branch": "main",
      "went_back": false,
      "own_line": false
    }
  },
  "tester_token": "T-42",
  "install": "0123456789abcdef0123456789abcdef",
  "sync": {
    "url": "https://sync.example.com/api",
    "projects": {
      "Alpha": "p-1"
    },
    "left": [
      "a",
      "b"
    ]
  }
})",
      R"({"user":"ana","machine":"Studio","store_root":"/home/ana/Dropbox/Dovrel","projects":{"Alpha":{"path":"/home/ana/Music/Alpha","base":"20240131T154502123-studio-0a1b2c3d","branch":"ana's line","went_back":true,"own_line":true,"caught_up":{"save":"20240131T160000-studio-00000001","before":"20240131T154502123-studio-0a1b2c3d","tracks":{"Song.als":[["12","Bass"]]}}},"alpha":{"path":"/home/ana/Music/alpha","base":null,"branch":"main","went_back":false,"own_line":false},"beta":{"path":"/home/ana/Music/beta","base":null,"branch":"main","went_back":false,"own_line":false}},"tester_token":"T-42","install":"0123456789abcdef0123456789abcdef","sync":{"url":"https://sync.example.com/api","projects":{"Alpha":"p-1"},"left":["a","b"]}})",
      R"({
  "install": "0123456789abcdef0123456789abcdef",
  "machine": "Studio",
  "projects": {
    "Alpha": {
      "base": "20240131T154502123-studio-0a1b2c3d",
      "branch": "ana's line",
      "caught_up": {
        "before": "20240131T154502123-studio-0a1b2c3d",
        "save": "20240131T160000-studio-00000001",
        "tracks": {
          "Song.als": [
            [
              "12",
              "Bass"
            ]
          ]
        }
      },
      "own_line": true,
      "path": "/home/ana/Music/Alpha",
      "went_back": true
    },
    "alpha": {
      "base": null,
      "branch": "main",
      "own_line": false,
      "path": "/home/ana/Music/alpha",
      "went_back": false
    },
    "beta": {
      "base": null,
      "branch": "main",
      "own_line": false,
      "path": "/home/ana/Music/beta",
      "went_back": false
    }
  },
  "store_root": "/home/ana/Dropbox/Dovrel",
  "sync": {
    "left": [
      "a",
      "b"
    ],
    "projects": {
      "Alpha": "p-1"
    },
    "url": "https://sync.example.com/api"
  },
  "tester_token": "T-42",
  "user": "ana"
}
)");
  // Read back, everything but the token returns.
  Settings back = *from_json_bytes<Settings>(*to_pretty_json(s));
  // The token has to come back empty, since none of the layouts contains it. It is then copied
  // over from the original so that the comparison of the whole records can prove every other
  // field; without that step they would differ in the token alone.
  EXPECT_EQ(back.sync->token, "");
  back.sync->token = s.sync->token;
  EXPECT_EQ(back, s);
}

// These cases fix which absent settings are filled in on reading and which of them come back on
// writing. The two sets differ: a project read without `base` is written with `"base":null`, so
// reading and writing a short file does not return the same text.
TEST(SettingsRecord, KeysLeftOutAndDefaults) {
  // Only the four required keys: empty tester code and install id, no account. Written again:
  // no tester_token, no sync, but install.
  auto min = from_json_bytes<Settings>(
      R"({"user":"ana","machine":"Studio","store_root":"/s","projects":{"A":{"path":"/a","branch":"main"}}})");
  // A failed read must end the test here, because everything down to the last case works on `min`,
  // including the copy used for the path that cannot be written.
  ASSERT_TRUE(min.ok()) << min.error().text();
  EXPECT_EQ(min->tester_token, "");
  EXPECT_EQ(min->install, "");
  EXPECT_FALSE(min->sync.has_value());
  // A project without base, went_back, own_line and caught_up.
  const LocalProject& a = min->projects.at("A");
  EXPECT_FALSE(a.base.has_value());
  EXPECT_FALSE(a.went_back);
  EXPECT_FALSE(a.own_line);
  EXPECT_FALSE(a.caught_up.has_value());
  // A non-empty id makes the key visible in the expected text, where it follows `projects`
  // directly because the tester code is empty and there is no account.
  min->install = "i";
  EXPECT_EQ(
      *to_compact_json(*min),
      R"({"user":"ana","machine":"Studio","store_root":"/s","projects":{"A":{"path":"/a","base":null,"branch":"main","went_back":false,"own_line":false}},"install":"i"})");

  // A token in the file is ignored like any unknown key; a token in memory is never written.
  auto account = from_json_text<Settings>(
      R"({"user":"u","machine":"m","store_root":"/s","projects":{},"sync":{"url":"https://x","token":"t","left":["b","a","a"]}})");
  ASSERT_TRUE(account.ok()) << account.error().text();
  EXPECT_EQ(account->sync->token, "");
  // The ids are held as a set, so the input `b, a, a` collapses to `a, b`. Order and repetition in
  // the file carry no meaning and are not kept.
  EXPECT_EQ(account->sync->left, (std::set<std::string>{"a", "b"}));
  // A token has to be put in memory first, as reading never supplies one; otherwise the check that
  // it is not written would prove nothing. Clearing `left` at the same time shows that an empty
  // list of left-out ids drops its key, while the empty `projects` map is still written as `{}`.
  account->sync->token = "bearer-secret";
  account->sync->left.clear();
  EXPECT_EQ(*to_compact_json(*account->sync), R"({"url":"https://x","projects":{}})");
  // The search covers the text of the whole settings, since the token must not appear through the
  // enclosing record either.
  EXPECT_EQ(to_pretty_json(*account)->find("bearer-secret"), std::string::npos);

  // The array form of a project: path, base (null), branch.
  auto arr = from_json_text<LocalProject>(R"(["/music/a",null,"main"])");
  // Three elements are enough because `went_back`, `own_line` and `caught_up` have defaults. The
  // null in the middle is needed to keep `main` in the third place.
  ASSERT_TRUE(arr.ok()) << arr.error().text();
  EXPECT_EQ(arr->branch, "main");
  EXPECT_FALSE(arr->base.has_value());
  // A project name that stands twice keeps the later entry.
  auto twice = from_json_text<Settings>(
      R"({"user":"u","machine":"m","store_root":"/s","projects":{"A":["/1",null,"main"],"A":["/2",null,"main"]}})");
  // Names in a map are data, so a repeated one overwrites the earlier entry. This differs from a
  // repeated field of the record itself, such as `user`, which makes the read fail with a
  // duplicate field error.
  EXPECT_EQ(twice->projects.at("A").path, "/2");
  // A path that is not UTF-8 cannot be written.
  Settings bad = *min;
  // The byte 0xFF cannot occur in UTF-8. JSON text must be valid Unicode, so the writer returns an
  // error for the whole record instead of replacing the byte, which would give a different path on
  // the next read.
  bad.store_root = std::string("/s\xff");
  EXPECT_EQ(to_pretty_json(bad).error().text(), "path contains invalid UTF-8 characters");
}

TEST(SettingsRecord, ReadingFailures) {
  // The head stops right after the colon of `projects`, at column 62, so each case supplies the
  // project map and whatever follows it. For `{},"user":"bo"}` the repeated key ends at 62 + 2 + 1
  // + 6 = 71.
  const std::string h = R"({"user":"ana","machine":"Studio","store_root":"/s","projects":)";
  // The settings array needs four elements, as the last three have defaults, so three are refused
  // although the message names all seven. The cut-off `nul` at the end of the input is reported as
  // an early end of file; a wrong letter in the same word, as in the save cases, gives `expected
  // ident` instead.
  expect_read_failures<Settings>({
      {R"({"machine":"Studio","store_root":"/s","projects":{}})",
       "missing field `user` at line 1 column 52"},
      {R"({"user":"ana","store_root":"/s","projects":{}})",
       "missing field `machine` at line 1 column 46"},
      {R"({"user":"ana","machine":"Studio","projects":{}})",
       "missing field `store_root` at line 1 column 47"},
      {R"({"user":"ana","machine":"Studio","store_root":"/s"})",
       "missing field `projects` at line 1 column 51"},
      {R"(["ana","Studio","/s"])",
       "invalid length 3, expected struct Settings with 7 elements at line 1 column 21"},
      {R"(["ana","Studio","/s",{},"","",null,1])", "trailing characters at line 1 column 36"},
      {h + R"({},"user":"bo"})", "duplicate field `user` at line 1 column 71"},
      {h + R"({},"tester_token":null})",
       "invalid type: null, expected a string at line 1 column 84"},
      // One bad project, catch-up or account makes the whole file unreadable.
      {h + R"({"A":{"branch":"main"}}})", "missing field `path` at line 1 column 84"},
      {h + R"({"A":{"path":"/a"}}})", "missing field `branch` at line 1 column 80"},
      // Two elements: the second is taken as `base`, and `branch` is missing.
      {h + R"({"A":["/a","main"]}})",
       "invalid length 2, expected struct LocalProject with 6 elements at line 1 column 80"},
      {h + R"({"A":{"path":"/a","branch":"main","caught_up":{"save":"s","before":"b"}}}})",
       "missing field `tracks` at line 1 column 133"},
      {h + R"({"A":{"path":"/a","branch":"main","caught_up":["s","b"]}}})",
       "invalid length 2, expected struct CatchUp with 3 elements at line 1 column 117"},
      {h + R"({"A":{"path":"/a","branch":"main","caught_up":{"save":"s","before":"b","tracks":{"Song.als":[["12"]]}}}}})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 161"},
      {h + R"({},"sync":{"projects":{}}})", "missing field `url` at line 1 column 87"},
      {h + R"({},"sync":[]})",
       "invalid length 0, expected struct SyncAccount with 3 elements at line 1 column 74"},
      {h + R"({},"sync":nul)", "EOF while parsing a value at line 1 column 75"},
  });
}

// ---- the sync client's stored records

TEST(SyncRecords, LayoutsOfSessionQueuedAndSeen) {
  // These texts are short enough for ordinary escaped strings. In the sorted layout `email` moves
  // before `refresh`, and only that layout ends with a newline.
  expect_layouts(Session{"rt-opaque", "ana@example.com"},
                 "{\n  \"refresh\": \"rt-opaque\",\n  \"email\": \"ana@example.com\"\n}",
                 R"({"refresh":"rt-opaque","email":"ana@example.com"})",
                 "{\n  \"email\": \"ana@example.com\",\n  \"refresh\": \"rt-opaque\"\n}\n");
  // `data` holds JSON text as a plain string and is not nested as an object, so its quotes and
  // line breaks are escaped on writing. The input literal contains real line breaks, while in the
  // raw strings `\n` is a backslash and a letter, exactly as it stands in the output.
  expect_layouts(
      Queued{"saves", "20240131T154502123-studio-0a1b2c3d", "{\n  \"id\": \"x\"\n}", true},
      R"({
  "kind": "saves",
  "name": "20240131T154502123-studio-0a1b2c3d",
  "data": "{\n  \"id\": \"x\"\n}",
  "import": true
})",
      R"({"kind":"saves","name":"20240131T154502123-studio-0a1b2c3d","data":"{\n  \"id\": \"x\"\n}","import":true})",
      R"({
  "data": "{\n  \"id\": \"x\"\n}",
  "import": true,
  "kind": "saves",
  "name": "20240131T154502123-studio-0a1b2c3d"
}
)");
  // The records are added as `b` then `a` and must be written as `a` then `b` in every layout, so
  // the output does not depend on the order in which they arrived. Their values are JSON text kept
  // as strings, like the data of a queued item.
  Seen seen;
  seen.cursor = 42;
  seen.records["b"] = R"({"x":1})";
  seen.records["a"] = "{}";
  seen.fetched = true;
  expect_layouts(seen,
                 R"({
  "cursor": 42,
  "records": {
    "a": "{}",
    "b": "{\"x\":1}"
  },
  "fetched": true
})",
                 R"({"cursor":42,"records":{"a":"{}","b":"{\"x\":1}"},"fetched":true})",
                 R"({
  "cursor": 42,
  "fetched": true,
  "records": {
    "a": "{}",
    "b": "{\"x\":1}"
  }
}
)");
}

// `import` and `fetched` are the only keys of these three records shown with a default. Both read
// as false when missing, and `import` is then written out explicitly.
TEST(SyncRecords, DefaultsAndReadingFailures) {
  auto queued = from_json_text<Queued>(R"(["turns","i1","{}"])");
  ASSERT_TRUE(queued.ok()) << queued.error().text();
  EXPECT_FALSE(queued->import);
  EXPECT_EQ(*to_compact_json(*queued),
            R"({"kind":"turns","name":"i1","data":"{}","import":false})");
  auto seen = from_json_bytes<Seen>(R"({"cursor":7,"records":{"a":"{}"}})");
  ASSERT_TRUE(seen.ok()) << seen.error().text();
  EXPECT_FALSE(seen->fetched);

  // Both keys of a session are required, so one element is too short and a third is already
  // trailing. There is no partly filled session.
  expect_read_failures<Session>({
      {R"({"refresh":"r"})", "missing field `email` at line 1 column 15"},
      {R"({"email":"e"})", "missing field `refresh` at line 1 column 13"},
      {R"(["r"])", "invalid length 1, expected struct Session with 2 elements at line 1 column 5"},
      {R"(["r","e","x"])", "trailing characters at line 1 column 10"},
  });
  expect_read_failures<Queued>({
      {R"({"kind":"saves","name":"n"})", "missing field `data` at line 1 column 27"},
      {R"(["saves","n"])",
       "invalid length 2, expected struct Queued with 4 elements at line 1 column 13"},
      {R"({"kind":"saves","name":"n","data":"d","import":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 52"},
  });
  // The two kinds of type error point to different places. A scalar is read first and reported at
  // its end, so `-1` gives column 12. A map is refused before its brace is consumed: in the last
  // case the text up to the colon after `"a"` has 27 characters, and the column is 27 although the
  // brace stands at 28.
  expect_read_failures<Seen>({
      {R"({"records":{}})", "missing field `cursor` at line 1 column 14"},
      {R"({"cursor":-1,"records":{}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 12"},
      {R"([7])", "invalid length 1, expected struct Seen with 3 elements at line 1 column 3"},
      {R"({"cursor":7,"records":{"a":{}}})",
       "invalid type: map, expected a string at line 1 column 27"},
  });
}

// ---- turns and machines

TEST(TurnAndMachineRecords, LayoutsOfAFullTurnAndMachine) {
  // All five keys of a turn are written whatever they hold. The times are compared as text with
  // fraction and offset unchanged, so a writer that normalised them would fail here.
  expect_layouts(
      testing::full_turn(),
      R"({
  "machine": "Studio",
  "user": "ana",
  "holding": true,
  "time": "2024-01-31T15:45:02.123+00:00",
  "install": "0123456789abcdef0123456789abcdef"
})",
      R"({"machine":"Studio","user":"ana","holding":true,"time":"2024-01-31T15:45:02.123+00:00","install":"0123456789abcdef0123456789abcdef"})",
      R"({
  "holding": true,
  "install": "0123456789abcdef0123456789abcdef",
  "machine": "Studio",
  "time": "2024-01-31T15:45:02.123+00:00",
  "user": "ana"
}
)");
  // DAWs come in byte order (Bitwig before Reaper); the account is the last key.
  expect_layouts(
      testing::full_machine(),
      R"({
  "machine": "Studio",
  "user": "ana",
  "os": "windows",
  "plugins": [
    "Echo",
    "Filter"
  ],
  "plugin_files": [
    "Echo.dll",
    "Echo.vst3",
    "Filter.clap"
  ],
  "live": [
    "Live 12.0.5 Suite"
  ],
  "daws": {
    "Bitwig": [
      "5.1",
      "5.0"
    ],
    "Reaper": [
      "7.11"
    ]
  },
  "updated": "2024-01-31T16:45:02+01:00",
  "install": "0123456789abcdef0123456789abcdef",
  "account": "ana@example.com"
})",
      R"({"machine":"Studio","user":"ana","os":"windows","plugins":["Echo","Filter"],"plugin_files":["Echo.dll","Echo.vst3","Filter.clap"],"live":["Live 12.0.5 Suite"],"daws":{"Bitwig":["5.1","5.0"],"Reaper":["7.11"]},"updated":"2024-01-31T16:45:02+01:00","install":"0123456789abcdef0123456789abcdef","account":"ana@example.com"})",
      R"({
  "account": "ana@example.com",
  "daws": {
    "Bitwig": [
      "5.1",
      "5.0"
    ],
    "Reaper": [
      "7.11"
    ]
  },
  "install": "0123456789abcdef0123456789abcdef",
  "live": [
    "Live 12.0.5 Suite"
  ],
  "machine": "Studio",
  "os": "windows",
  "plugin_files": [
    "Echo.dll",
    "Echo.vst3",
    "Filter.clap"
  ],
  "plugins": [
    "Echo",
    "Filter"
  ],
  "updated": "2024-01-31T16:45:02+01:00",
  "user": "ana"
}
)");
  // The fixture is called afresh for each side, so this also needs it to build an equal record on
  // every call. The Bitwig versions stay `5.1` before `5.0`: names in the map are sorted, but the
  // lists under them keep their order.
  EXPECT_EQ(*from_json_bytes<Machine>(*to_pretty_json(testing::full_machine())),
            testing::full_machine());
}

TEST(TurnAndMachineRecords, KeysLeftOutAndDefaults) {
  // A turn without install reads as "" and is written with it.
  auto turn = from_json_bytes<Turn>(R"({"machine":"m","user":"u","holding":false,"time":"t"})");
  ASSERT_TRUE(turn.ok()) << turn.error().text();
  // The empty install id is written here, whereas a save leaves it out. The rule belongs to each
  // record, so a shared helper for this field would change one of the two outputs.
  EXPECT_EQ(*to_compact_json(*turn),
            R"({"machine":"m","user":"u","holding":false,"time":"t","install":""})");
  // A machine record of five keys reads with the rest empty; an empty account is left out of all
  // three layouts.
  auto machine = from_json_bytes<Machine>(
      R"({"machine":"m","user":"u","os":"windows","plugins":["Echo"],"updated":"t"})");
  ASSERT_TRUE(machine.ok()) << machine.error().text();
  EXPECT_TRUE(machine->plugin_files.empty());
  EXPECT_TRUE(machine->live.empty());
  EXPECT_TRUE(machine->daws.empty());
  EXPECT_EQ(machine->install, "");
  EXPECT_EQ(machine->account, "");
  // Reading a short record and writing it again fills in the empty lists, the empty map and the
  // empty install id. The account is the one key that stays out, so `install` becomes the last
  // one.
  EXPECT_EQ(
      *to_compact_json(*machine),
      R"({"machine":"m","user":"u","os":"windows","plugins":["Echo"],"plugin_files":[],"live":[],"daws":{},"updated":"t","install":""})");
  EXPECT_EQ(to_pretty_json(*machine)->find("account"), std::string::npos);
  EXPECT_FALSE(to_json_value(*machine)->find("account"));
  // The array form up to `updated` reads.
  auto eight = from_json_text<Machine>(R"(["m","u","windows",[],[],[],{},"t"])");
  // `updated` is required and stands eighth, so the seven places before it must all be filled, if
  // only with empty lists and an empty map. The two after it, `install` and `account`, default to
  // empty.
  ASSERT_TRUE(eight.ok()) << eight.error().text();
  EXPECT_EQ(eight->updated, "t");
}

TEST(TurnAndMachineRecords, ReadingFailures) {
  // The first four elements are needed in the array form, and a sixth is refused. The object cases
  // are reported at their closing brace, for example column 44 for the turn without `holding`.
  expect_read_failures<Turn>({
      {R"({"machine":"Studio","user":"ana","time":"t"})",
       "missing field `holding` at line 1 column 44"},
      {R"({"machine":"Studio","user":"ana","holding":true})",
       "missing field `time` at line 1 column 48"},
      {R"(["Studio","ana",true])",
       "invalid length 3, expected struct Turn with 5 elements at line 1 column 21"},
      {R"(["Studio","ana",true,"t","i","x"])", "trailing characters at line 1 column 30"},
  });
  // With seven elements the array ends just before `updated`, the last one that is required, so it
  // is refused at its closing bracket. The value of each name under `daws` must be a list, even
  // for a single version; the bare string `"12"` is reported at its end, column 94.
  expect_read_failures<Machine>({
      {R"({"machine":"Studio","user":"ana","plugins":[],"updated":"u"})",
       "missing field `os` at line 1 column 60"},
      {R"({"machine":"Studio","user":"ana","os":"windows","plugins":[]})",
       "missing field `updated` at line 1 column 61"},
      // The array form needs plugin_files, live and daws although the object may leave them out.
      {R"(["Studio","ana","windows",[],"u"])",
       "invalid type: string \"u\", expected a sequence at line 1 column 32"},
      {R"(["Studio","ana","windows",[],[],[],{}])",
       "invalid length 7, expected struct Machine with 10 elements at line 1 column 38"},
      {R"(["Studio","ana","windows",[],[],[],{},"u","i","a","x"])",
       "trailing characters at line 1 column 51"},
      {R"({"machine":"Studio","user":"ana","os":"windows","plugins":[],"updated":"u","daws":{"Live":"12"}})",
       "invalid type: string \"12\", expected a sequence at line 1 column 94"},
  });
}

// ---- the local journal and its entries

Journal full_journal() {
  // The journal is put together here from the shared small set and full entry, so a change to
  // either of those fixtures also changes the texts expected below.
  Journal j;
  j.base = "20240131T154502123-studio-0a1b2c3d";
  // The value is a pair of hash and set summary. Parentheses are needed in `std::string(64, 'b')`
  // to get 64 letters; with braces it would be a string of two characters, the first with code 64.
  j.sets["Song.als"] = {std::string(64, 'b'), testing::small_set()};
  j.files["Samples/Kick.wav"] = std::string(64, 'a');
  j.entries = {testing::full_entry()};
  return j;
}

TEST(JournalRecord, LayoutsOfAFullJournal) {
  const Journal j = full_journal();
  expect_layouts(
      j,
      R"({
  "base": "20240131T154502123-studio-0a1b2c3d",
  "sets": {
    "Song.als": [
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      {
        "creator": "Ableton Live 12.0.5",
        "tempo": 124.0,
        "tracks": [],
        "locators": [
          [
            8.0,
            "Drop"
          ]
        ],
        "plugins": [],
        "samples": [],
        "detail": "full",
        "fingerprint": "",
        "facts": {}
      }
    ]
  },
  "files": {
    "Samples/Kick.wav": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
  },
  "entries": [
    {
      "time": "2024-01-31T16:45:02.5+01:00",
      "lines": [
        "[Song.als]",
        "new track Bass"
      ],
      "files": [
        "+ Samples/Kick.wav",
        "− Samples/Old.wav"
      ]
    }
  ]
})",
      R"({"base":"20240131T154502123-studio-0a1b2c3d","sets":{"Song.als":["bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",{"creator":"Ableton Live 12.0.5","tempo":124.0,"tracks":[],"locators":[[8.0,"Drop"]],"plugins":[],"samples":[],"detail":"full","fingerprint":"","facts":{}}]},"files":{"Samples/Kick.wav":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},"entries":[{"time":"2024-01-31T16:45:02.5+01:00","lines":["[Song.als]","new track Bass"],"files":["+ Samples/Kick.wav","− Samples/Old.wav"]}]})",
      R"({
  "base": "20240131T154502123-studio-0a1b2c3d",
  "entries": [
    {
      "files": [
        "+ Samples/Kick.wav",
        "− Samples/Old.wav"
      ],
      "lines": [
        "[Song.als]",
        "new track Bass"
      ],
      "time": "2024-01-31T16:45:02.5+01:00"
    }
  ],
  "files": {
    "Samples/Kick.wav": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
  },
  "sets": {
    "Song.als": [
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      {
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
      }
    ]
  }
}
)");
  // This sends the compact layout through the byte reader, where the save test used the indented
  // one, so that reader is shown not to depend on white space.
  EXPECT_EQ(*from_json_bytes<Journal>(*to_compact_json(j)), j);
}

TEST(JournalRecord, DefaultsAndReadingFailures) {
  // base may be missing (none); an entry's files may be missing (empty).
  auto j = from_json_bytes<Journal>(
      R"({"sets":{},"files":{},"entries":[{"time":"t","lines":["a"]}],"x":[1]})");
  // The unknown key `x` has an array as its value and is skipped whole, so extra keys in a journal
  // do not stop it from being read.
  ASSERT_TRUE(j.ok()) << j.error().text();
  EXPECT_FALSE(j->base.has_value());
  EXPECT_TRUE(j->entries.at(0).files.empty());
  // Both defaults become visible on writing: the missing `base` comes back as null and the missing
  // list as `[]`, while the unknown key is lost.
  EXPECT_EQ(
      *to_compact_json(*j),
      R"({"base":null,"sets":{},"files":{},"entries":[{"time":"t","lines":["a"],"files":[]}]})");

  // In the first case `base` is absent too and is declared before `sets`, but the error names
  // `sets`, because an optional key is never reported as missing. A set must be exactly a pair, so
  // a bare hash is a type error and a lone hash in an array a length error. One bad entry fails
  // the whole journal, at the column where that entry closes: 33 characters up to the bracket plus
  // 12 is 45.
  expect_read_failures<Journal>({
      {R"({"files":{},"entries":[]})", "missing field `sets` at line 1 column 25"},
      {R"({"sets":{},"entries":[]})", "missing field `files` at line 1 column 24"},
      {R"({"sets":{},"files":{}})", "missing field `entries` at line 1 column 22"},
      {R"({"sets":{"Song.als":"h"},"files":{},"entries":[]})",
       "invalid type: string \"h\", expected a tuple of size 2 at line 1 column 23"},
      {R"({"sets":{"Song.als":["h"]},"files":{},"entries":[]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 25"},
      {R"({"sets":{},"files":{},"entries":[{"lines":[]}]})",
       "missing field `time` at line 1 column 45"},
      {R"({"sets":{},"files":{},"entries":[{"time":"t"}]})",
       "missing field `lines` at line 1 column 45"},
      {R"({"sets":{},"files":{},"entries":[["t"]]})",
       "invalid length 1, expected struct Entry with 3 elements at line 1 column 38"},
  });
}

}  // namespace
}  // namespace dovrel::records
