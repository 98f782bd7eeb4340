// The package of a receive written while the receive's stems are still being copied, so that the
// two cost about the longer of them rather than their sum; internal to the module.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "stems/dawproject.h"

namespace dovrel::stems {

// What write_dawproject is given, but for the stems' files, which may still be arriving.
struct PackagePlan {
  std::filesystem::path package;
  std::string song;
  double tempo = 0;
  std::uint32_t numerator = 4, denominator = 4;
  double start = 0;
  std::vector<ReceivedStem> stems;  // as the package will hold them, in its order
};

// Writes the package's archive at a temporary on a thread of its own, reading each stem as far as
// the receive says its copy has written it. The receive puts it in place only when every copy
// proved whole and the stems it gathered are the ones planned, and otherwise writes the package
// as it always has. Whatever happens, a draft not put in place is removed, so a failed receive
// leaves the package as it was.
class PackageAlongside {
 public:
  // Starts writing at once; `whole` says which stems are in place already.
  PackageAlongside(PackagePlan plan, const std::vector<bool>& whole);
  ~PackageAlongside();
  PackageAlongside(const PackageAlongside&) = delete;
  PackageAlongside& operator=(const PackageAlongside&) = delete;

  // False when no thread could be had: nothing is being written.
  bool started() const { return writer_.joinable(); }
  // Stem i's copy has written this many bytes into its file.
  void written(std::size_t i, std::uint64_t bytes);
  // Stem i's copy ended, whole or not.
  void copied(std::size_t i, bool whole);
  // Every copy has ended: a stem not yet reported never will be.
  void copies_ended();
  // The archive, written and ready to be put in place, when it holds exactly these stems; none
  // (and nothing left behind) when the write failed or the stems aren't the planned ones.
  std::optional<std::filesystem::path> take_draft(const std::vector<ReceivedStem>& stems);

 private:
  enum class Copy { Pending, Whole, Failed };
  bool wait_for(std::size_t i, std::uint64_t bytes);
  void finish_writing();

  PackagePlan plan_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Copy> copies_;
  std::vector<std::uint64_t> written_;
  std::optional<Result<std::filesystem::path>> draft_;
  std::thread writer_;
};

// The stems are the same in everything the package shows of them.
bool same_in_package(const std::vector<ReceivedStem>& a, const std::vector<ReceivedStem>& b);

}  // namespace dovrel::stems
