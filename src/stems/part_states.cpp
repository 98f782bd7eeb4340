// Touched parts and part states: which parts need a bounce, which bounces are stale, and who has
// received the current one.
#include <algorithm>
#include <set>

#include "backend/record_access.h"
#include "base/text.h"
#include "ids/ids.h"
#include "stems/internal.h"
#include "stems/stems.h"
#include "store/store.h"

namespace dovrel::stems {
namespace {

using records::PartState;
using records::StemState;
using Sources = std::map<std::string, std::string>;

// Everything the part states are judged by, read once per call.
struct StemsRecords {
  // A bounce whose own key differs from this one counts as needing a new bounce, whatever else is
  // known about it.
  std::string key;  // the format key of the contract in force
  // Ordered by id, oldest first, as load_bounces leaves them; the search for a part's newest
  // bounce runs from the back and relies on that.
  std::vector<records::Bounce> bounces;
  // Empty when main has no save. No part is then watched and no sources can be compared.
  std::optional<records::Save> main;
  std::vector<records::Received> received;
  // Must be in id order too, because touched_after stops at the first id that is too old.
  std::vector<records::Touched> touched;
};

// Ids are compared as they stand, and a greater id is taken as the later record throughout this
// code. Records with equal ids keep the order they were listed in.
template <class T>
void sort_by_id(std::vector<T>& v) {
  std::stable_sort(v.begin(), v.end(), [](const T& a, const T& b) { return a.id < b.id; });
}

// Compares the union of both key sets, so a source that was added or removed counts as well as one
// whose value differs. Recorded {a:1, b:2} against now {b:2, c:3} gives a and c, in key order.
// When either side is empty there is nothing to compare, and the answer is no change rather than
// everything changed.
std::vector<std::string> changed_sources(const Sources& recorded, const Sources& now) {
  std::vector<std::string> out;
  if (recorded.empty() || now.empty()) return out;
  std::set<std::string> keys;
  for (const auto& [k, v] : recorded) keys.insert(k);
  for (const auto& [k, v] : now) keys.insert(k);
  for (const auto& k : keys) {
    auto a = recorded.find(k), b = now.find(k);
    // The two end checks come first, as they keep the value comparison from dereferencing an end
    // iterator.
    if (a == recorded.end() || b == now.end() || a->second != b->second) out.push_back(k);
  }
  return out;
}

// Finds the newest touch naming the part whose id is greater than the bounce's; an equal id
// doesn't count as later. The pointer refers into r.touched, so it is good only while r lives and
// that vector isn't altered.
const records::Touched* touched_after(const StemsRecords& r, const records::Part& part,
                                      const std::string& bounce_id) {
  for (auto t = r.touched.rbegin(); t != r.touched.rend() && t->id > bounce_id; ++t) {
    for (const auto& name : t->parts)
      if (same_ignoring_ascii_case(name, part.name)) return &*t;
  }
  return nullptr;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The first check that applies decides, so the order matters: a missing bounce, then another
// format, then changed sources, then a later touch. Only what passes them all is Bounced. The
// caller must have set v.bounce and v.watched before this.
void judge(PartState& v, const StemsRecords& r, const records::Part& part) {
  const records::Bounce* b = v.bounce ? &*v.bounce : nullptr;
  if (!b) {
    v.state = StemState::NeedsBounce, v.why = "Not bounced yet.";
    return;
  }
  if (b->format_key != r.key) {
    v.state = StemState::NeedsBounce, v.why = "The contract changed after it was bounced.";
    return;
  }
  // Without a save on main the fingerprint stays empty, changed_sources then reports nothing, and
  // only a touch can make the bounce stale.
  Sources now = r.main ? fingerprint_part_in_save(*r.main, part) : Sources{};
  if (auto changed = changed_sources(b->sources, now); !changed.empty()) {
    v.state = StemState::Stale, v.why = "Changed since the bounce: " + joined(changed) + ".";
  } else if (const auto* t = touched_after(r, part, b->id)) {
    v.state = StemState::Stale, v.why = t->user + " changed it after the bounce.";
  } else if (v.watched) {
    v.state = StemState::Bounced, v.why = "Bounced by " + b->user + ".";
  } else {
    // The state is the same as for a watched part, but the sentence warns that it rests on the
    // owner's word. list_part_views picks out exactly these parts for their owner.
    v.state = StemState::Bounced;
    v.why = "Bounced by " + b->user + ". Dovrel can't see when this part changes, so " +
            part.owner + " says when it has.";
  }
}

PartState describe_part_state(const records::Part& part, const StemsRecords& r) {
  PartState v;
  v.name = part.name;
  v.owner = part.owner;
  v.daw = part.daw;
  // Walking backwards makes the first match the newest bounce.
  for (auto b = r.bounces.rbegin(); b != r.bounces.rend(); ++b) {
    if (same_ignoring_ascii_case(b->part, part.name)) {
      v.bounce = *b;
      break;
    }
  }
  v.watched = r.main && is_part_watched(*r.main, part);
  judge(v, r, part);
  if (v.bounce) {
    for (const auto& receipt : r.received) {
      // Receipts are looked up by the contract's spelling of the part, which is the name take_part
      // stores them under. A receipt holding an older bounce's id doesn't count, so a new bounce
      // empties this list until it is received.
      auto got = receipt.parts.find(part.name);
      if (got != receipt.parts.end() && got->second == v.bounce->id)
        v.received_by.push_back(receipt.user);
    }
  }
  return v;
}

}  // namespace

// Drops records with a malformed id or hash before anyone uses them, since pieces of both end up
// in the names of received files and the hash is used to open the stored file.
std::vector<records::Bounce> load_bounces(backend::Backend& backend) {
  auto bounces = backend::list_records<records::Bounce>(backend, "stems");
  std::erase_if(bounces, [](const records::Bounce& b) {
    return !store::is_valid_save_id(b.id) || !backend::is_content_hash(b.file.hash);
  });
  sort_by_id(bounces);
  return bounces;
}

// Gives back the contract's own spelling, not the caller's: " bass " finds "Bass". Records made
// from the result therefore name the part as the contract does.
Result<std::string> find_contract_part(const records::Contract& contract, std::string_view name) {
  std::string_view wanted = trim_white_space(name);
  for (const records::Part& p : contract.parts) {
    if (same_ignoring_ascii_case(p.name, wanted)) return p.name;
  }
  return fail("The contract has no part called '" + std::string(name) + "'.");
}

// Every name is resolved before anything is stored, so one unknown name fails the whole call and
// leaves no record of the others.
Result<records::Touched> touch_parts(const records::Settings& settings, std::string_view project,
                                     const std::vector<std::string>& names) {
  auto latest = load_latest_contract(settings, project);
  if (!latest) return fail(std::string(kNoContract));
  if (names.empty()) return fail("Say which parts changed.");
  records::Touched touched;
  for (const auto& name : names) {
    auto part = find_contract_part(latest->contract, name);
    if (!part) return part.failure();
    touched.parts.push_back(std::move(*part));
  }
  // This id is what places the touch before or after a bounce in touched_after.
  touched.id = ids::new_save_id(settings.machine);
  touched.user = settings.user;
  touched.machine = settings.machine;
  touched.time = store::local_now_text();
  auto backend = backend::open_backend(settings, project);
  Status written = backend::put_record(*backend, "touched", touched.id, touched);
  if (!written) return written.failure();
  return touched;
}

// Reads all records once, then judges each part against the same set.
Result<std::vector<PartState>> load_stems_state(const records::Settings& settings,
                                                std::string_view project) {
  auto latest = load_latest_contract(settings, project);
  if (!latest) return fail(std::string(kNoContract));
  auto backend = backend::open_backend(settings, project);
  StemsRecords r;
  r.key = format_key(latest->contract);
  r.bounces = load_bounces(*backend);
  r.main = store::latest_on_branch(store::load_saves(*backend).saves, "main");
  r.received = backend::list_records<records::Received>(*backend, "received");
  r.touched = backend::list_records<records::Touched>(*backend, "touched");
  sort_by_id(r.touched);
  std::vector<PartState> views;
  // The result keeps contract order, and choose_parts numbers the stem files by position in it, so
  // leaving a part out here would shift the file names.
  for (const records::Part& part : latest->contract.parts)
    views.push_back(describe_part_state(part, r));
  return views;
}

// Lists the user's own parts that are Bounced but unwatched, where only a touch can tell of a
// change. Once touched, a part turns Stale and leaves the list.
Result<std::vector<std::string>> list_part_views(const records::Settings& settings,
                                                 std::string_view project) {
  auto views = load_stems_state(settings, project);
  if (!views) return views.failure();
  std::vector<std::string> names;
  for (const PartState& v : *views) {
    if (same_ignoring_ascii_case(v.owner, settings.user) && v.state == StemState::Bounced &&
        !v.watched)
      names.push_back(v.name);
  }
  return names;
}

}  // namespace dovrel::stems
