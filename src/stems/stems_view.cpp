// The stems tab's view of one project, and the bounce instructions per DAW.
#include <functional>

#include "backend/record_access.h"
#include "base/text.h"
#include "base/utf8.h"
#include "daw/daw.h"
#include "ids/ids.h"
#include "stems/stems.h"

namespace dovrel::stems {
namespace {

using records::PartState;
using records::StemState;

// The export steps of the adapter named so; the generic steps for any other DAW text.
std::vector<std::string> export_steps_for(const std::string& daw, const daw::ExportRequest& r) {
  // The DAW text comes out of records, so its case may differ from the adapter's own name; the
  // first adapter that matches wins.
  for (const daw::Daw* adapter : daw::all_daws()) {
    if (same_ignoring_ascii_case(adapter->name(), daw)) return adapter->export_steps(r);
  }
  return daw::generic_export_steps(r);
}

// A part "Drums" with the tracks "Kick" and "Snare" gives "Drums (Kick + Snare)". With no tracks,
// or one track of exactly the same name, it is just "Drums"; a track called "drums" is still
// spelled out.
std::string track_text(const records::Part& part) {
  if (part.tracks.empty() || (part.tracks.size() == 1 && part.tracks[0] == part.name))
    return part.name;
  std::string tracks;
  for (const auto& t : part.tracks) tracks += (tracks.empty() ? "" : " + ") + t;
  return part.name + " (" + tracks + ")";
}

std::vector<records::BounceHowTo> instructions(const records::Contract& contract,
                                               const std::vector<PartState>& views,
                                               const std::string& user) {
  // Keyed by the exact DAW text, so the result comes in the order of those texts, while the parts
  // within a group keep the order of the views.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> groups;
  for (const PartState& v : views) {
    // Stale parts count as well as missing ones: whatever isn't in the Bounced state needs a
    // bounce from its owner.
    if (same_ignoring_ascii_case(v.owner, user) && v.state != StemState::Bounced)
      groups[v.daw].emplace_back(v.name, v.why);
  }
  std::vector<records::BounceHowTo> out;
  for (auto& [daw, pairs] : groups)
    out.push_back(build_bounce_steps(contract, daw, std::move(pairs)));
  return out;
}

// What a contract changed against the one it was made from, in a few words each.
std::vector<std::string> contract_changes(const records::Contract& from,
                                          const records::Contract& to) {
  // Each entry gives only the new value: going from tempo 120 to 92.5 yields "tempo 92.5". Two
  // equal contracts yield an empty list, which replaced_versions() takes as nothing to tell.
  std::vector<std::string> out;
  if (to.song != from.song) out.push_back("the song '" + to.song + "'");
  if (to.tempo != from.tempo) out.push_back("tempo " + shortest_decimal(to.tempo));
  if (to.time_signature != from.time_signature) out.push_back(to.time_signature + " time");
  if (to.sample_rate != from.sample_rate) out.push_back(std::to_string(to.sample_rate) + " Hz");
  if (to.bit_depth != from.bit_depth) out.push_back(std::to_string(to.bit_depth) + "-bit");
  // Either end moving names the whole range, so 1 to 65 becoming 1 to 81 reads "bars 1 to 81".
  if (to.from_bar != from.from_bar || to.to_bar != from.to_bar) {
    out.push_back("bars " + std::to_string(to.from_bar) + " to " + std::to_string(to.to_bar));
  }
  if (to.tail_seconds != from.tail_seconds) {
    out.push_back("a tail of " + shortest_decimal(to.tail_seconds) + " s");
  }
  if (to.parts != from.parts) {
    std::string names;
    for (const auto& part : to.parts) names += (names.empty() ? "" : ", ") + track_text(part);
    out.push_back("the parts " + names);
  }
  return out;
}

// Versions made from the same version as the one in force, which replaced them: whose change
// isn't in force, and what it was (against the version it was made from, or the draft).
std::vector<std::string> replaced_versions(
    const std::vector<records::ContractVersion>& versions,
    const std::function<std::optional<records::Contract>()>& draft) {
  // The list must not be empty; build_stems_view() returns before this call when there are no
  // versions.
  const records::ContractVersion& in_force = versions.back();
  std::vector<std::string> out;
  // Without a recorded origin there is nothing to tell which versions were made alongside this
  // one.
  if (!in_force.from) return out;
  std::optional<records::Contract> drafted;
  // Stops before the last version, the one in force. Say v2 (tempo 125) and v3 (tempo 130) were
  // both made from v1: v3 is in force, v2 shares its origin, and v2 is compared with v1, giving
  // "tempo 125".
  for (std::size_t i = 0; i + 1 < versions.size(); ++i) {
    const records::ContractVersion& other = versions[i];
    // Past this line other.from equals an origin that is set, so it can be dereferenced below.
    if (other.from != in_force.from) continue;
    // The contract in force is the fallback when the common origin isn't among the versions given
    // and no draft can be had either.
    const records::Contract* base = &in_force.contract;
    for (const auto& version : versions) {
      if (version.id == *other.from) base = &version.contract;
    }
    if (other.from->empty()) {
      // The draft is asked for only when a version needs it, and kept for the ones after it.
      if (!drafted) drafted = draft();
      if (drafted) base = &*drafted;
    }
    std::vector<std::string> changes = contract_changes(*base, other.contract);
    if (changes.empty()) continue;
    std::string listed;
    for (const auto& change : changes) listed += (listed.empty() ? "" : ", ") + change;
    out.push_back(in_force.user + " changed the contract at the same time as " + other.user +
                  ", and " + in_force.user + "'s version is in force: " + other.user +
                  "'s change (" + listed + ") isn't in it.");
  }
  return out;
}

}  // namespace

// Parts are looked up by trimmed name, ignoring ASCII case, to list their tracks in the request. A
// name the contract doesn't have adds no tracks but stays in the returned parts. The list is moved
// into the answer only at the end, because the loop still reads from it.
records::BounceHowTo build_bounce_steps(const records::Contract& contract, const std::string& daw,
                                        std::vector<std::pair<std::string, std::string>> parts) {
  daw::ExportRequest request;
  for (const auto& [name, why] : parts) {
    std::string_view wanted = trim_white_space(name);
    for (const records::Part& p : contract.parts) {
      if (same_ignoring_ascii_case(p.name, wanted)) {
        request.tracks.push_back(track_text(p));
        break;
      }
    }
  }
  request.tempo = contract.tempo;
  request.time_signature = contract.time_signature;
  request.from_bar = contract.from_bar;
  request.to_bar = contract.to_bar;
  request.sample_rate = contract.sample_rate;
  request.bit_depth = contract.bit_depth;
  std::vector<std::string> steps = export_steps_for(daw, request);
  steps.push_back(
      "Name each file after its part, and give the files to Dovrel: it checks them against the "
      "contract.");
  return {daw, std::move(parts), std::move(steps)};
}

// The receipt maps a part's name to the id of the bounce last received. If it holds "b1" for a
// part whose bounce is now "b2", the part is new; so is a part the receipt doesn't list. A part
// without a bounce has nothing to receive and never is.
bool is_new_for_me(const PartState& view, const std::optional<records::Received>& receipt) {
  if (!view.bounce) return false;
  if (!receipt) return true;
  auto got = receipt->parts.find(view.name);
  return got == receipt->parts.end() || got->second != view.bounce->id;
}

// Unlike build_stems_view(), which answers with a draft, this fails when there is no contract,
// since the steps are made from its values.
Result<std::vector<records::BounceHowTo>> build_bounce_instructions(
    const records::Settings& settings, std::string_view project) {
  auto latest = load_latest_contract(settings, project);
  if (!latest) return fail(std::string(kNoContract));
  auto views = load_stems_state(settings, project);
  if (!views) return views.failure();
  return instructions(latest->contract, *views, settings.user);
}

Result<records::StemsView> build_stems_view(const records::Settings& settings,
                                            std::string_view project) {
  records::StemsView view;
  auto versions = load_contract_versions(settings, project);
  if (versions.empty()) {
    // A draft that can't be made is no failure of the view: it goes back with neither contract nor
    // draft.
    if (auto draft = draft_contract(settings, project)) view.draft = std::move(*draft);
    return view;
  }
  view.versions = versions.size();
  view.contract = versions.back();
  // Passed as a function so that the draft is only worked out if a replaced version started from
  // one. A failed draft becomes nullopt, and the comparison falls back to the contract in force.
  view.replaced = replaced_versions(versions, [&]() -> std::optional<records::Contract> {
    auto draft = draft_contract(settings, project);
    if (!draft) return std::nullopt;
    return std::move(*draft);
  });
  auto parts = load_stems_state(settings, project);
  if (!parts) return parts.failure();
  view.parts = std::move(*parts);
  if (auto place = find_project_place(settings, project)) {
    const daw::Daw* daw = daw::daw_for_folder(*place);
    if (daw && daw->opens_dawproject()) view.package_for = daw->name();
    // A path may hold bytes that aren't valid UTF-8, so it is made valid text before it goes into
    // the view.
    view.receive_to = valid_utf8_or_replaced(place->string());
  }
  auto backend = backend::open_backend(settings, project);
  // The receipt is filed per machine, not per user, and has to be read before the loop below,
  // which would otherwise count every live bounce of others as new.
  view.received =
      backend::get_record<records::Received>(*backend, "received", ids::slug(settings.machine));
  for (const PartState& v : view.parts) {
    // A stale stem is still offered to the others: it is the latest bounce there is until its
    // owner makes another.
    bool live = v.state == StemState::Stale || v.state == StemState::Bounced;
    if (!same_ignoring_ascii_case(v.owner, settings.user) && live &&
        is_new_for_me(v, view.received))
      view.new_for_me.push_back(v.name);
  }
  view.how_to = instructions(versions.back().contract, view.parts, settings.user);
  for (const PartState& v : view.parts) {
    // Only parts in the Bounced state are asked about; this user's other parts are already in
    // how_to, so no part is in both lists.
    if (same_ignoring_ascii_case(v.owner, settings.user) && v.state == StemState::Bounced &&
        !v.watched)
      view.to_ask.push_back(v.name);
  }
  return view;
}

}  // namespace dovrel::stems
