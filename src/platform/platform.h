// The seam between Dovrel and the operating system. Everything that differs between systems sits
// behind these functions, so the rest of the code stays portable C++. Some calls can be swapped in
// tests (rename, remove, sleep, clock) through the scoped overrides at the end of this header.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/result.h"

namespace dovrel::platform {

// --- environment and folders ---

struct EnvValue {
  std::string value;
  bool valid_unicode;  // the value is well-formed UTF-8
};
// None when the variable is unset; an empty value is a set variable.
std::optional<EnvValue> env(std::string_view name);
// The value only when the variable is set and valid UTF-8.
std::optional<std::string> env_unicode(std::string_view name);

// $HOME, or the home folder of the user database when HOME is unset or empty.
std::optional<std::filesystem::path> home_dir();
// The base of per-user configuration folders: $XDG_CONFIG_HOME when it is an absolute path,
// otherwise ~/.config.
std::optional<std::filesystem::path> config_base_dir();
// The desktop's own music and documents folders, which the user may have renamed or moved: the
// user's choice in user-dirs.dirs (under the configuration base) when it names a folder under
// $HOME or an absolute one, else $HOME/Music and $HOME/Documents.
enum class UserFolder { Music, Documents };
std::optional<std::filesystem::path> user_folder(UserFolder which);

// --- process and system ---

std::uint32_t process_id();
// Runs fn on a new thread with a stack of `stack_bytes` and waits for it; false when no such
// thread can be started.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn);
// The cores this process may run on (at least 1): fewer than the machine has when it is limited
// to some of them, so work isn't split over more threads than can run at once.
std::size_t usable_cores();
// Grows the process's table of open files to `count` places (fewer where the limit on open files
// is lower). Once threads share the table, each time it grows every thread waits for the system
// to settle, some 15 ms on a virtual machine: called once, at the start, before any thread.
void make_room_for_open_files(int count);
// Fills out from the system's secure random source.
void secure_random_bytes(std::span<unsigned char> out);
// "No such file or directory (os error 2)": the system's message, then the code.
std::string os_error_text(int code);
std::string os_error_text(std::error_code ec);
// The system error code at the end of a text of os_error_text's form; none for any other text.
std::optional<int> os_error_code(std::string_view text);
// What a failure of the system while working in `where` means, in a musician's words ("the disk
// that holds /home/ana/Music is full"); the text as it is when it names no failure we know.
std::string failure_in_words(std::string_view error_text, const std::filesystem::path& where);
// A failure to read the file `what` as a sentence without its full stop ("Dovrel isn't allowed
// to read /home/ana/b.wav"); none when the text names no failure we know.
std::optional<std::string> read_failure_in_words(std::string_view error_text,
                                                 const std::filesystem::path& what);
// "linux", "macos" or "windows".
std::string_view os_name();
// This computer's processor architecture as the system names it ("x86_64", "aarch64").
std::string arch_name();
// The offset of local time from UTC at that moment, in seconds (east positive).
int local_offset_seconds(std::chrono::system_clock::time_point at);
// This computer's name as the hostname program prints it; none when it can't be run or fails.
std::optional<std::string> hostname();
// Opens a file, folder or URL with the user's default program; an error sentence when that
// program can't be started.
Status open_in_default_program(std::string_view path_or_url);
// Replaces this process with the program `name` in this program's own folder, given args (args[0]
// included) and the same environment. Returns only when that fails, with the path and the system's
// error text.
std::string run_program_beside_this_one(std::string_view name,
                                        const std::vector<std::string>& args);

// --- memory ---

struct FreeBuffer {
  std::size_t mapped = 0;  // the length of a buffer mapped on its own; 0 for one from the heap
  void operator()(char* p) const;
};
using Buffer = std::unique_ptr<char[], FreeBuffer>;
// Room for a large buffer that is written before it is read: not zero-filled, and, when `huge`,
// backed by the system's large pages where it offers them, which spares most of the page faults
// of filling it. Throws std::bad_alloc when there is no room.
Buffer allocate_buffer(std::size_t bytes, bool huge);

// Makes the heaps of the process grow in steps of several MiB: growing a heap takes the lock of
// the process's memory map, which the page faults of every other thread then wait on, and the
// commands that read a long history on several threads would grow theirs hundreds of times. The
// room is reserved, not used: memory is taken only as it is touched. Called once, at the start.
void grow_heaps_in_large_steps();
// For a command that runs once and ends: the heap takes tens of MiB of room at once, and is
// marked for the system's large pages past its first few MiB. A fresh page costs a page fault,
// and a command reading a long history or a folder of 50,000 files touches thousands of them; in
// large pages that is one fault per 2 MiB. Where the process's memory is limited, or the system
// backs all room at once, it changes nothing. Called once, at the start, before any thread.
void keep_the_heap_in_large_pages();
// The same for the heap of the calling thread, once the first heap is marked: run first by every
// thread a command starts to share out work.
void keep_this_threads_heap_in_large_pages();

// A buffer that files are read into one after another, such as the records of a long history:
// it keeps its room from one file to the next and is never zero-filled, since every byte of it
// that is looked at was read first.
class ReadBuffer {
 public:
  std::string_view bytes() const { return {data_.get(), size_}; }
  // Replaces the bytes with a copy of these.
  void assign(std::string_view bytes);
  // Room for `size` bytes in all, the first `keep` of them as they were; the rest is unset.
  char* resize(std::size_t size, std::size_t keep);
  // Gives back the room of an unusually large file, so that a thread doesn't keep it for good.
  void shrink_to(std::size_t max_capacity);

 private:
  Buffer data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// --- files ---

// The canonical absolute form of an existing path, with every link followed.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);
// The whole content of the regular file at path; a folder, any other kind of file (which might
// never end) or any failure is the system's error text.
Result<std::string> read_whole_file(const std::filesystem::path& path);
// The same when the file holds at most max_bytes; none, with nothing read, when it holds more.
Result<std::optional<std::string>> read_file_up_to(const std::filesystem::path& path,
                                                   std::uint64_t max_bytes);
// The same into a buffer the caller reuses: true when read, false, with the buffer's bytes left
// unset, when the file holds more than max_bytes.
Result<bool> read_file_into(const std::filesystem::path& path, std::uint64_t max_bytes,
                            ReadBuffer& into);

struct FileHash {
  std::string hash;  // SHA-256, 64 lower-case hex digits
  std::uint64_t size = 0;
};
// Hashes a file in chunks of kChunkSize; a folder or any failure is the system's error text.
Result<FileHash> hash_file(const std::filesystem::path& path);
// Writes bytes to path (created or truncated) and syncs them to the disk before returning.
std::error_code write_file_synced(const std::filesystem::path& path, std::string_view bytes);
// One rename that replaces an existing target; no retries.
std::error_code rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// A failure that another program holding the file for a moment can cause, so worth retrying.
bool is_retryable_rename_error(std::error_code ec);
// Removes one file, link or empty folder (a link itself, never what it points to); no retries.
std::error_code remove_entry(const std::filesystem::path& path);
// Makes the names created, renamed or removed in a folder last through a crash of the system.
std::error_code sync_folder(const std::filesystem::path& folder);
// Removes the files directly in folder whose names is_temporary accepts and that were last
// changed longer ago than max_age; each folder is looked through once per process, at its first
// call. For temporary files left by writes that were cut short.
void remove_stale_temporaries(const std::filesystem::path& folder,
                              const std::function<bool(std::string_view name)>& is_temporary,
                              std::chrono::hours max_age = std::chrono::hours(24));
// Whether this process may create, rename and remove names in the folder.
bool can_change_folder(const std::filesystem::path& folder);

// --- folder listings ---

enum class EntryKind { File, Folder, Link, Other };

// One entry of a folder as a single examination of it finds it (links not followed).
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
  std::uint64_t size = 0;         // files only
  std::uint64_t modified_ns = 0;  // files only: nanoseconds since 1970 UTC, 0 for earlier times
};

// Which file or folder a path names, links followed: its device and file number, so that a walk
// can tell a folder it is already inside; none when the path can't be examined.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What a file is at one moment: which file, its size and its last change. A DAW saving over it
// gives it a new identity or a new size or time; a replace compares these to tell.
struct FileStamp {
  FileIdentity identity;
  std::uint64_t size = 0;
  std::uint64_t modified_ns = 0;  // nanoseconds since 1970 UTC
  // When the file's bytes or its entry last changed (its ctime), which no tool can set back. Left
  // out of ==: renaming a file changes it, and a replace compares a file after swapping its name.
  std::uint64_t changed_ns = 0;
  bool operator==(const FileStamp& other) const {
    return identity == other.identity && size == other.size && modified_ns == other.modified_ns;
  }
  // The same file with the same bytes: == and the change time too, so that a file written in
  // place with its size and modification time put back is told apart.
  bool unchanged_since(const FileStamp& earlier) const {
    return *this == earlier && changed_ns == earlier.changed_ns;
  }
};

// A folder held open, so that its entries and sub-folders are examined relative to it: each entry
// costs one examination, and a folder replaced by a link while it is walked can't lead the walk
// elsewhere.
class OpenFolder {
 public:
  OpenFolder() = default;
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  // The folder at path, which must be a folder (a link to one is followed only here).
  static Result<OpenFolder, std::error_code> open(const std::filesystem::path& path);
  // A sub-folder by name; a link in its place is refused.
  Result<OpenFolder, std::error_code> open_folder(const std::string& name) const;
  // Appends every entry but "." and "..", in the system's order; entries for which `wanted` says
  // no are not examined. A failure ends the listing after the entries before it, and
  // `failed_name` then holds the entry that couldn't be examined (empty when the listing itself
  // failed).
  std::error_code list(const std::function<bool(std::string_view name)>& wanted,
                       std::vector<FolderEntry>& out, std::string& failed_name) const;
  // Appends the names of the regular files, and of the links to one, in the system's order and
  // without examining the plain files; a failure ends the listing after the names before it.
  std::error_code list_files(std::vector<std::string>& names) const;
  // Size and modification time of a file in this folder, links not followed.
  Result<FolderEntry, std::error_code> examine(const std::string& name) const;
  // The stamp of the regular file of that name in this folder, in one examination; none when it
  // can't be examined or is no regular file (a link is not followed, and counts as none).
  std::optional<FileStamp> stamp(const std::string& name) const;
  // Which folder this is; none when it can't be examined.
  std::optional<FileIdentity> identity() const;
  // The bytes of the regular file of that name in this folder, as read_file_into reads a path.
  Result<bool> read_file_into(const std::string& name, std::uint64_t max_bytes,
                              ReadBuffer& into) const;

 private:
  explicit OpenFolder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Which file or folder a path names, links followed (see FileIdentity); none when the path can't
// be examined.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);
// The stamp of the regular file at path, links followed; none when it can't be examined or is
// no regular file.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
// The whole regular file at path and its stamp, both from the one open file, so the stamp is of
// the bytes read and not of a file put there a moment later.
struct StampedFile {
  std::string bytes;
  FileStamp stamp;
};
Result<StampedFile> read_file_stamped(const std::filesystem::path& path);
// Swaps the two names in one step, so each names what the other did; both must exist. Fails
// with std::errc::not_supported where the system or the file system can't do that.
std::error_code exchange_names(const std::filesystem::path& a, const std::filesystem::path& b);
// Renames from to to only when nothing is at to (std::errc::file_exists otherwise), in one step.
std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// One examination of the entry at path, links not followed; the name is the path's last part.
Result<FolderEntry, std::error_code> examine_path(const std::filesystem::path& path);

// Holds an exclusive advisory lock on a folder (through a ".lock" file inside it) while it lives,
// so that read-change-write cycles of files in that folder from several processes or threads of
// this computer take turns. The lock ends with the object, or with the process if it dies.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  friend Result<FolderLock> lock_folder(const std::filesystem::path& folder);
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};
// Waits for the lock of an existing folder; the system's error text when it can't be taken.
Result<FolderLock> lock_folder(const std::filesystem::path& folder);

// --- single instance ---

// Makes one running window per user: the first launch listens on a Unix-domain socket in a
// folder only this user can enter; a later launch hands its arguments and working folder to it
// and ends. The socket's other end must belong to the same user, both ways.
class SingleInstance {
 public:
  // A second launch's arguments (the program path first) and working folder.
  using OnLaunch = std::function<void(std::vector<std::string> args, std::string cwd)>;

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Answers second launches until this ends, each on a thread of the guard's own.
  static Result<std::unique_ptr<SingleInstance>> listen(const std::filesystem::path& folder,
                                                        OnLaunch on_launch);
  // Hands the arguments to the instance listening in `folder`; false when none answers there.
  static bool forward(const std::filesystem::path& folder, const std::vector<std::string>& args);

 private:
  SingleInstance() = default;
  void serve();
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // written to stop the serving thread
  int wake_read_ = -1;
  std::filesystem::path socket_;
  OnLaunch on_launch_;
  std::thread thread_;
};

// The private folder the guard's socket lives in: $XDG_RUNTIME_DIR/dovrel, else
// /tmp/dovrel-<uid>; made when missing, and refused when it is a link, someone else's, or open
// to others.
Result<std::filesystem::path> instance_folder();

// --- credential store ---

// Why a credential couldn't be kept.
struct CredentialFailure {
  bool unreachable = false;  // no store answers at all (no Secret Service on this session)
  std::string description;   // the store's own words
};

// The system's store of secrets, one secret per (service, account). The secrets never touch a
// file of ours; tests swap in their own store through ScopedCredentialStore.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual Result<void, CredentialFailure> store(std::string_view service, std::string_view account,
                                                std::string_view secret) = 0;
  // None when the store can't be reached, has no such entry or can't read it.
  virtual std::optional<std::string> read(std::string_view service, std::string_view account) = 0;
  // Ignores every failure.
  virtual void forget(std::string_view service, std::string_view account) = 0;
};

// The store in use: the Secret Service (libsecret) unless a test has installed another.
CredentialStore& credential_store();

// --- time ---

std::chrono::system_clock::time_point now();
// A clock that never goes back, for measuring how long ago something happened.
std::chrono::steady_clock::time_point monotonic_now();
void sleep_for(std::chrono::milliseconds duration);

// --- test seams ---

using RenameFn = std::function<std::error_code(const std::filesystem::path& from,
                                               const std::filesystem::path& to)>;
using RemoveFn = std::function<std::error_code(const std::filesystem::path& path)>;
using SleepFn = std::function<void(std::chrono::milliseconds)>;
using ClockFn = std::function<std::chrono::system_clock::time_point()>;
using MonotonicClockFn = std::function<std::chrono::steady_clock::time_point()>;

namespace detail {
// Installs fn (an empty function restores the system call) and returns the one it replaces.
RenameFn exchange_rename(RenameFn fn);
RemoveFn exchange_remove(RemoveFn fn);
SleepFn exchange_sleep(SleepFn fn);
ClockFn exchange_clock(ClockFn fn);
MonotonicClockFn exchange_monotonic_clock(MonotonicClockFn fn);
CredentialStore* exchange_credential_store(CredentialStore* store);
}  // namespace detail

// While one lives, the matching call goes to the given function; the previous one comes back when
// it ends, so overrides nest.
template <class Fn, Fn (*Exchange)(Fn)>
class ScopedOverride {
 public:
  explicit ScopedOverride(Fn fn) : previous_(Exchange(std::move(fn))) {}
  ~ScopedOverride() { Exchange(std::move(previous_)); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  Fn previous_;
};

using ScopedRename = ScopedOverride<RenameFn, &detail::exchange_rename>;
using ScopedRemove = ScopedOverride<RemoveFn, &detail::exchange_remove>;
using ScopedSleep = ScopedOverride<SleepFn, &detail::exchange_sleep>;
using ScopedClock = ScopedOverride<ClockFn, &detail::exchange_clock>;
using ScopedMonotonicClock = ScopedOverride<MonotonicClockFn, &detail::exchange_monotonic_clock>;
// While one lives, credential_store() is the given store (which must outlive it).
using ScopedCredentialStore = ScopedOverride<CredentialStore*, &detail::exchange_credential_store>;

}  // namespace dovrel::platform
