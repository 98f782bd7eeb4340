// Merging a saved version into a branch: Live sets changed on both sides go through the
// three-way merge once each, every other file is decided on its own, and the result is stored
// as a new save on the branch (and written into the folder when this computer works on it).
#include <algorithm>
#include <atomic>

#include "ids/ids.h"
#include "lines/lines.h"
#include "platform/platform.h"
#include "store/store.h"

namespace dovrel::lines {
namespace {

namespace fs = std::filesystem;

// The keys are views into the save's own path strings and the values point into its file list, so
// the index holds only while that save is alive and its files stay unchanged. If a path appears
// twice, the first entry wins.
std::map<std::string_view, const records::FileEntry*> by_path(const records::Save& save) {
  std::map<std::string_view, const records::FileEntry*> index;
  for (const auto& file : save.files) index.emplace(file.path, &file);
  return index;
}

// The names under which the incoming side's version of a file both sides changed is kept.
std::map<std::string, std::string> find_copy_names(const MergeContext& context) {
  auto target = by_path(context.target);
  auto base = by_path(context.base);
  // Both sides' paths count as taken, so a copy's name can't land on a file that either side
  // already has.
  std::set<std::string_view> taken;
  for (const auto& file : context.target.files) taken.insert(file.path);
  for (const auto& file : context.incoming.files) taken.insert(file.path);
  std::map<std::string, std::string> names;
  for (const auto& [path, in] : by_path(context.incoming)) {
    auto t = target.find(path);
    // Only a file that both sides hold with different contents can need a second name. Sets are
    // skipped because a copy is never kept of them: they are merged, or one side's is chosen
    // whole.
    if (t == target.end() || t->second->hash == in->hash || daw::is_set_path(path)) continue;
    auto b = base.find(path);
    // When the base matches either side, only one side changed the file and merge_notes simply
    // picks one. Without a base entry both sides added it, which counts as a conflict here.
    if (b != base.end() && (b->second->hash == t->second->hash || b->second->hash == in->hash)) {
      continue;
    }
    // For a user whose slug is "ana", "Samples/kick.wav" becomes "Samples/kick (from ana).wav", or
    // "Samples/kick (from ana 2).wav" if that is taken.
    names.emplace(path, copy_name(path, context.incoming.user, taken));
  }
  return names;
}

// What the line's earlier shares left out on purpose stays as the line has it when the shared
// version is brought in, unless the shared version changed that track since.
Status keep_left_out(const MergeContext& context, Answers& answers) {
  // The difference between these two ancestries is what the shared version gained since the base,
  // and only the merges in it are looked at.
  const std::set<std::string> since = context.history->ancestors(context.incoming.id);
  const std::set<std::string> before = context.history->ancestors(context.base.id);
  std::vector<std::string> shares;
  for (const auto& save : context.history->saves()) {
    if (!since.contains(save.id) || before.contains(save.id) || !save.merge) continue;
    const records::Save* from = context.history->find(save.merge->from);
    // Counts only merges whose source save sat on this very line and which recorded something left
    // out. Shares from other people's lines say nothing about this one.
    if (from && from->branch == context.line && !save.merge->left.empty()) {
      shares.push_back(save.id);
    }
  }
  // Leaving here spares loading any save whole, which is needed only for the track comparison
  // below.
  if (shares.empty()) return {};
  const std::vector<records::Save> whole = store::load_whole_saves(*context.backend, shares);
  auto track = [](const records::Save& save, const std::string& set,
                  const std::string& id) -> const records::Track* {
    auto summary = save.sets.find(set);
    if (summary == save.sets.end()) return nullptr;
    for (const auto& t : summary->second.tracks) {
      if (t.id == id) return &t;
    }
    return nullptr;
  };
  for (const auto& share : whole) {
    for (const auto& [set, keys] : share.merge->left) {
      auto ids = share.merge->ids.find(set);
      for (const std::string& key : keys) {
        // A key for which the share recorded no track id can't be compared, so it counts as
        // unchanged and the line keeps its own work.
        bool still = true;
        if (ids != share.merge->ids.end()) {
          if (auto v = ids->second.find(key); v != ids->second.end()) {
            const records::Track* then = track(share, set, v->second);
            const records::Track* now = track(context.incoming, set, v->second);
            // Unchanged means the track is missing from both the share and the incoming save, or
            // is the same in both. If the share had track "7" and the incoming save has since
            // altered or dropped it, no answer is preset and the merge decides as usual.
            still = (!then && !now) || (then && now && store::is_same_track(*then, *now));
          }
        }
        // emplace never replaces an answer already there, so what the caller gave for a key wins
        // over this default.
        if (still) answers[set].emplace(key, records::Pick::Target);
      }
    }
  }
  return {};
}

// What the three-way merges produced, gathered before anything is stored. The paths, texts and
// summaries run in parallel: entry i of each belongs to the same set, and store_merged_sets and
// summaries_of rely on that.
struct MergedSets {
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  std::vector<records::SetSummary> summaries;
  std::vector<std::string> notes;  // change lines, set after set
  // For each set, the track id that each merge key ended up with. It is saved with the merge so
  // that keep_left_out can find the same tracks again later.
  std::map<std::string, std::map<std::string, std::string>> ids;
  // For each set, the keys whose work was kept out. It is filled only when merging into the shared
  // version and stays empty otherwise.
  std::map<std::string, std::vector<std::string>> left;
};

// Runs the three-way merge over the sets one after another and collects the results in memory. The
// first failure ends the whole merge, so no merged set reaches the backend unless all of them came
// through.
Result<MergedSets> merge_sets(const MergeContext& context, const Answers& answers,
                              const std::map<std::string, std::string>& copy_names,
                              const fs::path& folder, bool into_main) {
  MergedSets out;
  out.paths = sets_to_merge(context);
  for (const std::string& set : out.paths) {
    const daw::ableton::TrackKeys keys = merge_keys(context, set);
    // The base is read into what the merge needs of it and its text let go of before the other
    // two are read; its reading fault is told after theirs, as the merge tells it.
    Result<std::shared_ptr<const daw::ableton::MergeBase>> base = fail("");
    {
      auto text = read_saved_set(*context.backend, context.base, set);
      // Only a failure to fetch the text returns at once. A failure to interpret it stays in base
      // until the other sides have been read.
      if (!text) return text.failure();
      base = daw::ableton::read_merge_base(*text, keys,
                                           context.target_intake || context.incoming_intake);
    }
    auto sides = read_side_bases(context, set, [&](const records::Save& save, std::string_view s) {
      return read_saved_set(*context.backend, save, s);
    });
    if (!sides) return sides.failure();
    auto target = read_saved_set(*context.backend, context.target, set);
    if (!target) return target.failure();
    auto incoming = read_saved_set(*context.backend, context.incoming, set);
    if (!incoming) return incoming.failure();
    auto set_answers = answers.find(set);
    daw::ableton::MergeRequest request{.target = *target,
                                       .incoming = *incoming,
                                       .keys = keys,
                                       .answers = set_answers != answers.end()
                                                      ? set_answers->second
                                                      : std::map<std::string, records::Pick>{},
                                       .copy_names = copy_names,
                                       .folder = folder,
                                       .suffix = " (" + context.incoming.user + ")",
                                       .sides = std::move(sides).value()};
    // The first dereference opens the Result and the second the shared pointer, which is why base
    // is tested first. A held reading fault becomes the merge's own failure here.
    auto merged = base ? daw::ableton::three_way_merge(request, **base)
                       : Result<daw::ableton::MergedSet>(base.failure());
    if (!merged) {
      // The set is named only when several are being merged, since the error alone wouldn't tell
      // which one it came from.
      if (out.paths.size() >= 2) return fail(set + ": " + merged.error());
      return merged.failure();
    }
    // The merged text is checked against the target's before it is kept, so a faulty set stops the
    // merge while nothing has been stored.
    if (auto fault = daw::ableton::find_set_fault(merged->text, *target)) {
      return fail(daw::ableton::set_fault_sentence(set, "the merge", *fault));
    }
    if (into_main) {
      // Work of the line the answers kept out of the shared version is remembered, so that
      // bringing the shared version back in doesn't undo it on the line: a question answered
      // with the shared version's side leaves the line's work out as much as a plain change.
      for (const auto& row : merged->plan.items) {
        auto answer = request.answers.find(row.key);
        // Only an explicit answer for the target counts. A row with that answer is recorded if its
        // action is anything but Keep; a row without an answer is never recorded, whatever its
        // action.
        const bool left_out = answer != request.answers.end() &&
                              answer->second == records::Pick::Target &&
                              row.action != records::Action::Keep;
        if (left_out) out.left[set].push_back(row.key);
      }
    }
    for (const auto& note : merged->report.report.notes) out.notes.push_back("note: " + note);
    // The moves empty parts of merged, so they come after the plan and the notes have been read.
    out.ids[set] = std::move(merged->report.ids);
    out.texts.push_back(std::move(merged->text));
    out.summaries.push_back(std::move(merged->summary));
  }
  return out;
}

// Writes each merged set compressed into the work folder, stores it by hash and adds its entry.
Status store_merged_sets(backend::Backend& backend, const fs::path& work, const MergedSets& sets,
                         std::vector<records::FileEntry>& files) {
  // The process id and this counter together keep names apart when several merges use the same
  // work folder, as in "set-4120-0.als" followed by "set-4120-1.als".
  static std::atomic<std::uint64_t> counter{0};
  for (std::size_t i = 0; i < sets.paths.size(); ++i) {
    const fs::path temporary = work / ("set-" + std::to_string(platform::process_id()) + "-" +
                                       std::to_string(counter++) + ".als");
    if (Status written = daw::ableton::write_set_file(temporary, sets.texts[i]); !written) {
      return written;
    }
    // The hash and size are those of the compressed file as written, not of the set's text,
    // because that file is what gets stored and listed.
    auto hashed = platform::hash_file(temporary);
    if (!hashed) return hashed.failure();
    Status put = backend.put_file(temporary, hashed->hash, hashed->size);
    std::error_code ignored;
    // The temporary file is removed before the outcome of the store is looked at, so a failed put
    // doesn't leave it behind. Failing to remove it doesn't fail the merge.
    fs::remove(temporary, ignored);
    if (!put) return put;
    // Entries go on the end of the list, so the caller has to sort it again afterwards.
    files.push_back(records::FileEntry{sets.paths[i], hashed->hash, hashed->size});
  }
  return {};
}

// Finds the summary of each set in the result: the merge's own if it was merged, otherwise that of
// the side whose file was kept. Files that aren't sets are passed over.
Result<std::map<std::string, records::SetSummary>> summaries_of(
    const MergeContext& context, const MergedSets& merged,
    const std::vector<records::FileEntry>& files) {
  std::map<std::string, records::SetSummary> sets;
  auto incoming = by_path(context.incoming);
  for (const auto& file : files) {
    if (!daw::is_set_path(file.path)) continue;
    auto m = std::find(merged.paths.begin(), merged.paths.end(), file.path);
    if (m != merged.paths.end()) {
      // The position in paths is also the position in summaries.
      sets.emplace(file.path, merged.summaries[m - merged.paths.begin()]);
      continue;
    }
    auto in = incoming.find(file.path);
    auto in_summary = context.incoming.sets.find(file.path);
    // Matching the path alone isn't enough, since both sides may hold the set with different
    // contents. The hash shows whether the incoming file was the one kept; if not, the target's
    // summary is used.
    if (in != incoming.end() && in->second->hash == file.hash &&
        in_summary != context.incoming.sets.end()) {
      sets.emplace(file.path, in_summary->second);
    } else if (auto t = context.target.sets.find(file.path); t != context.target.sets.end()) {
      sets.emplace(file.path, t->second);
    } else {
      // A set that neither side has a summary for fails the merge, so no save is made that holds a
      // set without one.
      return fail("no summary of " + file.path);
    }
  }
  return sets;
}

// The tracks a local merge brought into the user's sets: new, or different from the target's.
std::map<std::string, std::vector<std::pair<std::string, std::string>>> caught_up_tracks(
    const records::Save& target, const records::Save& merged) {
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> tracks;
  for (const auto& [set, summary] : merged.sets) {
    auto before = target.sets.find(set);
    for (const auto& track : summary.tracks) {
      // The main track is left out of the list even when it changed.
      if (track.kind == "main") continue;
      const records::Track* was = nullptr;
      if (before != target.sets.end()) {
        for (const auto& t : before->second.tracks) {
          if (t.id == track.id) was = &t;
        }
      }
      // Only tracks in the merged set are walked, so a track the merge removed isn't listed. In a
      // set the target didn't have, each remaining track counts as new.
      if (!was || !store::is_same_track(*was, track)) {
        tracks[set].emplace_back(track.id, track.name);
      }
    }
  }
  return tracks;
}

// Puts the merge into the project folder, then stores the save, then moves the project's settings
// on to it. The order matters: if writing the files fails, no save is stored and the settings
// still name the old base.
Status make_local(records::Settings& settings, std::string_view project, MergeContext& context,
                  const records::Save& save) {
  auto it = settings.projects.find(std::string(project));
  if (it == settings.projects.end()) {
    return fail("'" + std::string(project) + "' isn't set up on this computer yet");
  }
  records::LocalProject& entry = it->second;
  // The folder was found holding its base version before the merge began; a file saved since
  // is left alone.
  std::optional<records::Save> found;
  // The folder may stand on an older save than the newest one on the branch. Its files must be
  // compared with the save it really holds, so that one is loaded unless it is the target already
  // at hand.
  if (entry.base && *entry.base == context.target.id) {
    found = context.target;
  } else if (entry.base) {
    auto loaded = store::load_one_save(*context.backend, *entry.base);
    if (!loaded) return loaded.failure();
    found = std::move(loaded).value();
  }
  static const std::vector<records::FileEntry> kNoFiles;
  // This points into found, which therefore has to outlive the write below. A project without a
  // base is treated as having held no files.
  store::FoundFiles as_found{found ? &found->files : &kNoFiles, "the merge was going in"};
  if (Status written =
          store::materialize_save_over(*context.backend, entry.path, save.files, as_found);
      !written)
    return written;
  if (Status put = store::put_save(*context.backend, save.id, save); !put) return put;
  auto tracks = caught_up_tracks(context.target, save);
  entry.base = save.id;
  entry.went_back = false;
  if (tracks.empty()) {
    // Clears the list of an earlier merge, which would otherwise still be shown against a base it
    // doesn't belong to.
    entry.caught_up.reset();
  } else {
    entry.caught_up = records::CatchUp{save.id, context.target.id, std::move(tracks)};
  }
  return store::save_settings(settings);
}

// Refusals that depend on where the merge goes, before anything is read or written.
Status check_merge_place(const records::Settings& settings, std::string_view project,
                         MergeContext& context, bool into_main, bool local) {
  if (into_main) {
    if (Status free = store::check_holder(settings, *context.backend); !free) return free;
  }
  if (local) {
    // The merge is about to write over the folder, so added, modified or removed files that no
    // save holds yet stop it here.
    auto changes = store::local_changes(settings, project);
    if (!changes) return changes.failure();
    if (!changes->added.empty() || !changes->modified.empty() || !changes->removed.empty()) {
      return fail("You have unsaved changes. Save or throw them away first.");
    }
  }
  // Looks only at the incoming version's files, and before the merge starts, so a half-synced
  // version gives a message to wait instead of failing midway.
  auto missing = store::find_missing_entries(*context.backend, context.incoming.files);
  if (!missing.empty()) {
    return fail("Waiting for the shared folder: " + std::to_string(missing.size()) +
                " file(s) of that version are still syncing. Try again in a bit.");
  }
  return {};
}

// Builds the save's change list, measured against the target, so it tells what this merge changed
// on the branch. Set changes come first, then files, then notes, with the user's own note last.
std::vector<std::string> change_lines(const MergeContext& context, const records::Save& save,
                                      const MergedFiles& files, const MergedSets& sets,
                                      const std::optional<MergeMessage>& message) {
  std::vector<std::string> lines = store::list_set_changes(context.target.sets, save.sets);
  if (auto text = store::describe_file_changes(store::diff_files(context.target.files, save.files)))
    lines.push_back(std::move(*text));
  for (const auto& note : files.notes) lines.push_back("note: " + note);
  // These already carry their "note: " prefix from merge_sets, unlike the file notes above.
  for (const auto& note : sets.notes) lines.push_back(note);
  if (message && !message->note.empty()) lines.push_back("note: " + message->note);
  return lines;
}

}  // namespace

// Checks that the two lines can be merged and hands the result to merge_checked. The folder is
// written only when the destination is the branch the project is on here.
Result<records::Save> merge_into(records::Settings& settings, std::string_view project,
                                 std::string_view from, std::string_view into, const Answers& given,
                                 const std::optional<MergeMessage>& message) {
  auto context = check_merge(settings, project, from, into);
  if (!context) return context.failure();
  auto local = store::local_project(settings, project);
  if (!local) return local.failure();
  return merge_checked(settings, project, *context, into, given, message, into == local->branch);
}

// Carries out a merge whose context was already worked out. Refusals come first, then the sets are
// merged, the other files decided, and the save built and checked. The save itself is stored last,
// so an earlier failure leaves the branch as it was.
Result<records::Save> merge_checked(records::Settings& settings, std::string_view project,
                                    MergeContext& checked, std::string_view into,
                                    const Answers& given,
                                    const std::optional<MergeMessage>& message, bool is_local) {
  MergeContext* context = &checked;
  auto local = store::local_project(settings, project);
  if (!local) return local.failure();
  // Paths come from other computers: none may leave the project folder once joined to it.
  for (const records::Save* side : {&context->target, &context->incoming, &context->base}) {
    // The base is checked along with the two sides.
    for (const auto& file : side->files) {
      if (!ids::is_safe_relative_path(file.path)) {
        return fail(
            "That version holds a file whose path leaves the project folder, so Dovrel "
            "won't merge it.");
      }
    }
  }
  const bool into_main = into == kMain;
  if (Status st = check_merge_place(settings, project, *context, into_main, is_local); !st)
    return st.failure();
  // One map serves both merge_sets and merge_notes, so the names handed to the set merge are the
  // ones the copies are really stored under.
  const std::map<std::string, std::string> copy_names = find_copy_names(*context);
  const fs::path work = store::config_dir() / "merge-tmp";
  std::error_code ec;
  fs::create_directories(work, ec);
  if (ec) return fail(platform::os_error_text(ec));

  Answers answers = given;
  if (!into_main) {
    // Needed only when merging into a line. Answers the caller gave are already in place and are
    // not replaced.
    if (Status kept = keep_left_out(*context, answers); !kept) return kept.failure();
  }
  auto sets = merge_sets(*context, answers, copy_names, local->path, into_main);
  if (!sets) return sets.failure();
  // This has to follow the set merge: a sample the incoming side removed is kept if a merged text
  // still uses it. The merged sets themselves are skipped here and added by the next step, so no
  // path is listed twice.
  MergedFiles files = merge_notes(*context, copy_names, sets->texts);
  if (Status stored = store_merged_sets(*context->backend, work, *sets, files.files); !stored)
    return stored.failure();
  std::sort(files.files.begin(), files.files.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });

  records::Save save = store::new_save_by(settings, context->target.id, std::string(into));
  save.files = files.files;
  auto summaries = summaries_of(*context, *sets, save.files);
  if (!summaries) return summaries.failure();
  save.sets = std::move(summaries).value();
  save.changes = change_lines(*context, save, files, *sets, message);
  if (message) {
    save.message = message->message;
  } else if (into_main) {
    save.message = "Merged " + branch_label(context->incoming.branch) + ": \u201c" +
                   context->incoming.message + "\u201d";
  } else {
    save.message = "Brought in what's new from the shared version";
  }
  // The ids and left-out keys are moved out of sets, so this comes after its last use. A later
  // merge reads them back in keep_left_out.
  save.merge = records::Merge{context->incoming.id, std::move(sets->ids), std::move(sets->left)};
  // Asked before the folder or the branch is touched, so a save that can't be stored changes
  // neither.
  if (auto refusal = store::unstorable_save(save)) return fail(std::move(*refusal));
  if (is_local) {
    // make_local stores the save itself, so put_save is called here only for a branch this folder
    // isn't on.
    if (Status made = make_local(settings, project, *context, save); !made) return made.failure();
  } else if (Status put = store::put_save(*context->backend, save.id, save); !put) {
    return put.failure();
  }
  return save;
}

}  // namespace dovrel::lines
