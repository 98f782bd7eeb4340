#include "backend/checked_copy.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backend/file_io.h"
#include "platform/platform.h"

namespace dovrel::backend {
namespace {

// The one buffer a copy streams through, so memory does not grow with file size.
constexpr std::size_t kChunkSize = 1024 * 1024;

struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Fetched once: an implicit fetch on every init costs a lookup per file.
const EVP_MD* sha256_method() {
  static EVP_MD* method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return method ? method : EVP_sha256();
}

std::string hex(const unsigned char* bytes, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

}  // namespace

Status copy_checked(const std::filesystem::path& source, const std::filesystem::path& target,
                    std::string_view hash, std::uint64_t size) {
  auto failed = [&](const std::string& why) {
    return fail("copying " + source.string() + ": " + why);
  };
  auto os_failure = [&] { return failed(platform::os_error_text(last_stream_error())); };

  std::ifstream in;
  // Unbuffered both ways: each chunk goes straight from the system into ours and back.
  in.rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  in.open(source, std::ios::binary);
  if (!in) return os_failure();
  std::ofstream out;
  out.rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  out.open(target, std::ios::binary | std::ios::trunc);
  if (!out) return os_failure();

  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), sha256_method(), nullptr) != 1) {
    return failed("out of memory");
  }
  std::vector<char> buffer(kChunkSize);
  std::uint64_t copied = 0;
  while (in) {
    errno = 0;
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) return os_failure();
    auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), n);
    errno = 0;
    out.write(buffer.data(), static_cast<std::streamsize>(n));
    if (!out) return os_failure();
    copied += n;
  }
  errno = 0;
  out.close();
  if (!out) return os_failure();

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  // Stored under a hash, a file must be exactly those bytes: anything else would be handed to
  // everyone as that content.
  if (copied != size || hex(digest, length) != hash) {
    return failed(
        "the file changed after Dovrel read it. Save again once the program writing it has "
        "finished.");
  }
  return {};
}

}  // namespace dovrel::backend
