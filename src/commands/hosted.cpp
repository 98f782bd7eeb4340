// The page's commands for projects on Dovrel Sync: invites, joining, the billing page and a
// hosted project's life cycle (delete for everyone, restore, leave, forget).
#include <filesystem>

#include "app/app.h"
#include "commands/bodies.h"
#include "lines/lines.h"
#include "store/store.h"
#include "sync/sync.h"
#include "views/views.h"

namespace dovrel::commands {

Result<std::string> sync_invite(Frame&, const records::Settings& copy, std::string name) {
  return sync::create_invite(copy, name);
}

Status sync_billing(Frame& frame, records::Settings& copy) {
  auto link = sync::billing_link(copy);
  if (!link) return link.failure();
  // A failure to get the link goes to the page unchanged; only a failure to open it is wrapped in
  // this sentence, with the opener's own text in the brackets.
  if (Status opened = frame.open(*link); !opened)
    return fail("Couldn't open the browser (" + opened.error() + ").");
  return {};
}

Result<records::JsonValue> sync_read_invite(Frame&, const records::Settings& copy,
                                            std::string link) {
  return sync::read_invite(copy, link);
}

Result<std::string> sync_join(Frame&, records::Settings& live, std::string link,
                              std::string parent) {
  auto name = sync::accept_invite(live, link);
  if (!name) return name;
  // The copy is made only when the page gave a parent folder and live.projects has no entry under
  // this name, so joining again with a project already here goes straight to publishing. The line
  // is started after the copy, and a failure in either ends the call before anything is published.
  if (!parent.empty() && !live.projects.contains(*name)) {
    if (auto copied = store::copy_project_down(live, *name, std::filesystem::path(parent)); !copied)
      return copied.failure();
    if (auto line = lines::start_own_line_if_free(live, *name); !line) return line.failure();
  }
  // The name is known only once the invite is accepted, so the body publishes here itself.
  views::publish_machine(live, *name);
  return name;
}

Result<records::JsonValue> sync_delete(Frame&, records::Settings& copy, std::string name,
                                       std::string confirm, bool now) {
  return sync::delete_sync_project(copy, name, confirm, now);
}

Status sync_restore(Frame&, records::Settings& copy, std::string name) {
  return sync::restore_sync_project(copy, name);
}

Status sync_leave(Frame&, records::Settings& copy, app::App& app, std::string name) {
  // Works on the copy, so a failure returns with the live settings untouched.
  if (Status left = sync::leave_sync_project(copy, name); !left) return left;
  auto live = app.lock();
  // Only these two fields are stored back, so what another command changed meanwhile in the other
  // settings stays.
  live->sync = copy.sync;
  live->projects = copy.projects;
  return {};
}

Status sync_forget(Frame&, records::Settings& live, std::string name) {
  return sync::forget_sync_project(live, name);
}

}  // namespace dovrel::commands
