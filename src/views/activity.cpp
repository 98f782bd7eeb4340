// A project's latest activity on the home list: saves and suggestions taken in, notes and
// replies, and who took the set or handed it back.
#include <algorithm>

#include "lines/lines.h"
#include "listen/listen.h"
#include "store/store.h"
#include "views/state_view.h"

namespace dovrel::views {
namespace {

// Caps the saves that get listed, not the saves looked at: skipped ones don't count, and neither
// do the "not this time" answers that come with a save.
constexpr std::size_t kSaves = 6;
constexpr std::size_t kShown = 8;

// Goes by the wording of the message alone, so a merge whose message starts any other way is left
// out of the list.
bool took_in(const records::Save& save) {
  return save.message.starts_with("Took in ");
}

// The text stays empty because the kind already says whether the set was taken or handed back.
records::ActivityMessage from_turn(const records::Settings& settings, const records::Turn& turn,
                                   records::ActivityKind kind) {
  return {kind, turn.user, store::is_this_installation(turn.install, turn.machine, settings), "",
          turn.time};
}

}  // namespace

std::vector<records::ActivityMessage> activity_list(
    const records::Settings& settings, const std::vector<records::Save>& saves,
    const std::vector<records::NoteView>& notes, const std::optional<records::Turn>& holder,
    const std::optional<records::Turn>& hand_back,
    const std::map<std::string, std::vector<records::Answer>>& declined) {
  std::vector<records::ActivityMessage> all;
  std::size_t taken = 0;
  // Walks from the back of the vector, so saves must come oldest first for the newest six to be
  // picked.
  for (auto it = saves.rbegin(); it != saves.rend() && taken < kSaves; ++it) {
    // Merges that only brought the shared version in are the machinery of lines, not news.
    if (it->safety || (it->merge && !took_in(*it))) continue;
    all.push_back({took_in(*it) ? records::ActivityKind::Taken : records::ActivityKind::Save,
                   it->user, store::is_this_installation(it->install, it->machine, settings),
                   it->message, it->time});
    ++taken;
    // Someone said "not this time" while someone else took it in: both are told.
    auto said = it->merge && took_in(*it) ? declined.find(it->merge->from) : declined.end();
    // The end iterator stands both for a save that isn't a taken-in merge and for one nobody
    // declined. Testing the merge first also keeps its source from being read when there is none.
    if (said == declined.end()) continue;
    for (const records::Answer& answer : said->second) {
      std::string text = "said not this time";
      if (!answer.note.empty()) text += ": \u201c" + answer.note + "\u201d";
      // Whether an answer is one's own goes by user name, while saves and turns compare the
      // installation and machine.
      all.push_back({records::ActivityKind::Declined, answer.user, answer.user == settings.user,
                     std::move(text), answer.time});
    }
  }
  auto add_note = [&](const records::NoteView& note) {
    all.push_back({records::ActivityKind::Note, note.user, note.mine, note.text, note.time});
  };
  // Replies become entries of their own, so a new reply to an old note can still make the list.
  // Only one level of replies is followed.
  for (const auto& note : notes) {
    add_note(note);
    for (const auto& reply : note.replies) add_note(reply);
  }
  if (holder) all.push_back(from_turn(settings, *holder, records::ActivityKind::Take));
  if (hand_back) all.push_back(from_turn(settings, *hand_back, records::ActivityKind::Handback));

  // Sorting pairs of time and index works out each time once and leaves the messages where they
  // are until the newest are picked.
  std::vector<std::pair<std::int64_t, std::size_t>> order;
  order.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    order.emplace_back(time_order_millis(all[i].time), i);
  // Newest first; entries with equal times keep the order they were added in, so a take comes
  // before a hand-back of the same millisecond.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<records::ActivityMessage> newest;
  // Each index occurs once in the order, so no message is moved from twice. With six saves, three
  // notes and a take there are ten entries, and the two oldest drop out.
  for (std::size_t i = 0; i < order.size() && i < kShown; ++i) {
    newest.push_back(std::move(all[order[i].second]));
  }
  return newest;
}

std::vector<records::ActivityMessage> activity_list(const records::Settings& settings,
                                                    backend::Backend& backend,
                                                    const std::optional<records::Turn>& holder,
                                                    const std::optional<records::Turn>& hand_back) {
  // Reads saves, notes and declined answers from the backend on each call and leaves the choosing
  // and sorting to the overload above.
  return activity_list(settings, store::load_saves(backend).saves,
                       listen::load_notes(backend, settings), holder, hand_back,
                       lines::load_all_mine(backend).declined);
}

}  // namespace dovrel::views
