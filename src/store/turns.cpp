// Who holds the set. Every computer keeps one turn record per project; each take or hand-back
// replaces it. Times are compared as text, which orders them when they share one form.
#include <algorithm>
#include <chrono>

#include "backend/record_access.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

// A sync client's copy of a turn record would hold the set for its computer for good: no take or
// hand-back of that computer ever replaces it.
std::vector<records::Turn> read_turns(backend::Backend& backend,
                                      std::vector<std::string>* strays = nullptr) {
  return backend::own_named_records<records::Turn>(
      backend, "turns", strays, [](records::Turn& turn, const std::string& bytes) {
        // The save a hand-back names, which the Turn's reader leaves out.
        if (turn.holding) return;
        auto value = records::parse_json(bytes);
        const records::JsonValue* saved = value ? value->find("saved") : nullptr;
        if (saved && saved->is_string()) turn.saved = saved->as_string();
      });
}

// A holding turn without an install id was written before this computer had one; once the same
// machine wrote a later record with its install id, the old one no longer speaks for it.
bool is_superseded(const records::Turn& turn, const std::vector<records::Turn>& turns) {
  if (!turn.install.empty()) return false;
  return std::any_of(turns.begin(), turns.end(), [&](const records::Turn& other) {
    return !other.install.empty() && other.machine == turn.machine && other.time > turn.time;
  });
}

std::optional<records::Turn> holder_among(const std::vector<records::Turn>& turns) {
  std::vector<records::Turn> holding;
  for (const auto& turn : turns) {
    if (turn.holding && !is_superseded(turn, turns)) holding.push_back(turn);
  }
  if (holding.empty()) return std::nullopt;
  // Two computers that took the set at nearly the same time: the later take names the holder.
  std::stable_sort(holding.begin(), holding.end(),
                   [](const auto& a, const auto& b) { return a.time > b.time; });
  return holding.front();
}

std::string holder_refusal(const records::Turn& holder) {
  return holder.user +
         " has the set right now. Ask them to hand it back first, or save your parts on a side "
         "branch.";
}

// How long a take that wins by the turn rules waits for a rival that took the set at the same
// moment to see that and hand it back: a rival that read the turns before this take was written
// believes it has the set, and only its hand-back shows that it doesn't.
constexpr int kRivalLooks = 10;
constexpr std::chrono::milliseconds kRivalWait{100};

bool same_turn(const records::Turn& a, const records::Turn& b) {
  return a.install == b.install && a.machine == b.machine && a.time == b.time &&
         a.holding == b.holding;
}

// Other installations' holding turns that weren't there before this computer wrote its own.
std::vector<records::Turn> rival_takes(const std::vector<records::Turn>& before,
                                       const std::vector<records::Turn>& now,
                                       const records::Settings& settings) {
  std::vector<records::Turn> rivals;
  for (const auto& turn : now) {
    if (!turn.holding || is_superseded(turn, now)) continue;
    if (is_this_installation(turn.install, turn.machine, settings)) continue;
    auto seen = [&](const records::Turn& old) { return same_turn(old, turn); };
    if (std::none_of(before.begin(), before.end(), seen)) rivals.push_back(turn);
  }
  return rivals;
}

bool is_own(const records::Turn& turn, const records::Settings& settings) {
  return is_this_installation(turn.install, turn.machine, settings);
}

// This installation's take that another take made at nearly the same moment outranks: both
// computers took the set before either saw the other's turn.
std::optional<records::Turn> own_take_passed_over(const std::vector<records::Turn>& turns,
                                                  const std::optional<records::Turn>& holder,
                                                  const records::Settings& settings) {
  if (!holder || is_own(*holder, settings)) return std::nullopt;
  for (const auto& turn : turns) {
    if (turn.holding && is_own(turn, settings) && !is_superseded(turn, turns)) return turn;
  }
  return std::nullopt;
}

// The newest save this installation made on the shared version since it took the set at `since`.
std::optional<std::string> saved_while_holding(backend::Backend& backend,
                                               const records::Settings& settings,
                                               std::string_view since) {
  const auto taken = parse_rfc3339(since);
  if (!taken) return std::nullopt;
  const std::vector<records::Save> saves = load_save_outlines(backend, false).saves;
  for (auto it = saves.rbegin(); it != saves.rend(); ++it) {
    if (it->branch != "main" || it->safety ||
        !is_this_installation(it->install, it->machine, settings)) {
      continue;
    }
    const auto at = parse_rfc3339(it->time);
    if (at && *at >= *taken) return it->id;
  }
  return std::nullopt;
}

// A hand-back names the save its holder made last; until that save has arrived here, taking the
// set or saving on the shared version would start from an older version and fork.
Status check_handed_back_saves(const std::vector<records::Turn>& turns, backend::Backend& backend,
                               const records::Settings& settings) {
  std::optional<std::vector<std::string>> names;
  for (const auto& turn : turns) {
    if (turn.holding || !turn.saved || is_own(turn, settings)) continue;
    if (!names) names = backend.record_names("saves");
    if (std::find(names->begin(), names->end(), *turn.saved) == names->end()) {
      return fail("Waiting for " + turn.user + "'s last save to sync. Try again in a bit.");
    }
  }
  return {};
}

Status write_turn_saying(const records::Settings& settings, backend::Backend& backend, bool holding,
                         std::optional<std::string> saved) {
  records::Turn turn;
  turn.machine = settings.machine;
  turn.user = settings.user;
  turn.holding = holding;
  turn.time = utc_now_text();
  turn.install = settings.install;
  turn.saved = std::move(saved);
  auto bytes = records::to_pretty_json(turn);
  if (!bytes) return fail(bytes.error().text());
  std::string name = installation_record_name(settings);
  return holding ? backend.take_turn(name, *bytes) : backend.hand_back_turn(name, *bytes);
}

// The newest hand-back while nobody holds the set; on equal times the one listed last.
std::optional<records::Turn> hand_back_among(const std::vector<records::Turn>& turns,
                                             const std::optional<records::Turn>& holder) {
  if (holder) return std::nullopt;
  const records::Turn* newest = nullptr;
  for (const auto& turn : turns) {
    if (!turn.holding && (!newest || turn.time >= newest->time)) newest = &turn;
  }
  if (!newest) return std::nullopt;
  return *newest;
}

}  // namespace

SetTurn read_set_turn(backend::Backend& backend, const records::Settings& settings) {
  SetTurn state;
  std::vector<records::Turn> turns = read_turns(backend, &state.strays);
  state.holder = holder_among(turns);
  state.passed_over = own_take_passed_over(turns, state.holder, settings);
  state.handed_back = hand_back_among(turns, state.holder);
  return state;
}

std::optional<records::Turn> current_holder(backend::Backend& backend) {
  return holder_among(read_turns(backend));
}

std::optional<records::Turn> last_hand_back(backend::Backend& backend) {
  const std::vector<records::Turn> turns = read_turns(backend);
  return hand_back_among(turns, holder_among(turns));
}

Status check_holder(const records::Settings& settings, backend::Backend& backend) {
  const std::vector<records::Turn> turns = read_turns(backend);
  auto holder = holder_among(turns);
  if (holder && !is_own(*holder, settings)) return fail(holder_refusal(*holder));
  return check_handed_back_saves(turns, backend, settings);
}

Status write_turn(const records::Settings& settings, backend::Backend& backend, bool holding) {
  return write_turn_saying(settings, backend, holding, std::nullopt);
}

Status hand_back(const records::Settings& settings, backend::Backend& backend) {
  const std::vector<records::Turn> turns = read_turns(backend);
  auto holder = holder_among(turns);
  if (holder && is_own(*holder, settings)) {
    return write_turn_saying(settings, backend, false,
                             saved_while_holding(backend, settings, holder->time));
  }
  if (!holder) {
    // Handing back again what this installation handed back already changes nothing, and lets
    // a hand-back still waiting for the service go out.
    for (const auto& turn : turns) {
      if (!turn.holding && is_own(turn, settings)) {
        return write_turn_saying(settings, backend, false, turn.saved);
      }
    }
    return fail("Nobody has the set right now, so there's nothing to hand back.");
  }
  if (own_take_passed_over(turns, holder, settings)) {
    // Left holding, the take that didn't count would become the holder once the other hands back.
    if (Status withdrawn = write_turn(settings, backend, false); !withdrawn) return withdrawn;
    return fail(holder->user +
                " took the set at the same moment as you and has it, so there was nothing to "
                "hand back.");
  }
  return fail(holder->user + " has the set, not you, so there's nothing to hand back.");
}

Status claim_turn(const records::Settings& settings, backend::Backend& backend) {
  const std::vector<records::Turn> before = read_turns(backend);
  auto holder = holder_among(before);
  if (holder && !is_this_installation(holder->install, holder->machine, settings)) {
    return fail(holder_refusal(*holder));
  }
  if (Status taken = write_turn(settings, backend, true); !taken) return taken;
  for (int look = 1;; ++look) {
    const std::vector<records::Turn> now = read_turns(backend);
    const std::vector<records::Turn> rivals = rival_takes(before, now, settings);
    if (rivals.empty()) return {};
    holder = holder_among(now);
    const bool lost = holder && !is_this_installation(holder->install, holder->machine, settings);
    if (lost || look == kRivalLooks) {
      // Left holding, this turn would become the holder the moment the rival hands back.
      (void)write_turn(settings, backend, false);
      const records::Turn& rival = lost ? *holder : rivals.front();
      return fail(rival.user +
                  " took the set at the same moment, so they have it now; ask them to hand it "
                  "back first, or save your parts on a side branch.");
    }
    platform::sleep_for(kRivalWait);
  }
}

bool is_stale_holding_turn(const std::optional<records::Turn>& holder, const records::Turn& turn) {
  if (!turn.holding) return false;
  if (!holder) return true;
  return turn.install != holder->install || turn.machine != holder->machine ||
         turn.time != holder->time;
}

}  // namespace dovrel::store
