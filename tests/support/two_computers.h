// Two computers, Ana's studio ("a") and Ben's laptop ("b"), and when a test needs her, Cleo's
// desk ("c"), each with its own configuration folder on one shared store, running the real
// program; the project folder holds a corpus set. split() gives each computer its own copy of the
// shared folder, as sync clients hold it before they exchange; join() brings the copies together.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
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
    for (const char* folder :
         {"store", "a-config", "b-config", "c-config", "project", "b-projects", "c-projects"}) {
      std::filesystem::create_directories(root_ / folder);
    }
    std::filesystem::copy_file(corpus_file("als/alex7kom/Project.als"), root_ / "project/Song.als");
  }

  RunResult on(char who, std::vector<std::string> words) {
    words.insert(words.begin(), "cli");
    const std::string w(1, who);
    const fs::path store = split_ ? root_ / ("store-" + w) : root_ / "store";
    return run_dovrel(words, {{"DOVREL_CONFIG_DIR", (root_ / (w + "-config")).string()},
                              {"DOVREL_STORE", store.string()},
                              {"DOVREL_MACHINE", w == "a"   ? "Studio A"
                                                 : w == "b" ? "Laptop B"
                                                            : "Desk C"},
                              {"DOVREL_USER", w == "a"   ? "ana"
                                              : w == "b" ? "ben"
                                                         : "cleo"},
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

  // From now on each computer works on a copy of the shared folder of its own.
  void split() {
    ASSERT_FALSE(split_);
    before_split_ = snapshot(root_ / "store");
    for (const char* w : {"a", "b", "c"}) {
      fs::copy(root_ / "store", root_ / (std::string("store-") + w), fs::copy_options::recursive);
    }
    split_ = true;
  }

  // What each copy added, changed or removed reaches the shared folder, as sync clients pass it
  // on; one file changed differently in two copies would be a sync conflict and fails the test.
  void join() {
    ASSERT_TRUE(split_);
    std::map<std::string, std::string> joined = before_split_;
    std::map<std::string, char> changed_by;
    for (char w : {'a', 'b', 'c'}) {
      const fs::path copy = root_ / (std::string("store-") + w);
      std::map<std::string, std::string> now = snapshot(copy);
      auto change = [&](const std::string& path, const std::optional<std::string>& bytes) {
        auto [by, first] = changed_by.emplace(path, w);
        if (!first && (bytes ? joined[path] != *bytes : joined.contains(path))) {
          ADD_FAILURE() << path << " was changed on two computers at once (" << by->second
                        << " and " << w << ")";
        }
        if (bytes) {
          joined[path] = *bytes;
        } else {
          joined.erase(path);
        }
      };
      for (const auto& [path, bytes] : now) {
        auto was = before_split_.find(path);
        if (was == before_split_.end() || was->second != bytes) change(path, bytes);
      }
      for (const auto& [path, bytes] : before_split_) {
        if (!now.contains(path)) change(path, std::nullopt);
      }
      fs::remove_all(copy);
    }
    fs::remove_all(root_ / "store");
    for (const auto& [path, bytes] : joined) {
      if (bytes == "dir") {
        fs::create_directories(root_ / "store" / path);
      } else if (bytes.starts_with("file:")) {
        write_file(root_ / "store" / path, bytes.substr(5));
      }
    }
    split_ = false;
  }

  TempDir temp_;
  std::filesystem::path root_ = temp_.path();
  bool split_ = false;
  std::map<std::string, std::string> before_split_;  // the shared folder when it was split
};

}  // namespace dovrel::testing
