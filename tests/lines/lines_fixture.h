// Two computers with the shared song on their own lines: Ana's and Ben's saves go through the
// real store, and lines run on their settings.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lines/lines.h"
#include "store/versions_fixtures.h"

namespace dovrel::testing {

class SongOnLines : public SharedSong {
 protected:
  records::Save start_;  // the first version, on the shared version

  void SetUp() override {
    SharedSong::SetUp();
    start_ = save(ana_, "Start");
    ben_goes_to(start_.id);
    ASSERT_EQ(start_line(ana_), "Ana's line");
    ASSERT_EQ(start_line(ben_), "Ben's line");
  }

  std::string start_line(Computer& c) {
    auto line = c.as([](records::Settings& s) { return lines::start_own_line(s, "Song"); });
    EXPECT_TRUE(line) << line.error();
    return line ? *line : std::string();
  }

  // The computer's set with these tracks, saved on its line without sharing.
  records::Save save_set(Computer& c, const std::vector<std::string>& tracks,
                         const std::string& message) {
    write_new(c.folder / "Song.als", live_set(tracks));
    return save(c, message);
  }

  Result<records::Save> merge(Computer& c, const std::string& from, const std::string& into,
                              const lines::Answers& answers = {}) {
    return c.as(
        [&](records::Settings& s) { return lines::merge_into(s, "Song", from, into, answers); });
  }
  records::Save merged(Computer& c, const std::string& from, const std::string& into,
                       const lines::Answers& answers = {}) {
    auto m = merge(c, from, into, answers);
    EXPECT_TRUE(m) << m.error();
    return m ? *m : records::Save{};
  }

  // Everything a refused merge must leave as it was: the exchange place, both project folders
  // and both settings files.
  std::map<std::string, std::string> everything() {
    std::map<std::string, std::string> all;
    for (const fs::path& root : {store_, ana_.folder, ben_.folder}) {
      if (!fs::exists(root)) continue;
      for (auto& [path, bytes] : snapshot(root)) all[(root / path).string()] = bytes;
    }
    for (const Computer* c : {&ana_, &ben_}) {
      if (fs::exists(c->config / "settings.json")) {
        all[(c->config / "settings.json").string()] = read_file(c->config / "settings.json");
      }
    }
    return all;
  }
};

}  // namespace dovrel::testing
