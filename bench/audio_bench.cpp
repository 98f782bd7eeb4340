// The audio readers against the tools people would reach for, on the same generated files in the
// same run (warm page cache: the files live in memory-backed /dev/shm when it exists):
//   peaks:   compute_peaks against `cat FILE > /dev/null` and against `sox FILE -n stat`;
//   check:   the stems' checks of one accepted bounce (read_wav_info's peak scan, hash_file and
//            the backend's hash-checked copy) against `sha256sum FILE` plus `cp FILE COPY`;
//   memory:  how much the peak resident size grows from a 10-minute to a 60-minute file.
// Files: 10 and 60 minutes of 16-bit stereo at 44.1 kHz, 24-bit stereo at 48 kHz and 32-bit
// float stereo at 44.1 kHz. Prints ratios (ours / theirs), median and spread; no pass mark.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "backend/checked_copy.h"
#include "store/store.h"
#include "support/bench_files.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Format {
  const char* name;
  std::uint32_t rate;
  std::uint16_t bits;
  bool is_float;
};

void put(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A stereo WAV of noise shaped by a slow sine, so that every bucket has its own level.
void write_wav(const fs::path& path, const Format& f, int minutes) {
  const std::uint64_t frames = std::uint64_t{f.rate} * 60 * minutes;
  const std::uint32_t width = f.bits / 8, frame = 2 * width;
  const std::uint64_t data = frames * frame;
  std::string header = "RIFF";
  put(header, static_cast<std::uint32_t>(data + 36), 4);
  header += "WAVEfmt ";
  put(header, 16, 4);
  put(header, f.is_float ? 3 : 1, 2);
  put(header, 2, 2);
  put(header, f.rate, 4);
  put(header, f.rate * frame, 4);
  put(header, frame, 2);
  put(header, f.bits, 2);
  header += "data";
  put(header, static_cast<std::uint32_t>(data), 4);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  std::vector<char> block;
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  const std::uint64_t per_block = 65536;
  for (std::uint64_t start = 0; start < frames; start += per_block) {
    const std::uint64_t n = std::min(per_block, frames - start);
    block.resize(n * frame);
    char* p = block.data();
    // One envelope a block keeps the generation quick; the levels still vary along the file.
    const double envelope = 0.5 + 0.45 * std::sin(static_cast<double>(start) * 1e-6);
    const auto full = static_cast<std::int64_t>(((1u << (f.bits - 1)) - 1) * envelope);
    const float scale = static_cast<float>(envelope / 2147483648.0);
    for (std::uint64_t i = 0; i < n * 2; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      const auto r = static_cast<std::int32_t>(x >> 32);  // uniform over the 32-bit range
      if (f.is_float) {
        float v = static_cast<float>(r) * scale;
        std::memcpy(p, &v, 4);
      } else {
        auto v = static_cast<std::int32_t>((static_cast<std::int64_t>(r) * full) >> 31);
        for (std::uint32_t k = 0; k < width; ++k) p[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
      }
      p += width;
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

double seconds_of(const std::function<void()>& run) {
  auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
  double median, low, high, ours;  // ratios, and our median time
};

// Each side in turn, so that neither gets a warmer machine; the ratio of each round.
Figures compare(int rounds, const std::function<void()>& ours,
                const std::function<void()>& theirs) {
  std::vector<double> ratios, times;
  for (int i = 0; i < rounds; ++i) {
    double a = seconds_of(ours);
    double b = seconds_of(theirs);
    ratios.push_back(a / b);
    times.push_back(a);
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(times.begin(), times.end());
  return {ratios[ratios.size() / 2], ratios.front(), ratios.back(), times[times.size() / 2]};
}

void print(const char* what, const std::string& file, double mb, const Figures& f) {
  std::printf("  %-28s %-26s ratio %.2f (%.2f-%.2f)  ours %.0f ms, %.0f MB/s\n", what, file.c_str(),
              f.median, f.low, f.high, f.ours * 1000, mb / f.ours);
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void fail_on(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    std::exit(1);
  }
}

}  // namespace

int main() {
  const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path dir = base / ("dovrel-audio-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const Format formats[] = {{"16-bit 44.1k", 44100, 16, false},
                            {"24-bit 48k", 48000, 24, false},
                            {"float 44.1k", 44100, 32, true}};
  struct File {
    fs::path path;
    std::string label;
    double mb;
  };
  std::vector<File> files;
  for (const auto& f : formats) {
    for (int minutes : {10, 60}) {
      std::string label = std::string(f.name) + " " + std::to_string(minutes) + " min";
      fs::path p = dir / (std::string(f.name) + "-" + std::to_string(minutes) + ".wav");
      write_wav(p, f, minutes);
      files.push_back({p, label, static_cast<double>(fs::file_size(p)) / 1e6});
    }
  }
  const fs::path copy = dir / "copy.wav";
  std::printf("audio bench: files in %s\n", dir.c_str());

  // ---- memory: peak resident size after the 10-minute files, then after the 60-minute ones
  std::printf("memory (peak resident size, KiB)\n");
  long start_kib = peak_kib();
  for (int minutes : {10, 60}) {
    for (const auto& f : files) {
      if (f.label.find(" " + std::to_string(minutes) + " min") == std::string::npos) continue;
      fail_on(dovrel::audio::compute_peaks(f.path, dovrel::audio::PEAK_BUCKETS).ok(), "peaks");
      fail_on(dovrel::audio::read_wav_info(f.path).ok(), "check");
    }
    std::printf("  after the %2d-minute files: %ld (start %ld)\n", minutes, peak_kib(), start_kib);
  }

  std::printf("peaks: compute_peaks / cat FILE > /dev/null   (median of 7, spread)\n");
  for (const auto& f : files) {
    dovrel::bench::run_or_exit("cat '" + f.path.string() + "' > /dev/null");
    auto figures = compare(
        7, [&] { fail_on(dovrel::audio::compute_peaks(f.path, 1600).ok(), "peaks"); },
        [&] { dovrel::bench::run_or_exit("cat '" + f.path.string() + "' > /dev/null"); });
    print("vs cat", f.label, f.mb, figures);
  }

  std::printf("peaks: compute_peaks / sox FILE -n stat   (median of 3, spread)\n");
  for (const auto& f : files) {
    auto figures = compare(
        3, [&] { fail_on(dovrel::audio::compute_peaks(f.path, 1600).ok(), "peaks"); },
        [&] { dovrel::bench::run_or_exit("sox '" + f.path.string() + "' -n stat 2>/dev/null"); });
    print("vs sox stat", f.label, f.mb, figures);
  }

  std::printf(
      "check: read_wav_info + hash_file + hash-checked copy / sha256sum + cp   (median of 5, "
      "spread)\n");
  for (const auto& f : files) {
    auto figures = compare(
        5,
        [&] {
          fail_on(dovrel::audio::read_wav_info(f.path).ok(), "check");
          auto hash = dovrel::platform::hash_file(f.path);
          fail_on(hash.ok(), "hash");
          fail_on(dovrel::backend::copy_checked(f.path, copy, hash->hash, hash->size).ok(), "copy");
          fs::remove(copy);
        },
        [&] {
          dovrel::bench::run_or_exit("sha256sum '" + f.path.string() + "' > /dev/null && cp '" +
                                     f.path.string() + "' '" + copy.string() + "'");
          fs::remove(copy);
        });
    print("vs sha256sum + cp", f.label, f.mb, figures);
  }

  fs::remove_all(dir);
  return 0;
}
