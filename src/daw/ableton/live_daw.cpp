// The Ableton Live adapter: sets are read in full, summarised and compared line by line.

#include <algorithm>

#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/merge.h"
#include "daw/ableton/receive/receive.h"
#include "daw/adapters.h"
#include "daw/daw.h"
#include "daw/stems_receiver.h"
#include "platform/platform.h"

namespace dovrel::daw::ableton {
namespace {

// The part after the last slash of either kind, so paths written on Windows and on a Mac both
// work. A path without a slash is returned whole.
std::string_view file_name_of(std::string_view rel) {
  auto cut = rel.find_last_of("/\\");
  return cut == std::string_view::npos ? rel : rel.substr(cut + 1);
}

bool ends_with_als(std::string_view path) {
  return lower_case_ends_with(path, ".als");
}

// Copies tracks between sets on their unpacked text. It has no state, so one shared instance can
// serve every caller. Failures to read, copy or pack come back as failures, while a fault found in
// the finished set comes back as a successful EditedSet that carries the fault and no bytes.
class LiveTrackCopier final : public TrackCopier {
 public:
  Result<CopyableTracks> copyable_tracks(const std::string& source,
                                         const std::vector<std::string>& track_ids) const override {
    auto text = read_live_set_text(source);
    if (!text) return text.failure();
    auto ids = list_copyable_tracks(*text, track_ids);
    if (!ids) return ids.failure();
    // Samples are looked up for the ids that list_copyable_tracks returned, not for the ones asked
    // for, so the two halves of the result describe the same tracks.
    auto samples = track_sample_files(*text, *ids);
    if (!samples) return samples.failure();
    return CopyableTracks{std::move(ids).value(), std::move(samples).value()};
  }
  Result<EditedSet> copy_tracks(const std::string& target, const std::string& source,
                                const std::vector<std::string>& track_ids,
                                const std::map<std::string, std::string>& copied_samples,
                                const std::filesystem::path& folder,
                                const std::string& suffix) const override {
    auto target_text = read_live_set_text(target);
    if (!target_text) return target_text.failure();
    auto source_text = read_live_set_text(source);
    if (!source_text) return source_text.failure();
    auto copied =
        copy_tracks_into_set(*target_text, *source_text, track_ids, copied_samples, folder, suffix);
    if (!copied) return copied.failure();
    // The edited text is checked against the target as it was before the copy, and before anything
    // is packed. On a fault the bytes and report stay empty, so a caller must look at the fault
    // before it writes the bytes anywhere.
    if (auto fault = find_set_fault(copied->text, *target_text))
      return EditedSet{{}, {}, std::move(fault)};
    auto bytes = pack_set(copied->text);
    if (!bytes) return bytes.failure();
    return EditedSet{std::move(bytes).value(), std::move(copied->report), std::nullopt};
  }
};

// Puts received stems into a set the same way the track copier works: unpack, edit the text, check
// it against the original, pack. The folder check is a separate call; put_stems_into_set doesn't
// make it itself.
class LiveStemsReceiver final : public StemsReceiver {
 public:
  Status check_stems_folder(const std::filesystem::path& folder) const override {
    std::error_code ec;
    // The error code keeps this from throwing: a folder that can't be examined is treated like one
    // that isn't a Live project.
    if (std::filesystem::is_directory(folder / "Ableton Project Info", ec)) return {};
    return fail(
        "This set isn't in a Live project folder, so Live wouldn't find the stems next to it. "
        "Open it in Live, save it (File \u203a Save Live Set, then pick a folder), and try "
        "again.");
  }
  Result<EditedSet> put_stems_into_set(const std::string& set,
                                       const std::vector<ReceivedStem>& stems, double tempo,
                                       std::uint32_t numerator, std::uint32_t denominator,
                                       double start, const std::string& label) const override {
    auto text = read_live_set_text(set);
    if (!text) return text.failure();
    // The label is the caller's folder for the stems' paths.
    auto received =
        receive_stems_into_set(*text, stems, tempo, numerator, denominator, start, label);
    if (!received) return received.failure();
    // As in copy_tracks, a fault is a successful result with empty bytes, not a failure.
    if (auto fault = find_set_fault(received->text, *text))
      return EditedSet{{}, {}, std::move(fault)};
    auto bytes = pack_set(received->text);
    if (!bytes) return bytes.failure();
    return EditedSet{std::move(bytes).value(), std::move(received->report), std::nullopt};
  }
};

// LiveDaw hands out pointers to these two. They last as long as the program, so callers may keep
// the pointers but must not delete them.
const LiveTrackCopier kTrackCopier;
const LiveStemsReceiver kStemsReceiver;

// Answers the general Daw questions for Live, mostly by passing them on to this adapter's
// functions. It keeps no state between calls: the folder and set come with each call that needs
// them.
class LiveDaw final : public Daw {
 public:
  std::string name() const override { return "Live"; }
  bool is_project_file(std::string_view rel) const override { return ends_with_als(rel); }
  // Only the given names decide; the folder isn't looked at.
  bool has_project(const std::filesystem::path&,
                   const std::vector<std::string>& names) const override {
    return has_project_file(names);
  }
  std::string no_project_message(const std::filesystem::path& folder) const override {
    return "No .als file in " + folder.string() + ". Pick a Live project folder.";
  }
  // Live's own backups and the analysis files it writes beside samples.
  bool is_junk(std::string_view rel) const override {
    // Walks the path one part at a time, splitting at either slash. A part must be exactly
    // "Backup", at any depth: "Backup/Song.als" is junk, "Backups/Song.als" isn't.
    std::size_t start = 0;
    for (;;) {
      std::size_t end = rel.find_first_of("/\\", start);
      // In the last part end is npos, which substr takes as "to the end"; subtracting start from
      // it is avoided.
      if (rel.substr(start, end == std::string_view::npos ? end : end - start) == "Backup")
        return true;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    return lower_case_ends_with(file_name_of(rel), ".asd");
  }
  Result<records::SetSummary> read_summary(const std::filesystem::path& folder,
                                           std::string_view set) const override {
    // The view is copied into a string before it becomes a path. A file that can't be read is
    // returned as a failure and never reaches summarize_set.
    auto bytes = platform::read_whole_file(folder / std::filesystem::path(std::string(set)));
    if (!bytes) return bytes.failure();
    return summarize_set(*bytes);
  }
  std::optional<std::string> project_name(std::string_view set) const override {
    return display_stem(set);
  }
  // One set is enough, and an empty list gives false. The overload for file entries below applies
  // the same test to their paths.
  bool has_project_file(const std::vector<std::string>& paths) const override {
    return std::any_of(paths.begin(), paths.end(), ends_with_als);
  }
  bool has_project_file_among(const std::vector<records::FileEntry>& files) const override {
    return std::any_of(files.begin(), files.end(),
                       [](const records::FileEntry& file) { return ends_with_als(file.path); });
  }
  std::filesystem::path project_path(const std::filesystem::path& folder,
                                     std::string_view set) const override {
    return folder / std::filesystem::path(std::string(set));
  }
  records::Detail detail() const override { return records::Detail::Full; }
  std::vector<std::string> change_summary(const records::SetSummary& before,
                                          const records::SetSummary& after) const override {
    return describe_set_changes(before, after);
  }
  // Returns a copy of the list kept by live_installs, so changing it doesn't affect later calls.
  std::vector<std::string> installed_versions() const override { return live_installs(); }
  std::vector<records::Check> handover_checks(const records::Machine& machine, bool me,
                                              const SetSummaries& sets) const override {
    return live_handover_checks(machine, me, sets);
  }
  std::vector<records::Check> set_warnings(const std::filesystem::path& folder,
                                           const SetSummaries& sets) const override {
    return live_set_warnings(folder, sets);
  }
  const TrackCopier* track_copier() const override { return &kTrackCopier; }
  // The steps a person follows in Live's export dialog, filled in from the request. Nothing is
  // exported here.
  std::vector<std::string> export_steps(const ExportRequest& r) const override {
    std::string tracks;
    for (const std::string& t : r.tracks) tracks += (tracks.empty() ? "" : ", ") + t;
    // The range runs from from_bar up to but not including to_bar: bars 5 to 13 give Render Start
    // 5.1.1 and Render Length 8.0.0. Both are widened to 64 bits before the subtraction.
    return {
        "Check the set is at " + shortest_number(r.tempo) + " BPM, " + r.time_signature + ".",
        "Select these tracks: " + tracks +
            ". A part made of several tracks needs one file: group them and select the group.",
        "File \u203a Export Audio/Video. Rendered Track: Selected Tracks Only.",
        "Render Start " + std::to_string(r.from_bar) + ".1.1, Render Length " +
            std::to_string(std::int64_t(r.to_bar) - std::int64_t(r.from_bar)) + ".0.0.",
        "Sample Rate " + std::to_string(r.sample_rate) + ", File Type WAV, Bit Depth " +
            std::to_string(r.bit_depth) + ". Normalize off, Render as Loop off.",
    };
  }
  bool opens_dawproject() const override { return false; }
  const StemsReceiver* stems_receiver() const override { return &kStemsReceiver; }
};

}  // namespace
}  // namespace dovrel::daw::ableton

// Declared in daw.h for every module, so it is defined in dovrel::daw.
const dovrel::daw::Daw& dovrel::daw::live_daw() {
  // Built on the first call, which C++ makes safe when several threads arrive together, and kept
  // until the program ends, so the reference may be stored.
  static const ableton::LiveDaw live;
  return live;
}
