// Local playable copies of attached files, kept in the configuration folder's "audio" folder,
// and the waveform levels cached beside them.
#include <fstream>

#include "ids/ids.h"
#include "listen/listen.h"
#include "platform/platform.h"
#include "store/store.h"

namespace dovrel::listen {

namespace fs = std::filesystem;

namespace {

struct Copy {
  fs::path target;  // what is played: the WAV conversion of an AIFF file, else the file itself
  fs::path plain;   // where a file that needs no conversion is kept
  fs::path stamp;   // the size and time of the target when it was last checked
  std::uint64_t size = 0;
  bool aiff = false;
};

std::string stamp_of(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec) return "";
  auto time = fs::last_write_time(file, ec);
  if (ec) return "";
  return std::to_string(size) + " " + std::to_string(time.time_since_epoch().count());
}

bool stamp_matches(const Copy& copy) {
  auto stored = platform::read_file_up_to(copy.stamp, 256);
  if (!stored || !*stored) return false;
  std::string now = stamp_of(copy.target);
  return !now.empty() && **stored == now;
}

void write_stamp(const Copy& copy) {
  std::ofstream(copy.stamp, std::ios::binary | std::ios::trunc) << stamp_of(copy.target);
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// A copy is played only when it is the one this computer checked: a copy changed since, or one
// that never was checked and fails its hash, is removed so that it is made again.
bool serve_existing(const Copy& copy, std::string_view hash) {
  std::error_code ec;
  if (!fs::is_regular_file(copy.target, ec)) return false;
  if (stamp_matches(copy)) return true;
  if (!copy.aiff && fs::file_size(copy.plain, ec) != copy.size) return false;
  if (!copy.aiff) {
    auto hashed = platform::hash_file(copy.plain);
    if (hashed && hashed->hash == hash) {
      write_stamp(copy);
      return true;
    }
  }
  remove_quietly(copy.target);
  remove_quietly(copy.stamp);
  return false;
}

Status download(backend::Backend& backend, const Copy& copy, std::string_view hash) {
  fs::path folder = copy.target.parent_path();
  std::string id8 = ids::new_id().substr(0, 8);
  fs::path part = folder / (std::string(hash) + "." + id8 + ".dovrel-tmp");
  auto reader = backend.open_file(hash);
  if (!reader) return reader.failure();
  if (auto copied = store::copy_verified(**reader, part, hash); !copied) {
    remove_quietly(part);
    return copied;
  }
  if (!copy.aiff) {
    if (auto ec = platform::rename_replace(part, copy.plain); ec) {
      remove_quietly(part);
      return fail(platform::os_error_text(ec));
    }
    return {};
  }
  fs::path converted = folder / (std::string(hash) + "." + id8 + ".wav-tmp");
  Status made = audio::convert_to_wav(part, converted);
  if (made) {
    if (auto ec = platform::rename_replace(converted, copy.target); ec)
      made = fail(platform::os_error_text(ec));
  }
  remove_quietly(part);
  remove_quietly(converted);
  return made;
}

}  // namespace

Result<fs::path> fetch_audio_for_playback(const records::Settings& settings,
                                          std::string_view project, std::string_view hash) {
  if (!backend::is_content_hash(hash)) return fail("not a file Dovrel stores");
  auto backend = backend::open_backend(settings, project);
  const records::Audio* entry = nullptr;
  std::vector<ListenRecord> all = read_listen_records(*backend);
  for (const auto& r : all) {
    for (const auto& a : r.audio) {
      if (!entry && a.hash == hash) entry = &a;
    }
  }
  if (!entry) return fail("That file isn't attached to anything in this project.");
  std::string ext = extension_of(entry->name);
  if (ext.empty()) ext = "wav";
  fs::path folder = store::config_dir() / "audio";
  Copy copy;
  copy.aiff = ext == "aif" || ext == "aiff";
  copy.size = entry->size;
  copy.plain = folder / (std::string(hash) + "." + ext);
  copy.target = copy.aiff ? folder / (std::string(hash) + ".wav") : copy.plain;
  copy.stamp = folder / (std::string(hash) + ".checked");
  if (serve_existing(copy, hash)) return copy.target;
  if (!backend->has_file(hash, entry->size))
    return fail("Waiting for the shared folder: this file hasn't arrived yet.");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(platform::os_error_text(ec));
  if (auto got = download(*backend, copy, hash); !got) return got.failure();
  write_stamp(copy);
  return copy.target;
}

Result<records::Peaks> load_peaks(const records::Settings& settings, std::string_view project,
                                  std::string_view hash) {
  auto playable = fetch_audio_for_playback(settings, project, hash);
  if (!playable) return playable.failure();
  fs::path cache = fs::path(*playable).replace_extension("peaks.json");
  if (auto bytes = platform::read_file_up_to(cache, 64 * 1024); bytes && *bytes) {
    auto cached = audio::deserialize_peaks(**bytes);
    if (cached && cached->peaks.size() == audio::PEAK_BUCKETS) return std::move(*cached);
  }
  auto computed = audio::compute_peaks(*playable, audio::PEAK_BUCKETS);
  if (!computed) return computed.failure();
  // Written beside and renamed into place, so a reader at the same moment never sees half of it.
  fs::path part = cache;
  part += "." + ids::new_id().substr(0, 8) + ".dovrel-tmp";
  if (!platform::write_file_synced(part, audio::peaks_to_json(*computed))) {
    if (platform::rename_replace(part, cache)) remove_quietly(part);
  } else {
    remove_quietly(part);
  }
  return computed;
}

}  // namespace dovrel::listen
