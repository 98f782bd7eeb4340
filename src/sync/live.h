// One hosted project's live connection: a WebSocket on which Dovrel Sync announces that something
// in the project changed. It is held on a thread of its own until it ends; the caller decides
// when to try again.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "records/settings.h"

namespace dovrel::sync {

struct LiveOptions {
  // After this long without a message the client says "ping", so that the service and every box
  // between keep the connection open; it is also the longest wait for the opening handshake.
  std::chrono::milliseconds silence{std::chrono::seconds(30)};
  // Called with the project id before each change callback, so that the next read of the
  // project's records asks the service again; nothing when empty.
  std::function<void(std::string_view project_id)> mark_stale;
};

// The account's base address with its first "http" turned into "ws", then
// "/projects/{id}/live".
std::string live_address(std::string_view base_url, std::string_view project_id);

// Opens the project's live connection and holds it until it ends, calling `on_change` once when it
// opens and again for every text message other than "pong". Answers why it ended: the client's or
// the network's own words; when the service answered the opening handshake with a status instead
// of switching protocols, the text contains "HTTP error" and the status. Follows at most three
// redirects of the handshake, never from wss to ws, and sends the bearer token only to the origin
// it was meant for.
std::string run_live_session(const records::SyncAccount& account, std::string_view project_id,
                             const std::function<void()>& on_change,
                             const LiveOptions& options = {});

}  // namespace dovrel::sync
