// Signing in and out from the page. The sign-in service is asked without App held, so a slow
// service holds up no other command; App is taken only to change or read the settings after.
#include "auth/auth.h"
#include "commands/bodies.h"
#include "views/views.h"

namespace dovrel::commands {

Status send_code(Frame&, std::string email) {
  return auth::email_sign_in_code(email);
}

Result<records::AppState> check_code(Frame&, records::Settings&, app::App& app, std::string email,
                                     std::string code) {
  auto signed_in = auth::verify_sign_in_code(email, code);
  if (!signed_in) return signed_in.failure();
  auto live = app.lock();
  app::refresh_account(live.settings());
  return views::build_app_state(live.settings());
}

Status sign_in_with(Frame& frame, std::string provider) {
  auto address = auth::start_oauth_sign_in(provider);
  if (!address) return address.failure();
  if (Status opened = frame.open(*address); !opened)
    return fail("Couldn't open the browser (" + opened.error() + ").");
  return {};
}

Result<records::AppState> sign_out(Frame&, records::Settings&, app::App& app) {
  auth::end_session();
  // The copy taken before the sign-out may be stale by now.
  const records::Settings copy = app.copy_settings();
  return views::build_app_state(copy);
}

}  // namespace dovrel::commands
