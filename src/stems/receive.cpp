// Receiving stems: the newest bounces of other people's parts are copied into "Received stems"
// and put into the Live set, a DAWproject package or left there with instructions.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>

#include "audio/audio.h"
#include "backend/record_access.h"
#include "base/parallel.h"
#include "base/text.h"
#include "base/utf8.h"
#include "daw/daw.h"
#include "daw/stems_receiver.h"
#include "files/files.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "stems/package_alongside.h"
#include "stems/receive_steps.h"
#include "stems/stems.h"
#include "store/store.h"

namespace dovrel::stems {
namespace {

namespace fs = std::filesystem;
using records::PartState;
using records::StemState;

std::string text_of(const fs::path& path) {
  return valid_utf8_or_replaced(path.string());
}

// Where the stems go: the folder itself, or the folder of a set whose DAW can take stems.
struct Place {
  fs::path folder;
  const daw::StemsReceiver* receiver = nullptr;  // none for a folder
  fs::path set;                                  // the set they go into, with a receiver
  std::vector<std::string> sets;                 // a folder's several sets, none of them chosen
};

// The sets of the folder's own DAW at its top, where that DAW can take stems into a set.
std::vector<std::string> sets_to_receive_into(const fs::path& folder) {
  const daw::Daw* daw = daw::daw_for_folder(folder);
  std::vector<std::string> sets;
  if (!daw || !daw->stems_receiver()) return sets;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = text_of(it->path().filename());
    if (it->is_regular_file(ec) && daw->is_project_file(name)) sets.push_back(std::move(name));
  }
  std::sort(sets.begin(), sets.end());
  return sets;
}

Result<Place> receiving_place(const fs::path& target) {
  std::error_code ec;
  if (fs::is_directory(target, ec)) {
    // A project folder of a DAW that takes stems gets them in its set, as its set itself would;
    // a folder its DAW wouldn't find them in keeps them beside the set, as any folder does.
    std::vector<std::string> sets = sets_to_receive_into(target);
    if (sets.size() != 1) return Place{target, nullptr, {}, std::move(sets)};
    const daw::StemsReceiver* receiver = daw::daw_for_folder(target)->stems_receiver();
    if (!receiver->check_stems_folder(target)) return Place{target, nullptr, {}, {}};
    return Place{target, receiver, target / fs::path(sets.front()), {}};
  }
  std::string name = text_of(target.filename());
  const daw::Daw* adapter = nullptr;
  for (const daw::Daw* d : daw::all_daws()) {
    if (d->is_project_file(name)) {
      adapter = d;
      break;
    }
  }
  if (!adapter) return fail("'" + name + "' isn't a set Dovrel can put stems into.");
  const daw::StemsReceiver* receiver = adapter->stems_receiver();
  if (!receiver)
    return fail("Dovrel can't put stems into " + adapter->name() +
                " projects yet. Give it the project's folder instead: the stems go into \"" +
                std::string(kReceivedStems) + "\" there, to drag in yourself.");
  fs::path folder = target.parent_path();
  if (folder.empty()) return fail("The set has no folder.");
  Status checked = receiver->check_stems_folder(folder);
  if (!checked) return checked.failure();
  return Place{folder, receiver, target, {}};
}

std::uint64_t modified_seconds(const fs::path& file) {
  std::error_code ec;
  auto time = fs::last_write_time(file, ec);
  if (ec) return 0;
  auto since = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(time).time_since_epoch());
  return since.count() > 0 ? std::uint64_t(since.count()) : 0;
}

// The stems received this time: every part placed, and those not received before.
struct Gathered {
  std::vector<ReceivedStem> all;
  std::vector<ReceivedStem> fresh;
};

struct ReceiveJob {
  const records::Settings& settings;
  const records::Contract& contract;
  backend::Backend& backend;
  const Place& place;
  std::string target_text;
  records::Received receipt;
  records::ReceiveReport report;
  StemFacts facts = StemFacts::load();
  // The package a receive into a folder replaces, as it was when the receive began.
  files::ReadState package_before = {};
};

struct Timing {
  std::uint32_t numerator = 4, denominator = 4;
  double start = 0;  // quarter-note beats
};

// A part to take in: its state and the file chosen for its bounce.
struct Taking {
  const PartState* view = nullptr;
  StemFile chosen;
};

// The part's bounce is in this target already, as the receipt says and its file shows.
bool received_before(const ReceiveJob& job, const Taking& taking) {
  const PartState& view = *taking.view;
  auto held = job.receipt.parts.find(view.name);
  return held != job.receipt.parts.end() && held->second == view.bounce->id &&
         job.receipt.set == job.target_text && taking.chosen.present;
}

ReceivedStem received_stem(const Taking& taking, const audio::WavInfo& facts,
                           std::uint64_t modified) {
  const PartState& view = *taking.view;
  std::string file_name = text_of(taking.chosen.path.filename());
  return {view.name,
          view.owner,
          view.name + " (" + view.owner + ")",
          file_name,
          std::string(kReceivedStems) + "/" + file_name,
          text_of(taking.chosen.path),
          facts.frames,
          view.bounce->file.size,
          modified,
          facts.sample_rate,
          facts.channels};
}

// Reads the facts the set or package need of a part's file, once it is in place.
Status take_part(ReceiveJob& job, Gathered& out, const Taking& taking) {
  const PartState& view = *taking.view;
  const records::Bounce& bounce = *view.bounce;
  bool before = received_before(job, taking);
  auto facts = job.facts.wav(taking.chosen.path);
  if (!facts) return facts.failure();
  ReceivedStem stem = received_stem(taking, *facts, modified_seconds(taking.chosen.path));
  out.all.push_back(stem);
  if (!before) {
    job.receipt.parts[view.name] = bounce.id;
    job.report.placed.push_back(stem.label);
    out.fresh.push_back(std::move(stem));
  }
  return {};
}

// Beside the package a few copies at a time run just ahead of it, in its order, and leave it the
// cores it needs; more at once would each go slower and hold the package back.
constexpr std::size_t kCopiesBesidePackage = 3;

// Copies in the bounces that aren't there yet, on several threads where the place allows: each
// copy hashes what it reads, and stems of hundreds of MB make that the receive's whole cost.
// Gives each part's failure, so the caller can report the first in part order.
std::vector<std::optional<std::string>> copy_missing(ReceiveJob& job,
                                                     const std::vector<Taking>& parts,
                                                     PackageAlongside* package) {
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].chosen.present) missing.push_back(i);
  }
  std::size_t cores =
      package ? std::min(platform::usable_cores(), kCopiesBesidePackage) : platform::usable_cores();
  std::size_t threads =
      job.backend.capabilities().concurrent_files ? std::min(cores, missing.size()) : 1;
  std::vector<std::optional<std::string>> failures(parts.size());
  run_in_parallel(missing.size(), threads, [&](std::size_t m) {
    const Taking& part = parts[missing[m]];
    std::function<void(std::uint64_t)> written;
    if (package) written = [&, i = missing[m]](std::uint64_t bytes) { package->written(i, bytes); };
    Status copied = copy_stem(job.backend, part.view->bounce->file.hash, part.chosen.path, written);
    if (!copied) failures[missing[m]] = copied.error();
    if (package) package->copied(missing[m], copied.ok());
    return copied.ok();
  });
  if (package) package->copies_ended();
  for (std::size_t i : missing) {
    if (!failures[i]) job.facts.verified(parts[i].chosen.path, parts[i].view->bounce->file.hash);
  }
  return failures;
}

// The parts to take in, in contract order, each with the file its bounce goes to; stops at the
// first whose file can't be chosen, keeping the parts before it.
std::optional<std::string> choose_parts(ReceiveJob& job, const std::vector<PartState>& views,
                                        std::vector<Taking>& parts) {
  fs::path folder = job.place.folder / std::string(kReceivedStems);
  for (std::size_t i = 0; i < views.size(); ++i) {
    const PartState& v = views[i];
    if (same_ignoring_ascii_case(v.owner, job.settings.user)) continue;
    std::string note = v.name + ": " + v.why;
    if (!v.bounce) {
      job.report.skipped.push_back(note);
      continue;
    }
    std::string base = stem_file_base(job.contract.song, i + 1, v.name, v.bounce->id);
    if (v.state == StemState::NeedsBounce) {
      job.report.skipped.push_back(note);
      // A package is written whole every time: the stem this place has of a part waiting for
      // a new bounce stays in it, or the package would lose the part.
      if (auto chosen = choose_stem_file(folder, base, v.bounce->file.hash, job.facts)) {
        Taking kept{&v, std::move(*chosen)};
        if (received_before(job, kept)) parts.push_back(std::move(kept));
      }
      continue;
    }
    if (v.state == StemState::Stale)
      job.report.skipped.push_back(note + " The last bounce goes in for now.");
    auto chosen = choose_stem_file(folder, base, v.bounce->file.hash, job.facts);
    if (!chosen) return chosen.error();
    parts.push_back({&v, std::move(*chosen)});
  }
  return std::nullopt;
}

Result<Gathered> gather(ReceiveJob& job, const std::vector<Taking>& parts,
                        const std::optional<std::string>& unchosen, PackageAlongside* package) {
  // Part by part, the first failure is the one a receive taking them one at a time meets.
  std::vector<std::optional<std::string>> failures = copy_missing(job, parts, package);
  Gathered out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (failures[i]) return fail(std::move(*failures[i]));
    if (Status taken = take_part(job, out, parts[i]); !taken) return taken.failure();
  }
  if (unchosen) return fail(*unchosen);
  return out;
}

Result<Timing> timing_of(const records::Contract& contract) {
  auto ts = parse_time_signature(contract);
  if (!ts) return ts.failure();
  return Timing{ts->first, ts->second,
                double(ts->first) * (double(contract.from_bar) - 1) * 4 / double(ts->second)};
}

// The facts of a part's WAV file before it is copied: of the file in place, or of the stored file
// where the place keeps one here; none when they can't be read that way.
std::optional<audio::WavInfo> early_facts(ReceiveJob& job, const Taking& taking) {
  if (taking.chosen.present) {
    auto facts = job.facts.wav(taking.chosen.path);
    return facts ? std::optional(*facts) : std::nullopt;
  }
  auto stored = job.backend.local_file(taking.view->bounce->file.hash);
  if (!stored) return std::nullopt;
  auto facts = audio::read_wav_format(*stored);
  return facts ? std::optional(*facts) : std::nullopt;
}

// Starts the package beside the copies when this receive will write one and every stem's facts
// can be had before its copy: the wall time then tends to the longer of the two. Otherwise none,
// and the package is written after the copies.
std::unique_ptr<PackageAlongside> package_alongside(ReceiveJob& job,
                                                    const std::vector<Taking>& parts) {
  const daw::Daw* daw = job.place.receiver ? nullptr : daw::daw_for_folder(job.place.folder);
  auto timing = timing_of(job.contract);
  if (!daw || !daw->opens_dawproject() || !timing) return nullptr;
  const records::Contract& c = job.contract;
  PackagePlan plan{make_package_path(c, job.place.folder),
                   c.song,
                   c.tempo,
                   timing->numerator,
                   timing->denominator,
                   timing->start,
                   {}};
  std::vector<bool> whole;
  bool fresh = false;
  for (const Taking& taking : parts) {
    auto facts = early_facts(job, taking);
    if (!facts) return nullptr;
    plan.stems.push_back(received_stem(taking, *facts, 0));
    whole.push_back(taking.chosen.present);
    fresh = fresh || !received_before(job, taking);
  }
  if (!fresh) return nullptr;
  // The folder the first copy would make before anything else, made now for the archive.
  std::error_code ec;
  fs::create_directories(plan.package.parent_path(), ec);
  if (ec) return nullptr;
  auto alongside = std::make_unique<PackageAlongside>(std::move(plan), whole);
  return alongside->started() ? std::move(alongside) : nullptr;
}

daw::ReceivedStem for_the_set(const ReceivedStem& s) {
  std::string clip = s.file_name.substr(0, s.file_name.rfind('.'));
  return {s.part, s.label, clip, s.rel_path, s.path, s.frames, s.size, s.modified, s.sample_rate};
}

std::string changed_sentence(const std::string& name, const std::string& daw) {
  return name + " changed while the stems were going in, so Dovrel left it alone. Save in " + daw +
         ", then try again.";
}

Status into_set(ReceiveJob& job, const fs::path& set, const std::vector<ReceivedStem>& fresh,
                const Timing& t) {
  std::string name = text_of(set.filename());
  // What the set is now, before the long work: a save made in Live meanwhile must not be lost.
  auto read = files::read_for_replace(set);
  if (!read) return fail(format_read_error(name, read.error()));
  const std::string* bytes = &read->bytes;
  std::vector<daw::ReceivedStem> stems;
  for (const ReceivedStem& s : fresh) stems.push_back(for_the_set(s));
  auto edited =
      job.place.receiver->put_stems_into_set(*bytes, stems, job.contract.tempo, t.numerator,
                                             t.denominator, t.start, job.place.folder.string());
  if (!edited) return edited.failure();
  if (edited->fault) {
    return fail(daw::ableton::set_fault_sentence(name, "the stems", *edited->fault));
  }
  auto backup = write_backup(job.place.folder, name, *bytes);
  if (!backup) return backup.failure();
  Status written =
      files::replace_if_unchanged(set, edited->bytes, read->state, changed_sentence(name, "Live"));
  if (!written) {
    std::error_code ignored;
    fs::remove(*backup, ignored);
    return written;
  }
  job.report.backup = text_of(*backup);
  job.report.tracks = std::move(edited->report);
  return {};
}

Status into_folder(ReceiveJob& job, const std::vector<ReceivedStem>& all, const Timing& t,
                   PackageAlongside* alongside) {
  const records::Contract& c = job.contract;
  const daw::Daw* daw = daw::daw_for_folder(job.place.folder);
  if (daw && daw->opens_dawproject()) {
    fs::path package = make_package_path(c, job.place.folder);
    auto draft = alongside ? alongside->take_draft(all) : std::nullopt;
    if (!draft) {
      auto written =
          write_dawproject_draft(package, c.song, c.tempo, t.numerator, t.denominator, t.start, all,
                                 [](std::size_t, std::uint64_t) { return true; });
      if (!written) return written.failure();
      draft = std::move(written).value();
    }
    Status placed =
        files::place_if_unchanged(*draft, package, job.package_before,
                                  changed_sentence(text_of(package.filename()), daw->name()));
    if (!placed) return placed;
    job.report.todo = "Open " + package.string() + " in " + daw->name() +
                      ": every part is on its own track, grouped by who sent it, in place from "
                      "bar " +
                      std::to_string(c.from_bar) + " at " + shortest_decimal(c.tempo) +
                      " bpm. Dovrel can't change your own project, so copy the tracks you want "
                      "into it. It's written again with every new stem.";
    job.report.package = text_of(package);
    return {};
  }
  std::string which;
  for (const std::string& set : job.place.sets) which += (which.empty() ? "" : ", ") + set;
  if (!which.empty()) {
    which = "This folder holds " + std::to_string(job.place.sets.size()) + " " + daw->name() +
            " sets (" + which + "), so Dovrel put the stems into none of them: open the one " +
            "you want them in. ";
  }
  job.report.todo =
      which + "The stems are in " + (job.place.folder / std::string(kReceivedStems)).string() +
      ". Set your project to " + shortest_decimal(c.tempo) + " bpm, " + c.time_signature + ", " +
      std::to_string(c.sample_rate) + " Hz, and drag them in at bar " + std::to_string(c.from_bar) +
      ", one track each, without warping or stretching.";
  return {};
}

}  // namespace

Result<records::ReceiveReport> receive_stems(const records::Settings& settings,
                                             std::string_view project, const fs::path& target) {
  auto latest = load_latest_contract(settings, project);
  if (!latest) return fail(std::string(kNoContract));
  const records::Contract& contract = latest->contract;
  auto place = receiving_place(target);
  if (!place) return place.failure();
  auto backend = backend::open_backend(settings, project);
  const std::string record_name = ids::slug(settings.machine);
  ReceiveJob job{settings, contract, *backend, *place, text_of(target), {}, {}};
  if (auto held = backend::get_record<records::Received>(*backend, "received", record_name))
    job.receipt = std::move(*held);
  if (!place->receiver) {
    job.package_before = files::state_for_replace(make_package_path(contract, place->folder));
  }
  auto views = load_stems_state(settings, project);
  if (!views) return views.failure();
  std::vector<Taking> parts;
  std::optional<std::string> unchosen = choose_parts(job, *views, parts);
  std::unique_ptr<PackageAlongside> alongside = unchosen ? nullptr : package_alongside(job, parts);
  auto gathered = gather(job, parts, unchosen, alongside.get());
  job.facts.save();
  if (!gathered) return gathered.failure();
  if (gathered->fresh.empty()) return std::move(job.report);

  auto timing = timing_of(contract);
  if (!timing) return timing.failure();
  Status placed = place->receiver ? into_set(job, place->set, gathered->fresh, *timing)
                                  : into_folder(job, gathered->all, *timing, alongside.get());
  if (!placed) return placed.failure();

  job.receipt.machine = settings.machine;
  job.receipt.user = settings.user;
  job.receipt.time = store::local_now_text();
  job.receipt.set = job.target_text;
  Status recorded = backend::put_record(*backend, "received", record_name, job.receipt);
  if (!recorded) return recorded.failure();
  return std::move(job.report);
}

}  // namespace dovrel::stems
