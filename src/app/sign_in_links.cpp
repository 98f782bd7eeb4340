// The window's side of the browser sign-in and of the sign-in methods: both talk to the sign-in
// service, so each runs on a thread of its own and never holds up the window.
#include <exception>
#include <thread>

#include "app/app.h"
#include "auth/auth.h"
#include "records/json.h"

namespace dovrel::app {

void finish_sign_in_thread(App& app, std::string link, LinkActions actions) {
  try {
    std::thread([&app, link = std::move(link), actions = std::move(actions)] {
      std::string payload = "null";
      try {
        auto signed_in = auth::finish_oauth_sign_in(link);
        if (signed_in) {
          auto live = app.lock();
          refresh_account(live.settings());
        } else {
          payload = records::to_compact_json(records::JsonValue(signed_in.error())).value();
        }
      } catch (...) {
        payload = "\"Signing in didn't work: something went wrong inside Dovrel.\"";
      }
      if (actions.emit) actions.emit("signed-in", payload);
      if (actions.focus) actions.focus();
    }).detach();
  } catch (const std::exception&) {
    // Without a thread the link is lost; the user can start the sign-in again.
  }
}

void fetch_sign_in_methods_in_background() {
  try {
    std::thread([] {
      try {
        auth::fetch_sign_in_methods();
      } catch (...) {
      }
    }).detach();
  } catch (const std::exception&) {
  }
}

}  // namespace dovrel::app
