// Loopback stand-ins for the outside services, on one FakeServer: the sign-in service under
// "/auth/v1", Dovrel Sync's e-mail code request at "/v1/auth/code" and the hub's report request
// at "/api/public/report". They keep real state (codes, sessions, rotating refresh tokens, PKCE
// challenges, reports), so a whole sign-in can run against them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_server.h"
#include "support/scoped_env.h"

namespace dovrel::testing {

inline constexpr const char* kFakeKey = "sb_publishable_fake_test_key_for_loopback_000";

class FakeServices {
 public:
  explicit FakeServices(const std::optional<TlsFiles>& tls = std::nullopt);

  FakeServer& server() { return server_; }
  std::string base() const { return server_.base(); }
  std::string sync_url() const { return server_.base() + "/v1"; }

  // The environment that points Dovrel at these services.
  std::map<std::string, std::optional<std::string>> env() const;

  // The code mailed to the address (as it arrived, lower-cased by the client), if any.
  std::optional<std::string> code_for(const std::string& email) const;
  // What the browser would bring back after the provider's login: a one-time code bound to the
  // PKCE challenge of the authorization address.
  std::string authorize(const std::string& authorize_url, const std::string& email);

  // Token answers carry this "expires_in" (or "expires_at" when set).
  void set_expires_in(std::int64_t seconds);
  void set_expires_at(std::optional<std::int64_t> at);
  void set_providers(bool apple, bool google);

  // The refresh tokens the service still takes, and how many refreshes it answered.
  bool refresh_valid(const std::string& token) const;
  int refresh_count() const;
  bool access_revoked(const std::string& token) const;
  // Ends every session on the service's side, as a sign-out elsewhere does: access tokens are
  // turned away (401) before their time runs out, and with `refresh_too` the refresh tokens are
  // refused as well.
  void end_sessions(bool refresh_too);

  // ---- Dovrel Sync's projects, records, files, invites and billing page (under "/v1")

  // Requests carrying "Bearer <token>" act as the signed-in user of an access token this service
  // gave, or as the user named by a token set here (for DOVREL_SYNC_TOKEN).
  void add_user_token(const std::string& token, const std::string& user);
  // A project made directly on the service, owned by `user`; its id.
  std::string make_project(const std::string& name, const std::string& user);
  std::optional<std::string> project_id(const std::string& name) const;
  // The project's records of the kind (name -> text) and how often each was put.
  std::map<std::string, std::string> records(const std::string& id, const std::string& kind) const;
  int record_puts(const std::string& id, const std::string& kind, const std::string& name) const;
  // A record another member wrote, put straight into the project.
  void put_record(const std::string& id, const std::string& kind, const std::string& name,
                  const std::string& data);
  std::optional<std::string> file(const std::string& id, const std::string& hash) const;
  // What a parts request answers as "partSize"; a JsonValue text, so tests can send nonsense.
  void set_part_size(std::string json);
  // A records answer holds records (oldest change first) only up to about this many bytes, then
  // says "more"; 0 answers everything at once.
  void set_records_page(std::size_t bytes);
  void set_billing_url(std::string url);

  // Every request about a project (its records, files and uploads) waits this long first, so
  // that a test can watch a move or a copy while it runs.
  void set_project_delay(std::chrono::milliseconds delay) { project_delay_ms_ = delay.count(); }

  // Reports the hub took, as their JSON texts.
  std::vector<std::string> reports() const;
  void set_hub_answer(int status, std::string body);

 private:
  FakeAnswer handle(const LoggedRequest& r);
  FakeAnswer sign_in(const LoggedRequest& r);
  FakeAnswer token_answer(const std::string& email);
  FakeAnswer sync(const LoggedRequest& r, const std::string& path);
  FakeAnswer project_request(const LoggedRequest& r, const std::string& user, const std::string& id,
                             const std::string& rest);
  FakeAnswer file_request(const LoggedRequest& r, const std::string& id, const std::string& rest);
  std::optional<std::string> user_of(const LoggedRequest& r) const;

  struct Record {
    std::string data;
    std::uint64_t seq = 0;
    int puts = 0;
  };
  struct Project {
    std::string name;
    std::string owner;
    std::map<std::string, std::string> members;  // user -> role
    bool deleted = false;
    std::uint64_t seq = 0;
    std::map<std::string, std::map<std::string, Record>> records;  // kind -> name -> record
    std::map<std::string, std::string> files;                      // hash -> bytes
  };
  struct Upload {
    std::string project;
    std::string hash;
    std::map<std::uint64_t, std::string> parts;
  };
  std::map<std::string, std::string> user_tokens_;
  std::map<std::string, Project> projects_;  // id -> project
  std::map<std::string, Upload> uploads_;
  std::map<std::string, std::string> invites_;  // code -> project id
  std::string part_size_ = "8";
  std::size_t records_page_ = 0;
  std::atomic<std::int64_t> project_delay_ms_{0};
  std::string billing_url_;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> codes_;        // email -> code
  std::map<std::string, std::string> refresh_;      // refresh token -> email
  std::map<std::string, std::string> access_;       // access token -> email
  std::map<std::string, std::string> challenges_;   // auth code -> challenge
  std::map<std::string, std::string> code_emails_;  // auth code -> email
  std::vector<std::string> revoked_;
  std::vector<std::string> reports_;
  int hub_status_ = 200;
  std::string hub_body_ = "{}";
  std::int64_t expires_in_ = 3600;
  std::optional<std::int64_t> expires_at_;
  bool apple_ = false;
  bool google_ = false;
  int counter_ = 0;
  int refreshes_ = 0;
  FakeServer server_;  // last: it stops before the state it reads goes away
};

}  // namespace dovrel::testing
