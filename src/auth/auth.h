// Signing in to Dovrel Sync through the sign-in service: by an e-mail code or in the browser, the
// session that lasts across launches in the system's credential store, and its access tokens.
// Secrets (tokens, codes, the PKCE verifier) never leave this module except as the bearer token
// of a request; nothing here logs, prints or writes them to a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/net.h"
#include "records/json_value.h"
#include "records/sync.h"

namespace dovrel::auth {

// ---- e-mail code sign-in

// Checks the typed address and asks Dovrel Sync to mail a code to it.
Status email_sign_in_code(std::string_view typed_address);
// Checks the typed code with the sign-in service and keeps the session; the signed-in address.
Result<std::string> verify_sign_in_code(std::string_view typed_address,
                                        std::string_view typed_code);
// Posts JSON to "{supabase_url}/auth/v1{path}"; the answer's JSON (null when it is not JSON), or
// the sentence for the service's error. `secret_body`: the body carries a code or a token.
Result<records::JsonValue> supabase_post(const net::ServiceConfig& config, std::string_view path,
                                         const records::JsonValue& body, bool secret_body = true);

// ---- the session

// The signed-in user's session. The access token and its expiry live only in memory.
struct Session {
  std::string access;
  std::string refresh;
  std::string email;            // lower-cased
  std::int64_t expires_at = 0;  // seconds since 1970 UTC
};

// Turns a token answer into the session, keeps it in the credential store and in memory.
Result<Session> save_session(const net::ServiceConfig& config, const records::JsonValue& answer);
// The cached session, read from the credential store on first use.
std::optional<Session> load_session(const net::ServiceConfig& config);
// An access token with more than a minute left, refreshing it first when needed; none when
// nobody is signed in.
std::optional<std::string> valid_access_token();
// The service turned this access token away before its time ran out: the session is refreshed
// once (unless another call already replaced the token). The new token, or none when the sign-in
// service refused the session too, nobody is signed in, or a refresh failed moments ago.
std::optional<std::string> renew_refused_token(std::string_view refused);
// Signs out on this computer, telling the service when it can; never fails.
void end_session();
// The signed-in address, or none.
std::optional<std::string> signed_in_email();
// When the current sign-in could not be kept in the credential store, the sentence that tells
// the user it lasts only while this process runs.
std::optional<std::string> session_notice();

// The credential store's entry of this sign-in service and configuration folder.
std::string credential_account(const net::ServiceConfig& config);

// ---- browser sign-in and sign-in methods

// The address of the sign-in page of "apple" or "google"; the browser is opened by the caller.
Result<std::string> start_oauth_sign_in(std::string_view provider);
// Finishes the sign-in the dovrel://auth link came back with; the signed-in address.
Result<std::string> finish_oauth_sign_in(std::string_view link);
// Asks the sign-in service once which providers it offers.
void fetch_sign_in_methods();
records::Methods cached_sign_in_methods();
// The decoded value of a query parameter of the address, or none.
std::optional<std::string> query_param(std::string_view address, std::string_view name);

// Base64url without padding, as the PKCE verifier and challenge are written.
std::string base64url(std::string_view bytes);

namespace detail {
// Forgets the process's sign-in state (cache, refresh attempts, pending verifier, methods), as a
// new process would start; for tests that run several cases in one process.
void reset_for_tests();
}  // namespace detail

}  // namespace dovrel::auth
