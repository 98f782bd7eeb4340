// Where a line stands over a long history, as the musician asks for it: `dovrel cli line-status`
// of a project with 10,000 saves of which 2,000 are merges of the line into the shared version,
// against `git log --oneline | wc -l` on a repository of as many commits and merges; then the
// same with the history doubled, and ours at double the history against ours. Whole commands,
// interleaved; prints ratios of medians with their spread, no pass mark.
// DOVREL_BENCH_LINE_SAVES changes the size, DOVREL_BENCH_DIR the folder the data is made in.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "backend/backend.h"
#include "store/store.h"
#include "support/bench_files.h"
#include "support/command_timing.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

struct Place {
  fs::path config;
  fs::path store;
  std::string env() const {
    return "DOVREL_CONFIG_DIR='" + config.string() + "' DOVREL_STORE='" + store.string() +
           "' DOVREL_MACHINE=Bench ";
  }
};

constexpr const char* kLine = "Ana's line";

// The project `name` with `count` saves after the first: four saves on the line, then a merge of
// the line into the shared version, over and over, ending on a merge. This computer works on the
// line, at its newest save. A git repository of the same shape is made beside it.
void make_history(const Place& place, const std::string& name, const fs::path& root,
                  std::size_t count) {
  const fs::path folder = root / name;
  fs::create_directories(folder / "Samples");
  std::ofstream(folder / "Samples" / "kick.wav") << "kick";
  // A real set, so that the folder is a Live project to add.
  fs::copy_file(fs::path(DOVREL_CORPUS_DIR) / "als" / "alex7kom" / "Project.als",
                folder / (name + ".als"), fs::copy_options::overwrite_existing);
  fs::permissions(folder / (name + ".als"), fs::perms::owner_write, fs::perm_options::add);
  bench::run_or_exit(place.env() + "'" DOVREL_BIN "' cli add '" + name + "' '" + folder.string() +
                     "' >/dev/null");
  ::setenv("DOVREL_CONFIG_DIR", place.config.c_str(), 1);
  ::setenv("DOVREL_STORE", place.store.c_str(), 1);
  records::Settings settings = store::load_settings();
  auto backend = backend::open_backend(settings, name);
  const records::Save first = store::load_saves(*backend).saves.back();
  std::string main_head = first.id, line_head = first.id;
  std::string git;
  std::size_t line_mark = 0, main_mark = 0;  // 0: the repository's first commit
  for (std::size_t n = 1; n <= count; ++n) {
    records::Save save = first;
    char id[64];
    std::snprintf(id, sizeof id, "20990101T%09zu-Bench-%08zx", n, n);
    save.id = id;
    save.message = "Version " + std::to_string(n);
    save.changes = {"1 file(s) changed"};
    const bool merge = n % 5 == 0;
    const std::string from = [](std::size_t mark) {
      return mark ? ":" + std::to_string(mark) : std::string("refs/heads/master^0");
    }(merge ? main_mark : line_mark);
    git += std::string("commit refs/heads/") + (merge ? "master" : "line") +
           "\nmark :" + std::to_string(n) + "\ncommitter b <b@b> " +
           std::to_string(1700000000 + n) + " +0000\ndata " + std::to_string(save.message.size()) +
           "\n" + save.message + "\nfrom " + from + "\n";
    if (merge) {
      save.branch = "main";
      save.parent = main_head;
      save.merge = records::Merge{line_head, {}, {}};
      save.message = "Merged Ana's line";
      main_head = save.id;
      git += "merge :" + std::to_string(line_mark) + "\n";
      main_mark = n;
    } else {
      save.branch = kLine;
      save.parent = line_head;
      line_head = save.id;
      git += "M 100644 inline n.txt\ndata " + std::to_string(std::to_string(n).size()) + "\n" +
             std::to_string(n) + "\n";
      line_mark = n;
    }
    if (!store::put_save(*backend, save.id, save)) std::exit(1);
  }
  records::LocalProject& entry = settings.projects.at(name);
  entry.branch = kLine;
  entry.own_line = true;
  entry.base = line_head;
  if (!store::save_settings(settings)) std::exit(1);
  const fs::path repo = root / (name + "-git");
  bench::run_or_exit(
      "cp -r '" + folder.string() + "' '" + repo.string() + "' && cd '" + repo.string() +
      "' && git init -q -b master && git add -A && git -c user.name=b -c user.email=b@b commit -qm "
      "start");
  std::ofstream(repo / ".git" / "import") << git;
  bench::run_or_exit("cd '" + repo.string() + "' && git fast-import --quiet < .git/import");
}

std::string git_log(const fs::path& repo) {
  return "git -C '" + repo.string() + "' log --oneline master | wc -l >/dev/null";
}

}  // namespace

int main() {
  const char* dir = std::getenv("DOVREL_BENCH_DIR");
  fs::path root = fs::path(dir ? dir : fs::temp_directory_path().c_str()) / "dovrel-lines-bench";
  fs::remove_all(root);
  Place place{root / "config", root / "store"};
  fs::create_directories(place.store);
  const std::size_t saves = bench::size_from_env("DOVREL_BENCH_LINE_SAVES", 10000);
  const std::string once = "Song", twice = "Song twice";
  make_history(place, once, root, saves);
  make_history(place, twice, root, 2 * saves);
  const std::string cli = place.env() + "'" DOVREL_BIN "' cli line-status ";
  const std::string ours_once = cli + "'" + once + "'", ours_twice = cli + "'" + twice + "'";
  const std::string n = std::to_string(saves), n2 = std::to_string(2 * saves);
  bench::print_comparison("line-status, " + n + " saves, " + std::to_string(saves / 5) + " merges",
                          "git log",
                          bench::compare_commands(ours_once, git_log(root / (once + "-git"))));
  bench::print_comparison("line-status, " + n2 + " saves", "git log",
                          bench::compare_commands(ours_twice, git_log(root / (twice + "-git"))));
  bench::print_comparison("line-status, " + n2 + " saves against " + n, "ours at " + n,
                          bench::compare_commands(ours_twice, ours_once));
  if (!std::getenv("DOVREL_BENCH_KEEP")) fs::remove_all(root);
  return 0;
}
