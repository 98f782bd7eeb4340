// The state view of a small two-computer store, in the value layout the command line prints and
// the compact layout the page gets: the one place where the whole view's text is pinned.
#include <gtest/gtest.h>

#include "records/json.h"
#include "support/scoped_env.h"
#include "views/project_view_fixture.h"
#include "views/state_view.h"

namespace dovrel::views {
namespace {

using dovrel::testing::TwoComputerStore;

// Ana's "Song" (a Reaper project Ben holds the set of), and "Demo", which only Ben has so far.
// The newest-first activity orders moments, not texts: Ben's take at 08:45 UTC comes before his
// save at 09:30+01:00.
constexpr const char* kGolden = R"golden({
  "account": null,
  "can_report": false,
  "daws": [],
  "has_tester_code": false,
  "install": "ia",
  "live": [],
  "machine": "Ana PC",
  "moving": null,
  "plugin_count": 0,
  "projects": [
    {
      "daw": "Live",
      "gone": null,
      "handed_back": null,
      "handed_back_at": null,
      "holder": null,
      "holder_since": null,
      "last_save": "Ben · 2024-03-03T08:00:00+01:00",
      "line_waiting": 0,
      "moved_to": null,
      "name": "Demo",
      "on_sync": false,
      "on_this_computer": false,
      "open_notes": 0,
      "own_line": false,
      "path": null,
      "people": [
        "Ben"
      ],
      "recent": [
        {
          "kind": "save",
          "mine": false,
          "text": "First idea",
          "time": "2024-03-03T08:00:00+01:00",
          "user": "Ben"
        }
      ],
      "size": 1000,
      "suggestions": [],
      "sync_role": null,
      "turn_days": null,
      "turns": false,
      "upload": null,
      "versions": 1
    },
    {
      "daw": "Reaper",
      "gone": null,
      "handed_back": null,
      "handed_back_at": null,
      "holder": "Ben",
      "holder_since": "2024-03-02T08:45:00+00:00",
      "last_save": "Ben · 2024-03-02T09:30:00+01:00",
      "line_waiting": 0,
      "moved_to": null,
      "name": "Song",
      "on_sync": false,
      "on_this_computer": true,
      "open_notes": 0,
      "own_line": false,
      "path": "<temp>/Song Project",
      "people": [
        "Ana",
        "Ben"
      ],
      "recent": [
        {
          "kind": "take",
          "mine": false,
          "text": "",
          "time": "2024-03-02T08:45:00+00:00",
          "user": "Ben"
        },
        {
          "kind": "save",
          "mine": false,
          "text": "Bass",
          "time": "2024-03-02T09:30:00+01:00",
          "user": "Ben"
        },
        {
          "kind": "save",
          "mine": true,
          "text": "Start",
          "time": "2024-03-01T10:00:00+01:00",
          "user": "Ana"
        }
      ],
      "size": 337,
      "suggestions": [],
      "sync_role": null,
      "turn_days": null,
      "turns": false,
      "upload": null,
      "versions": 2
    }
  ],
  "projects_dir": "<temp>/Home/Music",
  "sign_in": {
    "apple": false,
    "available": false,
    "google": false
  },
  "store_ok": true,
  "store_root": "<temp>/Store",
  "sync_offline": false,
  "sync_ready": false,
  "sync_signed_out": false,
  "user": "Ana"
}
)golden";

// The page's layout of the same view: every key, in the order the view declares them.
constexpr const char* kCompact =
    R"golden({"user":"Ana","machine":"Ana PC","install":"ia","live":[],"daws":[],"store_root":"<temp>/Store","store_ok":true,"plugin_count":0,"projects":[{"name":"Demo","daw":"Live","on_this_computer":false,"path":null,"holder":null,"own_line":false,"line_waiting":0,"turns":false,"suggestions":[],"holder_since":null,"handed_back":null,"handed_back_at":null,"last_save":"Ben · 2024-03-03T08:00:00+01:00","open_notes":0,"turn_days":null,"recent":[{"kind":"save","user":"Ben","mine":false,"text":"First idea","time":"2024-03-03T08:00:00+01:00"}],"on_sync":false,"upload":null,"moved_to":null,"gone":null,"sync_role":null,"size":1000,"versions":1,"people":["Ben"]},{"name":"Song","daw":"Reaper","on_this_computer":true,"path":"<temp>/Song Project","holder":"Ben","own_line":false,"line_waiting":0,"turns":false,"suggestions":[],"holder_since":"2024-03-02T08:45:00+00:00","handed_back":null,"handed_back_at":null,"last_save":"Ben · 2024-03-02T09:30:00+01:00","open_notes":0,"turn_days":null,"recent":[{"kind":"take","user":"Ben","mine":false,"text":"","time":"2024-03-02T08:45:00+00:00"},{"kind":"save","user":"Ben","mine":false,"text":"Bass","time":"2024-03-02T09:30:00+01:00"},{"kind":"save","user":"Ana","mine":true,"text":"Start","time":"2024-03-01T10:00:00+01:00"}],"on_sync":false,"upload":null,"moved_to":null,"gone":null,"sync_role":null,"size":337,"versions":2,"people":["Ana","Ben"]}],"can_report":false,"has_tester_code":false,"sync_ready":false,"sync_offline":false,"sync_signed_out":false,"account":null,"sign_in":{"available":false,"apple":false,"google":false},"moving":null,"projects_dir":"<temp>/Home/Music"})golden";

TEST(StateViewGolden, TwoComputerStore) {
  // A copy of Dovrel without the outside services: no sign-in, no problem reports.
  testing::ScopedEnv no_services({{"DOVREL_SUPABASE_URL", ""}, {"DOVREL_HUB", ""}});
  TwoComputerStore store;
  auto demo = backend::open_backend(store.settings(), "Demo");
  records::Save save;
  save.id = "20240303T070000000-Ben-Laptop-0000000c";
  save.branch = "main";
  save.user = "Ben";
  save.machine = "Ben Laptop";
  save.install = "ib";
  save.time = "2024-03-03T08:00:00+01:00";
  save.message = "First idea";
  save.files = {{"Demo.als", testing::fake_hash('d'), 1000}};
  ASSERT_TRUE(store::put_save(*demo, save.id, save).ok());

  records::AppState state = build_app_state(store.settings());
  // What is installed on the computer running the tests isn't part of the store.
  state.live.clear();
  state.daws.clear();
  auto value = records::to_json_value(state);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(
      testing::replace_all(records::print_json_value(*value), store.temp().string(), "<temp>"),
      kGolden);
  auto compact = records::to_compact_json(state);
  ASSERT_TRUE(compact.ok());
  EXPECT_EQ(testing::replace_all(*compact, store.temp().string(), "<temp>"), kCompact);
}

}  // namespace
}  // namespace dovrel::views
