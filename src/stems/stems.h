// Stems, for DAWs whose projects can't be merged: each person keeps an own project and only
// stems travel. A song's stem contract fixes what every stem must be and who bounces which part;
// bounced WAV files are matched to parts, checked against the contract and recorded with
// fingerprints of the tracks they came from; every part has a state; and the stems others bounced
// are received into this computer's Live set, a DAWproject package or a plain folder.
//
// Every operation opens the project's exchange place itself and keeps nothing between calls.
// Records from other computers are outside input: a bounce whose id or file hash could name a
// path outside its place is skipped as unreadable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "records/save.h"
#include "records/set_summary.h"
#include "records/settings.h"
#include "records/stems.h"
#include "records/stems_view.h"
#include "stems/dawproject.h"

namespace dovrel::stems {

inline constexpr std::string_view kNoContract = "This song has no stem contract yet.";
inline constexpr std::string_view kReceivedStems = "Received stems";

// ---- names and numbers

// The letters and digits of a text (Unicode Alphabetic, Nd, Nl, No), each fully lower-cased:
// "Lead Vox (2)" gives "leadvox2".
std::string name_key(std::string_view text);
// Same length, and equal once A to Z are folded to a to z.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b);
// The shortest decimal that reads back as the same value, never with an exponent or a trailing
// ".0": 120, 92.5.
std::string shortest_decimal(double value);
// "44.1 kHz", "48 kHz".
std::string format_sample_rate(std::uint32_t rate);

// ---- the contract

// The contract's time signature as (numerator, denominator), or the sentence for it.
Result<std::pair<std::uint32_t, std::uint32_t>> parse_time_signature(
    const records::Contract& contract);
// Tempo, time signature, sample rate, bit depth and bars: "120|4/4|48000|24|1|65".
std::string format_key(const records::Contract& contract);
// Every readable version, oldest first; the last is the contract in force.
std::vector<records::ContractVersion> load_contract_versions(const records::Settings& settings,
                                                             std::string_view project);
std::optional<records::ContractVersion> load_latest_contract(const records::Settings& settings,
                                                             std::string_view project);
// Checks the contract, collecting every problem into one message, and stores it as a new version
// unless it equals the one in force (which is then the answer).
Result<records::ContractVersion> set_contract(const records::Settings& settings,
                                              std::string_view project, records::Contract contract);
// A proposal from the newest save's set; nothing is stored.
Result<records::Contract> draft_contract(const records::Settings& settings,
                                         std::string_view project);

// ---- source fingerprints

// The set that stands for a project: one directly in the folder before any in a subfolder, then
// the smallest path.
const std::pair<const std::string, records::SetSummary>* choose_set(
    const std::map<std::string, records::SetSummary>& sets);
// Track name -> 16 hex digits for the part's tracks, the groups around them, the tracks inside
// them and every return track, plus "tempo"; empty when no track belongs to the part.
std::map<std::string, std::string> fingerprint_part(const records::SetSummary& summary,
                                                    const records::Part& part);
std::map<std::string, std::string> fingerprint_part_in_save(const records::Save& save,
                                                            const records::Part& part);
// The save's set is read track by track and holds the part.
bool is_part_watched(const records::Save& save, const records::Part& part);

// ---- bounces

// One check per file, in order; stores every file that passes with its Bounce record. A failure
// of the store ends the whole call.
Result<std::vector<records::BounceCheck>> record_bounces(
    const records::Settings& settings, std::string_view project,
    const std::vector<std::filesystem::path>& files, const std::optional<std::string>& part);

// ---- touched parts and part states

// The contract's spelling of a typed name, or "The contract has no part called '{}'.".
Result<std::string> find_contract_part(const records::Contract& contract, std::string_view name);
Result<records::Touched> touch_parts(const records::Settings& settings, std::string_view project,
                                     const std::vector<std::string>& names);
// One state per part of the contract in force, in its order.
Result<std::vector<records::PartState>> load_stems_state(const records::Settings& settings,
                                                         std::string_view project);
// This user's bounced parts that Dovrel can't watch: the ones to ask about.
Result<std::vector<std::string>> list_part_views(const records::Settings& settings,
                                                 std::string_view project);

// ---- the stems view and bounce instructions

Result<records::StemsView> build_stems_view(const records::Settings& settings,
                                            std::string_view project);
Result<std::vector<records::BounceHowTo>> build_bounce_instructions(
    const records::Settings& settings, std::string_view project);
records::BounceHowTo build_bounce_steps(const records::Contract& contract, const std::string& daw,
                                        std::vector<std::pair<std::string, std::string>> parts);
bool is_new_for_me(const records::PartState& view, const std::optional<records::Received>& receipt);

// ---- receiving

// Copies the new stems into "Received stems" and puts them into the Live set, a DAWproject
// package or leaves them there with instructions; records what this computer holds.
Result<records::ReceiveReport> receive_stems(const records::Settings& settings,
                                             std::string_view project,
                                             const std::filesystem::path& target);
// The project's folder on this computer (the folder holding a Logic or GarageBand package).
std::optional<std::filesystem::path> find_project_place(const records::Settings& settings,
                                                        std::string_view project);
// Where this computer last received stems of the project, else the project's place.
std::optional<std::filesystem::path> find_receive_target(const records::Settings& settings,
                                                         std::string_view project);
std::filesystem::path make_package_path(const records::Contract& contract,
                                        const std::filesystem::path& folder);
// Letters, digits, spaces, "-" and "_" stay, everything else becomes "-", then trimmed.
std::string sanitize_file_name(std::string_view text);
std::string format_read_error(std::string_view file_name, std::string_view error);

}  // namespace dovrel::stems
