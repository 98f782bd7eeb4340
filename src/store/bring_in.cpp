// Bringing tracks in from a set stored in any version of any project: the request is checked,
// the user's unsaved work is kept as a safety copy, the tracks' sample files are placed without
// overwriting anything that differs, and the edited set replaces the target whole.
#include <set>
#include <vector>

#include "backend/backend.h"
#include "base/sha256.h"
#include "files/files.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

const records::FileEntry* entry_for(const records::Save& save, std::string_view path) {
  for (const auto& file : save.files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

// A user name can hold anything; in a file name it may only hold what a folder name may.
std::string file_safe(const std::string& label) {
  if (ids::is_plain_name(label)) return label;
  std::string safe = ids::slug(label);
  return safe.empty() ? std::string("elsewhere") : safe;
}

// The whole stored file, checked against its hash like every file taken from the place: a set
// changed on the way would otherwise be copied from as if it were that version's.
Result<std::string> read_verified(backend::Backend& source, const records::FileEntry& entry) {
  return backend::read_stored_file(source, entry.hash, entry.size, entry.path);
}

// What stands at a path, links not followed.
enum class Here { Nothing, RegularFile, Other };
Here what_is_at(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) return Here::Nothing;
  return fs::is_regular_file(status) ? Here::RegularFile : Here::Other;
}

Result<bool> holds(const fs::path& path, const std::string& hash) {
  auto hashed = platform::hash_file(path);
  if (!hashed) return hashed.failure();
  return hashed->hash == hash;
}

class BringIn {
 public:
  BringIn(backend::Backend& source, const fs::path& folder) : source_(source), folder_(folder) {}

  std::map<std::string, std::string> placed;  // sample path -> the name it goes to
  std::size_t copied = 0;

  // Chooses where one sample of the source save goes in the folder: under its own name, or
  // under "{stem} (from {tag}).{ext}" when its name is taken by something else. Nothing is
  // copied yet: that waits until the set that needs the samples is known to be written.
  Status place(const records::FileEntry& entry, const std::string& tag) {
    auto own = check_save_path(folder_, entry.path);
    if (!own) return own.failure();
    std::string target = entry.path;
    Here here = what_is_at(*own);
    if (here == Here::RegularFile) {
      auto same = holds(*own, entry.hash);
      if (!same) return same.failure();
      if (*same) return {};
    }
    if (here != Here::Nothing) {
      // The extension is looked for in the file's own name only, and a name without one gets
      // no trailing dot (a name no Windows computer could take).
      const std::size_t slash = entry.path.rfind('/');
      std::size_t dot = entry.path.rfind('.');
      if (dot != std::string::npos && slash != std::string::npos && dot < slash) {
        dot = std::string::npos;
      }
      std::string stem = entry.path.substr(0, dot);
      std::string ext = dot == std::string::npos ? std::string() : entry.path.substr(dot);
      for (int k = 1;; ++k) {
        std::string candidate =
            stem + " (from " + (k == 1 ? tag : tag + " " + std::to_string(k)) + ")" + ext;
        auto path = check_save_path(folder_, candidate);
        if (!path) return path.failure();
        Here there = what_is_at(*path);
        if (there == Here::Nothing && !chosen_.count(candidate)) {
          target = candidate;
          break;
        }
        if (there == Here::RegularFile) {
          auto same = holds(*path, entry.hash);
          if (!same) return same.failure();
          if (*same) {
            placed.emplace(entry.path, candidate);
            return {};
          }
        }
      }
      placed.emplace(entry.path, target);
    }
    if (!chosen_.insert(target).second) return {};
    pending_.emplace_back(&entry, target);
    return {};
  }

  // Copies the samples chosen; a failure takes back the ones copied so far.
  Status copy_placed() {
    for (const auto& [entry, target] : pending_) {
      if (Status st = copy(*entry, target); !st) {
        take_back();
        return st;
      }
    }
    return {};
  }

  // Removes the samples this copied, when the set that needed them wasn't written after all.
  void take_back() {
    for (const fs::path& path : written_) {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
    written_.clear();
    copied = 0;
  }

 private:
  Status copy(const records::FileEntry& entry, const std::string& target_name) {
    if (!source_.has_file(entry.hash, entry.size)) {
      return fail(entry.path + " is still syncing into the shared folder. Try again in a bit.");
    }
    auto target = check_save_path(folder_, target_name);
    if (!target) return target.failure();
    std::error_code ec;
    fs::create_directories(target->parent_path(), ec);
    if (ec) return fail(platform::os_error_text(ec));
    fs::path temporary = *target;
    temporary.replace_extension("dovrel-tmp");
    auto reader = source_.open_file(entry.hash);
    if (!reader) return reader.failure();
    if (Status verified = copy_verified(**reader, temporary, entry.hash); !verified) {
      return verified;
    }
    if (std::error_code renamed = platform::rename_replace(temporary, *target)) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return fail(platform::os_error_text(renamed));
    }
    ++copied;
    written_.push_back(*target);
    return {};
  }

  backend::Backend& source_;
  const fs::path& folder_;
  std::set<std::string> chosen_;  // the names samples go to
  std::vector<std::pair<const records::FileEntry*, std::string>> pending_;
  std::vector<fs::path> written_;
};

// The target comes from the page: it must be one of this project's sets, inside its folder,
// reached without a link.
Result<fs::path> target_set_path(const daw::Daw& daw, const fs::path& folder,
                                 std::string_view into_set) {
  std::string not_here = std::string(into_set) + " isn't in your project folder.";
  if (!ids::is_safe_relative_path(into_set) || !daw.is_project_file(into_set))
    return fail(not_here);
  auto target_set = check_save_path(folder, into_set);
  if (!target_set || what_is_at(*target_set) != Here::RegularFile) return fail(not_here);
  return *target_set;
}

// The bytes of a set as the save stored it.
Result<std::string> read_stored_set(backend::Backend& source, const records::Save& save,
                                    std::string_view from_set) {
  const records::FileEntry* set_entry = entry_for(save, from_set);
  if (!set_entry) return fail("That set isn't in that save.");
  if (!source.has_file(set_entry->hash, set_entry->size)) {
    return fail("That save is still syncing into the shared folder. Try again in a bit.");
  }
  return read_verified(source, *set_entry);
}

// Copies the tracks into the target set, whose file is then replaced whole.
Result<records::ImportReport> write_tracks(const daw::TrackCopier& copier,
                                           const fs::path& target_set, const fs::path& folder,
                                           const std::string& source_bytes,
                                           const daw::CopyableTracks& tracks, BringIn& files,
                                           const std::string& label, const std::string& daw_name) {
  // What the set is now, before the copy: a save made in the DAW meanwhile must not be lost.
  auto target = files::read_for_replace(target_set);
  if (!target) return target.failure();
  auto copied = copier.copy_tracks(target->bytes, source_bytes, tracks.track_ids, files.placed,
                                   folder, " (" + label + ")");
  if (!copied) return copied.failure();
  const std::string name = target_set.filename().string();
  if (copied->fault) {
    return fail(daw::ableton::set_fault_sentence(name, "the tracks brought in", *copied->fault));
  }
  auto backup = files::write_backup(target_set.parent_path(), name, "before bringing in tracks",
                                    target->bytes);
  if (!backup) return backup.failure();
  // The samples go in before the set that names them, and leave again if it isn't written.
  if (Status st = files.copy_placed(); !st) {
    std::error_code ignored;
    fs::remove(*backup, ignored);
    return st.failure();
  }
  Status written = files::replace_if_unchanged(
      target_set, copied->bytes, target->state,
      name + " changed while the tracks were coming in, so Dovrel left it alone. Save in " +
          daw_name + ", then try again.");
  if (!written) {
    files.take_back();
    std::error_code ignored;
    fs::remove(*backup, ignored);
    return written.failure();
  }
  if (files.copied > 0) {
    copied->report.notes.insert(
        copied->report.notes.begin(),
        "Copied " + std::to_string(files.copied) + " sample/freeze file(s) into your project.");
  }
  return std::move(copied->report);
}

Result<records::ImportReport> bring_in(const daw::TrackCopier* given,
                                       const records::Settings& settings, std::string_view name,
                                       std::string_view into_set, std::string_view from_project,
                                       std::string_view from_save, std::string_view from_set,
                                       const std::vector<std::string>& track_ids) {
  {
    auto here = backend::open_backend(settings, name);
    if (Status free = check_holder(settings, *here); !free) return free.failure();
  }
  auto local = local_project(settings, name);
  if (!local) return local.failure();
  if (Status settled = check_folder_settled(settings, name); !settled) return settled.failure();
  const daw::Daw& daw = daw::folder_daw(local->path);
  const daw::TrackCopier* copier = given ? given : daw.track_copier();
  if (!copier) return fail("Dovrel can't copy tracks between " + daw.name() + " sets.");
  if (!daw.is_project_file(from_set)) {
    return fail(std::string(from_set) + " isn't a " + daw.name() + " set.");
  }
  auto target_set = target_set_path(daw, local->path, into_set);
  if (!target_set) return target_set.failure();

  auto source = backend::open_backend(settings, from_project);
  // Only the save the tracks come from is read.
  auto found = load_one_save(*source, from_save);
  if (!found) return found.failure();
  const records::Save& save = *found;
  auto source_bytes = read_stored_set(*source, save, from_set);
  if (!source_bytes) return source_bytes.failure();

  auto tracks = copier->copyable_tracks(*source_bytes, track_ids);
  if (!tracks) return tracks.failure();
  auto kept = save_safety_copy(settings, name, "before bringing in tracks");
  if (!kept) return kept.failure();

  std::string label = from_project != name ? std::string(from_project) : save.user;
  BringIn files(*source, local->path);
  for (const std::string& sample : tracks->sample_files) {
    const records::FileEntry* entry = entry_for(save, sample);
    if (!entry) continue;
    if (Status placed = files.place(*entry, file_safe(label)); !placed) return placed.failure();
  }
  return write_tracks(*copier, *target_set, local->path, *source_bytes, *tracks, files, label,
                      daw.name());
}

}  // namespace

Result<records::ImportReport> bring_in_tracks(const records::Settings& settings,
                                              std::string_view name, std::string_view into_set,
                                              std::string_view from_project,
                                              std::string_view from_save, std::string_view from_set,
                                              const std::vector<std::string>& track_ids) {
  return bring_in(nullptr, settings, name, into_set, from_project, from_save, from_set, track_ids);
}

Result<records::ImportReport> bring_in_tracks_with(
    const daw::TrackCopier& copier, const records::Settings& settings, std::string_view name,
    std::string_view into_set, std::string_view from_project, std::string_view from_save,
    std::string_view from_set, const std::vector<std::string>& track_ids) {
  return bring_in(&copier, settings, name, into_set, from_project, from_save, from_set, track_ids);
}

}  // namespace dovrel::store
