// What the suggestions views add to one refresh of the application state, which the page asks for
// every 4 s: 20 projects of 5,000 saves, each with 50 lines waiting as suggestions (a real Live set
// changed on each), against the same refresh of the same store with the suggestion and roles
// records moved aside, so that the views find nothing to show. Warm: the merge previews are kept
// from the refresh before. Cold: a new save on every project's shared version has just made every
// preview out of date. Prints ratios (median and spread, run by run), no pass mark.
// DOVREL_BENCH_PROJECTS, DOVREL_BENCH_SAVES and DOVREL_BENCH_SUGGESTIONS change the sizes, and
// DOVREL_BENCH_COLD_RUNS how often the cold refresh is measured (once by default: at full size it
// works out every one of the 1,000 previews).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "ids/ids.h"
#include "lines/lines.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "support/bench_files.h"
#include "support/command_timing.h"
#include "views/views.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

double seconds_of(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A Live set as plain XML with one MIDI track per name.
std::string live_set(const std::vector<std::string>& tracks) {
  std::string xml = "<Ableton Creator=\"Live 12\"><LiveSet><NextPointeeId Value=\"1\" /><Tracks>";
  int id = 1;
  for (const auto& name : tracks) {
    xml += "<MidiTrack Id=\"" + std::to_string(id++) + "\"><Name><EffectiveName Value=\"" + name +
           "\" /><UserName Value=\"" + name + "\" /></Name><DeviceChain /></MidiTrack>";
  }
  return xml + "</Tracks></LiveSet></Ableton>";
}

// Stores the set's bytes in the place and answers its entry.
records::FileEntry put_set(backend::Backend& place, const fs::path& scratch,
                           const std::string& text) {
  std::ofstream(scratch, std::ios::binary) << text;
  auto hashed = platform::hash_file(scratch);
  if (!hashed || !place.put_file(scratch, hashed->hash, hashed->size).ok()) std::abort();
  return {"Song.als", hashed->hash, hashed->size};
}

// Ids sort in the order written: the counter runs on across projects and calls.
struct Writer {
  backend::Backend& place;
  std::uint64_t seed;
  std::size_t& n;

  std::string put(const std::string& branch, const std::string& user, const std::string& install,
                  std::optional<std::string> parent, const records::FileEntry& set,
                  const std::string& time) {
    records::Save s;
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "20240101T%09zu", n);
    s.id = std::string(stamp) + "-" + install + "-" + ids::new_id().substr(0, 8);
    s.parent = std::move(parent);
    s.branch = branch;
    s.user = user;
    s.machine = user + " PC";
    s.install = install;
    s.time = time;
    s.message = "Version " + std::to_string(n++) + ": bass and drums";
    s.files = {set};
    for (int f = 0; f < 8; ++f) {
      s.files.push_back({"Samples/take " + std::to_string(f) + ".wav",
                         std::string(64, "0123456789abcdef"[(seed + f) % 16]), 1000});
    }
    s.changes = {"+ track Bass", "1 new file(s)"};
    if (!store::put_save(place, s.id, s).ok()) std::abort();
    return s.id;
  }
};

// One project: the shared version's history, then `lines` players' lines of two saves each,
// every one marked as a suggestion in its player's record, under roles that name the players.
std::string write_project(backend::Backend& place, const fs::path& scratch, std::size_t saves,
                          std::size_t lines, std::uint64_t seed, std::size_t& counter) {
  Writer w{place, seed, counter};
  const records::FileEntry shared = put_set(place, scratch, live_set({"Bass", "Drums"}));
  std::string head = w.put("main", "Ana", "ia", std::nullopt, shared, "2024-03-01T10:00:00+00:00");
  const std::size_t on_main = saves > 2 * lines ? saves - 2 * lines : 1;
  std::vector<std::string> on_main_ids{head};
  for (std::size_t i = 1; i < on_main; ++i) {
    head = w.put("main", i % 2 ? "Ben" : "Ana", i % 2 ? "ib" : "ia", head, shared,
                 "2024-03-01T10:00:00+00:00");
    on_main_ids.push_back(head);
  }
  records::Roles roles{false, {}, 3, "Ana", "ia", "Ana PC", "2024-03-01T10:00:00+00:00"};
  for (std::size_t k = 0; k < lines; ++k) {
    const std::string user = "Player " + std::to_string(k);
    const std::string install = "p" + std::to_string(k);
    roles.suggest.push_back(user);
    const records::FileEntry theirs =
        put_set(place, scratch, live_set({"Bass", "Drums", "Keys " + std::to_string(k)}));
    const std::string from = on_main_ids[on_main_ids.size() - 1 - k * 7 % on_main_ids.size()];
    records::Mine mine{user, {}, {}};
    std::string at = from;
    for (int s = 0; s < 2; ++s) {
      at = w.put(user + "'s line", user, install, at, theirs, "2024-03-02T10:00:00+00:00");
      mine.suggested.push_back(at);
    }
    if (!backend::put_record(place, "suggest", install, mine).ok()) std::abort();
  }
  if (!backend::put_record(place, "roles", "ia", roles).ok()) std::abort();
  return head;
}

// Moves the suggestion and roles records of every project aside, or back.
void switch_records(const fs::path& store, std::size_t projects, bool on) {
  for (std::size_t p = 0; p < projects; ++p) {
    const fs::path root = store / ("Song " + std::to_string(p));
    for (const char* kind : {"suggest", "roles"}) {
      const fs::path here = root / kind;
      const fs::path aside = root / (std::string(kind) + "-aside");
      fs::rename(on ? aside : here, on ? here : aside);
    }
  }
}

void print(const char* what, std::vector<double> ratios, std::vector<double> ours,
           std::vector<double> peer) {
  auto r = bench::spread_of(std::move(ratios));
  auto a = bench::spread_of(std::move(ours));
  auto b = bench::spread_of(std::move(peer));
  std::printf("%s: %.3fs against %.3fs -> %.2fx (runs %.2fx to %.2fx)\n", what, a.median, b.median,
              r.median, r.low, r.high);
}

}  // namespace

int main() {
  const std::size_t projects = bench::size_from_env("DOVREL_BENCH_PROJECTS", 20);
  const std::size_t saves = bench::size_from_env("DOVREL_BENCH_SAVES", 5000);
  const std::size_t lines = bench::size_from_env("DOVREL_BENCH_SUGGESTIONS", 50);
  const std::size_t cold_runs = bench::size_from_env("DOVREL_BENCH_COLD_RUNS", 1);

  const fs::path root = fs::temp_directory_path() / ("dovrel-suggest-bench-" + ids::new_id());
  fs::create_directories(root / "Config");
  ::setenv("DOVREL_CONFIG_DIR", (root / "Config").c_str(), 1);
  records::Settings settings;
  settings.user = "Ana";
  settings.machine = "Ana PC";
  settings.install = "ia";
  settings.store_root = root / "Store";

  std::vector<std::string> heads;
  std::size_t counter = 0;
  for (std::size_t p = 0; p < projects; ++p) {
    const std::string name = "Song " + std::to_string(p);
    auto place = backend::open_backend(settings, name);
    heads.push_back(write_project(*place, root / "scratch.als", saves, lines, p, counter));
    const fs::path folder = root / "Projects" / name;
    fs::create_directories(folder);
    std::ofstream(folder / "Song.als") << live_set({"Bass", "Drums"});
    settings.projects[name] =
        records::LocalProject{folder, heads.back(), "Ana's line", true, false, {}};
  }

  std::size_t listed = 0;
  auto refresh = [&] {
    listed = 0;
    for (const auto& row : views::build_app_state(settings).projects)
      listed += row.suggestions.size();
  };
  // A new save on every shared version: every preview of the next refresh is worked out anew.
  auto move_shared_versions = [&] {
    for (std::size_t p = 0; p < projects; ++p) {
      auto place = backend::open_backend(settings, "Song " + std::to_string(p));
      const records::FileEntry set =
          put_set(*place, root / "scratch.als", live_set({"Bass", "Drums"}));
      Writer w{*place, p, counter};
      heads[p] = w.put("main", "Ben", "ib", heads[p], set, "2024-03-03T10:00:00+00:00");
      settings.projects["Song " + std::to_string(p)].base = heads[p];
    }
  };

  std::vector<double> cold_r, cold, warm_r, warm, without;
  const int runs = 5;
  for (int i = 0; i < runs; ++i) {
    if (std::size_t(i) < cold_runs) {
      move_shared_versions();
      switch_records(settings.store_root, projects, false);
      const double off = seconds_of(refresh);
      switch_records(settings.store_root, projects, true);
      const double c = seconds_of(refresh);
      cold.push_back(c);
      cold_r.push_back(c / off);
    }
    const bool first = i % 2 == 0;
    double off = 0, on = 0;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == first) {
        switch_records(settings.store_root, projects, false);
        off = seconds_of(refresh);
        switch_records(settings.store_root, projects, true);
      } else {
        on = seconds_of(refresh);
      }
    }
    warm.push_back(on);
    without.push_back(off);
    warm_r.push_back(on / off);
  }
  std::printf("state refresh, %zu projects x %zu saves x %zu suggestions (%zu listed)\n", projects,
              saves, lines, listed);
  print("  with the suggestion views, warm", warm_r, warm, without);
  print("  with the suggestion views, cold", cold_r, cold, without);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
