// Two computers, Ana's studio ("a") and Ben's laptop ("b"), and when a test needs her, Cleo's
// desk ("c"), each with its own configuration folder on one shared store, running the real
// program; the project folder holds a corpus set. Two ways to act before the folders sync:
// apart() and join() give Ana and Ben a copy each and join them as a sync client does, keeping a
// file both changed as a conflicted copy; split() and rejoin() give all three a copy and fail the
// test where one file was changed on two computers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    return run_dovrel(words, {{"DOVREL_CONFIG_DIR", (root_ / (w + "-config")).string()},
                              {"DOVREL_STORE", store_of(who).string()},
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

  // From now on each computer works on its own copy of the shared folder, as two computers do
  // while their sync client hasn't caught up; join() brings the copies together.
  void apart() {
    for (char who : {'a', 'b'}) {
      std::filesystem::copy(root_ / "store", store_of_apart(who),
                            std::filesystem::copy_options::recursive);
    }
    apart_ = true;
    joined_ = snapshot(root_ / "store");
  }

  // Joins the two copies as a sync client does: a file only one copy has, or only one copy
  // changed since the copies were last joined, goes to the other; a file both changed is kept
  // under its name in the form changed last (Ana's when both changed at once) and in the other
  // form as "<name> (conflicted copy).<ext>" in both.
  // Only the files `syncs` picks (paths relative to the project's shared folder, such as
  // "saves/<id>.json") travel this time; the others wait for a later join.
  void join(const std::function<bool(const std::string& rel)>& syncs = {}) {
    namespace fs = std::filesystem;
    const fs::path a = store_of_apart('a'), b = store_of_apart('b');
    for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
      for (const std::string& rel : files_below(from)) {
        if (syncs && !syncs(in_project(rel))) continue;
        const fs::path mine = from / rel, theirs = to / rel;
        if (!fs::exists(theirs)) {
          fs::create_directories(theirs.parent_path());
          fs::copy_file(mine, theirs);
        } else if (read_file(mine) != read_file(theirs)) {
          auto before = joined_.find(rel);
          const bool was = before != joined_.end();
          const bool mine_changed = !was || before->second != "file:" + read_file(mine);
          const bool theirs_changed = !was || before->second != "file:" + read_file(theirs);
          if (!theirs_changed || !mine_changed) {
            if (!theirs_changed) write_file(theirs, read_file(mine));
            continue;
          }
          const bool mine_wins =
              fs::last_write_time(mine) > fs::last_write_time(theirs) ||
              (fs::last_write_time(mine) == fs::last_write_time(theirs) && from == a);
          const fs::path path(rel);
          const fs::path copy = path.parent_path() / (path.stem().string() + " (conflicted copy)" +
                                                      path.extension().string());
          const std::string won = read_file(mine_wins ? mine : theirs);
          const std::string lost = read_file(mine_wins ? theirs : mine);
          for (const fs::path& side : {a, b}) {
            write_file(side / rel, won);
            write_file(side / copy, lost);
          }
        }
      }
    }
    for (const auto& [rel, content] : snapshot(a)) {
      if (!syncs || syncs(in_project(rel))) joined_[rel] = content;
    }
  }

  std::filesystem::path store_of(char who) const {
    if (split_) return root_ / (std::string("store-") + who);
    return apart_ ? store_of_apart(who) : root_ / "store";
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
  void rejoin() {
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

 private:
  // A path below the shared folder as a path in its project's folder.
  static std::string in_project(const std::string& rel) {
    return rel.substr(std::min(rel.size(), rel.find('/') + 1));
  }
  std::filesystem::path store_of_apart(char who) const {
    return root_ / (std::string(1, who) + "-store");
  }
  bool apart_ = false;
  std::map<std::string, std::string> joined_;  // the copies as they were last joined
  bool split_ = false;
  std::map<std::string, std::string> before_split_;  // the shared folder when it was split
};

}  // namespace dovrel::testing
