// The findings shown above the project page, in the order people should deal with them: what
// can't be read at all first, then what isn't saved, then advice.
#include "naming/naming.h"
#include "store/store.h"
#include "views/project_view.h"

namespace dovrel::views {
namespace {

records::Check check(records::Level level, std::string text, std::string fix) {
  return {level, std::move(text), std::move(fix)};
}

// Copies, since the facts are const and stay with the caller.
void append(std::vector<records::Check>& to, const std::vector<records::Check>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// The order of the blocks below is the order of the result: nothing is sorted by level afterwards,
// so moving a block moves its finding. No block returns early, so several findings can show
// together. Facts that are unset or empty add nothing.
std::vector<records::Check> general_findings(const FindingFacts& facts) {
  std::vector<records::Check> out;
  if (facts.blocked) {
    out.push_back(check(records::Level::Block, *facts.blocked,
                        "Until then Dovrel can't save, take the set or go to a version."));
  }
  if (facts.unread_history) {
    out.push_back(check(records::Level::Block, *facts.unread_history,
                        "Until then the versions shown are only those this computer knew."));
  }
  // One finding for each damaged file, walked from the back, so the last entry comes out first.
  // The key is what can't be read, the value is the reason shown in brackets.
  for (auto it = facts.damaged.rbegin(); it != facts.damaged.rend(); ++it) {
    out.push_back(check(records::Level::Block,
                        it->first + " can't be read (" + it->second + "): it's damaged, or " +
                            facts.daw + " didn't finish saving it.",
                        "Save it again in " + facts.daw +
                            ". Or Discard to go back to your last save; the damaged file is kept "
                            "as a safety copy."));
  }
  // The same error gets two levels. Offline it is only advice and the error text is left out,
  // because a save is still possible; online it blocks and the text is shown.
  if (facts.changes_error) {
    if (facts.offline) {
      out.push_back(check(records::Level::Info,
                          "You're offline, and this computer doesn't have the version you're on, "
                          "so Dovrel can't show what you changed.",
                          "You can still save a version. It goes up, with what changed, when "
                          "you're back online."));
    } else {
      out.push_back(check(records::Level::Block,
                          "Dovrel can't see what you changed: " + *facts.changes_error,
                          "If it stays like this, report a problem."));
    }
  }
  if (facts.unsaved) {
    out.push_back(check(records::Level::Fix, "You have changes that aren't saved in Dovrel yet.",
                        "Save them in Dovrel."));
  }
  // Naming the other person three times is why the name is bound first; the finding needs nothing
  // but that name.
  if (facts.passed_over_by) {
    const std::string& who = *facts.passed_over_by;
    out.push_back(check(
        records::Level::Fix,
        who + " took the set at the same moment as you, and that take counts: " + who +
            " has the set now.",
        "Save your parts on a side branch, or ask " + who + " to hand it back and take it again."));
  }
  // Holds the person who settled the fork and the message of the save that was set aside, which is
  // quoted so the user can recognise their own version.
  if (facts.set_aside_by) {
    const auto& [who, message] = *facts.set_aside_by;
    out.push_back(check(records::Level::Fix,
                        who + " settled the fork by keeping their version, so yours (\"" + message +
                            "\") was set aside.",
                        "Your work is still there: save it on a side branch to keep working on "
                        "it, or go to " +
                            who + "'s version and take what you need from yours."));
  }
  // The store words this finding and returns nothing when there is nothing to tell, so no check
  // for an empty list is needed here. The text is local to the condition and can be moved out.
  if (auto left_out = store::describe_left_out(facts.left_out)) {
    out.push_back(
        check(records::Level::Fix, std::move(*left_out),
              "Rename them without \":\", \"\\\" or control characters, then save again."));
  }
  if (facts.unfinished_move) {
    out.push_back(check(records::Level::Fix, *facts.unfinished_move,
                        "What already went up isn't sent twice, and nothing is lost meanwhile."));
  }
  // These come as finished checks with their own levels, so they are passed on as they are,
  // whatever level the findings around them have.
  append(out, facts.set_warnings);
  append(out, facts.naming);
  if (!facts.rules_differ.empty()) {
    std::string who;
    // The separator goes in front of every name but the first, so a single name stands alone and
    // two are joined by "and".
    for (const auto& name : facts.rules_differ) who += (who.empty() ? "" : " and ") + name;
    out.push_back(check(records::Level::Info,
                        who + " still has other " + std::string(naming::kOtherRulesWords) +
                            " than the newest ones.",
                        "Agree on one list in Names, so the check means the same for both of "
                        "you."));
  }
  // Only advice, as waiting is all the user has to do; records that are ignored get a stronger
  // level below.
  if (facts.arriving) {
    out.push_back(check(records::Level::Info, *facts.arriving,
                        "Wait for the shared folder to finish syncing; the project then shows "
                        "every version."));
  }
  // All dropped records share one finding, with their number and names. Two records a and b give
  // "2 damaged record(s) in the shared folder were ignored: a, b."
  if (!facts.dropped.empty()) {
    std::string names;
    for (const auto& name : facts.dropped) names += (names.empty() ? "" : ", ") + name;
    // The sentence calls the count minutes, so the constant has to keep minutes as its unit or the
    // number shown would be wrong.
    out.push_back(check(records::Level::Fix,
                        std::to_string(facts.dropped.size()) +
                            " damaged record(s) in the shared folder were ignored: " + names + ".",
                        "Dovrel didn't write them like this, and they haven't changed for over " +
                            std::to_string(store::kSyncTime.count()) +
                            " minutes, so Dovrel no longer waits for them. Ask whoever saved "
                            "them to save their version again, and report a problem."));
  }
  // Unlike the dropped records above, each of these gets its own finding, because the advice names
  // the person who put that record there.
  for (const auto& [id, user] : facts.refused_records) {
    out.push_back(check(
        records::Level::Fix,
        "The version record " + id + " that " + user +
            " put on Dovrel Sync is damaged, so Dovrel leaves it out.",
        "Nothing else waits for it. If " + user + " misses a version, they can save it again."));
  }
  // One finding per file, since the user has to remove each by name; nothing is deleted here.
  for (const std::string& file : facts.strays) {
    out.push_back(check(records::Level::Fix,
                        file + " in the shared folder isn't a record Dovrel wrote (a sync client "
                               "may have kept it as a copy), so Dovrel ignores it.",
                        "Remove " + file +
                            " from the shared folder once both computers have "
                            "synced."));
  }
  // Comes last, so overdue findings stand below all others, whatever their level.
  append(out, facts.overdue);
  return out;
}

}  // namespace dovrel::views
