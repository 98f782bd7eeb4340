#include "base/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "base/hex.h"

namespace dovrel {
namespace {

// Fetched once: an implicit fetch on every init costs a lookup per file.
const EVP_MD* sha256_method() {
  static EVP_MD* method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return method ? method : EVP_sha256();
}

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  // Without a digest context nothing can be hashed; that is a broken installation, not a state
  // the program can carry on from.
  if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, sha256_method(), nullptr) != 1) {
    std::abort();
  }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size());
}

Sha256::Digest Sha256::digest() {
  Digest out{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->ctx, out.data(), &length);
  return out;
}

std::string Sha256::hex_digest() {
  return hex_encode(digest());
}

std::span<char> thread_chunk_buffer() {
  // new char[] leaves the bytes as they are: every read overwrites what it uses.
  thread_local std::unique_ptr<char[]> buffer(new char[kChunkSize]);
  return {buffer.get(), kChunkSize};
}

}  // namespace dovrel
