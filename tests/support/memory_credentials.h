// A credential store in memory for tests, that can also act as a store nobody answers or one
// that refuses to write.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace dovrel::testing {

class MemoryCredentials : public platform::CredentialStore {
 public:
  Result<void, platform::CredentialFailure> store(std::string_view service,
                                                  std::string_view account,
                                                  std::string_view secret) override {
    std::lock_guard lock(mutex_);
    ++writes_;
    if (unreachable) return fail(platform::CredentialFailure{true, "no Secret Service"});
    if (refuse_writes) return fail(platform::CredentialFailure{false, "the keyring is locked"});
    entries_[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
  }
  std::optional<std::string> read(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    if (unreachable) return std::nullopt;
    auto it = entries_.find({std::string(service), std::string(account)});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void forget(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    entries_.erase({std::string(service), std::string(account)});
  }

  // Every entry, as (service, account) -> secret.
  std::map<std::pair<std::string, std::string>, std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

  bool unreachable = false;
  bool refuse_writes = false;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  int writes_ = 0;
};

// Installs a store of its own while it lives.
struct ScopedMemoryCredentials {
  MemoryCredentials store;
  platform::ScopedCredentialStore seam{&store};
};

}  // namespace dovrel::testing
