// A project with a long history of saves, and a git repository of the same files with as many
// commits, for the benchmarks that time commands on a long history against git.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "platform/platform.h"
#include "store/store.h"
#include "support/bench_files.h"

namespace dovrel::bench {

// A configuration folder and a shared folder, as one computer has them.
struct Place {
  std::filesystem::path config;
  std::filesystem::path store;
  std::string env() const {
    return "DOVREL_CONFIG_DIR='" + config.string() + "' DOVREL_STORE='" + store.string() +
           "' DOVREL_MACHINE=Bench ";
  }
  // `<bin> cli ` run in this place, for the words that follow.
  std::string cli(const std::string& bin = DOVREL_BIN) const {
    return env() + "'" + bin + "' cli ";
  }
};

// A file of `size` bytes drawn from `random`.
inline void write_random_file(const std::filesystem::path& path, std::size_t size,
                              std::mt19937_64& random) {
  std::filesystem::create_directories(path.parent_path());
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Registers the folder as project `name` with its first save (made by the real program, so its
// record carries the real set summaries), then adds saves up to `count`, each changing one
// sample: the file changes in the folder and in a git repository of the same files, and the
// new content is stored. The project ends on its newest save; the repository has as many commits.
// Each added save has the change lines `changes`.
inline void make_saved_history(const Place& place, const std::string& name,
                               const std::filesystem::path& folder,
                               const std::filesystem::path& repo, std::size_t count,
                               std::mt19937_64& random,
                               const std::vector<std::string>& changes = {"1 file(s) changed"}) {
  namespace fs = std::filesystem;
  run_or_exit(place.cli() + "add " + name + " '" + folder.string() + "' >/dev/null");
  run_or_exit("cp -r '" + folder.string() + "' '" + repo.string() + "' && cd '" + repo.string() +
              "' && git init -q && git add -A && git -c user.name=b -c user.email=b@b commit -qm "
              "start");
  ::setenv("DOVREL_CONFIG_DIR", place.config.c_str(), 1);
  ::setenv("DOVREL_STORE", place.store.c_str(), 1);
  records::Settings settings = store::load_settings();
  auto backend = backend::open_backend(settings, name);
  records::Save save = store::load_saves(*backend).saves.back();
  std::vector<std::size_t> samples;
  for (std::size_t i = 0; i < save.files.size(); ++i) {
    if (save.files[i].path.starts_with("Samples/")) samples.push_back(i);
  }
  std::string fast_import;
  for (std::size_t n = 1; n < count; ++n) {
    records::Save next = save;
    records::FileEntry& changed = next.files[samples[n * 7919 % samples.size()]];
    write_random_file(folder / changed.path, 1024 + n % 3000, random);
    auto hashed = platform::hash_file(folder / changed.path);
    if (!hashed || !backend->put_file(folder / changed.path, hashed->hash, hashed->size)) {
      std::exit(1);
    }
    changed.hash = hashed->hash;
    changed.size = hashed->size;
    char id[64];
    // Later than the first save's id, which is the time the bench ran.
    std::snprintf(id, sizeof id, "20990101T%09zu-Bench-%08zx", n, n);
    next.id = id;
    next.parent = save.id;
    next.message = "Version " + std::to_string(n);
    next.changes = changes;
    if (!store::put_save(*backend, next.id, next)) std::exit(1);
    fs::copy_file(folder / changed.path, repo / changed.path, fs::copy_options::overwrite_existing);
    fast_import += "commit refs/heads/master\ncommitter b <b@b> " + std::to_string(1700000000 + n) +
                   " +0000\ndata 9\nVersion n\n" + (n == 1 ? "from refs/heads/master^0\n" : "") +
                   "M 100644 inline " + changed.path + "\ndata " + std::to_string(changed.size) +
                   "\n";
    std::ifstream in(folder / changed.path, std::ios::binary);
    fast_import.append(std::istreambuf_iterator<char>(in), {});
    fast_import += "\n";
    save = std::move(next);
  }
  settings.projects.at(name).base = save.id;
  if (!store::save_settings(settings)) std::exit(1);
  std::ofstream(repo / ".git" / "import") << fast_import;
  run_or_exit("cd '" + repo.string() +
              "' && git fast-import --quiet < .git/import && git reset -q --hard");
  // Old modification times keep git from re-reading "racily clean" files on every command.
  run_or_exit("cd '" + repo.string() +
              "' && find . -path ./.git -prune -o -type f -exec touch -d '2 hours ago' {} + "
              "&& git update-index -q --refresh");
}

}  // namespace dovrel::bench
