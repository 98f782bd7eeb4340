// The least a first save must do, as a program of its own to time it against: read every file of
// a folder once, hash it (SHA-256, the same code the program hashes with) and write it once into
// another folder, on as many threads as the process may use cores. No checks, no records, no
// hash cache: what is left is reading, hashing and writing each byte once.
// Usage: save_floor <folder> <target folder>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/sha256.h"

namespace fs = std::filesystem;

namespace {

unsigned cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return unsigned(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

bool copy_hashing(const fs::path& from, const fs::path& to, std::string& hash) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::span<char> buffer = dovrel::thread_chunk_buffer();
  dovrel::Sha256 sha;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    sha.update(std::string_view(buffer.data(), std::size_t(n)));
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, std::size_t(n - done));
      if (w <= 0) return false;
      done += w;
    }
  }
  ::close(in);
  ok = ::close(out) == 0 && ok;
  hash = sha.hex_digest();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: save_floor <folder> <target folder>\n");
    return 2;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  const fs::path target = argv[2];
  fs::create_directories(target);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::string> hashes(files.size());
  auto work = [&] {
    for (std::size_t i; (i = next++) < files.size();) {
      if (!copy_hashing(files[i], target / std::to_string(i), hashes[i])) failed = true;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < cores(); ++t) threads.emplace_back(work);
  work();
  for (auto& thread : threads) thread.join();
  if (failed) {
    std::fprintf(stderr, "save_floor: a file couldn't be copied\n");
    return 1;
  }
  return 0;
}
