// The story of a project against git telling the story of a repository: a whole `dovrel cli
// story` over a project of 5,000 saves, each carrying the real summary of a Live set of the
// corpus (its clips and tracks changing hands as two people take turns), against `git log
// --stat` over as many commits, each changing two files of a tree that keeps its size. Two sizes,
// half and whole, show whether the cost grows in line with the saves. Prints ratios, no pass
// mark. DOVREL_BENCH_SAVES changes the larger size; DOVREL_BENCH_SET names another corpus set;
// DOVREL_OLD_BIN adds the figures of an earlier build; DOVREL_BENCH_KEEP leaves the data (its
// folder is printed) for a profiler.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "backend/backend.h"
#include "daw/daw.h"
#include "ids/ids.h"
#include "records/json.h"
#include "store/store.h"
#include "support/bench_files.h"
#include "support/command_timing.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

std::string quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

records::SetSummary real_summary(const fs::path& set) {
  fs::path folder = set.parent_path();
  auto summary = daw::live_daw().read_summary(folder, set.filename().string());
  if (!summary) {
    std::fprintf(stderr, "%s: %s\n", set.c_str(), summary.error().c_str());
    std::exit(1);
  }
  return *summary;
}

// The next version of the set: one more clip on one track, the clip of 50 saves ago gone again,
// and every 25 saves a new track in place of the one added 250 saves before, so the set stays the
// size a real one has while its tracks and clips keep changing hands.
void grow(records::SetSummary& set, std::size_t i) {
  if (i % 25 == 24) {
    std::erase_if(set.tracks, [&](const records::Track& t) {
      return t.id == std::to_string(100000 + i - 250);
    });
    records::Track t;
    t.id = std::to_string(100000 + i);
    t.name = "Take " + std::to_string(i);
    t.kind = "audio";
    set.tracks.insert(set.tracks.begin(), std::move(t));
    return;
  }
  std::vector<records::Track*> tracks;
  for (auto& t : set.tracks) {
    if (t.kind != "main") tracks.push_back(&t);
  }
  if (tracks.empty()) return;
  for (auto* t : tracks) t->clips.erase("AudioClip:" + std::to_string(900000 + i - 50));
  records::Clip clip;
  clip.name = "Clip " + std::to_string(i);
  clip.kind = "AudioClip";
  clip.start = double(i);
  clip.length = 4;
  tracks[i % tracks.size()]->clips.emplace("AudioClip:" + std::to_string(900000 + i), clip);
}

void write_history(backend::Backend& backend, std::size_t count, records::SetSummary set) {
  std::string previous;
  for (std::size_t i = 0; i < count; ++i) {
    records::Save s;
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "20240301T%09zu", i);
    s.id = std::string(stamp) + (i % 2 ? "-Ben-Laptop-0000000b" : "-Ana-PC-0000000a");
    if (!previous.empty()) s.parent = previous;
    s.branch = "main";
    s.user = i % 2 ? "Ben" : "Ana";
    s.machine = i % 2 ? "Ben Laptop" : "Ana PC";
    s.time = "2024-03-01T10:00:00.123+01:00";
    s.message = "Version " + std::to_string(i);
    s.files = {{"Song.als", std::string(64, 'a'), 123456},
               {"Samples/take " + std::to_string(i) + ".wav", std::string(64, 'b'), 99}};
    grow(set, i);
    s.sets.emplace("Song.als", set);
    s.changes = {"~ one more clip", "1 new file(s)"};
    previous = s.id;
    if (!store::put_save(backend, s.id, s).ok()) std::abort();
  }
}

// A repository of `commits` commits, each changing the song and one of twenty takes, so that its
// tree stays the same size the way the set does.
void make_git_repo(const fs::path& repo, std::size_t commits) {
  fs::create_directories(repo);
  if (std::system(("git init -q " + quoted(repo)).c_str()) != 0) std::abort();
  fs::path stream = repo.parent_path() / (repo.filename().string() + ".import");
  {
    std::ofstream out(stream, std::ios::binary);
    for (std::size_t i = 0; i < commits; ++i) {
      const std::string song = "version " + std::to_string(i) + "\n";
      const std::string take = "take " + std::to_string(i) + "\n";
      const std::string message = "Version " + std::to_string(i) + "\n";
      out << "commit refs/heads/main\n"
          << "committer " << (i % 2 ? "Ben <ben" : "Ana <ana") << "@example.com> " << 1700000000 + i
          << " +0100\n"
          << "data " << message.size() << "\n"
          << message << "M 644 inline song.txt\ndata " << song.size() << "\n"
          << song << "\nM 644 inline takes/" << i % 20 << ".txt\ndata " << take.size() << "\n"
          << take << "\n";
    }
  }
  const std::string import = "git -C " + quoted(repo) + " fast-import --quiet < " + quoted(stream) +
                             " && git -C " + quoted(repo) + " symbolic-ref HEAD refs/heads/main";
  if (std::system(import.c_str()) != 0) std::abort();
  fs::remove(stream);
}

// Ana's `dovrel cli story` of the project, told by the program at bin.
std::string story_command(const fs::path& root, const std::string& project, const char* bin) {
  return "DOVREL_CONFIG_DIR=" + quoted(root / "config") +
         " DOVREL_STORE=" + quoted(root / "store") + " DOVREL_MACHINE='Ana PC' DOVREL_USER=Ana " +
         quoted(bin) + " cli story '" + project + "'";
}

}  // namespace

int main() {
  const std::size_t large = bench::size_from_env("DOVREL_BENCH_SAVES", 5000);
  // bench/run works from the checkout, which has the corpus beside it.
  const char* corpus = std::getenv("DOVREL_CORPUS_DIR");
  const char* set_env = std::getenv("DOVREL_BENCH_SET");
  const fs::path set = fs::absolute(corpus ? corpus : "../shared/corpus") /
                       (set_env ? set_env : "als/dawtool/live8-live8-patch-markers-auto.als");
  const fs::path root = fs::temp_directory_path() / ("dovrel-story-bench-" + ids::new_id());
  fs::create_directories(root / "config");

  records::Settings settings;
  settings.user = "Ana";
  settings.machine = "Ana PC";
  settings.install = "ia";
  settings.store_root = root / "store";
  const records::SetSummary summary = real_summary(set);
  std::printf("set %s: %zu tracks, summary of %zu bytes\n", set.filename().c_str(),
              summary.tracks.size(), records::to_pretty_json(summary)->size());
  // The timed commands are forked from here: nothing may wait in the output buffer.
  std::fflush(stdout);

  double ours_small = 0;
  for (std::size_t saves : {large / 2, large}) {
    const std::string project = "Story " + std::to_string(saves);
    auto backend = backend::open_backend(settings, project);
    write_history(*backend, saves, summary);
    make_git_repo(root / ("git-" + std::to_string(saves)), saves);
    const std::string peer =
        "git -C " + quoted(root / ("git-" + std::to_string(saves))) + " log --stat";
    // DOVREL_OLD_BIN names an earlier build to measure in the same run.
    if (const char* old = std::getenv("DOVREL_OLD_BIN")) {
      auto before = bench::compare_commands(story_command(root, project, old), peer, 5);
      bench::print_comparison("story of " + std::to_string(saves) + " saves (before)",
                              "git log --stat", before);
    }
    auto c = bench::compare_commands(story_command(root, project, DOVREL_BIN), peer, 5);
    bench::print_comparison("story of " + std::to_string(saves) + " saves", "git log --stat", c);
    if (saves == large / 2) {
      ours_small = c.ours.median;
    } else {
      std::printf("twice the saves: %.2fx the time\n", c.ours.median / ours_small);
    }
  }
  if (std::getenv("DOVREL_BENCH_KEEP")) {
    std::printf("data kept in %s\n", root.c_str());
    return 0;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
