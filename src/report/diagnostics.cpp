// The diagnostic snapshot of a problem report. It reads the project like any other reader would,
// and every failure on the way becomes part of the text instead of failing the report.
#include "backend/backend.h"
#include "platform/platform.h"
#include "records/json.h"
#include "report/report.h"
#include "store/store.h"
#include "views/views.h"

namespace dovrel::report {
namespace {

using records::JsonArray;
using records::JsonObject;
using records::JsonValue;

// These limits bound the lists in the snapshot: saves shown, saves checked for missing files, and
// paths named for each of those.
constexpr std::size_t kRecentSaves = 5;
constexpr std::size_t kWaitingSaves = 10;
constexpr std::size_t kMissingPaths = 20;

// A value that can't be converted becomes a default JsonValue, so one bad member doesn't cost the
// rest of the snapshot.
template <class T>
JsonValue value_of(const T& v) {
  auto value = records::to_json_value(v);
  return value ? std::move(*value) : JsonValue();
}

// The fallback is the JSON word null and not an empty string, because report_diagnostics pastes
// the result straight after a colon and the text must stay valid JSON.
template <class T>
std::string compact_of(const T& v) {
  auto text = records::to_compact_json(v);
  return text ? std::move(*text) : std::string("null");
}

// The newest saves whose files the exchange place still lacks, newest first.
JsonArray waiting_saves(const records::Settings& settings, const std::string& name) {
  JsonArray out;
  auto backend = backend::open_backend(settings, name);
  store::SaveHistory history = store::load_saves(*backend);
  // Counts the saves examined, not those reported: with ten complete saves at the end of the
  // history the result is empty, even if an older one lacks files.
  std::size_t looked = 0;
  for (auto it = history.saves.rbegin(); it != history.saves.rend() && looked < kWaitingSaves;
       ++it, ++looked) {
    auto missing = store::find_missing_entries(*backend, it->files);
    if (missing.empty()) continue;
    JsonArray paths;
    // Only the path list is cut; count keeps the full number. With 50 missing files the entry says
    // 50 and names the first 20.
    for (std::size_t i = 0; i < missing.size() && i < kMissingPaths; ++i)
      paths.emplace_back(missing[i].path);
    out.emplace_back(JsonObject{{"count", std::uint64_t(missing.size())},
                                {"message", it->message},
                                {"missing", std::move(paths)},
                                {"save", it->id}});
  }
  return out;
}

// Gives null when there are no sets to show, else a two-element array: the save's id, then its
// sets.
JsonValue latest_sets_of(const records::Settings& settings, const std::string& name) {
  auto sets = store::get_save_sets(settings, name, "latest");
  if (!sets) return nullptr;
  return JsonArray{sets->id, value_of(sets->sets)};
}

// Null stands for a view without local changes data, which differs from an object whose lists are
// empty.
JsonValue unsaved_of(const std::optional<records::LocalChanges>& local) {
  if (!local) return nullptr;
  return JsonObject{{"added", value_of(local->added)},
                    {"damaged", value_of(local->damaged)},
                    {"modified", value_of(local->modified)},
                    {"removed", value_of(local->removed)},
                    {"set_changes", value_of(local->set_changes)}};
}

// Fills the keys that project_part set to null. The view's error and the two store lookups are
// handled there, not here.
void add_view(JsonObject& project, const records::ProjectView& view) {
  project["general"] = value_of(view.general);
  project["plugins"] = value_of(view.plugins);
  project["ready"] = value_of(view.ready);
  JsonArray recent;
  // Takes the entries from the front of the timeline, at most five, and copies just four fields of
  // each.
  for (std::size_t i = 0; i < view.timeline.size() && i < kRecentSaves; ++i) {
    const records::SaveView& s = view.timeline[i];
    recent.emplace_back(
        JsonObject{{"id", s.id}, {"machine", s.machine}, {"message", s.message}, {"user", s.user}});
  }
  project["recent_saves"] = std::move(recent);
  // behind and holder are optional in the view; each is reduced to one text, the message or the
  // user, or to an empty value when absent.
  project["turn"] =
      JsonObject{{"behind", view.behind ? JsonValue(view.behind->message) : JsonValue()},
                 {"holder", view.holder ? JsonValue(view.holder->user) : JsonValue()},
                 {"me_holding", view.me_holding}};
  project["unsaved"] = unsaved_of(view.local);
}

JsonValue project_part(const records::Settings& settings, const records::Machine& machine,
                       const std::string& name, bool latest_sets) {
  // The keys start as null, so a project whose view can't be built still has the same shape, with
  // error filled in and the view's members left null.
  JsonObject project{{"error", nullptr},   {"general", nullptr}, {"name", name},
                     {"plugins", nullptr}, {"ready", nullptr},   {"recent_saves", nullptr},
                     {"turn", nullptr},    {"unsaved", nullptr}, {"latest_sets", nullptr}};
  auto view = views::project_view(settings, name, machine);
  if (view) {
    add_view(project, *view);
  } else {
    project["error"] = view.error();
  }
  // The sets and the waiting saves are looked up even when the view failed, since they come from
  // the store and may still explain the problem. Without latest_sets the key stays, as null.
  if (latest_sets) project["latest_sets"] = latest_sets_of(settings, name);
  project["waiting"] = waiting_saves(settings, name);
  return project;
}

}  // namespace

// Joins the members by hand; each value goes through compact_of, which does the quoting and
// escaping, so the pieces add up to one JSON object.
std::string report_diagnostics(const records::Settings& settings, const records::Machine& machine,
                               const records::Input& input, bool latest_sets) {
  // The top-level members keep this order; the project part is a generic value (sorted keys).
  std::string text = "{\"app_version\":" + compact_of(std::string(kAppVersion));
  text += ",\"os\":" + compact_of(std::string(platform::os_name()));
  text += ",\"arch\":" + compact_of(platform::arch_name());
  text += ",\"machine\":" + compact_of(machine);
  text += ",\"last_error\":" + compact_of(input.last_error);
  // Stays a default value when the report names no project, so the project member is still
  // written.
  JsonValue project;
  if (input.project) project = project_part(settings, machine, *input.project, latest_sets);
  text += ",\"project\":" + compact_of(project) + "}";
  return text;
}

}  // namespace dovrel::report
