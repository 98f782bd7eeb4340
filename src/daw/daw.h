// The DAW module's one interface. Everything that depends on which DAW made a project sits
// behind Daw: the store asks an adapter which files are sets and which are the DAW's own junk,
// for set summaries and change lines; the project view asks for hand-over checks and set
// warnings; lines take a track copier as the sign that the DAW's sets can be edited. The few
// Live-only entry points other modules use (its installations, the merge of three set files)
// are declared at the end.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/text.h"
#include "records/arguments.h"
#include "records/check.h"
#include "records/file_entry.h"
#include "records/machine.h"
#include "records/merge_plan.h"
#include "records/set_summary.h"

namespace dovrel::daw {

// Phrases of the checks that the page's agreed hand-back checklist looks for: a sample that
// "Collect All and Save" would bring in, and the advice to freeze a track for a computer that
// lacks its plugin. The page keeps the same two phrases; its workflow test reads both ends.
inline constexpr std::string_view kOutsideFolderPhrase = "outside the project folder";
inline constexpr std::string_view kFreezeAdvice = "Freeze";

// Set path ("/"-separated, relative to the project folder) -> summary, in byte order of the paths.
using SetSummaries = std::map<std::string, records::SetSummary>;

// Places received stems into a set; only adapters whose sets can be edited have one.
class StemsReceiver;

// What a stem contract asks of one DAW's export.
struct ExportRequest {
  std::string time_signature;
  std::vector<std::string> tracks;
  double tempo = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t from_bar = 0;
  std::uint32_t to_bar = 0;
  std::uint16_t bit_depth = 0;
};

struct CopyableTracks {
  std::vector<std::string> track_ids;
  std::vector<std::string> sample_files;  // relative paths the tracks use
};

struct EditedSet {
  std::string bytes;  // the new set file
  records::ImportReport report;
  // What the check of the new set found wrong, in find_set_fault's words; the caller then
  // writes nothing and says so, naming the set.
  std::optional<std::string> fault;
};

// Copies tracks between two sets of one DAW; only adapters whose sets can be edited have one. It
// works on the bytes of set files and answers the bytes of the new set file; the caller reads
// and writes the files.
class TrackCopier {
 public:
  virtual ~TrackCopier() = default;
  virtual Result<CopyableTracks> copyable_tracks(
      const std::string& source, const std::vector<std::string>& track_ids) const = 0;
  virtual Result<EditedSet> copy_tracks(const std::string& target, const std::string& source,
                                        const std::vector<std::string>& track_ids,
                                        const std::map<std::string, std::string>& copied_samples,
                                        const std::filesystem::path& folder,
                                        const std::string& suffix) const = 0;
};

class Daw {
 public:
  virtual ~Daw() = default;

  // The DAW's name as sentences show it ("Live").
  virtual std::string name() const = 0;
  virtual bool is_project_file(std::string_view rel) const = 0;
  // Whether a folder with these entry names holds a project of this DAW.
  virtual bool has_project(const std::filesystem::path& folder,
                           const std::vector<std::string>& names) const = 0;
  virtual std::string no_project_message(const std::filesystem::path& folder) const = 0;
  // Files and folders the DAW keeps for itself, left out of saves.
  virtual bool is_junk(std::string_view rel) const = 0;
  virtual Result<records::SetSummary> read_summary(const std::filesystem::path& folder,
                                                   std::string_view set) const = 0;
  virtual std::optional<std::string> project_name(std::string_view set) const = 0;
  virtual bool has_project_file(const std::vector<std::string>& paths) const = 0;
  // has_project_file of the files' paths; a DAW whose test looks at each path alone needs no list
  // of them.
  virtual bool has_project_file_among(const std::vector<records::FileEntry>& files) const;
  // The path to open for a set.
  virtual std::filesystem::path project_path(const std::filesystem::path& folder,
                                             std::string_view set) const = 0;
  virtual records::Detail detail() const = 0;
  // Change lines between two summaries of one set, possibly none.
  virtual std::vector<std::string> change_summary(const records::SetSummary& before,
                                                  const records::SetSummary& after) const = 0;
  virtual std::vector<std::string> installed_versions() const = 0;
  virtual std::vector<records::Check> handover_checks(const records::Machine& machine, bool me,
                                                      const SetSummaries& sets) const = 0;
  virtual std::vector<records::Check> set_warnings(const std::filesystem::path& folder,
                                                   const SetSummaries& sets) const = 0;
  // None for DAWs whose sets can't be edited.
  virtual const TrackCopier* track_copier() const = 0;
  virtual std::vector<std::string> export_steps(const ExportRequest& request) const = 0;
  virtual bool opens_dawproject() const = 0;
  virtual const StemsReceiver* stems_receiver() const = 0;
};

// The Ableton Live adapter; callers use it when no adapter claims a folder.
const Daw& live_daw();
// Every adapter in the order the choice functions try them: Live, Logic, GarageBand, FL Studio,
// Reaper, Bitwig, Studio One, Cubase.
const std::vector<const Daw*>& all_daws();
// The bounce instructions for a DAW without instructions of its own.
std::vector<std::string> generic_export_steps(const ExportRequest& request);
// The adapter that claims the folder, else Live.
const Daw& folder_daw(const std::filesystem::path& folder);
// The adapter a folder's entry names point to; none for an empty or unreadable folder.
const Daw* daw_for_folder(const std::filesystem::path& folder);
// The adapter of a list of relative paths; none when no adapter claims them.
const Daw* daw_for_paths(const std::vector<std::string>& paths);
// The adapter of one set path; none without a path or when no adapter claims it.
const Daw* daw_for_file(const std::optional<std::string>& path);
// The adapter of a save's files; Live when no adapter claims them.
const Daw& daw_for_files(const std::vector<records::FileEntry>& files);
// The path is a set of some known DAW.
bool is_set_path(std::string_view rel);

// DAW name -> installed versions, for adapters that found any; computed once per process.
const std::map<std::string, std::vector<std::string>>& installed_daws();

// The adapter's change lines; when it has none but the fingerprints differ, one line saying that
// the project changed where Dovrel can't see.
std::vector<std::string> opaque_change_note(const Daw& daw, const records::SetSummary& before,
                                            const records::SetSummary& after);

namespace ableton {

// Ends the refusal of a merge while one of its questions has no answer: "'{name}'" and this. The
// page takes its word "answer" to mean that waiting work needs the user.
inline constexpr std::string_view kNeedsAnswer = " was changed on both sides and needs an answer.";

// This computer's Live installations, newest first, each "12.1.5 Suite" or a bare version;
// computed once per process, or DOVREL_LIVE's value alone when set.
const std::vector<std::string>& live_installs();

// The set file's XML text, for the command line; "{path}: {reason}".
Result<std::string> read_set_text(const std::filesystem::path& path);
// A set file's bytes as UTF-8 XML text: unpacked when gzip-compressed, then checked to be UTF-8.
Result<std::string> read_live_set_text(std::string_view bytes);
// The summary of a set given as gzip bytes or plain XML text.
Result<records::SetSummary> summarize_set(std::string_view bytes);
// Compresses the text (gzip, level 6, plain header) into the sibling named with the extension
// "dovrel-tmp" and renames that over the target once. A failure is the system's text.
Status write_set_file(const std::filesystem::path& target, std::string_view text);

// What is wrong with a set text Dovrel made, read back once: not well-formed; two tracks or two
// pointees with one Id; NextPointeeId not above every pointee Id; a TrackGroupId that names no
// group track of the set; a routing to a track that isn't in the set; sends not one per return
// track, or not as many as the other tracks have; clip slots not one per scene; a group's
// members not the block of tracks right after it; a routing naming the main track, or a file
// reference, as another Live than the one the set declares does. The words after "would leave"
// ("'Pad' in a group that isn't there"); none when the set is sound. Every write of a set Dovrel
// made asks this first.
std::optional<std::string> find_set_fault(std::string_view text);
// The same, except for a rule the set written over already breaks the same way (Live writes
// some sets with more sends than return tracks): only what the write brings is refused.
std::optional<std::string> find_set_fault(std::string_view text, std::string_view written_over);
// "Dovrel stopped before writing {set}: {work} would leave {fault}. Nothing was changed."
std::string set_fault_sentence(std::string_view set_name, std::string_view work,
                               std::string_view fault);
// While one lives, find_set_fault finds every set at fault: tests show the writes refusing.
class ScopedSetCheckRefusal {
 public:
  ScopedSetCheckRefusal();
  ~ScopedSetCheckRefusal();
  ScopedSetCheckRefusal(const ScopedSetCheckRefusal&) = delete;
  ScopedSetCheckRefusal& operator=(const ScopedSetCheckRefusal&) = delete;
};

// How the tracks of one set pair up across the three versions of a merge: per version, a Live
// track Id to the track's stable key, and the keys whose removal is asked about, not done.
struct TrackKeys {
  std::map<std::string, std::string> base;
  std::map<std::string, std::string> target;
  std::map<std::string, std::string> incoming;
  std::set<std::string> ask_on_removal;
};

// The base of a merge, read on its own so that its caller can let go of its text before it
// reads the other two sets: a merge against it never holds the three sets read at once.
struct MergeBase;

// What each side took the base in with, when it has one: a side that merged the base's work in
// wrote it fitted into its own set (clip slots to its scenes, sends to its returns, its own ids
// and layout), so that side's changes are read against that merge's set, in its own layout, and
// the fitting is nobody's change. Null: the side is read against the base.
struct SideBases {
  std::shared_ptr<const MergeBase> target, incoming;
};

// The questions a merge of one set would ask, changing nothing; "can't read set: {}".
Result<records::SetPlan> plan_merge(std::string_view base, std::string_view target,
                                    std::string_view incoming, const TrackKeys& keys,
                                    const SideBases& sides = {});

// A merge of incoming into target against base: the three set texts (which must outlive the
// call), the answers (track key -> pick), copy_names mapping files kept from both sides to their
// copies' names, the folder that will hold the merged set, and the suffix that names a track
// kept twice. Every member has an initializer, so a caller names only the ones it sets.
struct MergeRequest {
  std::string_view base{}, target{}, incoming{};
  TrackKeys keys{};
  std::map<std::string, records::Pick> answers{};
  std::map<std::string, std::string> copy_names{};
  std::filesystem::path folder{};
  std::string suffix{};
  SideBases sides{};
};

struct MergedSet {
  std::string text;  // the merged target set
  records::MergeReport report;
  records::SetPlan plan;        // the plan the answers were applied to
  records::SetSummary summary;  // of the merged set, read from the parse that checked it
};

Result<MergedSet> three_way_merge(const MergeRequest& request);

// "can't read set: {}"; the keys are those the merge is then given (a side base is read with
// its own keys as `base`).
// With `with_fit`, also what the fitting of each track leaves alone, for a merge with SideBases.
Result<std::shared_ptr<const MergeBase>> read_merge_base(std::string_view text,
                                                         const TrackKeys& keys,
                                                         bool with_fit = false);
// The same merge against a base read before; request.base is not looked at.
Result<MergedSet> three_way_merge(const MergeRequest& request, const MergeBase& base);

}  // namespace ableton
}  // namespace dovrel::daw
