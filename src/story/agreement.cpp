// Agreeing to a workflow and working out who agreed to what. Every installation stores only its
// own agreement; a document counts once everyone of the project points at its hash.
#include <algorithm>
#include <set>

#include "backend/record_access.h"
#include "base/sha256.h"
#include "daw/daw.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "story/story.h"

namespace dovrel::story {
namespace {

// agree_to_workflow stores under this kind and view_from lists by it. A new text would leave
// agreements already stored unread.
constexpr std::string_view kKind = "workflow";

// The name an agreement is stored under and by which `mine` is decided.
std::string record_key(const records::workflow::Record& record) {
  // The result is compared with facts.my_key, which view_from takes from
  // store::installation_record_name, so `mine` comes out right only while both give the same text
  // for one installation.
  return record.install.empty() ? ids::slug(record.machine) : record.install;
}

bool has_turn(const records::Doc& doc) {
  return std::any_of(doc.steps.begin(), doc.steps.end(),
                     [](const records::Step& s) { return s.kind == "turn"; });
}

// Whether the project's DAW can copy tracks between sets: the folder here decides, else the
// newest save's files, else Live. The saves are read only when the folder can't tell.
bool copies_tracks(const records::Settings& settings, std::string_view project,
                   backend::Backend& backend, const std::vector<records::Save>* saves) {
  const daw::Daw* daw = nullptr;
  // The saves are looked at only for a project without an entry in the settings. With an entry,
  // its folder path alone picks the DAW.
  if (auto entry = settings.projects.find(std::string(project)); entry != settings.projects.end()) {
    daw = daw::daw_for_folder(entry->second.path);
  } else {
    // `saves` may point at `loaded`, which ends with this branch, so neither can be used further
    // down.
    std::vector<records::Save> loaded;
    if (!saves) {
      loaded = store::load_saves(backend).saves;
      saves = &loaded;
    }
    if (!saves->empty()) daw = &daw::daw_for_files(saves->back().files);
  }
  if (!daw) daw = &daw::live_daw();
  return daw->track_copier() != nullptr;
}

// Does all the reading and leaves the deciding to workflow_view_of, which works from the facts
// alone. This user is added even without a machine record, and a user with several machines
// appears several times; the set in workflow_view_of folds them into one.
records::WorkflowView view_from(const records::Settings& settings, std::string_view project,
                                backend::Backend& backend,
                                const std::vector<records::Save>* saves) {
  WorkflowFacts facts;
  facts.records = backend::list_records<records::workflow::Record>(backend, kKind);
  facts.people.push_back(settings.user);
  for (const auto& machine : store::load_machines(backend)) facts.people.push_back(machine.user);
  facts.my_key = store::installation_record_name(settings);
  facts.copies_tracks = copies_tracks(settings, project, backend, saves);
  return workflow_view_of(facts);
}

// `doc` may be null only while nothing is agreed. A DAW that can't copy tracks gives Turns
// whatever was agreed. Otherwise Fernwick holds until there is agreement, and after it only for
// the "producer-vocalist" template.
records::Rhythm rhythm_of(bool copies, bool agreed, const records::Doc* doc) {
  if (!copies) return records::Rhythm::Turns;
  if (!agreed || (doc && doc->template_ == "producer-vocalist")) return records::Rhythm::Fernwick;
  return records::Rhythm::Turns;
}

}  // namespace

std::string workflow_doc_hash(const records::Doc& doc) {
  // The compact layout of a document has no failure: it holds no map keys and no raw values.
  Sha256 sha;
  // workflow_view_of recomputes this hash for stored records, so a change to the compact layout
  // makes earlier agreements stop matching and drop out of the view.
  sha.update(records::to_compact_json(doc).value());
  return sha.hex_digest();
}

Status agree_to_workflow(const records::Settings& settings, std::string_view project,
                         const records::Doc& doc) {
  // Checked before the backend is opened, so a refused document touches nothing in the exchange
  // place.
  if (!has_turn(doc)) return fail("A workflow needs at least one turn.");
  records::workflow::Record record{
      settings.user, settings.machine,      settings.install, store::utc_now_text(),
      doc,           workflow_doc_hash(doc)};
  auto backend = backend::open_backend(settings, project);
  return backend::put_record(*backend, kKind, store::installation_record_name(settings), record);
}

records::WorkflowView workflow_view_of(const WorkflowFacts& facts) {
  records::WorkflowView view;
  // These point into facts.records, which must stay unchanged until the view is filled.
  std::vector<const records::workflow::Record*> kept;
  for (const auto& record : facts.records) {
    if (record.hash == workflow_doc_hash(record.doc)) kept.push_back(&record);
  }
  if (kept.empty()) {
    // Without a usable agreement only the rhythm is set. The people are not listed as waiting,
    // since there is no document to wait for.
    view.rhythm = rhythm_of(facts.copies_tracks, false, nullptr);
    return view;
  }
  // The newest agreement is current; of equal times the one listed last.
  const records::workflow::Record* current = kept.front();
  for (const auto* record : kept) {
    if (record->updated >= current->updated) current = record;
  }
  view.doc = current->doc;
  view.hash = current->hash;
  view.by = current->user;
  view.updated = current->updated;

  // Counted by user, not by installation: one person agreeing on two computers appears once and
  // can't make up the two people needed.
  std::set<std::string> agreed;
  for (const auto* record : kept) {
    // Someone whose record holds another document hasn't agreed to the current one, and stays in
    // `waiting` if listed among the people.
    if (record->hash != current->hash) continue;
    agreed.insert(record->user);
    if (record_key(*record) == facts.my_key) view.mine = true;
  }
  std::set<std::string> waiting(facts.people.begin(), facts.people.end());
  for (const auto& user : agreed) waiting.erase(user);
  view.agreed_by.assign(agreed.begin(), agreed.end());
  view.waiting_for.assign(waiting.begin(), waiting.end());
  // With people ana and ben, both must agree. If ana is the only person, nobody is waiting after
  // she agrees, but one name is less than 2, so `agreed` stays false.
  view.agreed = view.waiting_for.empty() && view.agreed_by.size() >= 2;
  view.rhythm = rhythm_of(facts.copies_tracks, view.agreed, &*view.doc);
  return view;
}

records::WorkflowView build_workflow_view(const records::Settings& settings,
                                          std::string_view project) {
  auto backend = backend::open_backend(settings, project);
  return view_from(settings, project, *backend, nullptr);
}

records::WorkflowView build_workflow_view(const records::Settings& settings,
                                          std::string_view project, backend::Backend& backend,
                                          const std::vector<records::Save>& saves) {
  return view_from(settings, project, backend, &saves);
}

std::vector<records::Check> overdue_turn_notice(
    const records::WorkflowView& workflow,
    const std::optional<std::pair<std::string, std::string>>& holder) {
  // Until everyone has agreed, the days in the document bind nobody.
  if (!workflow.doc || !workflow.agreed || !holder) return {};
  std::optional<std::uint32_t> days;
  for (const auto& step : workflow.doc->steps) {
    if (step.kind != "turn" || !step.days || step.who != holder->first) continue;
    // A holder with several turns gets the longest of them: turns of 3 and 5 days allow 5.
    days = std::max(days.value_or(0), *step.days);
  }
  if (!days) return {};
  auto since = store::parse_rfc3339(holder->second);
  if (!since) return {};
  using namespace std::chrono;
  // Cut to whole hours, so with 5 days agreed (120 hours) a turn held for 120 hours and 59 minutes
  // gives no notice, and one held for 121 hours does.
  const std::int64_t hours = duration_cast<seconds>(platform::now() - *since).count() / 3600;
  if (hours <= 24 * std::int64_t(*days)) return {};
  return {{records::Level::Info,
           holder->first + " has had the set for " + std::to_string(hours / 24) +
               " days; you agreed on " + std::to_string(*days) + ".",
           "Hand back, or agree on more time in the workflow."}};
}

}  // namespace dovrel::story
