// Streamed SHA-256 through OpenSSL's EVP interface: content hashes, the checked copy, journal
// names and set fingerprints all hash through this one.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace dovrel {

class Sha256 {
 public:
  using Digest = std::array<unsigned char, 32>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The 32 bytes of the digest; the object is spent afterwards.
  Digest digest();
  // 64 lower-case hex digits; the object is spent afterwards.
  std::string hex_digest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The size of the one buffer through which files are hashed and copied, so memory does not grow
// with file size.
inline constexpr std::size_t kChunkSize = 1024 * 1024;

// This thread's buffer of kChunkSize bytes for streaming a file through: made once per thread and
// not zero-filled, so hashing or copying many files costs no allocation per file. One stream at a
// time per thread uses it.
std::span<char> thread_chunk_buffer();

}  // namespace dovrel
