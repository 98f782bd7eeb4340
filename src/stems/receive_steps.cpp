/*
 * Carries out the single steps a receive is built from: naming a stem's file, choosing where it
 * goes, copying it in, and finding the folder and package path. The base name from stem_file_base
 * goes to choose_stem_file, which also tells whether the audio is already there; copy_stem is then
 * needed only for files that aren't. find_receive_target works from the receipt an earlier receive
 * stored, and falls back to the project's local path.
 */
#include "stems/receive_steps.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>

#include "backend/record_access.h"
#include "base/text.h"
#include "files/files.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "records/stems.h"
#include "stems/stems.h"
#include "store/store.h"

namespace dovrel::stems {
namespace {

namespace fs = std::filesystem;

// Tells how far a copy has got: copy_verified writes each chunk before it asks for the next, so
// what was read before a read is in the file. Were that to change, a reader of the file would
// only wait longer at its end.
class CountingReader final : public backend::ByteReader {
 public:
  // Both arguments are kept by reference and must outlive the reader.
  CountingReader(backend::ByteReader& inner, const std::function<void(std::uint64_t)>& written)
      : inner_(inner), written_(written) {}
  Result<std::size_t> read(std::span<char> buffer) override {
    // Reports the total of the earlier reads, not of this one. With chunks of 4 and 3 bytes,
    // successive reads report 0, 4 and then 7.
    written_(handed_);
    auto n = inner_.read(buffer);
    // A failed read adds nothing, so the count never runs ahead of what was handed out.
    if (n) handed_ += *n;
    return n;
  }

 private:
  backend::ByteReader& inner_;
  const std::function<void(std::uint64_t)>& written_;
  std::uint64_t handed_ = 0;
};

}  // namespace

// Position 3 becomes "03", while 12 and 100 stay as they are.
std::string stem_file_base(std::string_view song, std::size_t position, std::string_view part,
                           std::string_view bounce_id) {
  std::string number = std::to_string(position);
  if (number.size() < 2) number.insert(0, "0");
  // Takes the id up to its first hyphen, at most 15 characters: "abc-1" gives "abc". An id without
  // a hyphen is simply cut at 15.
  std::string_view stamp = bounce_id.substr(0, bounce_id.find('-')).substr(0, 15);
  return sanitize_file_name(song) + "_" + number + "_" + sanitize_file_name(part) + "_" +
         std::string(stamp);
}

// Takes the first name that is free or already holds this very audio. A file with other content is
// never chosen; the next, longer name is tried instead.
Result<StemFile> choose_stem_file(const fs::path& folder, const std::string& base,
                                  const std::string& hash, StemFacts& facts) {
  const std::string names[] = {base + ".wav", base + "_" + hash.substr(0, 6) + ".wav",
                               base + "_" + hash + ".wav"};
  for (const std::string& name : names) {
    fs::path path = folder / name;
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link still counts as a name in
    // use.
    if (!fs::exists(fs::symlink_status(path, ec))) return StemFile{path, false};
    // A file that can't be hashed ends the search, because its content can't be told from the
    // wanted audio.
    auto held = facts.hash(path);
    if (!held) return held.failure();
    if (*held == hash) return StemFile{path, true};
  }
  return fail("'" + names[2] + "' in \"" + std::string(kReceivedStems) +
              "\" holds other audio. Move it out of the way and receive again.");
}

// The written callback may be empty, and the copy then runs without progress reports.
Status copy_stem(backend::Backend& backend, const std::string& hash, const fs::path& path,
                 const std::function<void(std::uint64_t)>& written) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(platform::os_error_text(ec));
  auto reader = backend.open_file(hash);
  // A stem whose file the shared folder hasn't brought yet is waited for, as listening does.
  if (!reader &&
      platform::os_error_code(reader.error()) == int(std::errc::no_such_file_or_directory))
    return fail("Waiting for the shared folder: the stem " + path.filename().string() +
                " hasn't arrived yet. Receive again once it has.");
  if (!reader) return reader.failure();
  // Calling an empty std::function throws, so the counting reader is used only when there is one
  // to call.
  if (!written) return store::copy_verified(**reader, path, hash);
  CountingReader counted(**reader, written);
  return store::copy_verified(counted, path, hash);
}

Result<fs::path> write_backup(const fs::path& folder, const std::string& set_name,
                              const std::string& bytes) {
  return files::write_backup(folder, set_name, "before stems", bytes);
}

// A .logicx or .band project that is a directory is a package, so its parent is given to keep
// stems from landing inside it. Any other path is returned as it is.
std::optional<fs::path> find_project_place(const records::Settings& settings,
                                           std::string_view project) {
  auto local = settings.projects.find(std::string(project));
  if (local == settings.projects.end()) return std::nullopt;
  const fs::path& path = local->second.path;
  std::error_code ec;
  std::string ext = lower_case(path.extension().string());
  if ((ext == ".logicx" || ext == ".band") && fs::is_directory(path, ec)) {
    // A bare relative name such as "Song.logicx" has no parent to offer.
    if (!path.has_parent_path()) return std::nullopt;
    return path.parent_path();
  }
  return path;
}

// A remembered folder is used directly and a remembered set file gives its folder. If neither
// exists any more, the project's own place is used.
std::optional<fs::path> find_receive_target(const records::Settings& settings,
                                            std::string_view project) {
  auto backend = backend::open_backend(settings, project);
  auto held =
      backend::get_record<records::Received>(*backend, "received", ids::slug(settings.machine));
  if (held) {
    fs::path set(held->set);
    std::error_code ec;
    if (fs::is_directory(set, ec)) return set;
    if (fs::exists(set, ec)) {
      if (!set.has_parent_path()) return std::nullopt;
      return set.parent_path();
    }
  }
  return find_project_place(settings, project);
}

// Depends only on the song name and folder. The receive works this path out separately when it
// notes the old package, plans the draft and puts it in place, and all three must agree.
fs::path make_package_path(const records::Contract& contract, const fs::path& folder) {
  return folder / std::string(kReceivedStems) /
         (sanitize_file_name(contract.song) + " stems.dawproject");
}

}  // namespace dovrel::stems
