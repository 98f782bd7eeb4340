// A small shared project between two computers, Ana's (this one) and Ben's, for the project
// view and state view tests: a shared folder with two saves, both machine records and Ben's
// turn, and Ana's project folder with one file that isn't saved yet. It is a Reaper project, so
// what the views show doesn't hang on how much of a Live set Dovrel reads.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::testing {

inline records::Track track(std::string id, std::string name, std::string kind) {
  records::Track t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.kind = std::move(kind);
  return t;
}

inline records::PluginUse plugin(std::string name, std::string format, std::string track,
                                 bool frozen = false) {
  records::PluginUse p;
  p.name = std::move(name);
  p.format = std::move(format);
  p.vendor = "Valhalla";
  p.track = std::move(track);
  p.frozen = frozen;
  return p;
}

inline records::Machine machine_record(std::string machine, std::string user, std::string install) {
  records::Machine m;
  m.machine = std::move(machine);
  m.user = std::move(user);
  m.os = "linux";
  m.live = {"12.1.5 Suite"};
  m.updated = "2024-03-01T09:00:00+00:00";
  m.install = std::move(install);
  return m;
}

// The hash of every content below is "<digit> x 64"; only the two project files are real.
inline std::string fake_hash(char digit) {
  return std::string(64, digit);
}

class TwoComputerStore {
 public:
  static constexpr const char* kStart = "20240301T090000000-Ana-PC-0000000a";
  static constexpr const char* kBass = "20240302T083000000-Ben-Laptop-0000000b";

  TwoComputerStore()
      : env_({{"DOVREL_CONFIG_DIR", (temp_ / "Config").string()},
              {"HOME", (temp_ / "Home").string()}}),
        clock_([] {
          return std::chrono::sys_days(std::chrono::year(2024) / 3 / 4) + std::chrono::hours(12);
        }) {
    fs::create_directories(temp_ / "Home" / "Music");
    folder_ = temp_ / "Song Project";
    write_file(folder_ / "Song.rpp", "<REAPER_PROJECT 0.1 \"7.11/linux\">");
    write_file(folder_ / "Samples" / "kick.wav", "kick");
    settings_.user = "Ana";
    settings_.machine = "Ana PC";
    settings_.install = "ia";
    settings_.store_root = temp_ / "Store";
    settings_.projects["Song"] = records::LocalProject{folder_, kStart, "main", true, false, {}};
    backend_ = backend::open_backend(settings_, "Song");

    records::FileEntry set = entry("Song.rpp");
    records::FileEntry kick = entry("Samples/kick.wav");
    for (const auto& file : {set, kick}) {
      EXPECT_TRUE(backend_->put_file(folder_ / file.path, file.hash, file.size).ok());
    }
    records::SetSummary summary;
    summary.detail = records::Detail::Opaque;
    summary.fingerprint = "0123456789abcdef";

    records::Save start;
    start.id = kStart;
    start.branch = "main";
    start.user = "Ana";
    start.machine = "Ana PC";
    start.install = "ia";
    start.time = "2024-03-01T10:00:00+01:00";
    start.message = "Start";
    start.files = {kick, set};
    start.sets = {{"Song.rpp", summary}};
    put(start);

    records::Save bass = start;
    bass.id = kBass;
    bass.parent = kStart;
    bass.user = "Ben";
    bass.machine = "Ben Laptop";
    bass.install = "ib";
    bass.time = "2024-03-02T09:30:00+01:00";
    bass.message = "Bass";
    // Ben's bass take hasn't arrived in Ana's shared folder yet.
    bass.files.push_back({"Samples/bass.wav", fake_hash('b'), 300});
    bass.sets["Song.rpp"].fingerprint = "fedcba9876543210";
    bass.changes = {"the project changed (Dovrel can't see inside Reaper projects yet)",
                    "1 new file(s)"};
    put(bass);

    EXPECT_TRUE(backend::put_record(*backend_, "machines", "ia", ana()).ok());
    records::Machine ben = machine_record("Ben Laptop", "Ben", "ib");
    ben.daws = {{"Reaper", {"7.11"}}};
    EXPECT_TRUE(backend::put_record(*backend_, "machines", "ib", ben).ok());
    records::Turn turn{"Ben Laptop", "Ben", true, "2024-03-02T08:45:00+00:00", "ib"};
    EXPECT_TRUE(backend::put_record(*backend_, "turns", "ib", turn).ok());

    write_file(folder_ / "notes.txt", "ideas for the bridge");
  }

  // This computer's machine record, as it is stored already.
  static records::Machine ana() { return machine_record("Ana PC", "Ana", "ia"); }

  records::FileEntry entry(const std::string& rel) {
    auto hashed = platform::hash_file(folder_ / rel);
    EXPECT_TRUE(hashed.ok());
    return {rel, hashed->hash, hashed->size};
  }
  void put(const records::Save& save) {
    EXPECT_TRUE(store::put_save(*backend_, save.id, save).ok());
  }

  const fs::path& temp() const { return temp_.path(); }
  const fs::path& folder() const { return folder_; }
  records::Settings& settings() { return settings_; }
  backend::Backend& backend() { return *backend_; }

 private:
  TempDir temp_;
  ScopedEnv env_;
  platform::ScopedClock clock_;
  fs::path folder_;
  records::Settings settings_;
  std::unique_ptr<backend::Backend> backend_;
};

// Replaces every occurrence of `from` in the text.
inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace dovrel::testing
