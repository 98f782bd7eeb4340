// Random draws and the ids made from them.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ids/ids.h"
#include "platform/platform.h"

namespace dovrel::ids {
namespace {

// A ChaCha20 key stream, keyed once per thread from the secure source. Each thread owns its
// generator, so draws need no lock, and the stream can't be foreseen without the key.
class Generator {
 public:
  Generator() : cipher_(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free) {
    std::array<unsigned char, 32> key{};
    std::array<unsigned char, 16> counter_and_nonce{};
    platform::secure_random_bytes(key);
    bool ready = cipher_ && EVP_EncryptInit_ex(cipher_.get(), EVP_chacha20(), nullptr, key.data(),
                                               counter_and_nonce.data()) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ready) std::abort();  // no generator means no safe ids
  }

  std::uint64_t next() {
    if (used_ == stream_.size()) refill();
    std::uint64_t value;
    std::memcpy(&value, stream_.data() + used_, sizeof value);
    used_ += sizeof value;
    return value;
  }

 private:
  void refill() {
    // Encrypting zeros yields the key stream itself.
    stream_.fill(0);
    int length = 0;
    if (EVP_EncryptUpdate(cipher_.get(), stream_.data(), &length, stream_.data(),
                          static_cast<int>(stream_.size())) != 1 ||
        length != static_cast<int>(stream_.size())) {
      std::abort();
    }
    used_ = 0;
  }

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher_;
  std::array<unsigned char, 256> stream_{};
  std::size_t used_ = stream_.size();
};

// The UTC time as 20240131T154502123: milliseconds cut, never rounded.
std::string stamp(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  auto ms = floor<milliseconds>(at);
  auto day = floor<days>(ms);
  year_month_day date{day};
  hh_mm_ss time{ms - day};
  char text[96];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02d%03d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

}  // namespace

std::uint64_t random_u64() {
  thread_local Generator generator;
  return generator.next();
}

std::string new_save_id(std::string_view name) {
  char random[9];
  std::snprintf(random, sizeof random, "%08x", static_cast<std::uint32_t>(random_u64()));
  return stamp(platform::now()) + "-" + slug(name) + "-" + random;
}

std::string new_id() {
  std::uint64_t first = random_u64();
  std::uint64_t second = random_u64();
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(second));
  return text;
}

}  // namespace dovrel::ids
