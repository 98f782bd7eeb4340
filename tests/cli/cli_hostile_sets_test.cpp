// Sets made to harm whoever reads them, and reading with too little memory: every command ends in
// "error: " and one sentence, never in an abort or a wait without end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace dovrel::cli {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::RunResult;
using dovrel::testing::write_file;

std::string gzip(const std::string& text) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_gzip_compress_bound(c, text.size()), '\0');
  out.resize(libdeflate_gzip_compress(c, text.data(), text.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// A set file of a few kilobytes that unpacks to `size` bytes of the piece repeated.
std::string packed_flood(const std::string& piece, std::size_t size) {
  std::string text = "<Ableton><LiveSet><Tracks>";
  text.reserve(size + 64);
  while (text.size() < size) text += piece;
  return gzip(text + "</Tracks></LiveSet></Ableton>");
}

// Runs `dovrel cli ...` with at most `limit` bytes of address space.
RunResult run_limited(const std::vector<std::string>& words, rlim_t limit, const fs::path& dir) {
  std::vector<std::string> args{DOVREL_BINARY, "cli"};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const fs::path out = dir / "out", err = dir / "err";
  pid_t pid = fork();
  if (pid == 0) {
    rlimit cap{limit, limit};
    setrlimit(RLIMIT_AS, &cap);
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = dovrel::testing::read_file(out);
  r.err = dovrel::testing::read_file(err);
  return r;
}

class HostileSets : public ::testing::Test {
 protected:
  RunResult cli(std::vector<std::string> words) {
    words.insert(words.begin(), "cli");
    return dovrel::testing::run_dovrel(words, {{"DOVREL_CONFIG_DIR", (dir_ / "config").string()},
                                               {"DOVREL_STORE", (dir_ / "store").string()},
                                               {"DOVREL_SYNC_URL", std::nullopt},
                                               {"DOVREL_SYNC_TOKEN", std::nullopt}});
  }

  dovrel::testing::TempDir temp_{"hostile-sets"};
  fs::path dir_ = temp_.path();
};

TEST_F(HostileSets, AFloodOfTinyElementsIsRefusedWithASentence) {
  // Scaled down from a 1.9 MB file that unpacks to 1.9 GiB: a node per element would take six
  // times the text.
  fs::create_directories(dir_ / "store");
  write_file(dir_ / "project/Song.als", packed_flood("<a/>", std::size_t(8) << 20));
  RunResult r = cli({"add", "Demo", (dir_ / "project").string()});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_TRUE(
      r.err.starts_with("error: Song.als can't be read (can't read set: too many "
                        "elements for a set of this size at line 1, column "))
      << r.err;
}

TEST_F(HostileSets, WhatIsNoFileIsRefusedUnread) {
  ASSERT_EQ(mkfifo((dir_ / "pipe.als").c_str(), 0600), 0);
  fs::create_directories(dir_ / "folder.als");
  write_file(dir_ / "set.als", "<Ableton><LiveSet /></Ableton>");
  const std::string good = (dir_ / "set.als").string();
  for (std::string path :
       {std::string("/dev/zero"), (dir_ / "pipe.als").string(), (dir_ / "folder.als").string()}) {
    RunResult r = cli({"merge-sets", good, path, good});
    EXPECT_EQ(r.exit_code, 1) << path;
    EXPECT_EQ(r.err, "error: " + path + " isn't a set file: it's a folder, a device or a pipe.\n");
  }
}

TEST_F(HostileSets, RunningOutOfMemoryEndsInASentence) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory can't live under an address-space limit";
#endif
  // The program with its libraries takes about 60 MiB of address space; a set of 128 MiB can't
  // fit beside it. The window's web engine, which reserves about 500 MiB of heap as its library
  // loads, lives in a program of its own that the command line never loads.
  const rlim_t limit = rlim_t(128) << 20;
  write_file(dir_ / "set.als", packed_flood("\n", std::size_t(128) << 20));
  const std::string set = (dir_ / "set.als").string();
  RunResult r = run_limited({"merge-sets", set, set, set}, limit, dir_);
  EXPECT_EQ(r.exit_code, 1) << r.out;
  // A flood that small a file unpacks to is refused while it is unpacked, before memory runs out.
  EXPECT_EQ(r.err, "error: " + set +
                       ": not a valid .als: the set unpacks to more than 128 times its size, "
                       "which no set does\n");
}

}  // namespace
}  // namespace dovrel::cli
