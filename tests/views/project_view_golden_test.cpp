// The project view of a small two-computer project, in the value layout the command line prints
// and the compact layout the page gets: the one place where the whole view's text is pinned.
#include <gtest/gtest.h>

#include "records/json.h"
#include "views/project_view.h"
#include "views/project_view_fixture.h"

namespace dovrel::views {
namespace {

using dovrel::testing::TwoComputerStore;

// Ana is on her first version with a note file she hasn't saved; Ben saved on top of it with a
// file that hasn't arrived yet, and holds the set.
constexpr const char* kGolden = R"golden({
  "base": "20240301T090000000-Ana-PC-0000000a",
  "behind": {
    "aside": false,
    "audio": 0,
    "branch": "main",
    "bytes": 337,
    "changes": [
      "the project changed (Dovrel can't see inside Reaper projects yet)",
      "1 new file(s)"
    ],
    "counts": {
      "Song.rpp": [
        0,
        0
      ]
    },
    "files": 3,
    "id": "20240302T083000000-Ben-Laptop-0000000b",
    "is_base": false,
    "is_head": true,
    "machine": "Ben Laptop",
    "merged_from": null,
    "message": "Bass",
    "mine": false,
    "open_notes": 0,
    "parent": "20240301T090000000-Ana-PC-0000000a",
    "safety": false,
    "time": "2024-03-02T09:30:00+01:00",
    "user": "Ben",
    "waiting_files": 1
  },
  "branch": "main",
  "branches": [
    "main"
  ],
  "can_copy_tracks": false,
  "daw": "Reaper",
  "detail": "opaque",
  "forked": [],
  "general": [
    {
      "fix": "Save them in Dovrel.",
      "level": "fix",
      "text": "You have changes that aren't saved in Dovrel yet."
    }
  ],
  "handed_back": null,
  "holder": {
    "holding": true,
    "install": "ib",
    "machine": "Ben Laptop",
    "time": "2024-03-02T08:45:00+00:00",
    "user": "Ben"
  },
  "journal": [
    {
      "files": [
        "+ notes.txt"
      ],
      "lines": [],
      "time": "<local time>"
    }
  ],
  "line": null,
  "local": {
    "added": [
      "notes.txt"
    ],
    "damaged": [],
    "modified": [],
    "removed": [],
    "set_changes": []
  },
  "local_path": "<temp>/Song Project",
  "machines": [
    {
      "daws": {},
      "install": "ia",
      "live": [
        "12.1.5 Suite"
      ],
      "machine": "Ana PC",
      "os": "linux",
      "plugin_files": [],
      "plugins": [],
      "updated": "2024-03-01T09:00:00+00:00",
      "user": "Ana"
    },
    {
      "daws": {
        "Reaper": [
          "7.11"
        ]
      },
      "install": "ib",
      "live": [
        "12.1.5 Suite"
      ],
      "machine": "Ben Laptop",
      "os": "linux",
      "plugin_files": [],
      "plugins": [],
      "updated": "2024-03-01T09:00:00+00:00",
      "user": "Ben"
    }
  ],
  "me": "Ana PC",
  "me_holding": false,
  "me_install": "ia",
  "moved": null,
  "name": "Song",
  "plugins": [],
  "ready": [
    {
      "checks": [
        {
          "fix": "Ask your buddy whether they have the plugins you used.",
          "level": "info",
          "text": "Dovrel can't check plugins for Reaper projects yet."
        }
      ],
      "daw_version": null,
      "live": "12.1.5 Suite",
      "machine": "Ana PC",
      "me": true,
      "os": "linux",
      "user": "Ana"
    },
    {
      "checks": [],
      "daw_version": "7.11",
      "live": "12.1.5 Suite",
      "machine": "Ben Laptop",
      "me": false,
      "os": "linux",
      "user": "Ben"
    }
  ],
  "rules": {
    "differ": [],
    "rules": null
  },
  "set_names": {
    "Song.rpp": "Song"
  },
  "sets": [
    "Song.rpp"
  ],
  "suggest": {
    "can_set_roles": true,
    "me_suggests": false,
    "roles": {
      "by": "",
      "everyone": false,
      "install": "",
      "machine": "",
      "suggest": [],
      "time": "",
      "wait_days": 3
    },
    "sharer": "Ana",
    "suggestions": []
  },
  "timeline": [
    {
      "aside": false,
      "audio": 0,
      "branch": "main",
      "bytes": 337,
      "changes": [
        "the project changed (Dovrel can't see inside Reaper projects yet)",
        "1 new file(s)"
      ],
      "counts": {
        "Song.rpp": [
          0,
          0
        ]
      },
      "files": 3,
      "id": "20240302T083000000-Ben-Laptop-0000000b",
      "is_base": false,
      "is_head": true,
      "machine": "Ben Laptop",
      "merged_from": null,
      "message": "Bass",
      "mine": false,
      "open_notes": 0,
      "parent": "20240301T090000000-Ana-PC-0000000a",
      "safety": false,
      "time": "2024-03-02T09:30:00+01:00",
      "user": "Ben",
      "waiting_files": 1
    },
    {
      "aside": false,
      "audio": 0,
      "branch": "main",
      "bytes": 37,
      "changes": [],
      "counts": {
        "Song.rpp": [
          0,
          0
        ]
      },
      "files": 2,
      "id": "20240301T090000000-Ana-PC-0000000a",
      "is_base": true,
      "is_head": false,
      "machine": "Ana PC",
      "merged_from": null,
      "message": "Start",
      "mine": true,
      "open_notes": 0,
      "parent": null,
      "safety": false,
      "time": "2024-03-01T10:00:00+01:00",
      "user": "Ana",
      "waiting_files": 0
    }
  ],
  "together": {
    "others": [],
    "parts": []
  },
  "went_back": true,
  "workflow": {
    "agreed": false,
    "agreed_by": [],
    "by": null,
    "doc": null,
    "hash": null,
    "mine": false,
    "rhythm": "turns",
    "updated": null,
    "waiting_for": []
  }
}
)golden";

// The page's layout of the same view: every key, in the order the view declares them.
constexpr const char* kCompact =
    R"golden({"name":"Song","moved":null,"me_install":"ia","local_path":"<temp>/Song Project","sets":["Song.rpp"],"branch":"main","branches":["main"],"base":"20240301T090000000-Ana-PC-0000000a","holder":{"machine":"Ben Laptop","user":"Ben","holding":true,"time":"2024-03-02T08:45:00+00:00","install":"ib"},"me_holding":false,"handed_back":null,"behind":{"id":"20240302T083000000-Ben-Laptop-0000000b","parent":"20240301T090000000-Ana-PC-0000000a","branch":"main","user":"Ben","machine":"Ben Laptop","time":"2024-03-02T09:30:00+01:00","message":"Bass","changes":["the project changed (Dovrel can't see inside Reaper projects yet)","1 new file(s)"],"files":3,"bytes":337,"is_base":false,"is_head":true,"waiting_files":1,"mine":false,"aside":false,"safety":false,"counts":{"Song.rpp":[0,0]},"audio":0,"open_notes":0,"merged_from":null},"went_back":true,"forked":[],"local":{"added":["notes.txt"],"modified":[],"removed":[],"set_changes":[],"damaged":[]},"timeline":[{"id":"20240302T083000000-Ben-Laptop-0000000b","parent":"20240301T090000000-Ana-PC-0000000a","branch":"main","user":"Ben","machine":"Ben Laptop","time":"2024-03-02T09:30:00+01:00","message":"Bass","changes":["the project changed (Dovrel can't see inside Reaper projects yet)","1 new file(s)"],"files":3,"bytes":337,"is_base":false,"is_head":true,"waiting_files":1,"mine":false,"aside":false,"safety":false,"counts":{"Song.rpp":[0,0]},"audio":0,"open_notes":0,"merged_from":null},{"id":"20240301T090000000-Ana-PC-0000000a","parent":null,"branch":"main","user":"Ana","machine":"Ana PC","time":"2024-03-01T10:00:00+01:00","message":"Start","changes":[],"files":2,"bytes":37,"is_base":true,"is_head":false,"waiting_files":0,"mine":true,"aside":false,"safety":false,"counts":{"Song.rpp":[0,0]},"audio":0,"open_notes":0,"merged_from":null}],"machines":[{"machine":"Ana PC","user":"Ana","os":"linux","plugins":[],"plugin_files":[],"live":["12.1.5 Suite"],"daws":{},"updated":"2024-03-01T09:00:00+00:00","install":"ia"},{"machine":"Ben Laptop","user":"Ben","os":"linux","plugins":[],"plugin_files":[],"live":["12.1.5 Suite"],"daws":{"Reaper":["7.11"]},"updated":"2024-03-01T09:00:00+00:00","install":"ib"}],"me":"Ana PC","plugins":[],"ready":[{"machine":"Ana PC","me":true,"user":"Ana","os":"linux","live":"12.1.5 Suite","daw_version":null,"checks":[{"level":"info","text":"Dovrel can't check plugins for Reaper projects yet.","fix":"Ask your buddy whether they have the plugins you used."}]},{"machine":"Ben Laptop","me":false,"user":"Ben","os":"linux","live":"12.1.5 Suite","daw_version":"7.11","checks":[]}],"general":[{"level":"fix","text":"You have changes that aren't saved in Dovrel yet.","fix":"Save them in Dovrel."}],"can_copy_tracks":false,"daw":"Reaper","detail":"opaque","set_names":{"Song.rpp":"Song"},"journal":[{"time":"<local time>","lines":[],"files":["+ notes.txt"]}],"rules":{"rules":null,"differ":[]},"workflow":{"doc":null,"hash":null,"by":null,"updated":null,"agreed":false,"agreed_by":[],"waiting_for":[],"mine":false,"rhythm":"turns"},"together":{"others":[],"parts":[]},"line":null,"suggest":{"roles":{"everyone":false,"suggest":[],"wait_days":3,"by":"","install":"","machine":"","time":""},"sharer":"Ana","can_set_roles":true,"me_suggests":false,"suggestions":[]}})golden";

// Runs the view once over the fixture and compares the same masked record with both texts, so a
// wanted change in the view means updating both. The numbers follow from the fixture: Song.rpp is
// 33 bytes and kick.wav 4, so the first version has 37 bytes in 2 files. Ben's version adds a
// 300-byte bass.wav, which makes 337 bytes in 3 files, one of them waiting because its content was
// never put in the shared folder. Ana's base is Ben's parent, so his version is the one in
// "behind", and notes.txt shows up only under "local" and "journal".
TEST(ProjectViewGolden, TwoComputerProject) {
  // The store has to exist before the view is built and stay until the last comparison. Its
  // constructor points DOVREL_CONFIG_DIR and HOME into its own temp folder, sets the clock to noon
  // on 4 March 2024 and writes the project files and shared records the view reads. The temp path
  // is needed again below, once the texts are printed.
  TwoComputerStore store;
  // The record passed for this computer has the same content as the one the fixture stored for
  // install "ia". So "machines" lists Ana PC once, with the stored "updated" time, and "ready"
  // marks that row as "me". The Live version in the text also comes from this fixed record, not
  // from what is installed where the tests run.
  auto view = project_view(store.settings(), "Song", TwoComputerStore::ana());
  // Stops here on failure, because the next line reads the view out of the result; the error is
  // printed to show why it couldn't be built.
  ASSERT_TRUE(view.ok()) << view.error();
  // Works on a copy, and both layouts below are made from it, so they can differ only in how they
  // are printed and not in what they contain.
  records::ProjectView masked = *view;
  // The fixed clock pins the moment but not how it reads in local time, so the text can't hold it.
  // Only the time is replaced: the lines and files of each entry are still compared. If the
  // journal came out empty, this loop would do nothing and the comparison would fail, since the
  // text expects one entry with "+ notes.txt".
  for (auto& entry : masked.journal) entry.time = "<local time>";  // this run's local offset
  // In this layout the keys stand in alphabetical order at each level, from "base" to "workflow".
  // Moving a field within its record therefore leaves this text alone and shows up only in the
  // compact one, while adding or renaming a field changes both.
  auto value = records::to_json_value(masked);
  ASSERT_TRUE(value.ok());
  // The temp folder is swapped for "<temp>" after printing, which turns "local_path" into
  // "<temp>/Song Project". The path is searched for as it stands, so it has to be free of
  // characters that JSON escapes, such as a backslash. The expected text ends with a line break
  // after the last brace, and the printer has to write it too. A mismatch here doesn't end the
  // test, so the compact layout is still checked in the same run.
  EXPECT_EQ(
      testing::replace_all(records::print_json_value(*value), store.temp().string(), "<temp>"),
      kGolden);
  // Here the order of the keys is part of what is pinned: "name" comes first and "suggestions"
  // last. Nulls and empty lists are written out as well, such as "moved":null and "forked":[], so
  // a key that is dropped when it has no value fails the comparison.
  auto compact = records::to_compact_json(masked);
  ASSERT_TRUE(compact.ok());
  // Needs the same path replacement as above, but the expected text is a single line without a
  // line break at the end.
  EXPECT_EQ(testing::replace_all(*compact, store.temp().string(), "<temp>"), kCompact);
}

}  // namespace
}  // namespace dovrel::views
