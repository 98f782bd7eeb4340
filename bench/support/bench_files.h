// Files that benchmarks build their data from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace dovrel::bench {

// A size the environment may set for a run (a positive whole number), else the fallback.
inline std::uint64_t size_from_env(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && std::atoll(v) > 0 ? std::uint64_t(std::atoll(v)) : fallback;
}

// Runs a shell command that prepares data; a benchmark can't go on without it.
inline void run_or_exit(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// Fills a file with bytes that don't repeat, so nothing can shortcut hashing or copying.
inline void write_bytes(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> buffer(1 << 16);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  while (size > 0) {
    for (auto& word : buffer) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    std::uint64_t n = std::min<std::uint64_t>(size, buffer.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(n));
    size -= n;
  }
}

}  // namespace dovrel::bench
