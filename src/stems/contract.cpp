// The stem contract of a song: checking and storing versions, the version in force, the draft
// offered while there is none, and the time signature's reader.
#include <algorithm>
#include <charconv>

#include "backend/record_access.h"
#include "base/text.h"
#include "daw/daw.h"
#include "ids/ids.h"
#include "records/json.h"
#include "stems/internal.h"
#include "stems/stems.h"
#include "store/store.h"

namespace dovrel::stems {
namespace {

// A rate must be one of these exactly; contract_problems names the first four in its message.
constexpr std::uint32_t kSampleRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

std::string no_shared_project(std::string_view project) {
  return "There's no shared project called '" + std::string(project) + "'.";
}

// An optional "+", then digits only, within 32 bits.
std::optional<std::uint32_t> read_count(std::string_view text) {
  // Takes off a single sign: "+4" reads as 4, while "++4" and "-4" fail at the digit check.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t n = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  // Digits alone can still be too large: 4294967296 is one past the 32-bit range and gives no
  // number.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return n;
}

void trim_in_place(std::string& text) {
  // The trimmed text is copied into a new string first, so the assignment doesn't read from the
  // characters it replaces.
  text = std::string(trim_white_space(text));
}

// Compares each part only with those before it and stops at the first match, so a repeated name is
// reported once per extra part: "Kick", "kick" and "KICK" give two messages. A name that is empty
// or has a slash skips that comparison. Names should be trimmed already, or a blank one would pass
// as a name.
void check_parts(const records::Contract& c, std::vector<std::string>& problems) {
  for (std::size_t n = 0; n < c.parts.size(); ++n) {
    const records::Part& part = c.parts[n];
    if (part.name.empty() || part.name.find_first_of("/\\") != std::string::npos) {
      problems.push_back("Part " + std::to_string(n + 1) + " needs a name without slashes.");
    } else {
      for (std::size_t earlier = 0; earlier < n; ++earlier) {
        if (same_ignoring_ascii_case(c.parts[earlier].name, part.name)) {
          problems.push_back("There are two parts called '" + part.name + "'.");
          break;
        }
      }
    }
    if (part.owner.empty()) problems.push_back("Who makes '" + part.name + "'?");
  }
}

// Runs all the checks and returns one sentence per problem, for set_contract to join into a single
// refusal.
std::vector<std::string> contract_problems(const records::Contract& c) {
  std::vector<std::string> problems;
  if (c.song.empty()) problems.push_back("Give the song a name.");
  // Written as a negated range so that NaN is refused too. Both limits are outside it: 10 and 1000
  // are refused.
  if (!(c.tempo > 10 && c.tempo < 1000))
    problems.push_back("A tempo of " + shortest_decimal(c.tempo) + " isn't one a DAW can play.");
  if (auto ts = parse_time_signature(c); !ts) problems.push_back(ts.error());
  if (std::find(std::begin(kSampleRates), std::end(kSampleRates), c.sample_rate) ==
      std::end(kSampleRates))
    problems.push_back(std::to_string(c.sample_rate) +
                       " Hz isn't a sample rate DAWs export (44100, 48000, 88200, 96000\u2026).");
  if (c.bit_depth != 16 && c.bit_depth != 24 && c.bit_depth != 32)
    problems.push_back("Stems are 16, 24 or 32 bit, not " + std::to_string(c.bit_depth) + ".");
  // Bars count from 1 and to_bar is where the stems stop, so 1 to 2 is the shortest range and 1 to
  // 1 is empty.
  if (c.from_bar == 0 || c.to_bar <= c.from_bar)
    problems.push_back("Stems should run forwards from bar 1 or later (now " +
                       std::to_string(c.from_bar) + " to " + std::to_string(c.to_bar) + ").");
  if (c.tail_seconds < 0 || c.tail_seconds > 120)
    problems.push_back("A tail of up to two minutes is allowed.");
  if (c.parts.empty()) problems.push_back("Add at least one part.");
  check_parts(c, problems);
  return problems;
}

std::string joined(const std::vector<std::string>& sentences) {
  std::string out;
  for (const auto& s : sentences) out += (out.empty() ? "" : " ") + s;
  return out;
}

}  // namespace

// Reads the numerator and denominator around the first slash, with white space allowed on either
// side: " 6 / 8 " gives 6 and 8. "4/4/4" is refused, because what follows the first slash isn't a
// plain number. The refusal quotes the text as it was given, untrimmed.
Result<std::pair<std::uint32_t, std::uint32_t>> parse_time_signature(
    const records::Contract& contract) {
  std::string_view text = trim_white_space(contract.time_signature);
  auto refusal = [&] {
    return fail("The time signature '" + contract.time_signature + "' should look like 4/4.");
  };
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return refusal();
  auto numerator = read_count(trim_white_space(text.substr(0, slash)));
  auto denominator = read_count(trim_white_space(text.substr(slash + 1)));
  if (!numerator || !denominator || *numerator < 1) return refusal();
  // Note values are powers of two up to 32, so 4/3 and 4/64 are refused.
  switch (*denominator) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
      return std::pair{*numerator, *denominator};
    default:
      return refusal();
  }
}

// One text for what shapes the audio: tempo, signature, rate, depth and bars, so a 4/4 contract
// ends in "|4/4|48000|24|1|65". The song's name, the tail and the parts stay out, and changing
// them keeps the key. The signature goes in as written, so "4/4" and "4 / 4" give different keys.
std::string format_key(const records::Contract& c) {
  return shortest_decimal(c.tempo) + "|" + std::string(trim_white_space(c.time_signature)) + "|" +
         std::to_string(c.sample_rate) + "|" + std::to_string(c.bit_depth) + "|" +
         std::to_string(c.from_bar) + "|" + std::to_string(c.to_bar);
}

std::vector<records::ContractVersion> load_contract_versions(const records::Settings& settings,
                                                             std::string_view project) {
  auto backend = backend::open_backend(settings, project);
  std::vector<records::ContractVersion> versions;
  for (const std::string& bytes : backend->read_record_data("contract")) {
    auto version = records::from_json_bytes<records::ContractVersion>(bytes);
    // A record that can't be read is passed over, so one bad record doesn't hide the other
    // versions.
    if (!version) continue;
    // The version it was made from, which the record's reader leaves out.
    auto value = records::parse_json(bytes);
    // Points into the parsed value, which therefore has to stay alive until the text is copied.
    const records::JsonValue* from = value ? value->find("from") : nullptr;
    if (from && from->is_string()) version->from = from->as_string();
    versions.push_back(std::move(*version));
  }
  // Ascending by id, not by the stored time; load_latest_contract relies on this and takes the
  // last one as the version in force.
  std::stable_sort(versions.begin(), versions.end(),
                   [](const auto& a, const auto& b) { return a.id < b.id; });
  return versions;
}

std::optional<records::ContractVersion> load_latest_contract(const records::Settings& settings,
                                                             std::string_view project) {
  auto versions = load_contract_versions(settings, project);
  if (versions.empty()) return std::nullopt;
  return std::move(versions.back());
}

Result<records::ContractVersion> set_contract(const records::Settings& settings,
                                              std::string_view project,
                                              records::Contract contract) {
  auto backend = backend::open_backend(settings, project);
  // A project counts as shared once it has a save, so no contract is written for a mistyped name.
  if (backend->record_names("saves").empty()) return fail(no_shared_project(project));
  // Trimming comes before the checks and the comparison, so that a name of spaces is refused as
  // empty and stray spaces alone don't make a new version.
  trim_in_place(contract.song);
  trim_in_place(contract.time_signature);
  for (records::Part& part : contract.parts) {
    trim_in_place(part.name);
    trim_in_place(part.owner);
  }
  if (auto problems = contract_problems(contract); !problems.empty()) return fail(joined(problems));
  auto latest = load_latest_contract(settings, project);
  // Setting the same contract again writes nothing and answers the version already in force.
  if (latest && latest->contract == contract) return std::move(*latest);
  // The contract is moved in only now, after its last comparison. The new version keeps the id of
  // the one it replaces in "from", which is empty for a first version.
  records::ContractVersion version{ids::new_save_id(settings.machine),
                                   settings.user,
                                   settings.machine,
                                   store::local_now_text(),
                                   std::move(contract),
                                   latest ? latest->id : std::string()};
  Status written = backend::put_record(*backend, "contract", version.id, version);
  if (!written) return written.failure();
  return version;
}

// Only proposes a contract: nothing is stored or checked until it goes through set_contract. Two
// tracks of the same name, for instance, become two parts that set_contract refuses.
Result<records::Contract> draft_contract(const records::Settings& settings,
                                         std::string_view project) {
  auto backend = backend::open_backend(settings, project);
  store::SaveHistory history = store::load_saves(*backend);
  // Searches from the back, taking the saves as oldest first, and passes over safety saves.
  auto newest = std::find_if(history.saves.rbegin(), history.saves.rend(),
                             [](const records::Save& s) { return !s.safety; });
  if (newest == history.saves.rend()) return fail(no_shared_project(project));
  // Points into the save's own sets, so history must stay alive while the draft is filled in.
  const auto* chosen = choose_set(newest->sets);
  if (!chosen) return fail("The latest save has no set to start from.");
  const daw::Daw& daw = daw::daw_for_files(newest->files);
  records::Contract draft;
  draft.song = daw.project_name(chosen->first).value_or(std::string(project));
  draft.tempo = chosen->second.tempo;
  // Fixed starting values rather than ones read from the save: 1 to 65 is 64 bars. The song's
  // name, the tempo and the parts do come from the save.
  draft.time_signature = "4/4";
  draft.sample_rate = 48000;
  draft.bit_depth = 24;
  draft.from_bar = 1;
  draft.to_bar = 65;
  draft.tail_seconds = 10.0;
  // Groups, returns and the main track carry other tracks' sound, so they don't become parts. Each
  // remaining track becomes a part of its own, owned by whoever made the save.
  for (const records::Track& track : chosen->second.tracks) {
    if (track.group || track.kind == "return" || track.kind == "main") continue;
    draft.parts.push_back({track.name, newest->user, daw.name(), {track.name}, false});
  }
  return draft;
}

}  // namespace dovrel::stems
