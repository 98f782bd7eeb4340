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

std::vector<records::Turn> read_turns(backend::Backend& backend) {
  return backend::list_records<records::Turn>(backend, "turns");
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

}  // namespace

SetTurn read_set_turn(backend::Backend& backend) {
  std::vector<records::Turn> turns = read_turns(backend);
  SetTurn state;
  state.holder = holder_among(turns);
  if (state.holder) return state;
  for (auto& turn : turns) {
    if (turn.holding) continue;
    if (!state.handed_back || turn.time >= state.handed_back->time) {
      state.handed_back = std::move(turn);
    }
  }
  return state;
}

std::optional<records::Turn> current_holder(backend::Backend& backend) {
  return holder_among(read_turns(backend));
}

std::optional<records::Turn> last_hand_back(backend::Backend& backend) {
  return read_set_turn(backend).handed_back;
}

Status check_holder(const records::Settings& settings, backend::Backend& backend) {
  auto holder = current_holder(backend);
  if (!holder || is_this_installation(holder->install, holder->machine, settings)) return {};
  return fail(holder_refusal(*holder));
}

Status write_turn(const records::Settings& settings, backend::Backend& backend, bool holding) {
  records::Turn turn;
  turn.machine = settings.machine;
  turn.user = settings.user;
  turn.holding = holding;
  turn.time = utc_now_text();
  turn.install = settings.install;
  auto bytes = records::to_pretty_json(turn);
  if (!bytes) return fail(bytes.error().text());
  std::string name = installation_record_name(settings);
  return holding ? backend.take_turn(name, *bytes) : backend.hand_back_turn(name, *bytes);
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
