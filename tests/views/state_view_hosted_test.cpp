// The state view of a computer signed in to the fake Dovrel Sync: the account's projects come
// from the service's list, a copy of one of them stays hosted after a restart, and with the
// service out of reach the view still answers from what the account holds.
#include <gtest/gtest.h>

#include "store/store.h"
#include "sync/hosted_world.h"
#include "views/views.h"

namespace dovrel::views {
namespace {

namespace fs = std::filesystem;
using testing::Fault;

class StateViewHosted : public testing::HostedWorld {
 protected:
  // Ana's studio computer, which keeps its projects on the service.
  records::Settings studio() {
    records::Settings s;
    s.user = "Ana";
    s.machine = "Studio";
    s.install = "studio";
    s.store_root = dir_.path() / "studio-store";
    s.sync = account_;
    return s;
  }
  // Ana's laptop, newly signed in: its account holds no project yet.
  records::Settings laptop() {
    records::Settings s = studio();
    s.machine = "Laptop";
    s.install = "laptop";
    s.store_root = dir_.path() / "laptop-store";
    return s;
  }

  // A project made on the studio with its first version sent up; its hosted id.
  std::string share_from_studio(const std::string& name) {
    records::Settings s = studio();
    auto id = sync::create_sync_project(s, name);
    EXPECT_TRUE(id) << id.error();
    const fs::path folder = dir_.path() / "studio" / name;
    testing::write_bytes(folder / (name + ".rpp"), "<REAPER_PROJECT 0.1>\n");
    auto first = store::create_project(s, name, folder);
    EXPECT_TRUE(first) << first.error();
    EXPECT_TRUE(sync::drain_outbox(*s.sync, s.install, *id));
    return *id;
  }

  static const records::ProjectSummary* row(const records::AppState& state,
                                            const std::string& name) {
    for (const auto& r : state.projects)
      if (r.name == name) return &r;
    return nullptr;
  }
};

TEST_F(StateViewHosted, AProjectOnlyTheServiceListsShowsAndItsCopyStaysHosted) {
  const std::string id = share_from_studio("Tune");
  testing::forget_hosted_memories();  // the laptop's program starts

  records::Settings here = laptop();
  const records::AppState state = build_app_state(here);
  const records::ProjectSummary* tune = row(state, "Tune");
  ASSERT_NE(tune, nullptr);
  EXPECT_TRUE(tune->on_sync);
  EXPECT_FALSE(tune->on_this_computer);
  EXPECT_EQ(tune->sync_role, "owner");
  EXPECT_EQ(tune->versions, 1u);

  auto copied = store::copy_project_down(here, "Tune", dir_.path() / "Laptop projects");
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(here.sync->projects.at("Tune"), id);
  EXPECT_TRUE(fs::exists(here.projects.at("Tune").path / "Tune.rpp"));

  // After a restart, before the service is asked again, the copy still opens on the service.
  testing::forget_hosted_memories();
  records::Settings restarted = store::load_settings();
  ASSERT_TRUE(restarted.sync);
  restarted.sync->token = account_.token;
  EXPECT_EQ(restarted.sync->projects.at("Tune"), id);
  EXPECT_EQ(store::hosted_project_id(restarted, "Tune"), id);
  EXPECT_TRUE(backend::open_backend(restarted, "Tune")->capabilities().hosted);
}

TEST_F(StateViewHosted, AProjectDeletedOnTheServiceShowsAsGoneToWhoeverCanRestoreIt) {
  const std::string id = share_from_studio("Old");
  records::Settings s = studio();
  s.sync->projects["Old"] = id;
  auto deleted = sync::delete_sync_project(s, "Old", "Old", false);
  ASSERT_TRUE(deleted) << deleted.error();
  testing::forget_hosted_memories();

  const records::AppState state = build_app_state(laptop());
  const records::ProjectSummary* old = row(state, "Old");
  ASSERT_NE(old, nullptr);
  ASSERT_TRUE(old->gone);
  EXPECT_TRUE(old->gone->mine);
  EXPECT_EQ(old->gone->until, "2027-01-15T00:00:00Z");
}

TEST_F(StateViewHosted, WithTheServiceOutOfReachTheAccountsOwnProjectsStillShow) {
  const struct {
    const char* why;
    Fault fault;
  } cases[] = {
      {"busy", Fault::answer(503)},
      {"gone from the network", Fault::dropped()},
      {"signed out", Fault::answer(401, R"({"error":"Sign in first."})")},
  };
  const std::string id = share_from_studio("Song");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    testing::forget_hosted_memories();
    records::Settings s = studio();
    s.sync->projects["Song"] = id;
    s.projects["Song"] =
        records::LocalProject{dir_.path() / "studio" / "Song", {}, "main", false, false, {}};
    services_.server().set_fault("/v1/", c.fault);

    const records::AppState state = build_app_state(s);
    services_.server().clear_faults();
    const records::ProjectSummary* song = row(state, "Song");
    ASSERT_NE(song, nullptr);
    EXPECT_TRUE(song->on_sync);
    EXPECT_TRUE(song->on_this_computer);
    EXPECT_FALSE(song->gone);
    EXPECT_TRUE(state.sync_ready);
    EXPECT_EQ(state.sync_offline, std::string(c.why) != "signed out");
    // A service that turns the sign-in away leaves the versions waiting here: the page says so.
    EXPECT_EQ(state.sync_signed_out, std::string(c.why) == "signed out");
  }
}

}  // namespace
}  // namespace dovrel::views
