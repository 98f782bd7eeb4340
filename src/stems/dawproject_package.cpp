// Writing the DAWproject package: a ZIP archive through libzip, into a temporary sibling that is
// renamed over the package once the archive is whole. Both the archive and the stem files go
// through our own libzip sources, so every failure of the system keeps the system's own text.
#include <libdeflate.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "files/files.h"
#include "platform/platform.h"
#include "stems/dawproject.h"

// libzip computes the CRC-32 of every stored entry through zlib's crc32, a table loop several
// times slower than libdeflate's, and for stems of hundreds of MB that loop is most of the
// package's cost. Defined in the program, this crc32 is the one libzip (and any other library in
// the process that asks zlib for a CRC-32) binds to: the same checksum, computed by libdeflate.
extern "C" __attribute__((visibility("default"))) unsigned long crc32(unsigned long crc,
                                                                      const unsigned char* buf,
                                                                      unsigned int len) {
  // zlib's answer for no buffer: the checksum's starting value.
  if (buf == nullptr) return 0;
  return libdeflate_crc32(static_cast<std::uint32_t>(crc), buf, len);
}

namespace dovrel::stems {
namespace {

namespace fs = std::filesystem;

constexpr zip_uint16_t kDosDate1980 = (1 << 5) | 1;  // 1980-01-01, the earliest ZIP date
constexpr zip_uint32_t kRegularFile0644 = 0100644;
constexpr std::size_t kStreamBuffer = 1 << 20;  // big reads and writes for stems of many MB

// The first failure of the system in any source, which names the cause better than libzip's
// summary of it.
struct FirstFailure {
  int code = 0;
  void note(zip_error_t& error, int zip_code) {
    int e = errno != 0 ? errno : EIO;  // a failure that set no errno still needs a text
    if (code == 0) code = e;
    zip_error_set(&error, zip_code, e);
  }
};

struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A stream with a buffer of its own: given no buffer, the C library keeps to one of the file
// system's block size whatever size is asked for, and moves a stem 4 KiB at a time. The stream
// is declared last, so it is closed before its buffer goes.
struct File {
  std::unique_ptr<char[]> buffer;
  std::unique_ptr<std::FILE, CloseFile> stream;
  explicit operator bool() const { return stream != nullptr; }
  std::FILE* get() const { return stream.get(); }
  void reset() {
    stream.reset();
    buffer.reset();
  }
};

File open_file(const fs::path& path, const char* mode) {
  errno = 0;
  File file{nullptr, std::unique_ptr<std::FILE, CloseFile>(std::fopen(path.c_str(), mode))};
  if (!file) return file;
  file.buffer.reset(new char[kStreamBuffer]);  // left as it is: every read overwrites what it uses
  std::setvbuf(file.get(), file.buffer.get(), _IOFBF, kStreamBuffer);
  return file;
}

// Closes the file and reports whether everything written into it reached the system.
bool close_file(File& file) {
  errno = 0;
  bool ok = std::fclose(file.stream.release()) == 0;
  file.buffer.reset();
  return ok;
}

// The source libzip writes the new archive through: our temporary file, made at the start of the
// write and removed when the write is given up.
class ArchiveFile {
 public:
  ArchiveFile(fs::path path, FirstFailure& failure) : path_(std::move(path)), failure_(failure) {
    zip_error_init(&error_);
  }
  ~ArchiveFile() { zip_error_fini(&error_); }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  static zip_int64_t call(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<ArchiveFile*>(self)->handle(data, len, cmd);
  }

 private:
  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
      case ZIP_SOURCE_STAT:  // a new archive: there is nothing to read
        zip_error_set(&error_, ZIP_ER_READ, ENOENT);
        return -1;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, len);
      case ZIP_SOURCE_BEGIN_WRITE:
        file_ = open_file(path_, "wb");
        if (!file_) return fail_with(ZIP_ER_TMPOPEN);
        return 0;
      case ZIP_SOURCE_WRITE:
        errno = 0;
        if (std::fwrite(data, 1, len, file_.get()) != len) return fail_with(ZIP_ER_WRITE);
        return static_cast<zip_int64_t>(len);
      case ZIP_SOURCE_SEEK_WRITE:
        return seek(data, len);
      case ZIP_SOURCE_TELL_WRITE: {
        errno = 0;
        long at = std::ftell(file_.get());
        if (at < 0) return fail_with(ZIP_ER_TELL);
        return at;
      }
      case ZIP_SOURCE_COMMIT_WRITE:
        if (!close_file(file_)) return fail_with(ZIP_ER_WRITE);
        return 0;
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE:
        if (file_) (void)close_file(file_);
        (void)platform::remove_entry(path_);
        return 0;
      case ZIP_SOURCE_FREE:
        return 0;
      default:  // reading: never asked of an archive made new
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t seek(void* data, zip_uint64_t len) {
    auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &error_);
    if (!args) return -1;
    errno = 0;
    if (args->offset > std::numeric_limits<long>::max() ||
        args->offset < std::numeric_limits<long>::min()) {
      errno = EOVERFLOW;
      return fail_with(ZIP_ER_SEEK);
    }
    if (std::fseek(file_.get(), static_cast<long>(args->offset), args->whence) != 0) {
      return fail_with(ZIP_ER_SEEK);
    }
    return 0;
  }

  zip_int64_t fail_with(int zip_code) {
    failure_.note(error_, zip_code);
    return -1;
  }

  fs::path path_;
  FirstFailure& failure_;
  zip_error_t error_;
  File file_;
};

// A stem file read into its entry as libzip asks for it. It tells libzip no size, which makes
// libzip give the entry ZIP64 size fields in its local header, as big stems need.
class StemFile {
 public:
  StemFile(fs::path path, std::function<bool(std::uint64_t)> ready, FirstFailure& failure)
      : path_(std::move(path)), ready_(std::move(ready)), failure_(failure) {
    zip_error_init(&error_);
  }
  ~StemFile() { zip_error_fini(&error_); }
  StemFile(const StemFile&) = delete;
  StemFile& operator=(const StemFile&) = delete;

  static zip_int64_t call(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<StemFile*>(self)->handle(data, len, cmd);
  }

 private:
  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      case ZIP_SOURCE_OPEN:
        if (!ready_(1)) return given_up(ZIP_ER_OPEN);  // the file exists once it holds a byte
        file_ = open_file(path_, "rb");
        if (!file_) return fail_with(ZIP_ER_OPEN);
        read_ = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return read(static_cast<char*>(data), len);
      case ZIP_SOURCE_CLOSE:
        file_.reset();
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
        if (!st) return -1;
        zip_stat_init(st);
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, len);
      case ZIP_SOURCE_FREE:
        return 0;
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  // What the file holds of the next len bytes; where the file ends so far, the entry ends only
  // once the file is whole, so a stem still arriving is read to its real end.
  zip_int64_t read(char* data, zip_uint64_t len) {
    // The stream refills a whole buffer past what it hands out, so that much more is waited for.
    if (!ready_(read_ + len + 2 * kStreamBuffer)) return given_up(ZIP_ER_READ);
    std::size_t n = 0;
    for (bool whole = false;;) {
      errno = 0;
      n += std::fread(data + n, 1, len - n, file_.get());
      if (n < len && std::ferror(file_.get())) return fail_with(ZIP_ER_READ);
      if (n == len || whole) break;
      if (!ready_(std::numeric_limits<std::uint64_t>::max())) return given_up(ZIP_ER_READ);
      whole = true;
      std::clearerr(file_.get());
    }
    read_ += n;
    return static_cast<zip_int64_t>(n);
  }

  zip_int64_t given_up(int zip_code) {
    errno = ECANCELED;
    return fail_with(zip_code);
  }

  zip_int64_t fail_with(int zip_code) {
    failure_.note(error_, zip_code);
    return -1;
  }

  fs::path path_;
  std::function<bool(std::uint64_t)> ready_;
  std::uint64_t read_ = 0;  // bytes handed to the entry so far
  FirstFailure& failure_;
  zip_error_t error_;
  File file_;
};

struct DiscardArchive {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, DiscardArchive>;

// Adds an entry stored as it is, dated 1980-01-01 00:00:00, as a regular file with mode 0644.
// The source belongs to the archive from here on, also when adding fails.
Status add_entry(zip_t* za, const std::string& name, zip_source_t* source) {
  zip_int64_t index = zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return fail(zip_strerror(za));
  }
  auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(za, i, ZIP_CM_STORE, 0) < 0 ||
      zip_file_set_dostime(za, i, 0, kDosDate1980, 0) < 0 ||
      zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, kRegularFile0644 << 16) < 0) {
    return fail(zip_strerror(za));
  }
  return {};
}

Status add_text(zip_t* za, const std::string& name, const std::string& text) {
  zip_source_t* source = zip_source_buffer(za, text.data(), text.size(), 0);
  if (!source) return fail(zip_strerror(za));
  return add_entry(za, name, source);
}

Status add_stem(zip_t* za, const ReceivedStem& stem, StemFile& file) {
  // An entry named with "/" or ".." would unpack outside "audio/".
  if (stem.file_name.empty() || stem.file_name == "." || stem.file_name == ".." ||
      stem.file_name.find('/') != std::string::npos) {
    return fail("'" + stem.file_name +
                "' isn't a plain file name, so it can't go into the package.");
  }
  zip_source_t* source = zip_source_function(za, &StemFile::call, &file);
  if (!source) return fail(zip_strerror(za));
  return add_entry(za, "audio/" + stem.file_name, source);
}

// Unique beside the package, so two writes at once never share one temporary file.
fs::path temporary_path(const fs::path& package) {
  static std::atomic<std::uint64_t> counter{0};
  fs::path temporary = package;
  temporary.replace_extension("dawproject." + std::to_string(platform::process_id()) + "-" +
                              std::to_string(counter.fetch_add(1)) + ".dovrel-tmp");
  return temporary;
}

// Writes the whole archive at temporary; on failure nothing is left there.
Status write_archive(const fs::path& temporary, const std::string& project,
                     const std::string& metadata, const std::vector<ReceivedStem>& stems,
                     const StemReady& ready) {
  FirstFailure failure;
  ArchiveFile archive_file(temporary, failure);
  std::vector<std::unique_ptr<StemFile>> stem_files;
  for (std::size_t i = 0; i < stems.size(); ++i) {
    stem_files.push_back(std::make_unique<StemFile>(
        stems[i].path, [&ready, i](std::uint64_t bytes) { return ready(i, bytes); }, failure));
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&ArchiveFile::call, &archive_file, &error);
  Archive za(source ? zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr);
  if (!za) {
    if (source) zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  zip_error_fini(&error);
  Status added = add_text(za.get(), "project.xml", project);
  if (added) added = add_text(za.get(), "metadata.xml", metadata);
  for (std::size_t i = 0; added && i < stems.size(); ++i) {
    added = add_stem(za.get(), stems[i], *stem_files[i]);
  }
  if (!added) return added;
  // The entries are written here, in the order they were added.
  if (zip_close(za.get()) < 0) {
    if (failure.code != 0) return fail(platform::os_error_text(failure.code));
    return fail(zip_strerror(za.get()));
  }
  (void)za.release();  // closed, and freed with it
  return {};
}

bool is_temporary_of(std::string_view name, const std::string& package_name) {
  return name.size() > package_name.size() && name.starts_with(package_name + ".") &&
         name.ends_with(".dovrel-tmp");
}

}  // namespace

Result<fs::path> write_dawproject_draft(const fs::path& package, const std::string& song,
                                        double tempo, std::uint32_t numerator,
                                        std::uint32_t denominator, double start,
                                        const std::vector<ReceivedStem>& stems,
                                        const StemReady& ready) {
  // Left by a write cut short more than a day ago, so no longer anyone's.
  std::string package_name = package.filename().string();
  platform::remove_stale_temporaries(package.parent_path(), [&](std::string_view name) {
    return is_temporary_of(name, package_name);
  });
  std::string project = dawproject_project_text(tempo, numerator, denominator, start, stems);
  std::string metadata = dawproject_metadata_text(song);
  fs::path temporary = temporary_path(package);
  if (Status written = write_archive(temporary, project, metadata, stems, ready); !written) {
    (void)platform::remove_entry(temporary);
    return written.failure();
  }
  return temporary;
}

Status put_dawproject_in_place(const fs::path& draft, const fs::path& package) {
  Status renamed = files::rename_with_retry(draft, package);
  if (!renamed) (void)platform::remove_entry(draft);
  return renamed;
}

Status write_dawproject(const fs::path& package, const std::string& song, double tempo,
                        std::uint32_t numerator, std::uint32_t denominator, double start,
                        const std::vector<ReceivedStem>& stems) {
  auto draft = write_dawproject_draft(package, song, tempo, numerator, denominator, start, stems,
                                      [](std::size_t, std::uint64_t) { return true; });
  if (!draft) return draft.failure();
  return put_dawproject_in_place(*draft, package);
}

}  // namespace dovrel::stems
