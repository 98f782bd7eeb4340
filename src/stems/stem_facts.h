// What receiving learnt of the stem files it holds: their hash and WAV facts, kept by size and
// modification time in the configuration folder, so a receive that brings nothing new reads each
// stem once, for its hash, and not its headers again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "audio/audio.h"
#include "base/result.h"

namespace dovrel::stems {

class StemFacts {
 public:
  // The cache as the configuration folder holds it; empty when it is missing or doesn't read.
  static StemFacts load();
  // The file's hash, read from the file itself; where it isn't the hash the cache held, the
  // facts kept of the file are dropped with it.
  Result<std::string> hash(const std::filesystem::path& file);
  // A file just copied and checked to have this hash.
  void verified(const std::filesystem::path& file, const std::string& hash);
  // The file's WAV facts but the peak, read from its headers, likewise; a file that doesn't
  // read is never kept.
  Result<audio::WavInfo> wav(const std::filesystem::path& file);
  // Writes what changed; a failure only costs a read next time, so it isn't reported.
  void save() const;

 private:
  struct Entry {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::string hash;
    std::optional<audio::WavInfo> wav;
  };
  // The entry for the file as it is now, made afresh when the file changed.
  Entry* current(const std::filesystem::path& file);

  std::map<std::string, Entry> entries_;
  bool changed_ = false;
};

}  // namespace dovrel::stems
