// A computer signed in to the fake Dovrel Sync: its configuration folder, its account (with a
// token of its own) and the hosted client's memories reset, as at the start of a process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/sha256.h"
#include "records/settings.h"
#include "support/fake_services.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "sync/sync.h"

namespace dovrel::testing {

inline void forget_hosted_memories() {
  sync::detail::forget_reachability();
  sync::detail::forget_known_projects();
  sync::detail::forget_records_memory();
  sync::detail::forget_upload_state();
}

inline std::string hex_sha256(const std::string& bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex_digest();
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class HostedWorld : public ::testing::Test {
 protected:
  HostedWorld()
      : env_({{"DOVREL_CONFIG_DIR", (dir_.path() / "config").string()},
              {"DOVREL_SYNC_URL", std::nullopt},
              {"DOVREL_SYNC_TOKEN", std::nullopt}}) {
    services_.add_user_token("tok-ana", "ana@example.com");
    services_.add_user_token("tok-ben", "ben@example.com");
    account_ = records::SyncAccount{services_.sync_url(), {}, {}, "tok-ana"};
    forget_hosted_memories();
    sync::set_outbox_uploader_started(true);  // drains only where a test asks for one
  }
  ~HostedWorld() override {
    sync::set_outbox_uploader_started(false);
    forget_hosted_memories();
  }

  std::filesystem::path config() const { return dir_.path() / "config"; }

  int count_requests(const std::string& method, const std::string& prefix) {
    int n = 0;
    for (const auto& r : services_.server().log())
      if (r.method == method && r.target.starts_with(prefix)) ++n;
    return n;
  }

  TempDir dir_;
  ScopedEnv env_;
  FakeServices services_;
  records::SyncAccount account_;
};

}  // namespace dovrel::testing
