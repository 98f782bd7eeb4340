// Two computers, Ana's studio ("a") and Ben's laptop ("b"), each with its own configuration
// folder on one shared store, running the real program; the project folder holds a corpus set.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace dovrel::testing {

class TwoComputers : public ::testing::Test {
 protected:
  explicit TwoComputers(std::string_view purpose) : temp_(purpose) {}

  void SetUp() override {
    for (const char* folder : {"store", "a-config", "b-config", "project", "b-projects"}) {
      std::filesystem::create_directories(root_ / folder);
    }
    std::filesystem::copy_file(corpus_file("als/alex7kom/Project.als"), root_ / "project/Song.als");
  }

  RunResult on(char who, std::vector<std::string> words) {
    words.insert(words.begin(), "cli");
    const std::string w(1, who);
    return run_dovrel(words, {{"DOVREL_CONFIG_DIR", (root_ / (w + "-config")).string()},
                              {"DOVREL_STORE", (root_ / "store").string()},
                              {"DOVREL_MACHINE", w == "a" ? "Studio A" : "Laptop B"},
                              {"DOVREL_USER", w == "a" ? "ana" : "ben"},
                              {"DOVREL_SYNC_URL", std::nullopt},
                              {"DOVREL_SYNC_TOKEN", std::nullopt}});
  }

  // The command's JSON answer; a failure or an answer that isn't JSON fails the test.
  records::JsonValue ok(char who, std::vector<std::string> words) {
    auto r = on(who, words);
    EXPECT_EQ(r.exit_code, 0) << words[0] << ": " << r.err;
    auto v = records::parse_json(r.out);
    EXPECT_TRUE(v.ok()) << r.out;
    return v.ok() ? *v : records::JsonValue();
  }

  TempDir temp_;
  std::filesystem::path root_ = temp_.path();
};

}  // namespace dovrel::testing
