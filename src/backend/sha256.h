// Streamed SHA-256 through OpenSSL's EVP interface; shared by the scan and the checked copy.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace dovrel::backend {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // 64 lower-case hex digits; the object is spent afterwards.
  std::string hex_digest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The size of the one buffer through which files are hashed and copied, so memory does not grow
// with file size.
inline constexpr std::size_t kChunkSize = 1024 * 1024;

}  // namespace dovrel::backend
