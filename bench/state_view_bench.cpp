// The views the page rebuilds every few seconds, against git walking a history of the same
// length in the same run: the state view of a shared folder of 50 projects with 1,000 saves
// each, against `git log --oneline | wc -l` over 50,000 commits; and the project view of a
// project of 10,000 files, against the same over as many commits as it has saves. Prints ratios,
// no pass mark. DOVREL_BENCH_PROJECTS, DOVREL_BENCH_SAVES, DOVREL_BENCH_FILES and
// DOVREL_BENCH_VIEW_SAVES change the sizes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "support/bench_files.h"
#include "views/views.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

// Runs f `runs` times and keeps the shortest time, so a run slowed by other work on the machine
// doesn't count. f must give the same work each time. 1e100 is larger than any real run, so the
// first one replaces it; with runs = 0 it would be returned as it is.
template <class F>
double best_seconds(F&& f, int runs = 3) {
  double best = 1e100;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

// A made-up 64-digit hash that depends on n alone, so the same n names the same content in every
// save. The multiplier is odd, so two values of n that differ in their low 32 bits also differ in
// their first 8 digits, which write_history cuts off for save ids.
std::string hex_hash(std::uint64_t n) {
  static const char* digits = "0123456789abcdef";
  std::string h(64, '0');
  std::uint64_t x = n * 0x9E3779B97F4A7C15ull + 1;
  for (int k = 0; k < 64; ++k) {
    // Takes x four bits at a time from the low end. After 16 digits its 64 bits are used up, so x
    // is stepped to a new value; the unsigned arithmetic wraps by definition.
    h[std::size_t(k)] = digits[(x >> ((k * 4) % 64)) & 15];
    if (k % 16 == 15) x = x * 6364136223846793005ull + 1442695040888963407ull;
  }
  return h;
}

// A Live set as a save records it: a handful of tracks with devices and clips, some plug-ins.
records::SetSummary set_summary(std::size_t n) {
  records::SetSummary s;
  s.creator = "Ableton Live 12.1.5";
  s.tempo = 120;
  for (int t = 0; t < 6; ++t) {
    records::Track track;
    track.id = std::to_string(10 + t);
    track.name = "Track " + std::to_string(t);
    track.kind = t % 2 ? "midi" : "audio";
    track.devices = {"EQ Eight", "Compressor"};
    for (int c = 0; c < 2; ++c) {
      records::Clip clip;
      // The only place n enters the summary: n = 8 gives "Clip 1" and "Clip 2", and the names
      // repeat every 7 saves. Neighbouring saves therefore differ in their clips while tracks and
      // plug-ins stay the same.
      clip.name = "Clip " + std::to_string(c + n % 7);
      clip.kind = t % 2 ? "MidiClip" : "AudioClip";
      clip.start = 16.0 * c;
      clip.length = 16;
      // The optional is spelled out because nullopt and a bare string literal have no common type
      // for ?: to yield.
      clip.sample = t % 2 ? std::nullopt : std::optional<std::string>("Samples/take.wav");
      track.clips.emplace(clip.kind + ":" + std::to_string(c), clip);
    }
    s.tracks.push_back(std::move(track));
  }
  records::Track main;
  main.id = "main";
  main.name = "Main";
  main.kind = "main";
  s.tracks.push_back(std::move(main));
  for (int p = 0; p < 3; ++p) {
    s.plugins.push_back(
        {"VST3", "Plugin " + std::to_string(p), "Vendor", "Track 1", false, "midi"});
  }
  s.locators = {{0, "Intro"}, {32, "Verse"}};
  return s;
}

struct Generated {
  fs::path root;
  records::Settings settings;
};

// Saves 0..count-1 of one project on "main", each on top of the one before; every 50th is a
// safety copy. Each save lists `files` files, of which the save's own changes are the last few.
void write_history(backend::Backend& backend, std::size_t count, std::size_t files,
                   std::uint64_t seed, const std::vector<records::FileEntry>* real_files) {
  std::string previous;
  for (std::size_t i = 0; i < count; ++i) {
    records::Save s;
    char stamp[32];
    // The six digits after the T carry i itself, which keeps ids distinct within a project below a
    // million saves. i = 45 gives 20240103T000045000.
    std::snprintf(stamp, sizeof stamp, "2024%02zu%02zuT%06zu000", 1 + i / 500 % 12, 1 + i / 20 % 28,
                  i % 1000000);
    s.id = std::string(stamp) + (i % 2 ? "-Ben-Laptop-" : "-Ana-PC-") +
           hex_hash(seed + i).substr(0, 8);
    if (!previous.empty()) s.parent = previous;
    s.branch = "main";
    s.user = i % 2 ? "Ben" : "Ana";
    s.machine = i % 2 ? "Ben Laptop" : "Ana PC";
    s.install = i % 2 ? "ib" : "ia";
    s.time = "2024-03-01T10:00:00.123+01:00";
    s.message = "Version " + std::to_string(i) + ": bass and drums";
    s.safety = i % 50 == 49;
    // With real_files the list is copied and `files` is ignored. The last three entries get hashes
    // built from i * 3 + k, so no two saves of the project share them; the check against size()
    // covers lists shorter than three.
    if (real_files) {
      s.files = *real_files;
      for (std::size_t k = 0; k < 3 && k < s.files.size(); ++k) {
        s.files[s.files.size() - 1 - k].hash = hex_hash(seed * 7 + i * 3 + k);
      }
      // The last save gets the list unaltered, so its hashes match the files really on disk.
      if (i + 1 == count) s.files = *real_files;
    } else {
      for (std::size_t f = 0; f < files; ++f) {
        // With 12 files, files 0 to 8 keep their hash in every save, and 9 to 11 get a new one
        // each time: 9, 10, 11 past seed * 1000 in save 0, then 12, 13, 14 in save 1. Writing f +
        // 3 < files avoids the unsigned wrap that files - 3 would have below three.
        std::uint64_t content = f + 3 < files ? seed * 1000 + f : seed * 1000 + i * 3 + f;
        s.files.push_back({"Samples/Recorded/Take " + std::to_string(f) + ".wav", hex_hash(content),
                           1000000 + f});
      }
      // Needs at least one file, since front() of an empty list is undefined.
      s.files.front().path = "Song.als";
    }
    s.sets.emplace("Song.als", set_summary(i));
    s.changes = {"+ track Bass", "~ Drums: 2 clips changed", "1 new file(s)"};
    // A safety copy never becomes a parent: save 49 is one, so saves 49 and 50 both hang from save
    // 48.
    if (!s.safety) previous = s.id;
    if (!store::put_save(backend, s.id, s).ok()) std::abort();
  }
}

void write_people(backend::Backend& backend) {
  for (const char* who : {"Ana", "Ben"}) {
    records::Machine m;
    m.machine = std::string(who) + " computer";
    m.user = who;
    m.os = "linux";
    m.install = std::string("i") + who;
    m.updated = "2024-03-01T10:00:00+01:00";
    m.plugin_files = {"Serum.vst3", "Pro-Q 3.vst3", "ValhallaRoom.vst3"};
    m.plugins = {"Serum", "Pro-Q 3", "ValhallaRoom"};
    m.live = {"12.1.5 Suite"};
    if (!backend::put_record(backend, "machines", m.install, m).ok()) std::abort();
  }
  records::Turn turn{"Ben computer", "Ben", true, "2024-03-02T08:45:00+00:00", "iBen"};
  if (!backend::put_record(backend, "turns", "iBen", turn).ok()) std::abort();
}

// A git repository of `commits` commits, each changing one small file, made with fast-import.
void make_git_repo(const fs::path& repo, std::size_t commits) {
  fs::create_directories(repo);
  std::string init = "git init -q " + repo.string();
  if (std::system(init.c_str()) != 0) std::abort();
  fs::path stream = repo.parent_path() / (repo.filename().string() + ".import");
  {
    // The inner scope closes the stream, and so flushes it, before git reads the file.
    std::ofstream out(stream, std::ios::binary);
    for (std::size_t i = 0; i < commits; ++i) {
      std::string content = "version " + std::to_string(i) + "\n";
      std::string message = "Version " + std::to_string(i) + ": bass and drums\n";
      // No parent is named, so fast-import puts each commit on the branch's current tip, which
      // makes one straight history. The data counts must match the bytes exactly, newline
      // included: the message of commit 0 is 26 bytes.
      out << "commit refs/heads/main\n"
          << "committer Ana <ana@example.com> " << 1700000000 + i << " +0100\n"
          << "data " << message.size() << "\n"
          << message;
      out << "M 644 inline song.txt\ndata " << content.size() << "\n" << content << "\n";
    }
  }
  // The name of the branch git init starts on depends on git's configuration, so HEAD is pointed
  // at main, where the commits are; otherwise git log could find nothing.
  std::string import = "git -C " + repo.string() + " fast-import --quiet < " + stream.string() +
                       " && git -C " + repo.string() + " symbolic-ref HEAD refs/heads/main";
  if (std::system(import.c_str()) != 0) std::abort();
  fs::remove(stream);
}

double git_log_seconds(const fs::path& repo) {
  // wc reads to the end, so git has to write out the whole history. The time includes starting the
  // shell and both programs.
  std::string cmd = "git -C " + repo.string() + " log --oneline | wc -l > /dev/null";
  return best_seconds([&] {
    if (std::system(cmd.c_str()) != 0) std::abort();
  });
}

}  // namespace

int main() {
  const std::size_t projects = bench::size_from_env("DOVREL_BENCH_PROJECTS", 50);
  const std::size_t saves = bench::size_from_env("DOVREL_BENCH_SAVES", 1000);
  const std::size_t view_files = bench::size_from_env("DOVREL_BENCH_FILES", 10000);
  const std::size_t view_saves = bench::size_from_env("DOVREL_BENCH_VIEW_SAVES", 100);

  fs::path root = fs::temp_directory_path() / ("dovrel-state-bench-" + ids::new_id());
  fs::create_directories(root / "Config");
  ::setenv("DOVREL_CONFIG_DIR", (root / "Config").c_str(), 1);

  records::Settings settings;
  settings.user = "Ana";
  settings.machine = "Ana PC";
  settings.install = "ia";
  settings.store_root = root / "Store";

  // The state view's store: every project has its history; every tenth is on this computer.
  for (std::size_t p = 0; p < projects; ++p) {
    std::string name = "Song " + std::to_string(p);
    auto backend = backend::open_backend(settings, name);
    write_history(*backend, saves, 12, p + 1, nullptr);
    write_people(*backend);
    if (p % 10 == 0) {
      fs::path folder = root / "Projects" / name;
      fs::create_directories(folder);
      std::ofstream(folder / "Song.als") << "set";
      settings.projects[name] =
          records::LocalProject{folder, std::nullopt, "main", false, false, {}};
    }
  }

  // The project view's project, in a shared folder of its own: 10,000 files on disk, and its
  // saves, the last one the base.
  records::Settings view_settings = settings;
  // A copy with its own store root: adding the big project here leaves `settings` alone, so the
  // state view is timed without it.
  view_settings.store_root = root / "Store of one";
  const std::string big = "Big";
  fs::path folder = root / "Projects" / big;
  std::vector<records::FileEntry> files;
  for (std::size_t f = 0; f < view_files; ++f) {
    // At most 500 files to a folder: f = 1234 becomes Samples/2/take 1234.wav.
    std::string rel =
        f == 0 ? "Big.als"
               : "Samples/" + std::to_string(f / 500) + "/take " + std::to_string(f) + ".wav";
    fs::create_directories((folder / rel).parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // hash_file reads them.
    std::ofstream(folder / rel, std::ios::binary) << "audio " << f;
    auto hashed = platform::hash_file(folder / rel);
    files.push_back({rel, hashed->hash, hashed->size});
  }
  // Sorting puts Big.als ahead of the samples, so with four files or more the three entries
  // write_history alters at the end are samples.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  {
    auto backend = backend::open_backend(view_settings, big);
    for (const auto& file : files) {
      if (!backend->put_file(folder / file.path, file.hash, file.size).ok()) std::abort();
    }
    write_history(*backend, view_saves, view_files, 999, &files);
    write_people(*backend);
  }
  {
    auto backend = backend::open_backend(view_settings, big);
    auto history = store::load_saves(*backend);
    // back() needs at least one save, so DOVREL_BENCH_VIEW_SAVES can't be 0.
    view_settings.projects[big] =
        records::LocalProject{folder, history.saves.back().id, "main", false, false, {}};
  }

  make_git_repo(root / "git-state", projects * saves);
  make_git_repo(root / "git-view", view_saves);

  std::size_t rows = 0;
  double state = best_seconds([&] { rows = views::build_app_state(settings).projects.size(); });
  records::Machine me = views::this_machine_record(view_settings);
  (void)views::project_view(view_settings, big, me);  // the first look hashes the folder
  std::size_t timeline = 0;
  // Timed after the untimed first look, so these runs measure a repeated view of an unchanged
  // folder.
  double view = best_seconds([&] {
    auto v = views::project_view(view_settings, big, me);
    if (!v) std::abort();
    timeline = v->timeline.size();
  });
  double git_state = git_log_seconds(root / "git-state");
  double git_view = git_log_seconds(root / "git-view");

  // Below 1 means ours is faster: 0.5 s against git's 0.25 s prints 2.00x. rows is what the view
  // returned, while the commit count is what was asked for.
  std::printf(
      "state view: %zu projects x %zu saves: ours %.3fs, git log of %zu commits %.3fs "
      "-> %.2fx git's time\n",
      rows, saves, state, projects * saves, git_state, state / git_state);
  std::printf(
      "project view: %zu files, %zu saves: ours %.3fs, git log of %zu commits %.3fs "
      "-> %.2fx git's time\n",
      view_files, timeline, view, view_saves, git_view, view / git_view);
  // With an error code, a failed removal doesn't throw, and the bench still ends with 0.
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
