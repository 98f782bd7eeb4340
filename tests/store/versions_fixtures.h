// Two computers sharing one store, for the version tests: each has its own configuration folder
// and project folder, and runs the store with its own settings.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "platform/platform.h"
#include "records/settings.h"
#include "store/store.h"
#include "store/versions.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::testing {

// A Live set as plain XML with one MIDI track per name; the Live adapter reads it as it is.
// Like every set of Live 10 and later it keeps the counter that tracks copied in draw ids from.
inline std::string live_set(const std::vector<std::string>& tracks) {
  std::string xml = "<Ableton Creator=\"Live 12\"><LiveSet><NextPointeeId Value=\"1\" /><Tracks>";
  int id = 1;
  for (const auto& name : tracks) {
    xml += "<MidiTrack Id=\"" + std::to_string(id++) + "\"><Name><EffectiveName Value=\"" + name +
           "\" /><UserName Value=\"" + name + "\" /></Name><DeviceChain /></MidiTrack>";
  }
  return xml + "</Tracks></LiveSet></Ableton>";
}

// Writes a file with a modification time of its own: rewrites within one tick of the file
// system's clock would otherwise look unchanged to the scan's hash cache.
inline void write_new(const fs::path& path, const std::string& bytes) {
  static std::atomic<int> tick{0};
  write_file(path, bytes);
  fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(++tick));
}

// A shared-folder place that can pose as the hosted service (kind "sync") and fail one file's
// reads; the hosted client's stand-in in these tests.
class PlaceAs final : public backend::Backend {
 public:
  PlaceAs(const fs::path& store_root, std::string_view project, std::string kind)
      : inner_(store_root, project), kind_(std::move(kind)) {}

  std::string failing_hash;  // open_file of this hash gives a reader that fails after one chunk
  std::string failure = "No space left on device (os error 28)";
  std::function<void()> before_open;  // runs as each file is opened

  bool has_file(std::string_view h, std::uint64_t s) override { return inner_.has_file(h, s); }
  Status put_file(const fs::path& p, std::string_view h, std::uint64_t s) override {
    return inner_.put_file(p, h, s);
  }
  Result<std::unique_ptr<backend::ByteReader>> open_file(std::string_view hash) override {
    if (before_open) before_open();
    if (hash != failing_hash) return inner_.open_file(hash);
    struct Failing final : backend::ByteReader {
      std::string failure;
      bool first = true;
      Result<std::size_t> read(std::span<char> buffer) override {
        if (!first) return fail(failure);
        first = false;
        buffer[0] = 'x';
        return std::size_t{1};
      }
    };
    auto reader = std::make_unique<Failing>();
    reader->failure = failure;
    return std::unique_ptr<backend::ByteReader>(std::move(reader));
  }
  // The stored file in place, unless the place poses as the service, which keeps none here.
  std::optional<fs::path> local_file(std::string_view hash) override {
    if (kind_ == "sync") return std::nullopt;
    return inner_.local_file(hash);
  }
  std::vector<backend::NamedRecord> read_records(std::string_view k) override {
    return inner_.read_records(k);
  }
  std::vector<std::string> read_record_data(std::string_view k) override {
    return inner_.read_record_data(k);
  }
  std::string_view backend_kind() const override { return kind_; }
  bool is_offline() override { return false; }
  std::optional<std::string> read_record(std::string_view k, std::string_view n) override {
    return inner_.read_record(k, n);
  }
  Status write_record(std::string_view k, std::string_view n, std::string_view c) override {
    return inner_.write_record(k, n, c);
  }
  std::vector<std::string> missing_hashes(std::span<const backend::HashAndSize> p) override {
    return inner_.missing_hashes(p);
  }
  Status take_turn(std::string_view n, std::string_view c) override {
    return inner_.take_turn(n, c);
  }
  Status hand_back_turn(std::string_view n, std::string_view c) override {
    return inner_.hand_back_turn(n, c);
  }

 private:
  backend::FolderBackend inner_;
  std::string kind_;
};

struct Computer {
  records::Settings settings;
  fs::path config;
  fs::path folder;  // the project folder

  // Runs f with this computer's configuration folder in place.
  template <class F>
  auto as(F&& f) {
    ScopedEnv env{{{"DOVREL_CONFIG_DIR", config.string()}}};
    return f(settings);
  }
};

// A world of two computers, Ana's and Ben's, and one shared folder. Ana has the project "Song"
// set up in her folder (a Live set and a sample); Ben has it registered but not copied down.
class SharedSong : public ::testing::Test {
 protected:
  TempDir dir_;
  fs::path store_ = dir_ / "store";
  Computer ana_ = make("Ana", "Ana-PC", "install-a");
  Computer ben_ = make("Ben", "Ben-PC", "install-b");
  // Every reading of the clock is a second later, so save ids sort in the order of the saves.
  std::shared_ptr<std::atomic<long long>> seconds_ = std::make_shared<std::atomic<long long>>(0);
  platform::ScopedClock clock_{[seconds = seconds_] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600 + ++*seconds));
  }};

  Computer make(const std::string& user, const std::string& machine, const std::string& install) {
    Computer c;
    c.settings.user = user;
    c.settings.machine = machine;
    c.settings.install = install;
    c.settings.store_root = store_;
    c.config = dir_ / ("config-" + user);
    c.folder = dir_ / user / "Song Project";
    fs::create_directories(c.config);
    return c;
  }

  void SetUp() override {
    write_file(ana_.folder / "Song.als", live_set({"Bass"}));
    write_file(ana_.folder / "Samples/kick.wav", "kick");
    ana_.settings.projects["Song"] = {ana_.folder, std::nullopt, "main", false, false, {}};
    ben_.settings.projects["Song"] = {ben_.folder, std::nullopt, "main", false, false, {}};
  }

  records::Save save(Computer& c, const std::string& message,
                     std::optional<std::string> branch = std::nullopt, bool allow_fork = false) {
    auto saved = c.as([&](records::Settings& s) {
      return store::save_version(s, "Song", message, branch, allow_fork);
    });
    EXPECT_TRUE(saved) << saved.error();
    return saved ? *saved : records::Save{};
  }

  std::string refusal(Computer& c, const std::string& message,
                      std::optional<std::string> branch = std::nullopt, bool allow_fork = false) {
    auto saved = c.as([&](records::Settings& s) {
      return store::save_version(s, "Song", message, branch, allow_fork);
    });
    EXPECT_FALSE(saved);
    return saved ? std::string() : saved.error();
  }

  // Ben's copy of the project, brought to the given version.
  void ben_goes_to(const std::string& id) {
    auto gone =
        ben_.as([&](records::Settings& s) { return store::go_to_save(s, "Song", id, false); });
    ASSERT_TRUE(gone) << gone.error();
  }

  std::vector<records::Save> saves() {
    backend::FolderBackend place(store_, "Song");
    return store::load_saves(place).saves;
  }

  // The messages of the branch's heads, oldest first.
  std::vector<std::string> head_messages(const std::string& branch = "main") {
    std::vector<records::Save> all = saves();
    std::vector<std::string> ids;
    for (const records::Save* head : store::branch_heads(all, branch)) ids.push_back(head->message);
    return ids;
  }
};

}  // namespace dovrel::testing
