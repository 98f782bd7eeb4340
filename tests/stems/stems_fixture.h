// One project on a shared store for the stems tests: the settings of this computer, the
// project's exchange place, saves and contracts written straight into it, and WAV files made by
// sox.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/record_access.h"
#include "records/save.h"
#include "records/settings.h"
#include "stems/stems.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dovrel::stems::testing {

namespace fs = std::filesystem;

inline bool have_sox() {
  return std::system("sox --version > /dev/null 2>&1") == 0;
}

// A WAV made by sox: options before the output name (rate, bits, encoding, channels), the synth
// after it, such as "synth 5760000s sine 440 vol 0.5".
inline void sox_wav(const fs::path& out, const std::string& format, const std::string& effects) {
  fs::create_directories(out.parent_path());
  std::string cmd = "sox -n " + format + " '" + out.string() + "' " + effects + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

inline records::Track track(std::string name, std::string kind = "audio",
                            std::optional<std::string> group = {}) {
  records::Track t;
  t.id = name;
  t.name = std::move(name);
  t.kind = std::move(kind);
  t.group = std::move(group);
  return t;
}

inline records::Contract contract(std::vector<records::Part> parts) {
  records::Contract c;
  c.song = "Night Drive";
  c.tempo = 120;
  c.time_signature = "4/4";
  c.sample_rate = 48000;
  c.bit_depth = 24;
  c.from_bar = 1;
  c.to_bar = 65;
  c.tail_seconds = 10;
  c.parts = std::move(parts);
  return c;
}

class StemsProject : public ::testing::Test {
 protected:
  StemsProject() {
    fs::create_directories(dir_ / "store");
    me_.user = "ana";
    me_.machine = "Studio A";
    me_.store_root = dir_ / "store";
  }

  backend::FolderBackend place() { return backend::FolderBackend(dir_ / "store", "Demo"); }

  // A save of the shared version holding one Live set with these tracks.
  records::Save put_save(std::string id, std::vector<records::Track> tracks, double tempo = 120,
                         bool safety = false, std::string set = "Song.als") {
    records::Save s;
    s.id = std::move(id);
    s.branch = "main";
    s.user = "ana";
    s.machine = "Studio A";
    s.time = "2025-01-01T00:00:00+00:00";
    s.safety = safety;
    s.files = {{set, std::string(64, 'a'), 1}};
    records::SetSummary summary;
    summary.tempo = tempo;
    summary.tracks = std::move(tracks);
    s.sets[set] = summary;
    auto p = place();
    EXPECT_TRUE(backend::put_record(p, "saves", s.id, s));
    return s;
  }

  records::ContractVersion agree(const records::Contract& c) {
    if (place().record_names("saves").empty()) put_save("20250101T000000000-a-00000000", {});
    auto v = set_contract(me_, "Demo", c);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : records::ContractVersion{};
  }

  dovrel::testing::TempDir dir_{"stems"};
  records::Settings me_;
};

}  // namespace dovrel::stems::testing
