// The sign-in tests' world: the loopback services, a configuration folder of the test's own, a
// credential store in memory, and the sign-in state of a freshly started process.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "auth/auth.h"
#include "base/text.h"
#include "support/fake_services.h"
#include "support/memory_credentials.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::auth::testing {

using dovrel::testing::Fault;

struct SignInWorld {
  dovrel::testing::TempDir config{"sign-in"};
  dovrel::testing::FakeServices services;
  dovrel::testing::ScopedMemoryCredentials credentials;
  dovrel::testing::ScopedEnv env{{}};

  SignInWorld() {
    for (const auto& [name, value] : services.env()) env.set(name, value);
    env.set("DOVREL_CONFIG_DIR", config.path().string());
    env.set("DOVREL_STORE", (config / "store").string());
    restart();
  }
  ~SignInWorld() { detail::reset_for_tests(); }

  // What a new process would start with; the credential store keeps what it holds.
  void restart() { detail::reset_for_tests(); }

  // Asks for a code and signs in with it; the signed-in address or the failure.
  Result<std::string> sign_in(const std::string& email) {
    if (Status sent = email_sign_in_code(email); !sent) return sent.failure();
    auto code = services.code_for(lower_case(trim_white_space(email)));
    if (!code) return fail(std::string("no code was mailed"));
    return verify_sign_in_code(email, *code);
  }

  // The refresh token kept in the credential store, if any.
  std::string stored_refresh() const {
    for (const auto& [key, secret] : credentials.store.entries()) {
      auto at = secret.find("\"refresh\":\"");
      if (at == std::string::npos) continue;
      at += 11;
      return secret.substr(at, secret.find('"', at) - at);
    }
    return {};
  }

  // Requests the sign-in service got on a path (before any "?").
  std::vector<dovrel::testing::LoggedRequest> requests_to(const std::string& path) {
    std::vector<dovrel::testing::LoggedRequest> out;
    for (auto& r : services.server().log())
      if (r.target.substr(0, r.target.find('?')) == path) out.push_back(r);
    return out;
  }

  // Every byte of every file under the configuration folder.
  std::string config_files_text() const {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(config.path())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    return all;
  }
};

}  // namespace dovrel::auth::testing
