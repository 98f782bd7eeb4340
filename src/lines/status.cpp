// Where a line stands: what waits to be shared, what the shared version has that the folder
// lacks, who holds the set, and which questions a share would ask. The questions cost three
// reads of every set changed on both sides, so they are kept per project until one of the two
// newest saves changes.
#include <mutex>
#include <variant>

#include "lines/lines.h"
#include "store/store.h"

namespace dovrel::lines {
namespace {

using Outcome = std::variant<std::vector<records::LineQuestion>, std::string>;

// Works out a line's status from one History: the line's saves that main lacks, main's saves that
// the folder lacks, then the holder and the open questions. Both line_status overloads end in
// status_of, which asks questions_for last, and just when both heads exist, something is unshared
// and the line isn't suggesting. The questions come from planning the merge of each set without
// carrying it out, and are kept in a process-wide map behind a mutex. line_waiting counts unshared
// saves alone and never plans a merge.
struct CachedQuestions {
  std::string key;
  Outcome outcome;
};

std::mutex& cache_mutex() {
  static std::mutex m;
  return m;
}
// Touch this map only with cache_mutex held, as questions_for does for both its lookup and its
// store. The transparent comparison lets a string_view find a project without building a string.
std::map<std::string, CachedQuestions, std::less<>>& cache() {
  static std::map<std::string, CachedQuestions, std::less<>> c;
  return c;
}

// A null save or a set the save doesn't list gives an empty list, so credit can treat a parent
// that didn't load as one without tracks.
std::vector<records::Track> tracks_but_main(const records::Save* save, const std::string& set) {
  std::vector<records::Track> out;
  if (!save) return out;
  auto summary = save->sets.find(set);
  if (summary == save->sets.end()) return out;
  for (const auto& track : summary->second.tracks) {
    if (track.kind != "main") out.push_back(track);
  }
  return out;
}

// The pointer leads into the given vector, so that vector has to stay alive and unchanged while
// the result is used.
const records::Track* find_track(const std::vector<records::Track>& tracks, const std::string& id) {
  for (const auto& track : tracks) {
    if (track.id == id) return &track;
  }
  return nullptr;
}

// The shared version's saves since the merge base, whole, with their parents: what `by` and
// `rearranged` compare.
class SharedChanges {
 public:
  explicit SharedChanges(const MergeContext& context) {
    const std::set<std::string> upto = context.history->ancestors(context.target.id);
    // What the shared version took in with the base is where its changes since begin.
    std::set<std::string> before = context.history->ancestors(context.base.id);
    if (context.target_intake) before.merge(context.history->ancestors(context.target_intake->id));
    std::vector<std::string> wanted;
    for (const auto& save : context.history->saves()) {
      // Keeps saves that lead to the target but aren't in before, which holds the base's ancestors
      // and those of the target's intake, if it has one.
      if (!upto.contains(save.id) || before.contains(save.id) || save.safety) continue;
      if (save.branch != context.target.branch || !save.parent) continue;
      // A save whose parent isn't in the history is left out, since there would be nothing to
      // compare it with.
      if (!context.history->find(*save.parent)) continue;
      order_.push_back(save.id);
      wanted.push_back(save.id);
      wanted.push_back(*save.parent);
    }
    // One load fetches saves and parents together. In a chain the same id can be wanted twice,
    // once as a save and once as the next one's parent; emplace keeps the first.
    for (auto& save : store::load_whole_saves(*context.backend, wanted)) {
      std::string id = save.id;
      whole_.emplace(std::move(id), std::move(save));
    }
  }

  // Goes through the shared saves in history order without stopping at a match, so the last one
  // that changed the track decides both by and rearranged. If none did, q stays as it came.
  void credit(const std::string& set, const std::string& id, records::LineQuestion& q) const {
    for (const std::string& s_id : order_) {
      auto s = whole_.find(s_id);
      if (s == whole_.end()) continue;
      // This relies on the constructor, which puts a save into order_ only if it has a parent.
      auto parent = whole_.find(*s->second.parent);
      const std::vector<records::Track> p =
          tracks_but_main(parent == whole_.end() ? nullptr : &parent->second, set);
      const std::vector<records::Track> now = tracks_but_main(&s->second, set);
      const records::Track* before = find_track(p, id);
      const records::Track* after = find_track(now, id);
      // Being added, being removed and differing in content all count as a change; absent from
      // both or equal on both sides doesn't.
      if ((!before && !after) || (before && after && *before == *after)) continue;
      q.by = s->second.user;
      std::size_t changed = 0;
      for (const auto& track : p) {
        const records::Track* there = find_track(now, track.id);
        if (!there || !(*there == track)) ++changed;
      }
      // True when at least three quarters of the parent's tracks changed or went away, and it had
      // more than two. Of 4 tracks, 3 are enough (12 >= 12) and 2 are not (8 >= 12); of 3 tracks,
      // all 3 are needed. Tracks that are new in the save don't count, since the loop runs over
      // the parent's.
      q.rearranged = p.size() > 2 && changed * 4 >= p.size() * 3;
    }
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, records::Save> whole_;
};

void describe_question(const MergeContext& context, const SharedChanges& changes,
                       const std::string& set, const daw::ableton::TrackKeys& keys,
                       records::LineQuestion& q) {
  std::string id;
  // keys.target leads from track id to merge key, so finding the id for a key takes a scan of the
  // whole map.
  for (const auto& [track, key] : keys.target) {
    if (key == q.key) id = track;
  }
  // With no track for the key, the id is taken from the key itself: "main:7" gives "7", as the
  // prefix is five characters long, and a key without the prefix is used whole.
  if (id.empty()) id = q.key.starts_with("main:") ? q.key.substr(5) : q.key;
  // The line removed the track while the shared version left it the same or changed it weakly.
  // Then by names who made the track, from context.makers, rather than who last changed it.
  const bool removed_here =
      q.yours == records::Change::Removed &&
      (q.theirs == records::Change::Same || q.theirs == records::Change::Weak);
  if (removed_here) {
    auto made = context.makers.find({set, id});
    if (made != context.makers.end()) q.by = made->second;
  } else if (q.what == records::ItemKind::Track || q.what == records::ItemKind::Group) {
    changes.credit(set, id, q);
  }
}

// Plans every set to merge and collects the rows that need an answer. The first read or plan that
// fails ends the work with its error text, and the questions found so far are dropped.
Outcome work_out_questions(const records::Settings& settings, std::string_view project,
                           const std::string& line_head) {
  auto context = check_merge(settings, project, line_head, kMain);
  if (!context) return context.error();
  std::vector<records::LineQuestion> questions;
  std::optional<SharedChanges> changes;
  for (const std::string& set : sets_to_merge(*context)) {
    auto base = read_saved_set(*context->backend, context->base, set);
    if (!base) return base.error();
    auto target = read_saved_set(*context->backend, context->target, set);
    if (!target) return target.error();
    auto incoming = read_saved_set(*context->backend, context->incoming, set);
    if (!incoming) return incoming.error();
    const daw::ableton::TrackKeys keys = merge_keys(*context, set);
    auto sides = read_side_bases(*context, set, [&](const records::Save& save, std::string_view s) {
      return read_saved_set(*context->backend, save, s);
    });
    if (!sides) return sides.error();
    auto plan = daw::ableton::plan_merge(*base, *target, *incoming, keys, *sides);
    if (!plan) return plan.error();
    for (const auto& row : plan->items) {
      if (row.action != records::Action::Ask) continue;
      records::LineQuestion q{set,          row.key,    row.name,     row.what,
                              row.incoming, row.target, std::nullopt, false};
      // Built at the first question, because its constructor loads whole saves, and then used for
      // the remaining sets as well. A merge without questions never pays for it.
      if (!changes) changes.emplace(*context);
      describe_question(*context, *changes, set, keys, q);
      questions.push_back(std::move(q));
    }
  }
  return questions;
}

Outcome questions_for(const records::Settings& settings, std::string_view project,
                      const std::string& line_head, const std::string& main_head) {
  // The line's head comes first, as in "a>b". A new save on either side changes the key, and the
  // store below then replaces the project's one entry.
  const std::string key = line_head + ">" + main_head;
  {
    std::lock_guard lock(cache_mutex());
    auto it = cache().find(project);
    if (it != cache().end() && it->second.key == key) return it->second.outcome;
  }
  // Worked out with the mutex released, so a slow merge plan doesn't hold up status calls for
  // other projects. Two callers may therefore do the same work, and the later one's result stays.
  Outcome outcome = work_out_questions(settings, project, line_head);
  std::lock_guard lock(cache_mutex());
  cache().insert_or_assign(std::string(project), CachedQuestions{key, outcome});
  return outcome;
}

std::vector<std::string> overwritten_tracks(backend::Backend& backend,
                                            const records::LocalProject& entry) {
  // The check applies while the folder's base is still the save it caught up to. Once the base has
  // moved on, or nothing was caught up, the list is empty.
  if (!entry.caught_up || !entry.base || *entry.base != entry.caught_up->save) return {};
  // A folder that can't be scanned gives an empty list and not an error, so the rest of the status
  // is still filled in.
  auto files = store::scan_project(entry.path);
  if (!files) return {};
  store::SetReadings readings = store::read_set_summaries(entry.path, *files);
  const std::vector<records::Save> around =
      store::load_whole_saves(backend, {entry.caught_up->before, entry.caught_up->save});
  return store::find_overwritten_tracks(*entry.caught_up, readings.sets, around);
}

std::vector<std::string> new_shared_work(const History& history,
                                         const std::set<std::string>& in_main,
                                         const records::LocalProject& entry) {
  const std::optional<std::string>& base = entry.base;
  // Without a base the folder counts as having nothing, so no main save is left out for being here
  // already.
  const std::set<std::string> here = base ? history.ancestors(*base) : std::set<std::string>{};
  std::vector<std::string> ids;
  const auto& saves = history.saves();
  // Runs through the history backwards, so the ids come out in the reverse of its order.
  for (auto it = saves.rbegin(); it != saves.rend(); ++it) {
    if (it->branch != kMain || it->safety || !in_main.contains(it->id) || here.contains(it->id))
      continue;
    // A merge that only took in work this folder already has brings nothing new.
    if (it->merge && here.contains(it->merge->from)) continue;
    // Nor does one that took in this line's own work: after going back on the line, the way
    // forward to it is the line's own newest save, not a bring-in.
    if (it->merge) {
      const records::Save* from = history.find(it->merge->from);
      // A merge whose source save isn't in the history can't be tied to this line, so it still
      // counts as new work.
      if (from && from->branch == entry.branch) continue;
    }
    ids.push_back(it->id);
  }
  return ids;
}

}  // namespace

namespace {

std::optional<records::LineStatus> status_of(const records::Settings& settings,
                                             std::string_view project, backend::Backend& backend,
                                             const History& history);

}  // namespace

std::optional<records::LineStatus> line_status(const records::Settings& settings,
                                               std::string_view project) {
  auto found = settings.projects.find(std::string(project));
  // An unknown project or one on main has no line status, and this is settled before a backend is
  // opened.
  if (found == settings.projects.end() || found->second.branch == kMain) return std::nullopt;
  auto backend = backend::open_backend(settings, project);
  return status_of(settings, project, *backend, load_history(*backend));
}

// For callers that already hold the project's saves: the history is built from these instead of
// being loaded again.
std::optional<records::LineStatus> line_status(const records::Settings& settings,
                                               std::string_view project,
                                               const std::vector<records::Save>& saves) {
  auto found = settings.projects.find(std::string(project));
  if (found == settings.projects.end() || found->second.branch == kMain) return std::nullopt;
  auto backend = backend::open_backend(settings, project);
  return status_of(settings, project, *backend, History(saves));
}

namespace {

std::optional<records::LineStatus> status_of(const records::Settings& settings,
                                             std::string_view project, backend::Backend& backend,
                                             const History& history) {
  // at throws for an unknown project, so callers have to check the entry first, as both
  // line_status overloads do.
  const records::LocalProject& entry = settings.projects.at(std::string(project));
  records::LineStatus status;
  status.name = entry.branch;
  status.own = entry.own_line;
  status.overwritten = overwritten_tracks(backend, entry);
  status.suggesting = is_suggesting(settings, project, backend, history);

  auto main_head = store::latest_on_branch(history.saves(), kMain);
  auto line_head = store::latest_on_branch(history.saves(), entry.branch);
  // With no save on main the set is empty, so no save of the line is ruled out as shared already.
  const std::set<std::string> in_main =
      main_head ? history.ancestors(main_head->id) : std::set<std::string>{};
  for (const records::Save* save : history.line_saves_not_in(entry.branch, in_main)) {
    // Ids are stored and not the pointers, because the history may be a temporary that ends with
    // the caller's statement.
    status.not_shared.push_back(save->id);
  }
  status.new_shared = new_shared_work(history, in_main, entry);
  for (const records::Save* head : shared_merge_heads(history)) {
    status.shared_heads.push_back(head->id);
  }
  if (auto holder = store::current_holder(backend)) {
    // A set held by this very installation leaves held_by empty, so a value there means someone
    // else has it.
    if (!store::is_this_installation(holder->install, holder->machine, settings)) {
      status.held_by = holder->user;
    }
  }
  // Everything cheaper is filled in by now. Returning here leaves questions unset, which differs
  // from an empty list: that one means the merge was planned and asks nothing.
  if (!main_head || !line_head || status.not_shared.empty() || status.suggesting) return status;
  Outcome outcome = questions_for(settings, project, line_head->id, main_head->id);
  if (auto* questions = std::get_if<std::vector<records::LineQuestion>>(&outcome)) {
    status.questions = std::move(*questions);
  } else {
    // A merge that couldn't be planned is reported as text in problem, beside the rest of the
    // status.
    status.problem = std::get<std::string>(outcome);
  }
  return status;
}

}  // namespace

std::uint64_t line_waiting(const records::Settings& settings, std::string_view project,
                           const std::vector<records::Save>& saves) {
  auto found = settings.projects.find(std::string(project));
  // Unlike line_status, this also asks for own_line: a folder on another's line has nothing
  // waiting, even if that line holds unshared saves.
  if (found == settings.projects.end() || !found->second.own_line ||
      found->second.branch == kMain) {
    return 0;
  }
  const History history(saves);
  auto backend = backend::open_backend(settings, project);
  // Work that counts as a suggestion isn't waiting to be shared, so it adds nothing to the count.
  if (is_suggesting(settings, project, *backend, history)) return 0;
  return history.line_saves_not_in(found->second.branch, history.main_ancestors()).size();
}

std::uint64_t line_waiting(const records::Settings& settings, std::string_view project) {
  auto found = settings.projects.find(std::string(project));
  // The overload called below makes the same check, but making it here first avoids opening the
  // backend and loading outlines for a project that would give 0 anyway.
  if (found == settings.projects.end() || !found->second.own_line ||
      found->second.branch == kMain) {
    return 0;
  }
  auto backend = backend::open_backend(settings, project);
  return line_waiting(settings, project, store::load_save_outlines(*backend, false).saves);
}

}  // namespace dovrel::lines
