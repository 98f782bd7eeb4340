/*
 * Holds the bodies of the command-line subcommands and the table that finds them by name. run_cli
 * looks up a row with find_subcommand, uses the row's operation to decide on locking and
 * publishing, then calls the body with the settings and all the words, word 0 being the command
 * itself. A body checks its words, calls into another module and turns the answer into a JSON
 * value, which run_cli prints; a failure travels back as a sentence. Bodies write nothing to
 * standard output themselves, and their notes for people go to standard error.
 */
#include "cli/subcommands.h"

#include <array>
#include <iostream>
#include <set>

#include "app/app.h"
#include "auth/auth.h"
#include "base/text.h"
#include "cli/answers.h"
#include "cli/merge_sets.h"
#include "daw/daw.h"
#include "lines/lines.h"
#include "listen/listen.h"
#include "naming/naming.h"
#include "platform/platform.h"
#include "records/json.h"
#include "report/report.h"
#include "stems/stems.h"
#include "store/store.h"
#include "story/story.h"
#include "suggest/suggest.h"
#include "sync/sync.h"
#include "views/views.h"

namespace dovrel::cli {

namespace {

using records::JsonValue;

// A record as the generic value that is printed.
template <class T>
Result<JsonValue> value_of(const T& record) {
  // The JSON conversion has an error type of its own, so its text is carried over into this
  // module's kind of failure.
  auto v = records::to_json_value(record);
  if (!v) return fail(v.error().text());
  return std::move(*v);
}

// Passes a failure on unchanged, otherwise hands the value to f. The value lives in r, which ends
// with this call, so f must return something that doesn't refer to it.
template <class T, class F>
Result<JsonValue> then(Result<T> r, F&& f) {
  if (!r) return r.failure();
  return f(*r);
}

// A path as the caller typed it, relative to the folder the command runs in: records, settings and
// sets must name it the same way from every folder, so it is made absolute before it reaches them.
std::filesystem::path absolute_path(const std::string& word) {
  // The error code form doesn't throw when the path can't be resolved; the word is then used just
  // as it was typed.
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(word, ec);
  return ec ? std::filesystem::path(word) : path;
}

// Keeps the order of the words, and an empty range gives an empty list. The iterators are
// dereferenced to strings, so any range of words will do.
std::vector<std::filesystem::path> absolute_paths(auto begin, auto end) {
  std::vector<std::filesystem::path> paths;
  for (auto it = begin; it != end; ++it) paths.push_back(absolute_path(*it));
  return paths;
}

// Word 1, the project, and word 2.
#define DOVREL_WORD(var, i)                     \
  auto var##_word = cli_arg(args, i);           \
  if (!var##_word) return var##_word.failure(); \
  const std::string& var = *var##_word

// Creating a project answers with a save, of which only the changes are printed.
Result<JsonValue> add(records::Settings& s, const Args& args) {
  DOVREL_WORD(name, 1);
  DOVREL_WORD(folder, 2);
  return then(store::create_project(s, name, absolute_path(folder)),
              [](const records::Save& save) { return value_of(save.changes); });
}

// "save song hello main --fork" saves on branch main with the fork flag set, while "save song
// hello --fork" leaves the branch unset, because the third word is then a flag.
Result<JsonValue> save(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(message, 2);
  std::optional<std::string> branch;
  // A third word that looks like a flag ("--fork") is not a branch.
  if (args.size() > 3 && !(args[3].size() >= 2 && args[3].starts_with("--"))) branch = args[3];
  // A save whose sharing failed still prints its changes.
  return then(lines::save_on_line(s, project, message, branch, has_flag(args, "--fork")),
              [](const lines::LineSave& saved) { return value_of(saved.save.changes); });
}

Result<JsonValue> sets(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(id, 2);
  return then(store::get_save_sets(s, project, id),
              [](const store::SaveSets& found) { return value_of(found.sets); });
}

// Prints the new save's id, or an empty value when taking the set made no save.
Result<JsonValue> take(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return then(lines::take_set(s, project), [](const std::optional<records::Save>& save) {
    return save ? JsonValue(save->id) : JsonValue();
  });
}

// The hand-back is done locally first, and its failure ends the command. Only then is the upload
// state looked at, and only when the settings hold a sync account, to tell the user if the service
// has yet to hear of it. That note doesn't change the answer or the exit code.
Result<JsonValue> handback(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  Status st = store::hand_back_set(s, project);
  if (!st) return st.failure();
  if (s.sync) {
    auto waiting = sync::upload_status(*s.sync, s.install, project);
    if (waiting && waiting->handing_back)
      print_note("Handed back here; Dovrel Sync gets it when it can be reached.");
  }
  return JsonValue();
}

Result<JsonValue> view(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return then(views::project_view(s, project, views::this_machine_record(s)),
              [](const records::ProjectView& v) { return value_of(v); });
}

// Takes no words, so anything after the command is ignored.
Result<JsonValue> state(records::Settings& s, const Args&) {
  return value_of(views::build_app_state(s));
}

Result<JsonValue> changes(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return then(store::local_changes_since_own_save(s, project),
              [](const records::LocalChanges& c) { return value_of(c); });
}

// The two ids are passed in the order typed, a before b.
Result<JsonValue> compare(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(a, 2);
  DOVREL_WORD(b, 3);
  return then(store::compare_saves(s, project, a, b),
              [](const records::Comparison& c) { return value_of(c); });
}

Result<JsonValue> version_files(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(id, 2);
  return then(store::list_version_files(s, project, id),
              [](const std::vector<records::FileChange>& rows) { return value_of(rows); });
}

// The flag is looked for among all the words, so it may stand anywhere after the id.
Result<JsonValue> restore(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(id, 2);
  return then(store::go_to_save(s, project, id, has_flag(args, "--discard")),
              [](const records::Save& save) { return JsonValue(save.id); });
}

// Unlike restore, this prints the save's message and not its id.
Result<JsonValue> resolve(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(keep, 2);
  return then(store::resolve_fork(s, project, keep),
              [](const records::Save& save) { return JsonValue(save.message); });
}

// Any destination other than "sync" means moving away from the hosted service, so a misspelt word
// isn't refused here. Progress is counted on standard error during the move.
Result<JsonValue> move(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(destination, 2);
  // Only the exact lower-case word chooses the hosted service.
  std::vector<std::string> left_out;
  Status st = store::move_to_backend(s, project, destination == "sync", print_move_progress,
                                     &sync::hosted_service(), &left_out);
  if (!st) return st.failure();
  // The move has succeeded by now. Names left out are joined with commas into one note, and the
  // answer stays the same empty value as for a complete move.
  if (!left_out.empty()) {
    std::string names;
    for (const std::string& name : left_out) names += (names.empty() ? "" : ", ") + name;
    print_note(std::to_string(left_out.size()) +
               " damaged version record(s) stayed behind, as every view leaves them out: " + names +
               ".");
  }
  return JsonValue();
}

Result<JsonValue> follow(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  Status st = store::follow_moved_project(s, project);
  if (!st) return st.failure();
  return JsonValue();
}

// Two commands under one name, told apart by the number of words. With a project and a folder it
// copies the project down; with more words it brings tracks into a set from another project's
// save, and word 2 is then passed on as it is, not as a path.
Result<JsonValue> import(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(second, 2);
  // This limit must agree with the 4 in the import row of kSubcommands, which names the operation
  // for the longer form.
  if (args.size() <= 3) {
    return then(store::copy_project_down(s, project, absolute_path(second)),
                [](const records::Save& save) { return JsonValue(save.id); });
  }
  DOVREL_WORD(from_project, 3);
  DOVREL_WORD(from_save, 4);
  DOVREL_WORD(from_set, 5);
  // Word 5 was checked just above, so begin() + 6 is at most end(). Without track ids the list is
  // empty and is passed on that way.
  std::vector<std::string> track_ids(args.begin() + 6, args.end());
  return then(
      store::bring_in_tracks(s, project, second, from_project, from_save, from_set, track_ids),
      [](const records::ImportReport& r) { return value_of(r); });
}

Result<JsonValue> line(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return then(lines::start_own_line(s, project),
              [](const std::string& branch) { return JsonValue(branch); });
}

// Having no line status is not a failure: it prints an empty value.
Result<JsonValue> line_status(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  auto status = lines::line_status(s, project);
  if (!status) return JsonValue();
  return value_of(*status);
}

// Answers without a set apply to every set that has an open question.
Result<JsonValue> share(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  // Word 1 is known to exist, so begin() + 2 is in range even when no answers were given.
  auto answers = parse_share_answers(std::vector<std::string>(args.begin() + 2, args.end()));
  if (!answers) return answers.failure();
  // A set with several questions is listed several times, which only writes the same pick again.
  // Without a line status the list stays empty, and answers that name no set are then dropped.
  std::vector<std::string> question_sets;
  if (auto status = lines::line_status(s, project)) {
    for (const auto& q : status->questions) question_sets.push_back(q.set);
  }
  return then(lines::share_line_work(s, project, share_answer_table(*answers, question_sets)),
              [](const records::Save& save) { return JsonValue(save.id); });
}

// Merges one line into another, or only shows the plan with --preview. The target is the word
// after the first --into, or else the branch the local project is on. All words from the third on
// are offered to the answer reader, which skips flags and words without "=".
Result<JsonValue> merge(records::Settings& s, const Args& args) {
  std::optional<std::string> into;
  // The bound i + 1 leaves out a closing --into with nothing after it, so such a flag is ignored
  // and the local branch is used.
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--into") {
      into = args[i + 1];
      break;
    }
  }
  DOVREL_WORD(project, 1);
  auto local = store::local_project(s, project);
  if (!local) return local.failure();
  if (!into) into = local->branch;
  DOVREL_WORD(from, 2);
  auto answers = parse_merge_answers(std::vector<std::string>(args.begin() + 3, args.end()));
  if (!answers) return answers.failure();
  // Answers without a set can only be placed once the plan says which sets are involved, so the
  // plan is made first in this case alone. They replace answers for the same key that did name a
  // set.
  if (answers->contains("")) {
    auto plan = lines::merge_preview(s, project, from, *into);
    if (!plan) return plan.failure();
    std::vector<std::string> plan_sets;
    for (const auto& [set, set_plan] : plan->sets) plan_sets.push_back(set);
    spread_bare_answers(*answers, plan_sets);
  }
  // Checked before merge_into is called, so a preview merges nothing. The answers have been parsed
  // by then, so a bad pick word is refused even here.
  if (has_flag(args, "--preview")) {
    return then(lines::merge_preview(s, project, from, *into),
                [](const records::LinePlan& plan) { return value_of(plan); });
  }
  return then(lines::merge_into(s, project, from, *into, *answers),
              [](const records::Save& save) { return JsonValue(save.id); });
}

Result<JsonValue> bring_in(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return then(lines::bring_in_shared(s, project),
              [](const records::Save& save) { return JsonValue(save.id); });
}

// The function shares its name with a namespace, which works because the lookup of a name before
// "::" ignores functions.
Result<JsonValue> suggest(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(message, 2);
  return then(suggest::save_as_suggestion(s, project, message),
              [](const records::Save& save) { return JsonValue(save.id); });
}

Result<JsonValue> suggestions(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return value_of(suggest::suggest_view(s, project));
}

// The sentence for a word missing from a subcommand: which word, and what the command takes.
Status missing_word(std::string_view command, std::string_view word, std::string_view usage) {
  return fail(std::string(command) + " needs " + std::string(word) +
              ", as in: " + std::string(usage));
}

// The head a suggestion goes by, as `suggestions` lists it.
std::string head_word(const Args& args) {
  // Reads args[1], so callers must have checked the project word first, as take_in and
  // not_this_time do.
  return "the suggestion's head (its \"head\" in: dovrel cli suggestions " + args[1] + ")";
}

// A take-in refused for a question without a pick says, on the command line, which pick to add.
Status name_the_pick(const records::Settings& s, const std::string& project,
                     const std::string& head, const AnswerTable& picks,
                     const std::string& refusal) {
  using daw::ableton::kNeedsAnswer;
  // Other refusals go through untouched. Every path of this function returns a failure, which is
  // what lets take_in call failure() on the answer without testing it.
  if (!refusal.ends_with(kNeedsAnswer)) return fail(refusal);
  for (const auto& entry : suggest::suggest_view(s, project).suggestions) {
    if (entry.head != head) continue;
    for (const auto& part : entry.parts) {
      auto set = picks.find(part.set);
      const bool picked = set != picks.end() && set->second.contains(part.key);
      // The refusal quotes only a part's name, so the part is found by rebuilding the sentence
      // from each clashing part that has no pick yet and comparing the two.
      if (part.clash && !picked && refusal == "'" + part.name + "'" + std::string(kNeedsAnswer)) {
        // The last character of the refusal is dropped so that the sentence can go on. For set
        // Song.als and key k1 it then ends ": add Song.als|k1=take, leave or both."
        return fail(refusal.substr(0, refusal.size() - 1) + ": add " + part.set + "|" + part.key +
                    "=take, leave or both.");
      }
    }
  }
  return fail(refusal);
}

Result<JsonValue> take_in(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  // Tested by hand instead of through DOVREL_WORD, whose bare "missing argument" wouldn't say
  // where to find a head.
  if (args.size() < 3) {
    return missing_word("take-in", head_word(args),
                        "take-in " + project + " <head> Song.als|<key>=take (or leave, or both)")
        .failure();
  }
  DOVREL_WORD(head, 2);
  // Stays empty when no picks are given; take_in_suggestion then decides whether any question
  // needed one.
  AnswerTable picks;
  if (args.size() > 3) {
    auto parsed = parse_picks(std::vector<std::string>(args.begin() + 3, args.end()));
    if (!parsed) return parsed.failure();
    picks = std::move(*parsed);
  }
  auto taken = suggest::take_in_suggestion(s, project, head, picks);
  // The picks go along so that a question already answered isn't named as the missing one.
  if (!taken) return name_the_pick(s, project, head, picks, taken.error()).failure();
  return value_of(taken->changes);
}

Result<JsonValue> not_this_time(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  if (args.size() < 3) {
    return missing_word("not-this-time", head_word(args),
                        "not-this-time " + project + " <head> \"a note for them\"")
        .failure();
  }
  DOVREL_WORD(head, 2);
  // The note is optional and is an empty string when left out. Only word 3 is read, so a note of
  // several words has to be quoted.
  const std::string note = args.size() > 3 ? args[3] : std::string();
  Status st = suggest::decline_suggestion(s, project, head, note);
  if (!st) return st.failure();
  return JsonValue();
}

// "roles <project> everyone|people [<a,b>] [<days>]": with "everyone" the third word is not
// read. A mode or a number of days that doesn't read is refused, not stored as something else.
Result<JsonValue> roles(records::Settings& s, const Args& args) {
  // Exactly two words means the project is there and the mode isn't, so args[1] can be quoted in
  // the example. With fewer words the plain sentence below is used.
  if (args.size() == 2) {
    return missing_word("roles", "who suggests, \"everyone\" or \"people\" with their names",
                        "roles " + args[1] + " people ben,cleo 3")
        .failure();
  }
  if (args.size() < 3) return fail("missing argument");
  const bool everyone = args[2] == "everyone";
  if (!everyone && args[2] != "people") {
    return fail("Who suggests is \"everyone\" or \"people\" with their names, as in: roles " +
                args[1] + " people ben,cleo 3");
  }
  std::vector<std::string> people;
  // Pieces are kept exactly as typed: "ben,,cleo" gives three names, the middle one empty, and
  // spaces around a comma stay in the names.
  if (!everyone && args.size() > 3) people = split_commas(args[3]);
  DOVREL_WORD(project, 1);
  std::optional<std::string> days;
  // The days are always word 4, so with "everyone" some word must fill place 3, as in: roles song
  // everyone - 5.
  if (args.size() > 4) {
    days = args[4];
    // Tested here because read_wait_days turns an unreadable word into 3 without complaint. After
    // this check its 3 stands only for a word that was left out.
    if (!wait_days_of(*days)) return fail("The days to wait must be a whole number, like 3.");
  }
  return then(suggest::store_suggest_roles(s, project, everyone, people, read_wait_days(days)),
              [](const records::Roles& stored) { return value_of(stored); });
}

// All words after the project are track names. With none, an empty list is stored through the same
// call.
Result<JsonValue> parts(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  std::vector<std::string> tracks(args.begin() + 2, args.end());
  return then(story::store_claimed_parts(s, project, tracks),
              [](const records::Parts& stored) { return value_of(stored); });
}

Result<JsonValue> rules(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  std::vector<std::string> prefixes(args.begin() + 2, args.end());
  return then(naming::store_naming_rules(s, project, prefixes),
              [](const records::Rules& stored) { return value_of(stored); });
}

Result<JsonValue> story_of(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return value_of(story::build_story(s, project));
}

// Agrees to the proposed document, or to one made from a template, on this installation.
Result<JsonValue> workflow(records::Settings& s, const Args& args) {
  // The mode decides which other words are needed: "accept" takes no more, "template" takes three.
  DOVREL_WORD(mode, 2);
  DOVREL_WORD(project, 1);
  records::Doc doc;
  if (mode == "accept") {
    records::WorkflowView view = story::build_workflow_view(s, project);
    if (!view.doc) return fail("no workflow proposed yet");
    // The view is a local copy that isn't used again, so its document can be moved out. Both modes
    // end in the same agree_to_workflow call.
    doc = std::move(*view.doc);
  } else if (mode == "template") {
    DOVREL_WORD(name, 3);
    DOVREL_WORD(you, 4);
    DOVREL_WORD(other, 5);
    doc = story::workflow_from_template(name, you, other);
  } else {
    return fail("workflow <project> template <name> <you> <other> | accept");
  }
  Status agreed = story::agree_to_workflow(s, project, doc);
  if (!agreed) return agreed.failure();
  return JsonValue();
}

// With an address only, asks for a code; with a code too, signs in and prints the address.
Result<JsonValue> sign_in(records::Settings& s, const Args& args) {
  DOVREL_WORD(address, 1);
  // The count must match the 3 in the sign-in row of kSubcommands, where the operation changes
  // from sending a code to checking one.
  if (args.size() < 3) {
    Status sent = auth::email_sign_in_code(address);
    if (!sent) return sent.failure();
    return JsonValue();
  }
  DOVREL_WORD(code, 2);
  auto email = auth::verify_sign_in_code(address, code);
  if (!email) return email.failure();
  // Standard output carries only the JSON answer.
  if (auto notice = auth::session_notice()) std::cerr << escape_controls(*notice) << '\n';
  // Reached only after the code was accepted, so a refused code leaves the account in the settings
  // as it was.
  app::refresh_account(s);
  return JsonValue(*email);
}

Result<JsonValue> sign_out(records::Settings&, const Args&) {
  auth::end_session();
  return JsonValue();
}

// Being signed out is an ordinary answer here, printed as an empty value with exit code 0.
Result<JsonValue> whoami(records::Settings&, const Args&) {
  auto email = auth::signed_in_email();
  return email ? JsonValue(*email) : JsonValue();
}

// A report of kind "bug" about a project, or about none for "-".
Result<JsonValue> report_bug(records::Settings& s, const Args& args) {
  // The machine record is built before the words are checked, so it is made even when a missing
  // title then ends the command.
  const records::Machine machine = views::this_machine_record(s);
  DOVREL_WORD(project, 1);
  DOVREL_WORD(title, 2);
  records::Input input;
  input.kind = "bug";
  input.title = title;
  input.body = args.size() > 3 ? args[3] : std::string();
  input.project = dash_as_none(project);
  // An unset variable gives an empty token, and the report is sent all the same.
  input.token = platform::env_unicode("DOVREL_TESTER_CODE").value_or("");
  Status sent = report::send_problem_report(s, machine, input);
  if (!sent) return sent.failure();
  return JsonValue();
}

// A timed note: the seconds are read before any other word.
Result<JsonValue> note(records::Settings& s, const Args& args) {
  // With both a bad number and an unknown save, the number is the one reported. The words go
  // project, save, seconds, text, as in: note song s1 12.5 "too loud" --stem bass.
  DOVREL_WORD(seconds_word, 3);
  auto seconds = read_seconds(seconds_word);
  if (!seconds) return seconds.failure();
  DOVREL_WORD(project, 1);
  DOVREL_WORD(save, 2);
  // Both flags are optional, and one that ends the line without a value counts as not given. They
  // belong after the text, since the text is always word 4.
  auto stem = cli_flag_value(args, "--stem");
  auto reply = cli_flag_value(args, "--reply");
  DOVREL_WORD(text, 4);
  return then(listen::create_note(s, project, save, *seconds, stem, reply, text),
              [](const records::Note& made) { return value_of(made); });
}

// Marks the note done, with an optional save to go with it. undone calls the same function with
// false and never passes a save.
Result<JsonValue> done(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(id, 2);
  std::optional<std::string> save;
  if (args.size() > 3) save = args[3];
  Status st = listen::mark_note_done(s, project, id, true, save);
  if (!st) return st.failure();
  return JsonValue();
}

Result<JsonValue> undone(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(id, 2);
  Status st = listen::mark_note_done(s, project, id, false, std::nullopt);
  if (!st) return st.failure();
  return JsonValue();
}

// Words from the fourth on are files, made absolute before they are attached. The kind is passed
// on unchecked, and only the files added by this call are printed, not the whole record.
Result<JsonValue> attach(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(save, 2);
  DOVREL_WORD(kind, 3);
  std::vector<std::filesystem::path> files = absolute_paths(args.begin() + 4, args.end());
  return then(listen::attach_audio_files(s, project, save, kind, files),
              [](const records::Attached& attached) { return value_of(attached.added); });
}

// The audio file is named by its hash, not by a path or a file name.
Result<JsonValue> detach(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(save, 2);
  DOVREL_WORD(hash, 3);
  Status st = listen::detach_audio_file(s, project, save, hash);
  if (!st) return st.failure();
  return JsonValue();
}

Result<JsonValue> listen_to(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(save, 2);
  return value_of(listen::build_listen_view(s, project, save));
}

// Only the length in seconds: the levels are for the page.
Result<JsonValue> peaks(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(hash, 2);
  return then(listen::load_peaks(s, project, hash),
              [](const records::Peaks& p) -> Result<JsonValue> { return JsonValue(p.seconds); });
}

// contract <project> prints the version in force; contract <project> <file> stores a new one.
Result<JsonValue> contract(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  if (args.size() < 3) {
    // No contract yet is not a failure. The explicit Result type is there to give both arms of the
    // conditional a common type.
    auto latest = stems::load_latest_contract(s, project);
    return latest ? value_of(*latest) : Result<JsonValue>(JsonValue());
  }
  auto text = platform::read_whole_file(absolute_path(args[2]));
  if (!text) return text.failure();
  // The file must parse as a whole contract before set_contract is called, so a faulty file stores
  // nothing.
  auto read = records::from_json_bytes<records::Contract>(*text);
  if (!read) return fail(read.error().text());
  return then(stems::set_contract(s, project, std::move(*read)),
              [](const records::ContractVersion& v) { return value_of(v); });
}

Result<JsonValue> contract_draft(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return then(stems::draft_contract(s, project),
              [](const records::Contract& c) { return value_of(c); });
}

Result<JsonValue> stems_view(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return then(stems::build_stems_view(s, project),
              [](const records::StemsView& v) { return value_of(v); });
}

Result<JsonValue> stem_parts(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return then(stems::load_stems_state(s, project),
              [](const std::vector<records::PartState>& v) { return value_of(v); });
}

Result<JsonValue> bounce_how(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return then(stems::build_bounce_instructions(s, project),
              [](const std::vector<records::BounceHowTo>& v) { return value_of(v); });
}

// Files and the part flag may be mixed: "bounce song a.wav --part Bass b.wav" records a.wav and
// b.wav for Bass. Without the flag no part is passed, and the choice is left to record_bounces.
Result<JsonValue> bounce(records::Settings& s, const Args& args) {
  std::optional<std::string> part;
  if (auto at = flag_position(args, "--part")) {
    // A flag without its value is refused here. cli_flag_value would treat it as absent, and the
    // bounces would be recorded without the part the user meant to name.
    if (*at + 1 >= args.size()) return fail("missing argument");
    part = args[*at + 1];
  }
  DOVREL_WORD(project, 1);
  // Takes out --part and its value, which would otherwise be read as two more files. It starts at
  // word 2, so the project isn't among the files either.
  std::vector<std::string> words = words_without_part(args);
  std::vector<std::filesystem::path> files = absolute_paths(words.begin(), words.end());
  return then(stems::record_bounces(s, project, files, part),
              [](const std::vector<records::BounceCheck>& v) { return value_of(v); });
}

// touched <project> lists the parts to ask about; with part names it marks them changed.
Result<JsonValue> touched(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  // The count agrees with the 3 in this command's row of kSubcommands, so listing and marking run
  // as different operations.
  if (args.size() < 3) {
    return then(stems::list_part_views(s, project),
                [](const std::vector<std::string>& v) { return value_of(v); });
  }
  std::vector<std::string> parts(args.begin() + 2, args.end());
  return then(stems::touch_parts(s, project, parts),
              [](const records::Touched& t) { return value_of(t); });
}

Result<JsonValue> receive(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(target, 2);
  return then(stems::receive_stems(s, project, absolute_path(target)),
              [](const records::ReceiveReport& r) { return value_of(r); });
}

// ---- the hosted service

Result<JsonValue> as_text(Result<std::string> r) {
  if (!r) return r.failure();
  return JsonValue(std::move(*r));
}

// For calls that only succeed or fail: success prints an empty value. as_text does the same job
// for calls that answer with a string.
Result<JsonValue> as_null(Status st) {
  if (!st) return st.failure();
  return JsonValue();
}

Result<JsonValue> sync_new(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return as_text(sync::create_sync_project(s, project));
}

// The first word is an invite link here and not a project name; the text that accept_invite
// answers with is printed.
Result<JsonValue> sync_join(records::Settings& s, const Args& args) {
  DOVREL_WORD(link, 1);
  return as_text(sync::accept_invite(s, link));
}

Result<JsonValue> sync_list(records::Settings& s, const Args&) {
  // The calls below dereference s.sync, so this check has to come first.
  if (!s.sync) return fail("Sign in to Dovrel Sync first.");
  auto names = sync::list_sync_projects(*s.sync);
  if (!names) return names.failure();
  records::JsonArray gone;
  std::vector<std::string> candidates;
  for (const auto& [name, local] : s.projects) candidates.push_back(name);
  // The deleted projects are gathered from the local names and from the service's own list, since
  // either may know of one that the other doesn't.
  for (std::string& name : sync::gone_projects(*s.sync)) candidates.push_back(std::move(name));
  std::set<std::string> seen;  // a deleted project that is also a local one is listed once
  for (const std::string& name : candidates) {
    if (!seen.insert(name).second) continue;
    // Only the caller's own deleted projects are hers to restore.
    auto found = sync::find_gone_project(*s.sync, name);
    // A name with no deleted project behind it is skipped, which is the usual case for local
    // projects still in use.
    if (!found || !found->mine) continue;
    auto value = records::to_json_value(*found);
    // A record that can't be turned into JSON is left out, and the rest of the list is still
    // printed.
    if (value) gone.push_back(std::move(*value));
  }
  records::JsonArray projects(names->begin(), names->end());
  return JsonValue(
      records::JsonObject{{"gone", std::move(gone)}, {"projects", std::move(projects)}});
}

Result<JsonValue> sync_invite(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return as_text(sync::create_invite(s, project));
}

Result<JsonValue> sync_leave(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return as_null(sync::leave_sync_project(s, project));
}

// The typed word is handed over beside the project name without being compared here. The JSON
// answer comes straight from the sync module, so no wrapper is needed.
Result<JsonValue> sync_delete(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  DOVREL_WORD(typed, 2);
  return sync::delete_sync_project(s, project, typed, has_flag(args, "--now"));
}

Result<JsonValue> sync_forget(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return as_null(sync::forget_sync_project(s, project));
}

Result<JsonValue> sync_restore(records::Settings& s, const Args& args) {
  DOVREL_WORD(project, 1);
  return as_null(sync::restore_sync_project(s, project));
}

#undef DOVREL_WORD

// One row per word: its name, its body and the operation it runs, whose row in the operations
// table says its turn on the project, when it publishes and whether the project must exist.
using operations::operation;

// run_cli looks up only words of 3 to 14 characters, from "add" to "contract-draft", so a name
// outside that range would never be found. In the rows with two operations the number is the word
// count at which the body takes its second form, and has to change together with the size check
// there. Being constexpr, the table has its operation lookups done at compile time.
constexpr std::array kSubcommands{
    Subcommand{"add", add, &operation("add_project")},
    Subcommand{"save", save, &operation("save")},
    Subcommand{"sets", sets, &operation("save_sets")},
    Subcommand{"take", take, &operation("take")},
    Subcommand{"handback", handback, &operation("hand_back")},
    Subcommand{"view", view, &operation("project")},
    Subcommand{"state", state, &operation("state")},
    Subcommand{"changes", changes, &operation("local_changes")},
    Subcommand{"compare", compare, &operation("compare")},
    Subcommand{"version-files", version_files, &operation("version_files")},
    Subcommand{"restore", restore, &operation("restore")},
    Subcommand{"resolve", resolve, &operation("resolve")},
    Subcommand{"move", move, &operation("move_project")},
    Subcommand{"follow", follow, &operation("follow_move")},
    Subcommand{"import", import, &operation("import_project"), &operation("import_tracks"), 4},
    Subcommand{"merge-sets", merge_sets, &operation("merge_sets")},
    Subcommand{"parts", parts, &operation("claim_parts")},
    Subcommand{"story", story_of, &operation("story")},
    Subcommand{"workflow", workflow, &operation("agree_workflow")},
    Subcommand{"rules", rules, &operation("set_rules")},
    Subcommand{"sign-in", sign_in, &operation("send_code"), &operation("check_code"), 3},
    Subcommand{"sign-out", sign_out, &operation("sign_out")},
    Subcommand{"whoami", whoami, &operation("whoami")},
    Subcommand{"report", report_bug, &operation("report_problem")},
    Subcommand{"line", line, &operation("start_line")},
    Subcommand{"line-status", line_status, &operation("line_status")},
    Subcommand{"share", share, &operation("share_line")},
    Subcommand{"merge", merge, &operation("merge_into")},
    Subcommand{"bring-in", bring_in, &operation("bring_in")},
    Subcommand{"note", note, &operation("add_note")},
    Subcommand{"done", done, &operation("set_note_done")},
    Subcommand{"undone", undone, &operation("set_note_done")},
    Subcommand{"attach", attach, &operation("attach_audio")},
    Subcommand{"detach", detach, &operation("detach_audio")},
    Subcommand{"listen", listen_to, &operation("listen")},
    Subcommand{"peaks", peaks, &operation("audio_peaks")},
    Subcommand{"suggest", suggest, &operation("save_suggestion")},
    Subcommand{"suggestions", suggestions, &operation("suggest_view")},
    Subcommand{"take-in", take_in, &operation("take_in")},
    Subcommand{"not-this-time", not_this_time, &operation("not_this_time")},
    Subcommand{"roles", roles, &operation("set_roles")},
    Subcommand{"sync-new", sync_new, &operation("sync_new")},
    Subcommand{"sync-join", sync_join, &operation("sync_join")},
    Subcommand{"sync-list", sync_list, &operation("sync_list")},
    Subcommand{"sync-invite", sync_invite, &operation("sync_invite")},
    Subcommand{"sync-leave", sync_leave, &operation("sync_leave")},
    Subcommand{"sync-delete", sync_delete, &operation("sync_delete")},
    Subcommand{"sync-forget", sync_forget, &operation("sync_forget")},
    Subcommand{"sync-restore", sync_restore, &operation("sync_restore")},
    Subcommand{"contract", contract, &operation("load_latest_contract"),
               &operation("stems_set_contract"), 3},
    Subcommand{"contract-draft", contract_draft, &operation("draft_contract")},
    Subcommand{"stems-view", stems_view, &operation("stems")},
    Subcommand{"stem-parts", stem_parts, &operation("stem_parts")},
    Subcommand{"bounce-how", bounce_how, &operation("bounce_how")},
    Subcommand{"bounce", bounce, &operation("stems_bounce")},
    Subcommand{"touched", touched, &operation("list_part_views"), &operation("stems_touch"), 3},
    Subcommand{"receive", receive, &operation("stems_receive")},
};

}  // namespace

// Compares whole names with case and returns the first match, or null for an unknown word. The
// pointer refers to the static table, so it stays valid for the whole run.
const Subcommand* find_subcommand(std::string_view word) {
  for (const auto& s : kSubcommands)
    if (s.name == word) return &s;
  return nullptr;
}

// A view of the static table in its written order; nothing is copied, and callers may keep it.
std::span<const Subcommand> all_subcommands() {
  return kSubcommands;
}

}  // namespace dovrel::cli
