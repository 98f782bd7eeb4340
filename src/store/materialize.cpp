// Writing a save into a project folder, all or nothing. Every file is first fetched and checked
// into ".dovrel-incoming"; everything that has to make room (files, and folders or links standing
// where a file goes) is moved into ".dovrel-outgoing"; only then are the new files renamed into
// place. Until the last step nothing is deleted, so any failure can put the folder back exactly.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "base/parallel.h"
#include "files/atomic.h"
#include "platform/platform.h"
#include "store/store.h"
#include "store/version_parts.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

// Whether the file is in use decides the sentence, so renames here keep the error itself.
std::string move_sentence(std::string_view stored, std::error_code ec) {
  if (platform::is_retryable_rename_error(ec)) {
    return std::string(stored) +
           " is in use by another program (is the project open in your DAW?). Close it there and "
           "try again; nothing in your project was changed.";
  }
  return "Couldn't move " + std::string(stored) + " (" + platform::os_error_text(ec) +
         "). Nothing in your project was changed.";
}

void remove_all_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

bool exists_here(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string without_trailing_try_again(std::string text) {
  static constexpr std::string_view kTryAgain = " Try again.";
  while (text.ends_with(kTryAgain)) text.resize(text.size() - kTryAgain.size());
  return text;
}

std::vector<std::string> components(std::string_view stored) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    std::size_t slash = stored.find('/', start);
    out.emplace_back(stored.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// One write of a save into a folder, with what it has changed so far so it can be undone.
class Materialize {
 public:
  Materialize(backend::Backend& backend, const fs::path& folder, const ProgressSink& progress)
      : backend_(backend),
        progress_(progress),
        folder_(folder),
        incoming_(folder / ".dovrel-incoming"),
        outgoing_(folder / ".dovrel-outgoing") {}

  Status run(const std::vector<records::FileEntry>& files) {
    auto listing = scan_project(folder_);
    if (!listing) return listing.failure();
    plan(*listing, files);
    if (Status valid = validate(); !valid) return valid;
    if (Status left = check_no_leftover(); !left) return left;

    remove_all_quietly(incoming_);
    std::error_code ec;
    fs::create_directories(incoming_, ec);
    if (ec) return fail(platform::os_error_text(ec));
    if (Status fetched = fetch(); !fetched) return fetched;

    remove_all_quietly(outgoing_);
    fs::create_directories(outgoing_, ec);
    if (ec) {
      remove_all_quietly(incoming_);
      return fail(platform::os_error_text(ec));
    }
    if (Status aside = move_aside(); !aside) return undo(aside.error());
    remove_emptied_folders();
    if (Status placed = place(); !placed) return undo(placed.error());

    // The outgoing folder now holds only what the version replaced or doesn't have.
    remove_all_quietly(incoming_);
    remove_all_quietly(outgoing_);
    return {};
  }

 private:
  void plan(const std::vector<records::FileEntry>& listing,
            const std::vector<records::FileEntry>& files) {
    std::map<std::string_view, std::string_view> on_disk;
    for (const auto& file : listing) on_disk.emplace(file.path, file.hash);
    std::set<std::string_view> wanted;
    for (const auto& file : files) {
      wanted.insert(file.path);
      auto it = on_disk.find(file.path);
      if (it == on_disk.end() || it->second != file.hash) to_fetch_.push_back(file);
    }
    for (const auto& file : listing) {
      if (!wanted.count(file.path)) extras_.push_back(file.path);
    }
  }

  Status validate() const {
    for (const auto& file : to_fetch_) {
      auto target = check_save_path(folder_, file.path);
      if (!target) return target.failure();
      for (const std::string& component : components(file.path)) {
        if (!is_unusable_on_windows(component)) continue;
        return fail(file.path + " has a name Windows can't use (\"" + component +
                    "\"). Ask whoever added it to rename it and save again; nothing in your "
                    "project was changed.");
      }
    }
    return {};
  }

  // What an earlier write that was cut short moved aside may be all that is left of some files,
  // so it is never cleared away here.
  Status check_no_leftover() const {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(outgoing_, ec);
    if (!fs::exists(status)) return {};
    if (fs::is_directory(status) && fs::is_empty(outgoing_, ec) && !ec) return {};
    return fail(outgoing_.string() +
                " holds files put aside by an earlier write of a version that didn't finish. Move "
                "back anything you still need and delete that folder, then try again; nothing in "
                "your project was changed.");
  }

  // Fetches every file into the incoming folder, checking each against its hash on the way.
  // A place that serves files on several threads at once is read so; the outcome is the one a
  // single pass in list order would have: the first file that fails is the one reported.
  Status fetch() {
    CopyCounts counts{.files = to_fetch_.size()};
    for (const auto& file : to_fetch_) counts.bytes += file.size;
    progress_(counts);

    std::vector<std::optional<std::string>> failures(to_fetch_.size());
    std::mutex counting;
    std::size_t threads = transfer_threads(backend_, to_fetch_.size(), counts.bytes);
    run_in_parallel(to_fetch_.size(), threads, [&](std::size_t i) {
      const records::FileEntry& file = to_fetch_[i];
      if (Status copied = fetch_one(file, incoming_ / std::to_string(i)); !copied) {
        // Files before this one were all taken already and still finish.
        failures[i] = copied.error();
        return false;
      }
      std::lock_guard lock(counting);
      ++counts.files_done;
      counts.bytes_done += file.size;
      progress_(counts);
      return true;
    });

    for (std::size_t i = 0; i < failures.size(); ++i) {
      if (!failures[i]) continue;
      remove_all_quietly(incoming_);
      const std::string& path = to_fetch_[i].path;
      if (backend_.capabilities().hosted) {
        return fail("Couldn't get " + path +
                    " from Dovrel Sync: " + without_trailing_try_again(*failures[i]) +
                    " Nothing in your project was changed.");
      }
      return fail(path + " in the shared folder is damaged or not complete yet (" + *failures[i] +
                  "). Nothing in your project was changed; try again once the shared folder has "
                  "finished syncing.");
    }
    return {};
  }

  Status fetch_one(const records::FileEntry& file, const fs::path& target) {
    auto reader = backend_.open_file(file.hash);
    if (!reader) return reader.failure();
    return copy_verified(**reader, target, file.hash);
  }

  // Moves whatever stands at the place aside, whether file, folder or link: a rename never
  // follows a link, and what is moved aside can always be put back.
  Status move_out_of_the_way(const fs::path& place, std::string_view stored) {
    if (!exists_here(place)) return {};
    fs::path aside = outgoing_ / std::to_string(next_aside_++);
    std::error_code ec;
    files::rename_with_retry(place, aside, ec);
    if (ec) return fail(move_sentence(stored, ec));
    moved_.emplace_back(place, aside);
    return {};
  }

  Status move_aside() {
    for (const std::string& path : extras_) {
      if (Status s = move_out_of_the_way(folder_ / fs::path(path), path); !s) return s;
    }
    for (const auto& file : to_fetch_) {
      if (Status s = move_out_of_the_way(folder_ / fs::path(file.path), file.path); !s) return s;
    }
    return {};
  }

  void remove_emptied_folders() {
    std::vector<std::vector<std::string>> folders;
    for (const std::string& path : extras_) {
      std::vector<std::string> parts = components(path);
      for (parts.pop_back(); !parts.empty(); parts.pop_back()) folders.push_back(parts);
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& parts : folders) {
      fs::path dir = folder_;
      for (const auto& part : parts) dir /= part;
      std::error_code ec;
      // Only an empty real folder goes; a link is never removed in its place.
      if (!fs::is_directory(fs::symlink_status(dir, ec))) continue;
      fs::remove(dir, ec);
    }
  }

  // Creates the missing folders above target, remembering each so that an undo removes them.
  Status make_parent_folders(const fs::path& target) {
    std::vector<fs::path> missing;
    for (fs::path dir = target.parent_path(); dir != folder_ && !exists_here(dir);
         dir = dir.parent_path()) {
      missing.push_back(dir);
    }
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    created_.insert(created_.end(), missing.rbegin(), missing.rend());
    if (ec) return fail(platform::os_error_text(ec));
    return {};
  }

  Status place() {
    for (std::size_t j = 0; j < to_fetch_.size(); ++j) {
      const records::FileEntry& file = to_fetch_[j];
      auto target = check_save_path(folder_, file.path);
      if (!target) return target.failure();
      // A folder, or anything that appeared since, makes room the same way as in move_aside.
      if (Status s = move_out_of_the_way(*target, file.path); !s) return s;
      if (Status s = make_parent_folders(*target); !s) return s;
      std::error_code ec;
      files::rename_with_retry(incoming_ / std::to_string(j), *target, ec);
      if (ec) return fail(move_sentence(file.path, ec));
      placed_.push_back(*target);
    }
    return {};
  }

  // Puts the folder back as it was and clears the staging folders; the failure's text comes
  // back unless something couldn't be put back, which the user must then hear about.
  Status undo(const std::string& failure) {
    std::error_code ec;
    for (const fs::path& path : placed_) fs::remove(path, ec);
    // Folders made for new files go before the moved files come back, since a file may return
    // to a place where a new folder stood.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) fs::remove(*it, ec);
    files::put_moved_files_back(moved_);
    remove_all_quietly(incoming_);
    fs::remove(outgoing_, ec);  // only when empty: anything still in it is the user's
    if (exists_here(outgoing_)) {
      return fail("Dovrel couldn't finish writing the version (" + failure +
                  ") and couldn't put every file back; the rest are in " + outgoing_.string() +
                  ".");
    }
    return fail(failure);
  }

  backend::Backend& backend_;
  const ProgressSink& progress_;
  const fs::path folder_;
  const fs::path incoming_;
  const fs::path outgoing_;
  std::vector<records::FileEntry> to_fetch_;  // in the save's order
  std::vector<std::string> extras_;           // in the listing's order
  std::size_t next_aside_ = 0;
  std::vector<std::pair<fs::path, fs::path>> moved_;  // (place, place in outgoing), in order
  std::vector<fs::path> placed_;
  std::vector<fs::path> created_;  // folders made for new files, outermost first
};

}  // namespace

Status materialize_save(backend::Backend& backend, const std::filesystem::path& folder,
                        const std::vector<records::FileEntry>& files,
                        const ProgressSink& progress) {
  return Materialize(backend, folder, progress).run(files);
}

}  // namespace dovrel::store
