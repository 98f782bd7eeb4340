/*
 * Checks that files are replaced whole or not at all: a write goes to a temporary beside the
 * target, which is then renamed over it, with retries while the target is held. The fixture swaps
 * the sleep for a recorder, so the waits between attempts are compared as numbers and take no
 * time. ScriptedRename does the same for the rename, handing out chosen errors before it lets the
 * real one through. Most tests then look at the folder itself, since a failed write must leave the
 * old content and no temporary. The last two cover putting moved files back and resolving paths
 * that exist only in part.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <deque>
#include <thread>

#include "files/files.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dovrel::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

// The system category matters where error codes are compared: two are equal only if both number
// and category match.
std::error_code os_error(int code) {
  return {code, std::system_category()};
}

using dovrel::testing::make_tree;
using dovrel::testing::names_in;
using dovrel::testing::read_file;
using dovrel::testing::TempDir;
using dovrel::testing::write_file;

// Members are built in this order and destroyed in reverse: `dir_` needs `temp_`, and `sleep_`
// goes before the `waits_` its lambda writes to.
class AtomicTest : public ::testing::Test {
 protected:
  TempDir temp_{"atomic"};
  fs::path dir_ = temp_.path();
  std::vector<milliseconds> waits_;
  // Only notes the duration and returns at once; a full run of six waits would otherwise take 3.15
  // seconds.
  platform::ScopedSleep sleep_{[this](milliseconds d) { waits_.push_back(d); }};
};

// Answers each rename with the next scripted failure (then the real rename), recording the calls.
class ScriptedRename {
 public:
  // An empty list makes this a plain recorder, since each rename then goes straight to the real
  // one.
  explicit ScriptedRename(std::deque<int> failures) : failures_(std::move(failures)) {}

  std::vector<std::pair<fs::path, fs::path>> calls;

 private:
  std::deque<int> failures_;
  // Declared last, so the seam is lifted before `calls` and `failures_`, which its lambda uses
  // through `this`, are destroyed.
  platform::ScopedRename seam_{[this](const fs::path& from, const fs::path& to) {
    // Recorded before the outcome is known, so failed attempts count as calls too.
    calls.emplace_back(from, to);
    if (!failures_.empty()) {
      int code = failures_.front();
      failures_.pop_front();
      return os_error(code);
    }
    // The error_code form gives a failure back as a value, as the scripted ones are, where the
    // other form throws.
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  }};
};

TEST_F(AtomicTest, WritesAndReplacesLeavingOnlyTheTarget) {
  fs::path target = dir_ / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, "a much longer first content"));
  // Shorter than the first content, so any rest of the old file would show in the comparison.
  ASSERT_TRUE(write_file_atomic(target, "second"));
  EXPECT_EQ(read_file(target), "second");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"settings.json"});
  EXPECT_TRUE(waits_.empty());
}

TEST_F(AtomicTest, TemporariesLeftOverADayAgoGoAtTheNextWriteInTheirFolder) {
  // One hour past the day after which a temporary counts as left over.
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(25);
  struct Left {
    std::string name;
    bool old;
    bool stays;
  };
  // A name qualifies only as stem, digits, hyphen, digits and the suffix: "12-x" fails at the
  // second number, and "notes" has no numbers at all.
  const std::vector<Left> left{
      {"settings.4242-0.dovrel-tmp", true, false},  // cut short a day ago
      {"hashcache.17-93.dovrel-tmp", true, false},
      {"settings.4242-1.dovrel-tmp", false, true},  // perhaps still being written
      {"notes.dovrel-tmp", true, true},             // not a name this program gives
      {"settings.12-x.dovrel-tmp", true, true},
      {"settings.unreadable-2024.json", true, true},
  };
  for (const Left& l : left) {
    write_file(dir_ / l.name, "x");
    if (l.old) fs::last_write_time(dir_ / l.name, day_ago);
  }
  // Only files go: a folder or a link under such a name is not what a cut-short write leaves.
  fs::create_directory(dir_ / "settings.4242-7.dovrel-tmp");
  // Points at an old temporary that the write removes, so the link dangles afterwards. That is why
  // the check below is is_symlink(), which looks at the link itself; exists() would follow it and
  // answer false.
  fs::create_symlink(dir_ / "settings.4242-0.dovrel-tmp", dir_ / "settings.4242-8.dovrel-tmp");
  ASSERT_TRUE(write_file_atomic(dir_ / "settings.json", "new"));
  for (const Left& l : left) EXPECT_EQ(fs::exists(dir_ / l.name), l.stays) << l.name;
  EXPECT_TRUE(fs::is_directory(dir_ / "settings.4242-7.dovrel-tmp"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "settings.4242-8.dovrel-tmp"));
}

TEST_F(AtomicTest, TemporaryNameIsASiblingWithProcessIdAndCounter) {
  ScriptedRename rename({});
  std::string pid = std::to_string(platform::process_id());
  struct Case {
    const char* target;
    const char* stem;
  };
  // The temporary swaps the last extension for its own ending, so "take.tar.gz" keeps "take.tar".
  // A leading dot starts no extension, so ".journal" stays whole.
  for (auto c : {Case{"settings.json", "settings."}, Case{"take.tar.gz", "take.tar."},
                 Case{"notes", "notes."}, Case{".journal", ".journal."}}) {
    ASSERT_TRUE(write_file_atomic(dir_ / c.target, "x"));
  }
  ASSERT_EQ(rename.calls.size(), 4u);
  std::string first = rename.calls[0].first.filename();
  std::string prefix = "settings." + pid + "-";
  ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
  // The counter may already have moved on through earlier writes in this process, so its start is
  // read from the first name, and the following writes must count up by one from there. stoull()
  // stops at the dot after the digits.
  std::uint64_t n = std::stoull(first.substr(prefix.size()));
  std::size_t i = 0;
  for (auto stem : {"settings.", "take.tar.", "notes.", ".journal."}) {
    const auto& [from, to] = rename.calls[i];
    EXPECT_EQ(from.parent_path(), dir_);
    EXPECT_EQ(from.filename().string(), stem + pid + "-" + std::to_string(n + i) + ".dovrel-tmp");
    ++i;
  }
}

TEST_F(AtomicTest, MissingFolderFailsAtTheWrite) {
  ScriptedRename rename({});
  Status written = write_file_atomic(dir_ / "no" / "settings.json", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
  // The temporary belongs in the same missing folder, so creating it fails and no rename is tried.
  EXPECT_TRUE(rename.calls.empty());
}

// Runs the write under a file-size limit that stops it after 10 bytes, like a disk filling up.
template <class Write>
Status under_ten_byte_limit(Write write) {
  rlimit old{};
  if (getrlimit(RLIMIT_FSIZE, &old) != 0) return fail("no file-size limit to lower");
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which the
  // code under test can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard one stays as it was, so the process may raise the
  // soft limit back without special rights.
  rlimit small = old;
  small.rlim_cur = 10;
  if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
    std::signal(SIGXFSZ, old_handler);
    return fail("the file-size limit can't be lowered");
  }
  // The limit and the signal handler hold for the whole process, so the result is kept until both
  // are restored; otherwise later tests couldn't write more than 10 bytes to a file either.
  Status written = write();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  return written;
}

TEST_F(AtomicTest, WriteFailingPartWayLeavesNothing) {
  Status written = under_ten_byte_limit(
      [&] { return write_file_atomic(dir_ / "journal.json", std::string(100, 'x')); });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "File too large (os error 27)");
  // The target never existed here, so an empty folder shows that the partly written temporary was
  // removed.
  EXPECT_TRUE(names_in(dir_).empty());
}

// A cache is written without the sync, but replaced, refused and cleaned up as everything else.
TEST_F(AtomicTest, TheCacheWriterReplacesAndFailsAsTheSyncedOneDoes) {
  fs::path target = dir_ / "hashes.cache";
  write_file(target, "a much longer old content");
  ASSERT_TRUE(write_cache_atomic(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"hashes.cache"});

  Status missing = write_cache_atomic(dir_ / "no" / "hashes.cache", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  Status cut =
      under_ten_byte_limit([&] { return write_cache_atomic(target, std::string(100, 'x')); });
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "File too large (os error 27)");
  // The write was cut in the temporary, before any rename, so the target still has what the first
  // call put there.
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"hashes.cache"});
}

TEST_F(AtomicTest, HeldTargetSucceedsAfterRetries) {
  fs::path target = dir_ / "outbox.json";
  write_file(target, "old");
  // Three refusals of the kind that is retried; the fourth attempt finds the script empty and
  // really renames.
  ScriptedRename rename({EACCES, EBUSY, EPERM});
  ASSERT_TRUE(write_file_atomic(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(waits_, (std::vector<milliseconds>{50ms, 100ms, 200ms}));
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"outbox.json"});
}

TEST_F(AtomicTest, TargetHeldTooLongKeepsOldContentAndRemovesTemporary) {
  fs::path target = dir_ / "outbox.json";
  write_file(target, "old");
  // One failure for every attempt the policy allows, so the real rename is never reached and "old"
  // can't be touched.
  ScriptedRename rename(std::deque<int>(7, EACCES));
  Status written = write_file_atomic(target, "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Permission denied (os error 13)");
  EXPECT_EQ(rename.calls.size(), 7u);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"outbox.json"});
}

TEST_F(AtomicTest, ConcurrentWritersNeverCollide) {
  fs::path target = dir_ / "state.json";
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // Each thread writes one letter only, thread 2 for example a thousand times 'c', so a mix
        // of two writers would show as two letters in the file.
        if (!write_file_atomic(target, std::string(1000, static_cast<char>('a' + t)))) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures, 0);
  std::string content = read_file(target);
  // Has to stop the test on an empty file, because content[0] is read next.
  ASSERT_EQ(content.size(), 1000u);
  EXPECT_EQ(content, std::string(1000, content[0])) << "one writer's whole content";
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"state.json"});
}

TEST_F(AtomicTest, RenamePolicy) {
  struct Case {
    const char* what;
    std::deque<int> failures;
    std::vector<milliseconds> waits;
    std::string result;  // empty for success
  };
  // Each wait doubles the one before. Seven attempts have six gaps, and nothing is waited after
  // the last.
  std::vector<milliseconds> six = {50ms, 100ms, 200ms, 400ms, 800ms, 1600ms};
  for (const auto& c : {
           Case{"first try", {}, {}, ""},
           Case{"not retryable", {ENOENT}, {}, "No such file or directory (os error 2)"},
           Case{"retry then give up on another kind",
                {EBUSY, EXDEV},
                {50ms},
                "Invalid cross-device link (os error 18)"},
           Case{"seventh attempt succeeds", std::deque<int>(6, EACCES), six, ""},
           Case{"seventh attempt fails whatever its kind",
                {EACCES, EACCES, EACCES, EACCES, EACCES, EACCES, ENOENT},
                six,
                "No such file or directory (os error 2)"},
           Case{"seven retryable failures", std::deque<int>(7, EBUSY), six,
                "Device or resource busy (os error 16)"},
       }) {
    SCOPED_TRACE(c.what);
    // The fixture lives through the whole loop, so the waits of the case before would be counted
    // again.
    waits_.clear();
    // A case that succeeded has moved "from" away, so it is written anew each time.
    write_file(dir_ / "from", "x");
    ScriptedRename rename(c.failures);
    Status renamed = rename_with_retry(dir_ / "from", dir_ / "to");
    EXPECT_EQ(renamed ? "" : renamed.error(), c.result);
    EXPECT_EQ(waits_, c.waits);
  }
}

// The error itself, not its text: callers tell a file held by someone from other failures.
TEST_F(AtomicTest, RenameCanGiveTheLastAttemptsErrorItself) {
  std::ofstream(dir_ / "from") << "x";
  // Starts as an error, to show that a success clears it and doesn't just leave it alone.
  std::error_code ec = os_error(EPERM);
  {
    // The inner block lifts this script before the next one is installed, so the two never
    // overlap.
    ScriptedRename rename({EBUSY});
    rename_with_retry(dir_ / "from", dir_ / "to", ec);
  }
  EXPECT_FALSE(ec);
  EXPECT_EQ(read_file(dir_ / "to"), "x");
  ScriptedRename rename(std::deque<int>(7, EBUSY));
  rename_with_retry(dir_ / "to", dir_ / "again", ec);
  EXPECT_EQ(ec, os_error(EBUSY));
  EXPECT_EQ(rename.calls.size(), 7u);
}

TEST_F(AtomicTest, RenameIntoMissingFolderFailsWithoutWaiting) {
  // No script here: the real rename gives ENOENT, which isn't an error worth waiting for.
  write_file(dir_ / "from", "x");
  Status renamed = rename_with_retry(dir_ / "from", dir_ / "no" / "to");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(waits_.empty());
}

TEST_F(AtomicTest, PutMovedFilesBackGoesLastFirstAndSkipsFailures) {
  fs::path project = dir_ / "project";
  fs::path aside = dir_ / "aside";
  // Only `aside` is made. The project folders are missing, so "Samples/Deep" has to be created
  // before c.wav can go back into it.
  fs::create_directories(aside);
  // Each pair is the original place first, then where the file was moved to; putting back renames
  // from second to first.
  std::vector<std::pair<fs::path, fs::path>> moves = {
      {project / "a.als", aside / "1"},
      {project / "Samples" / "b.wav", aside / "2"},  // its moved file is gone
      {project / "Samples" / "Deep" / "c.wav", aside / "3"},
  };
  make_tree(aside, {{"1", "a"}, {"3", "c"}});

  ScriptedRename rename({});
  put_moved_files_back(moves);

  EXPECT_EQ(read_file(project / "a.als"), "a");
  EXPECT_EQ(read_file(project / "Samples" / "Deep" / "c.wav"), "c");
  EXPECT_FALSE(fs::exists(project / "Samples" / "b.wav"));
  // Three calls for three moves: the missing file "2" is tried once, not retried, and doesn't keep
  // "1" from going back.
  ASSERT_EQ(rename.calls.size(), 3u);
  EXPECT_EQ(rename.calls[0].first, aside / "3");
  EXPECT_EQ(rename.calls[1].first, aside / "2");
  EXPECT_EQ(rename.calls[2].first, aside / "1");
}

TEST_F(AtomicTest, ResolveExistingPath) {
  fs::create_directories(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  // The temporary folder may itself lie behind a link, so the expected paths start from the
  // canonical form.
  fs::path real = fs::canonical(dir_ / "real");

  EXPECT_EQ(resolve_existing_path(dir_ / "real"), real);
  // The part that exists is resolved and the missing rest is appended as it stands; below, the
  // same holds behind a link, and ".." and a closing slash disappear.
  EXPECT_EQ(resolve_existing_path(dir_ / "real" / "new" / "deeper"), real / "new" / "deeper");
  EXPECT_EQ(resolve_existing_path(dir_ / "link" / "new"), real / "new");
  EXPECT_EQ(resolve_existing_path(dir_ / "real" / ".." / "real" / "new/"), real / "new");

  fs::path cwd = fs::current_path();
  // The current folder belongs to the whole process, so both results are taken first and it is set
  // back before anything is checked.
  fs::current_path(dir_);
  auto relative = resolve_existing_path(fs::path("link") / "new");
  auto nothing = resolve_existing_path(fs::path("missing") / "new");
  fs::current_path(cwd);
  EXPECT_EQ(relative, real / "new");
  EXPECT_FALSE(nothing) << "a relative path whose every part is missing resolves to nothing";
}

}  // namespace
}  // namespace dovrel::files
