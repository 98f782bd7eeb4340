// Who has a project open right now, and which tracks each person claims. Each installation writes
// only its own two records; everyone else's are read to build the view.
#include <algorithm>
#include <chrono>
#include <limits>

#include "backend/record_access.h"
#include "base/text.h"
#include "platform/platform.h"
#include "store/store.h"
#include "story/story.h"

namespace dovrel::story {
namespace {

constexpr std::string_view kPresence = "presence";
constexpr std::string_view kParts = "parts";
// Upper limit for journal lines and file names together in one presence record.
constexpr std::size_t kMostLines = 6;

// Whole seconds from `seen` until now; the largest age for a time that doesn't read.
std::int64_t age_seconds(std::string_view seen) {
  auto at = store::parse_rfc3339(seen);
  // The largest age fails every "younger than" test, so a record with an unreadable time is
  // neither active nor a reason to skip writing.
  if (!at) return std::numeric_limits<std::int64_t>::max();
  return std::chrono::duration_cast<std::chrono::seconds>(platform::now() - *at).count();
}

// Judged by the interval the writer stored, since installations may write at different rates. With
// `every` at 60, an age of 179 seconds is active and 180 is not. Without a usable interval the
// limit is 900 seconds, the same as three times 300.
bool is_active(const records::Presence& p) {
  const std::int64_t age = age_seconds(p.seen);
  if (p.every <= 0) return age < 900;
  return age < 3 * p.every;
}

// Nothing new to tell and the record isn't due yet, so the exchange place is left alone.
bool may_skip(const records::Presence& stored, std::uint64_t today, std::int64_t every) {
  return store::parse_rfc3339(stored.seen) && age_seconds(stored.seen) < every &&
         stored.today == today && stored.every == every;
}

}  // namespace

Status update_presence(const records::Settings& settings, std::string_view project,
                       const std::optional<records::Entry>& newest, std::uint64_t today) {
  auto backend = backend::open_backend(settings, project);
  // Stored in the record too, where is_active reads it; a changed interval therefore forces a
  // write in may_skip.
  const std::int64_t every = backend->backend_kind() == "sync" ? 60 : 300;
  const std::string name = store::installation_record_name(settings);
  // Starting from the stored record keeps its `changed` and `lines` when there is no news. If none
  // can be had, a default one is filled in.
  records::Presence record = backend::get_record<records::Presence>(*backend, kPresence, name)
                                 .value_or(records::Presence{});
  // An entry is news when its time differs from the one last stored, so the same entry isn't sent
  // twice.
  const bool news = newest && record.changed != newest->time;
  if (!news && may_skip(record, today, every)) return {};

  record.user = settings.user;
  record.machine = settings.machine;
  record.install = settings.install;
  record.seen = store::utc_now_text();
  record.today = today;
  record.every = every;
  auto entry = settings.projects.find(std::string(project));
  record.branch = entry != settings.projects.end() ? entry->second.branch : "";
  if (news) {
    record.changed = newest->time;
    record.lines = newest->lines;
    // Files follow the entry's lines and are the first to be cut: 4 lines and 5 files leave the 4
    // lines and 2 files.
    record.lines.insert(record.lines.end(), newest->files.begin(), newest->files.end());
    if (record.lines.size() > kMostLines) record.lines.resize(kMostLines);
  }
  return backend::put_record(*backend, kPresence, name, record);
}

records::Together build_together_view(const records::Settings& settings, std::string_view project) {
  auto backend = backend::open_backend(settings, project);
  records::Together view;
  for (auto& p : backend::list_records<records::Presence>(*backend, kPresence)) {
    if (store::is_this_installation(p.install, p.machine, settings)) continue;
    view.others.push_back(std::move(p));
  }
  std::stable_sort(view.others.begin(), view.others.end(),
                   [](const auto& a, const auto& b) { return a.seen > b.seen; });
  // Worked out at reading time, because it depends on the clock now; a stored value would go
  // stale.
  for (auto& p : view.others) p.active = is_active(p);
  for (auto& claim : backend::list_records<records::Parts>(*backend, kParts)) {
    // Claims of this installation are kept here, unlike its presence above. A claim without tracks
    // is one that was given up.
    if (!claim.tracks.empty()) view.parts.push_back(std::move(claim));
  }
  return view;
}

Result<records::Parts> store_claimed_parts(const records::Settings& settings,
                                           std::string_view project,
                                           const std::vector<std::string>& tracks) {
  records::Parts claim{
      settings.user, settings.machine, settings.install, {}, store::utc_now_text()};
  for (const auto& track : tracks) {
    // A view into `track`, copied into the claim below. Names of white space alone drop out;
    // repeated names stay.
    std::string_view trimmed = trim_white_space(track);
    if (!trimmed.empty()) claim.tracks.emplace_back(trimmed);
  }
  auto backend = backend::open_backend(settings, project);
  // Written even when no track is left, as the empty record is what replaces an earlier claim.
  if (Status stored =
          backend::put_record(*backend, kParts, store::installation_record_name(settings), claim);
      !stored) {
    return stored.failure();
  }
  return claim;
}

}  // namespace dovrel::story
