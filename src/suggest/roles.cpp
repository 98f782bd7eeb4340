// Setting who suggests in a project. Anyone who can write to the exchange place can write a roles
// record; the view counts only the records of the installation that made the first version, and
// this refuses everyone else up front.
#include "backend/record_access.h"
#include "lines/lines.h"
#include "store/store.h"
#include "suggest/suggest.h"

namespace dovrel::suggest {

Result<records::Roles> store_suggest_roles(const records::Settings& settings,
                                           std::string_view project, bool everyone,
                                           std::vector<std::string> suggest,
                                           std::uint32_t wait_days) {
  auto backend = backend::open_backend(settings, project);
  const std::vector<records::Save> saves = store::load_save_outlines(*backend, false).saves;
  const records::Save* first = lines::first_version(saves);
  if (!first) return fail("This project has no versions yet.");
  if (!lines::is_sharer(settings, *first)) {
    return fail("Only " + first->user + " can change who suggests: they shared the project.");
  }
  records::Roles roles;
  roles.everyone = everyone;
  roles.suggest = std::move(suggest);
  roles.wait_days = wait_days == 0 ? 1 : wait_days;
  roles.by = settings.user;
  roles.install = settings.install;
  roles.machine = settings.machine;
  roles.time = store::utc_now_text();
  Status written =
      backend::put_record(*backend, "roles", store::installation_record_name(settings), roles);
  if (!written) return written.failure();
  return roles;
}

}  // namespace dovrel::suggest
