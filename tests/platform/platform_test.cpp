#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using dovrel::testing::make_tree;
using dovrel::testing::read_file;
using dovrel::testing::ScopedEnv;
using dovrel::testing::TempDir;
using dovrel::testing::write_file;

class PlatformTest : public ::testing::Test {
 protected:
  void write_script(const std::string& name, const std::string& body) {
    fs::path script = dir_ / name;
    write_file(script, "#!/bin/sh\n" + body + "\n");
    fs::permissions(script, fs::perms::owner_all);
  }

  TempDir temp_{"platform"};
  fs::path dir_ = temp_.path();
};

TEST(PlatformEnv, TellsUnsetFromEmptyAndChecksUnicode) {
  const char* name = "DOVREL_PLATFORM_TEST_VALUE";
  {
    ScopedEnv unset({{name, std::nullopt}});
    EXPECT_FALSE(env(name));
    EXPECT_FALSE(env_unicode(name));
  }
  {
    ScopedEnv empty({{name, ""}});
    ASSERT_TRUE(env(name));
    EXPECT_EQ(env(name)->value, "");
    EXPECT_EQ(env_unicode(name), "");
  }
  {
    ScopedEnv text({{name, "J\xC3\xB6rg"}});
    EXPECT_TRUE(env(name)->valid_unicode);
    EXPECT_EQ(env_unicode(name), "J\xC3\xB6rg");
  }
  {
    ScopedEnv broken({{name, "J\xF6rg"}});  // Latin-1, not UTF-8
    ASSERT_TRUE(env(name));
    EXPECT_FALSE(env(name)->valid_unicode);
    EXPECT_EQ(env(name)->value, "J\xF6rg");
    EXPECT_FALSE(env_unicode(name));
  }
}

TEST(PlatformEnv, ConfigBaseFollowsXdgThenHome) {
  ScopedEnv home({{"HOME", "/home/ana"}});
  {
    ScopedEnv xdg({{"XDG_CONFIG_HOME", "/srv/conf"}});
    EXPECT_EQ(config_base_dir(), fs::path("/srv/conf"));
  }
  for (std::optional<std::string> ignored :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative/conf")}) {
    ScopedEnv xdg({{"XDG_CONFIG_HOME", ignored}});
    EXPECT_EQ(config_base_dir(), fs::path("/home/ana/.config"));
  }
  EXPECT_EQ(home_dir(), fs::path("/home/ana"));
}

TEST(PlatformEnv, HomeFallsBackToUserDatabase) {
  ScopedEnv home({{"HOME", std::nullopt}});
  auto found = home_dir();
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->is_absolute());
}

TEST(PlatformSystem, ErrorTextHasMessageAndCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::error_code(EACCES, std::system_category())),
            "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory (os error 2)");
}

TEST(PlatformSystem, FailuresAreToldInTheUsersWords) {
  const fs::path at = "/home/ana/Music/Song Project";
  struct Case {
    int code;
    std::string words;
  };
  const std::vector<Case> cases{
      {ENOSPC, "the disk that holds /home/ana/Music/Song Project is full"},
      {EDQUOT, "the disk that holds /home/ana/Music/Song Project is full"},
      {EROFS, "/home/ana/Music/Song Project is on a disk that can only be read"},
      {EACCES, "Dovrel isn't allowed to change /home/ana/Music/Song Project"},
      {ENOTDIR, "part of /home/ana/Music/Song Project is a file where a folder should be"},
      {ENOENT, "/home/ana/Music/Song Project isn't there any more"},
      {EIO, "the disk that holds /home/ana/Music/Song Project reported a fault"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os_error_code(os_error_text(c.code)), c.code);
    EXPECT_EQ(failure_in_words(os_error_text(c.code), at), c.words) << c.code;
  }
  // Texts that name no system failure, or one we have no words for, stay as they are.
  for (std::string text : {std::string("Sign in to Dovrel Sync first."), os_error_text(EXDEV),
                           std::string("odd (os error x)"), std::string("(os error 28) later")}) {
    EXPECT_EQ(failure_in_words(text, at), text);
  }
}

TEST(PlatformSystem, Facts) {
  EXPECT_EQ(os_name(), "linux");
  EXPECT_EQ(process_id(), static_cast<std::uint32_t>(::getpid()));
  std::vector<unsigned char> a(64), b(64);
  secure_random_bytes(a);
  secure_random_bytes(b);
  EXPECT_NE(a, b);
}

TEST(PlatformSystem, LocalOffsetFollowsTimeZone) {
  auto summer = std::chrono::sys_days{std::chrono::year{2024} / 7 / 1};
  auto winter = std::chrono::sys_days{std::chrono::year{2024} / 1 / 1};
  {
    ScopedEnv tz({{"TZ", "UTC0"}});
    EXPECT_EQ(local_offset_seconds(summer), 0);
  }
  {
    ScopedEnv tz({{"TZ", "<+0530>-5:30"}});
    EXPECT_EQ(local_offset_seconds(summer), 19800);
  }
  {
    ScopedEnv tz({{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"}});
    EXPECT_EQ(local_offset_seconds(winter), 3600);
    EXPECT_EQ(local_offset_seconds(summer), 7200);
  }
  ::tzset();
}

TEST_F(PlatformTest, HostnameRunsTheProgramOnPathAndTrimsItsOutput) {
  ScopedEnv path({{"PATH", dir_.string()}});
  EXPECT_FALSE(hostname()) << "no program on PATH";

  write_script("hostname", "printf '  Studio-PC \\n'");
  EXPECT_EQ(hostname(), "Studio-PC");

  write_script("hostname", "echo half; exit 1");
  EXPECT_FALSE(hostname()) << "a failing program gives none";

  write_script("hostname", "printf '\\n'");
  EXPECT_FALSE(hostname()) << "blank output gives none";
}

TEST_F(PlatformTest, OpenPassesTheTargetAsOneArgument) {
  ScopedEnv path({{"PATH", dir_.string() + ":/usr/bin:/bin"}});
  fs::path record = dir_ / "args";
  fs::path done = dir_ / "done";
  write_script("xdg-open", "for a in \"$@\"; do echo \"[$a]\"; done > '" + record.string() +
                               "'; touch '" + done.string() + "'");
  ASSERT_TRUE(open_in_default_program("/music/My Song; rm -rf x $(id).als"));
  // The program runs on its own; give it a moment without making the test slow.
  for (int i = 0; i < 90 && !fs::exists(done); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(read_file(record), "[/music/My Song; rm -rf x $(id).als]\n");
}

TEST_F(PlatformTest, OpenWithoutTheProgramIsASentence) {
  ScopedEnv path({{"PATH", dir_.string()}});
  Status opened = open_in_default_program("/tmp/x");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Couldn't open /tmp/x: No such file or directory (os error 2).");
}

TEST_F(PlatformTest, OpenTellsWhenTheLauncherFails) {
  ScopedEnv path({{"PATH", dir_.string() + ":/usr/bin:/bin"}});
  write_script("xdg-open", "exit 4");
  Status opened = open_in_default_program("/music/Song.als");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Launcher xdg-open /music/Song.als failed with exit status 4");
  write_script("xdg-open", "kill -9 $$");
  opened = open_in_default_program("/music/Song.als");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Launcher xdg-open /music/Song.als failed with signal 9");
}

TEST_F(PlatformTest, CanonicalPathFollowsLinks) {
  fs::create_directories(dir_ / "real" / "sub");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  auto real = canonical_path(dir_ / "real" / "sub");
  ASSERT_TRUE(real);
  EXPECT_EQ(canonical_path(dir_ / "link" / "." / "sub" / ".." / "sub"), real);
  EXPECT_FALSE(canonical_path(dir_ / "missing"));
}

TEST_F(PlatformTest, WriteFileSyncedReplacesContent) {
  fs::path file = dir_ / "a.txt";
  ASSERT_FALSE(write_file_synced(file, "long old content"));
  ASSERT_FALSE(write_file_synced(file, "new"));
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(write_file_synced(dir_ / "no" / "a.txt", "x").value(), ENOENT);
}

// Reads stop at the size the file was examined to unless more follows, and the limit holds
// either way: up to the limit is read, one byte over is none.
TEST_F(PlatformTest, WholeFileReadsKeepTheirLimitAtEverySize) {
  ReadBuffer reused;
  for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 70000u}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 23);
    fs::path file = dir_ / ("f" + std::to_string(size));
    write_file(file, content);
    EXPECT_EQ(read_whole_file(file).value(), content) << size;
    EXPECT_EQ(read_file_up_to(file, size).value(), content) << size;
    if (size > 0) {
      EXPECT_EQ(read_file_up_to(file, size - 1).value(), std::nullopt) << size;
    }
    ASSERT_TRUE(read_file_into(file, size, reused).value()) << size;
    EXPECT_EQ(std::string(reused.bytes()), content) << size;
  }
}

// A file that holds more than its examined size (the system's own files claim none) is read on
// to its end, and the limit still counts every byte.
TEST_F(PlatformTest, WholeFileReadsGoOnPastTheExaminedSize) {
  const fs::path file = "/proc/self/cmdline";
  ASSERT_EQ(fs::file_size(file), 0u);
  std::string text = read_whole_file(file).value();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(read_file_up_to(file, text.size()).value(), text);
  EXPECT_EQ(read_file_up_to(file, text.size() - 1).value(), std::nullopt);
  EXPECT_EQ(read_file_up_to(file, 0).value(), std::nullopt);
  ReadBuffer buffer;
  ASSERT_TRUE(read_file_into(file, text.size(), buffer).value());
  EXPECT_EQ(std::string(buffer.bytes()), text);
}

// A file in an open folder is read without an examination of its own while its bytes tell what
// the examined read of its path answers: on every kind of entry, around the room of the first
// read and the limit, into a buffer that held another file before and into one that holds
// nothing yet (which takes its room from the file), both answer alike.
TEST_F(PlatformTest, FolderFileReadsAnswerAsPathReadsOnEveryKindOfEntry) {
  std::vector<std::pair<std::string, std::uint64_t>> cases;
  for (std::size_t size : {0u, 1u, 4096u, 65535u, 65536u, 65537u, 200000u}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 23);
    const std::string name = "f" + std::to_string(size);
    write_file(dir_ / name, content);
    for (std::uint64_t limit :
         {std::uint64_t(size), std::uint64_t(size + 1), std::uint64_t(1) << 30}) {
      cases.emplace_back(name, limit);
    }
    if (size > 0) cases.emplace_back(name, size - 1);
  }
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "f4096", dir_ / "linked");
  fs::create_symlink("/dev/null", dir_ / "linked-device");
  fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  for (const char* name : {"folder", "pipe", "linked", "linked-device", "dangling", "missing"}) {
    cases.emplace_back(name, 1 << 20);
  }
  // Devices in the folder itself, which only the system's administrator can make (as the tests
  // run on the build machines): one that is empty and one that fills any room.
  for (auto [name, device] :
       {std::pair{"empty-device", makedev(1, 3)}, std::pair{"endless-device", makedev(1, 5)}}) {
    if (::mknod((dir_ / name).c_str(), S_IFCHR | 0600, device) == 0) {
      cases.emplace_back(name, 1 << 20);
    } else {
      std::printf("no device made in the test folder: %s\n", std::strerror(errno));
    }
  }
  OpenFolder folder = OpenFolder::open(dir_).value();
  ReadBuffer reused;
  for (const auto& [name, limit] : cases) {
    SCOPED_TRACE(name + " within " + std::to_string(limit));
    ReadBuffer examined;
    Result<bool> expected = read_file_into(dir_ / name, limit, examined);
    ReadBuffer fresh;
    for (ReadBuffer* into : {&reused, &fresh}) {
      SCOPED_TRACE(into == &fresh ? "into a fresh buffer" : "into a reused buffer");
      Result<bool> read = folder.read_file_into(name, limit, *into);
      ASSERT_EQ(read.ok(), expected.ok());
      if (!read) continue;
      ASSERT_EQ(*read, *expected);
      if (*read) {
        EXPECT_EQ(into->bytes(), examined.bytes());
      }
    }
  }
  // A fresh buffer's room is taken from the first file, and a larger file read into it next is
  // read whole.
  ReadBuffer grown;
  ASSERT_TRUE(folder.read_file_into("f4096", 1 << 30, grown).value());
  ASSERT_TRUE(folder.read_file_into("f200000", 1 << 30, grown).value());
  EXPECT_EQ(grown.bytes(), read_file(dir_ / "f200000"));
}

TEST_F(PlatformTest, RenameReplacesAndCanBeSwapped) {
  make_tree(dir_, {{"from", "new"}, {"to", "old"}});
  EXPECT_FALSE(rename_replace(dir_ / "from", dir_ / "to"));
  EXPECT_FALSE(fs::exists(dir_ / "from"));
  EXPECT_EQ(rename_replace(dir_ / "from", dir_ / "to").value(), ENOENT);

  std::vector<fs::path> seen;
  {
    ScopedRename outer([&](const fs::path& from, const fs::path&) {
      seen.push_back(from);
      return std::error_code(EBUSY, std::system_category());
    });
    {
      ScopedRename inner([](const fs::path&, const fs::path&) { return std::error_code(); });
      EXPECT_FALSE(rename_replace("x", "y"));
    }
    EXPECT_EQ(rename_replace("x", "y").value(), EBUSY);
  }
  EXPECT_EQ(seen, std::vector<fs::path>{"x"});
  EXPECT_EQ(rename_replace(dir_ / "from", dir_ / "to").value(), ENOENT) << "system call is back";
}

TEST(PlatformRename, RetryableErrors) {
  struct Case {
    int code;
    bool retryable;
  };
  // 32 and 33 are Windows' sharing and lock violations; here they mean EPIPE and EDOM.
  for (Case c : {Case{EACCES, true}, Case{EPERM, true}, Case{EBUSY, true}, Case{ENOENT, false},
                 Case{EXDEV, false}, Case{ENOSPC, false}, Case{32, false}, Case{33, false}}) {
    EXPECT_EQ(is_retryable_rename_error(std::error_code(c.code, std::system_category())),
              c.retryable)
        << c.code;
  }
  EXPECT_FALSE(is_retryable_rename_error(std::error_code(EACCES, std::iostream_category())));
}

// The flags of the mapping that holds `p`, as the system lists them for this process.
std::string flags_of_mapping(const void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  std::ifstream maps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) {
      inside = from <= at && at < to;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return {};
}

// The exit code of a fresh process of this program that runs only the tests `filter` names, with
// `flag` set in its environment; -1 when it couldn't be started or didn't end on its own.
int run_fresh(const char* flag, const char* filter) {
  const std::string only = std::string("--gtest_filter=") + filter;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::setenv(flag, "1", 1);
    ::execl("/proc/self/exe", "dovrel_tests", only.c_str(), nullptr);
    std::_Exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A command's heaps: blocks up to tens of MiB come from the first heap, whose room past its
// first few MiB is marked for large pages, and, on a thread that marks its own, from that one,
// also marked. It runs in a fresh process of this program (below), as a command starts, since it
// changes how the whole process allocates.
TEST(PlatformMemory, ACommandsBlocksComeFromHeapsMarkedForLargePages) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer brings its own allocator";
#endif
  EXPECT_EQ(run_fresh("DOVREL_TEST_FRESH_HEAP", "PlatformMemoryFresh.*"), 0)
      << "a block lies outside the marked heap";
}

TEST(PlatformMemoryFresh, HeapsMarked) {
  if (!std::getenv("DOVREL_TEST_FRESH_HEAP")) GTEST_SKIP() << "run by the test above";
  keep_the_heap_in_large_pages();
  // The thread's block is small: its heap's room opens as it grows.
  const std::size_t big = std::size_t(16) << 20, less = 4096;
  char* here = static_cast<char*>(std::malloc(big));
  char* there = nullptr;
  std::thread([&] {
    keep_this_threads_heap_in_large_pages();
    there = static_cast<char*>(std::malloc(less));
  }).join();
  EXPECT_NE(flags_of_mapping(here + big - 1).find(" hg"), std::string::npos);
  EXPECT_NE(flags_of_mapping(there + less - 1).find(" hg"), std::string::npos);
  std::free(here);
  std::free(there);
}

// The places in this process's table of open files, and how many are in use.
std::pair<long, long> open_file_table() {
  std::ifstream status("/proc/self/status");
  long size = -1;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("FDSize:")) size = std::stol(line.substr(7));
  }
  long used = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++used;
  return {size, used};
}

// The table grows to the places asked for, or to the limit on open files where that is lower,
// and no file is left open by growing it. It runs in a fresh process of this program (below),
// whose table hasn't grown yet.
TEST(PlatformFiles, RoomForOpenFilesIsMadeAheadWithinTheLimit) {
  EXPECT_EQ(run_fresh("DOVREL_TEST_FRESH_TABLE", "PlatformFilesFresh.*"), 0);
}

TEST(PlatformFilesFresh, RoomMade) {
  if (!std::getenv("DOVREL_TEST_FRESH_TABLE")) GTEST_SKIP() << "run by the test above";
  auto [size, used] = open_file_table();
  ASSERT_LT(size, 512);
  make_room_for_open_files(512);
  auto [grown, still] = open_file_table();
  EXPECT_GE(grown, 512);
  EXPECT_EQ(still, used);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  limit.rlim_cur = std::min<rlim_t>(1500, limit.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  make_room_for_open_files(1 << 20);
  auto [capped, after] = open_file_table();
  EXPECT_GE(capped, long(limit.rlim_cur));
  EXPECT_LT(capped, 1 << 20);
  EXPECT_EQ(after, used);
}

TEST(PlatformSeams, SleepAndClockCanBeSwapped) {
  std::vector<std::chrono::milliseconds> waits;
  auto fixed = std::chrono::sys_days{std::chrono::year{2024} / 1 / 31} + 15h;
  {
    ScopedSleep sleep([&](std::chrono::milliseconds d) { waits.push_back(d); });
    ScopedClock clock([&] { return fixed; });
    sleep_for(5s);
    EXPECT_EQ(now(), fixed);
  }
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{5000ms});
  EXPECT_GT(now(), fixed) << "system clock is back";
}

// Two holders of one folder's lock, in two threads, never overlap: the counter each one changes
// read-change-write under the lock never loses an increment.
TEST_F(PlatformTest, FolderLockMakesReadChangeWriteTakeTurns) {
  int counter = 0;
  auto bump = [&] {
    for (int i = 0; i < 200; ++i) {
      auto lock = lock_folder(dir_);
      ASSERT_TRUE(lock.ok()) << lock.error();
      const int seen = counter;
      std::this_thread::yield();
      counter = seen + 1;
    }
  };
  std::thread a(bump), b(bump);
  a.join();
  b.join();
  EXPECT_EQ(counter, 400);
}

TEST_F(PlatformTest, FolderLockOfAMissingFolderIsASentence) {
  auto lock = lock_folder(dir_ / "missing");
  ASSERT_FALSE(lock.ok());
  EXPECT_NE(lock.error().find("os error"), std::string::npos) << lock.error();
}

}  // namespace
}  // namespace dovrel::platform
