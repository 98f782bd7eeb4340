// Checking bounced WAV files against the contract in force and recording the ones that pass.
#include <algorithm>
#include <cmath>
#include <system_error>

#include "audio/audio.h"
#include "backend/record_access.h"
#include "base/utf8.h"
#include "daw/daw.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "stems/internal.h"
#include "stems/stems.h"
#include "store/store.h"

namespace dovrel::stems {
namespace {

namespace fs = std::filesystem;
using records::BounceCheck;
using records::Contract;
using records::Part;

// The part a caller named, or the part whose longest key is in the file's name.
Result<const Part*> settle_part(const Contract& c, const std::string& file,
                                const std::optional<std::string>& named) {
  // The lookup settles which name is meant, and the loop then finds that exact name again so that
  // the answer points into c.parts. It is good only while that contract lives.
  if (named) {
    auto found = find_contract_part(c, *named);
    if (!found) return found.failure();
    for (const Part& p : c.parts)
      if (p.name == *found) return &p;
  }
  // Only the last extension goes: "kick.take2.wav" is judged as "kick.take2".
  std::size_t dot = file.rfind('.');
  const std::string file_key = name_key(dot == std::string::npos ? file : file.substr(0, dot));
  std::vector<std::pair<std::size_t, const Part*>> candidates;
  for (const Part& p : c.parts) {
    // A part scores the length of its longest key found in the file's key, not a sum: found keys
    // of 4 and 7 characters give 7. A longer name so beats a shorter one that is also in the
    // file's name.
    std::size_t score = 0;
    auto count = [&](const std::string& key) {
      if (!key.empty() && file_key.find(key) != std::string::npos)
        score = std::max(score, key.size());
    };
    count(name_key(p.name));
    for (const auto& t : p.tracks) count(name_key(t));
    if (score > 0) candidates.emplace_back(score, &p);
  }
  // Highest first puts a tie for the best side by side, so comparing the first two is enough:
  // scores 4, 7, 7 become 7, 7, 4 and are refused, while 4, 7 settles on the 7. The sort is
  // stable, so tied parts are named in the contract's order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  if (candidates.empty())
    return fail("Which part is '" + file + "'? None of the parts' names is in it.");
  if (candidates.size() > 1 && candidates[0].first == candidates[1].first)
    return fail("'" + file + "' could be '" + candidates[0].second->name + "' or '" +
                candidates[1].second->name + "'. Say which part it is.");
  return candidates[0].second;
}

// Decibels from a linear peak: 1.0 gives 0 and 0.5 about -6. The negated test turns away NaN along
// with zero and below, where the logarithm has no finite answer.
std::optional<double> level_db(double peak) {
  if (!(peak > 0)) return std::nullopt;
  return 20 * std::log10(peak);
}

// Gathers the mismatches instead of stopping at the first, so one answer tells the user what to
// change. An empty list is what lets record_bounces store the file.
std::vector<std::string> check_against(const Contract& c, const audio::WavInfo& w) {
  std::vector<std::string> problems;
  if (w.sample_rate != c.sample_rate) {
    std::string song = format_sample_rate(c.sample_rate);
    problems.push_back("It's " + format_sample_rate(w.sample_rate) + "; the song is " + song +
                       ". Export again at " + song + ".");
  }
  // Only the width decides; float samples change the wording, not the outcome.
  if (w.bits != c.bit_depth) {
    problems.push_back("It's " + std::to_string(w.bits) +
                       (w.float_samples ? "-bit float" : "-bit") + "; the song is " +
                       std::to_string(c.bit_depth) + "-bit.");
  }
  // The tempo counts quarter notes, hence 4 / d. Bar 1 to bar 65 is 64 bars, as to_bar itself
  // isn't played: at 120 BPM, 4/4 gives 64 * 4 * 60 / 120 = 128 s and 6/8 gives 96 s. An
  // unreadable signature counts as 4/4, and a range that doesn't run forwards as no bars.
  auto ts = parse_time_signature(c);
  double n = ts ? ts->first : 4, d = ts ? ts->second : 4;
  double bars = c.to_bar > c.from_bar ? double(c.to_bar - c.from_bar) : 0;
  double expected = bars * n * 4 / d * 60 / c.tempo;
  double actual = w.sample_rate ? double(w.frames) / w.sample_rate : 0;
  std::string span = "bar " + std::to_string(c.from_bar) + " to bar " + std::to_string(c.to_bar) +
                     " at " + shortest_decimal(c.tempo) + " BPM is " + two_decimals(expected) +
                     " s";
  // Ten milliseconds of slack at both ends, with the tail allowed on top: 128 s and a 10 s tail
  // accept about 127.99 to 138.01 s.
  if (expected - 0.01 > actual) {
    problems.push_back("It's " + two_decimals(actual) + " s long, but " + span +
                       ". It probably doesn't start at bar " + std::to_string(c.from_bar) +
                       ", or stops early.");
  } else if (actual > expected + c.tail_seconds + 0.01) {
    problems.push_back("It's " + two_decimals(actual) + " s long: " + span + ", plus up to " +
                       two_decimals(c.tail_seconds) + " s of tail. Did it start before bar " +
                       std::to_string(c.from_bar) + "?");
  }
  // -80 dB is a peak of 0.0001, so near-silence counts as silence too.
  auto level = level_db(w.peak);
  if (!level || *level < -80)
    problems.push_back(
        "It's silent. That's usually a plugin that was missing when it was bounced.");
  return problems;
}

// The part's tracks as they are now: in the project folder when it is on this computer, else in
// the newest save of the shared version.
std::map<std::string, std::string> current_sources(const records::Settings& settings,
                                                   std::string_view project,
                                                   backend::Backend& backend, const Part& part) {
  auto local = settings.projects.find(std::string(project));
  if (local == settings.projects.end()) {
    auto latest = store::latest_on_branch(store::load_saves(backend).saves, "main");
    return latest ? fingerprint_part_in_save(*latest, part) : std::map<std::string, std::string>{};
  }
  const fs::path& folder = local->second.path;
  const daw::Daw* found = daw::daw_for_folder(folder);
  const daw::Daw& daw = found ? *found : daw::live_daw();
  // Tracks of another DAW can't be compared with the part's, so there are no sources to give.
  if (!same_ignoring_ascii_case(daw.name(), part.daw)) return {};
  std::map<std::string, records::SetSummary> sets;
  // A failed scan or an unreadable set adds nothing here and raises no error; missing sources
  // don't keep a bounce from being recorded.
  if (auto files = store::scan_project(folder)) {
    for (const records::FileEntry& f : *files) {
      if (!daw.is_project_file(f.path)) continue;
      if (auto summary = daw.read_summary(folder, f.path))
        sets.emplace(f.path, std::move(*summary));
    }
  }
  const auto* chosen = choose_set(sets);
  return chosen ? fingerprint_part(chosen->second, part) : std::map<std::string, std::string>{};
}

// Holds references only, so the contract version, its part and the WAV details must outlive the
// call they are passed to.
struct Checked {
  const records::ContractVersion& version;
  const Part& part;
  const audio::WavInfo& wav;
};

// Puts the file before the record that names its hash, so a failed upload leaves no record
// pointing at nothing. Expects a file that check_against had no complaint about.
Result<std::string> store_bounce(const records::Settings& settings, std::string_view project,
                                 backend::Backend& backend, const fs::path& path,
                                 const std::string& name, const Checked& c) {
  std::error_code ec;
  std::uint64_t size = fs::file_size(path, ec);
  if (ec) return fail(platform::os_error_text(ec));
  auto hash = platform::hash_file(path);
  if (!hash) return hash.failure();
  Status put = backend.put_file(path, hash->hash, size);
  if (!put) return put.failure();
  records::Bounce b;
  b.id = ids::new_save_id(settings.machine);
  b.part = c.part.name;
  b.user = settings.user;
  b.machine = settings.machine;
  b.time = store::local_now_text();
  b.file = {name, hash->hash, size};
  b.original = name;
  b.contract = c.version.id;
  b.format_key = format_key(c.version.contract);
  b.seconds = c.wav.sample_rate ? double(c.wav.frames) / c.wav.sample_rate : 0;
  // Silent files were refused earlier, so there is a level here.
  b.peak_db = level_db(c.wav.peak);
  b.sources = current_sources(settings, project, backend, c.part);
  Status written = backend::put_record(backend, "stems", b.id, b);
  if (!written) return written.failure();
  return b.id;
}

}  // namespace

Result<std::vector<BounceCheck>> record_bounces(const records::Settings& settings,
                                                std::string_view project,
                                                const std::vector<fs::path>& files,
                                                const std::optional<std::string>& part) {
  // Loaded once, so that all files of one call are judged by the same version; the settled parts
  // point into it.
  auto latest = load_latest_contract(settings, project);
  if (!latest) return fail(std::string(kNoContract));
  auto backend = backend::open_backend(settings, project);
  std::vector<BounceCheck> checks;
  for (const fs::path& path : files) {
    BounceCheck check;
    // The repaired name is for messages and the record; the file itself is still opened by its own
    // path.
    check.file = valid_utf8_or_replaced(path.filename().string());
    auto settled = settle_part(latest->contract, check.file, part);
    if (!settled) {
      check.problems.push_back(settled.error());
      checks.push_back(std::move(check));
      continue;
    }
    const Part& p = **settled;
    check.part = p.name;
    auto wav = audio::read_wav_info(path);
    if (!wav) {
      check.problems.push_back(wav.error());
    } else {
      check.problems = check_against(latest->contract, *wav);
    }
    if (check.problems.empty()) {
      // A refused file only gets its problems listed, but a failure to store ends the whole call.
      // Bounces stored before it stay recorded.
      auto id = store_bounce(settings, project, *backend, path, check.file, {*latest, p, *wav});
      if (!id) return id.failure();
      check.bounce = std::move(*id);
    }
    checks.push_back(std::move(check));
  }
  return checks;
}

}  // namespace dovrel::stems
