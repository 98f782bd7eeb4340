// The Logic and GarageBand adapter: which paths are an alternative's project data, which files
// the applications keep for themselves, and the summary of one alternative.
#include <algorithm>
#include <cstdio>

#include "daw/adapters.h"
#include "daw/logic/logic.h"
#include "daw/logic/plist.h"
#include "daw/logic/project_data.h"
#include "platform/platform.h"

namespace dovrel::daw::logic {
namespace {

// Recognises Logic and GarageBand packages by path alone, then reads one alternative of a package
// into a set summary. logic_package_path does the recognising, and the methods that take a set
// path call it first to split that path into package and alternative. read_summary builds its
// result in stages, from hash to property lists to decoded project data, and stops at the last
// stage it can vouch for. One class serves both applications: the two rows at the end differ only
// in constructor arguments, and the few real differences in behaviour test name_.
constexpr std::string_view kProjectData = "/ProjectData";
constexpr std::string_view kAlternatives = "Alternatives";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// An empty rel must return folder itself, because appending an empty path would add a trailing
// separator. That case arises when the chosen folder is itself the package.
std::filesystem::path join(const std::filesystem::path& folder, std::string_view rel) {
  return rel.empty() ? folder : folder / std::filesystem::path(std::string(rel));
}

// The facts MetaData.plist gives once it has a tempo.
void read_facts(const PlistValue& meta, records::SetSummary& s) {
  auto number = [&](std::string_view key) -> std::optional<double> {
    const PlistValue* v = meta.find(key);
    return v ? v->as_number() : std::nullopt;
  };
  // The signature is written only when both halves are numbers, so 6 and 8 give "6/8" and a lone
  // numerator gives nothing.
  auto num = number("SongSignatureNumerator"), den = number("SongSignatureDenominator");
  if (num && den) s.facts["time signature"] = fact_number(*num) + "/" + fact_number(*den);
  const PlistValue* key = meta.find("SongKey");
  if (key && key->as_string()) {
    const PlistValue* gender = meta.find("SongGenderKey");
    // The second word is optional: "C" with "major" gives "C major", and "C" alone stays "C".
    s.facts["key"] = *key->as_string() +
                     (gender && gender->as_string() ? " " + *gender->as_string() : std::string());
  }
  if (auto rate = number("SampleRate")) s.facts["sample rate"] = fact_number(*rate) + " Hz";
  if (auto tracks = number("NumberOfTracks")) s.facts["tracks"] = fact_number(*tracks);
  const PlistValue* files = meta.find("AudioFiles");
  if (files && files->kind == PlistValue::Kind::Array) {
    for (const PlistValue& item : files->items) {
      // Entries that aren't strings are skipped, and the rest of the array is still read.
      if (const std::string* rel = item.as_string()) s.samples.push_back({*rel, "", "audio"});
    }
  }
}

// Appends to s, so it is called once per summary. Devices are matched to a track by its name, not
// its id; a plugin whose track name matches none still appears in s.plugins.
void add_tracks(const LogicProjectData& data, records::SetSummary& s) {
  for (const LogicTrack& t : data.tracks) {
    records::Track track;
    track.id = t.id;
    track.name = t.name;
    track.kind = t.kind;
    // Volume and colour are fixed values here, not taken from the project data.
    track.volume_db = 0.0;
    track.color = -1;
    for (const LogicPlugin& p : data.plugins) {
      if (p.track == t.name) track.devices.push_back(p.name);
    }
    s.tracks.push_back(std::move(track));
  }
  for (const LogicPlugin& p : data.plugins) {
    s.plugins.push_back({p.built_in ? "Logic" : "AU", p.name, p.vendor, p.track, false, p.kind});
  }
}

// The first string found wins: LastSavedFrom in info, then Version in meta. An absent list, a
// missing key or a value of another kind moves on to the next source, and the fixed name comes
// last.
std::string creator_of(const std::optional<PlistValue>& info,
                       const std::optional<PlistValue>& meta) {
  for (auto [plist, key] : {std::pair{&info, "LastSavedFrom"}, std::pair{&meta, "Version"}}) {
    if (!*plist) continue;
    const PlistValue* v = (*plist)->find(key);
    if (v && v->as_string()) return *v->as_string();
  }
  return "Logic Pro";
}

// A list that is missing, can't be parsed or holds no dictionary counts as absent; one refused
// before parsing, as made to exhaust the reader, makes the package a damaged one.
Result<std::optional<PlistValue>> read_dict(const std::filesystem::path& path) {
  auto plist = read_checked_plist_file(path);
  // The reason completes a phrase, as in "its MetaData.plist nests deeper than 64 levels".
  if (!plist) return fail("its " + path.filename().string() + " " + plist.error());
  if (!*plist || (*plist)->kind != PlistValue::Kind::Dict) return std::optional<PlistValue>();
  return plist;
}

}  // namespace

// Works backwards from the end of the path. "Sets/Song.logicx/Alternatives/000/ProjectData" loses
// "/ProjectData", then "/000", then "/Alternatives", leaving package "Sets/Song.logicx" and
// alternative "000". "Alternatives/000/ProjectData" gives an empty package, meaning the folder the
// path is relative to is the package.
std::optional<PackagePath> logic_package_path(std::string_view extension, std::string_view path) {
  if (!path.ends_with(kProjectData)) return std::nullopt;
  path.remove_suffix(kProjectData.size());
  // The slash and three digits need four characters; this check keeps the substr and the index
  // below in range.
  if (path.size() < 4) return std::nullopt;
  std::string_view digits = path.substr(path.size() - 3);
  if (path[path.size() - 4] != '/' || !std::all_of(digits.begin(), digits.end(), is_digit))
    return std::nullopt;
  path.remove_suffix(4);
  // Copies the digits into a string before path is cut further.
  PackagePath out{"", std::string(digits)};
  if (path == kAlternatives) return out;
  // The slash is part of the match, so a folder such as "MyAlternatives" is not taken for the real
  // one.
  if (!path.ends_with(std::string("/") + std::string(kAlternatives))) return std::nullopt;
  path.remove_suffix(kAlternatives.size() + 1);
  if (!path.empty() && !lower_case_ends_with(path, extension)) return std::nullopt;
  out.package = std::string(path);
  return out;
}

bool LogicDaw::is_project_file(std::string_view rel) const {
  return logic_package_path(extension_, rel).has_value();
}

// True when the folder lists an entry with the extension, or when the folder is itself a package,
// which takes both the extension on its own name and an Alternatives entry inside.
bool LogicDaw::has_project(const std::filesystem::path& folder,
                           const std::vector<std::string>& names) const {
  for (const auto& name : names) {
    if (lower_case_ends_with(name, extension_)) return true;
  }
  return lower_case_ends_with(folder.string(), extension_) &&
         std::find(names.begin(), names.end(), kAlternatives) != names.end();
}

std::string LogicDaw::no_project_message(const std::filesystem::path& folder) const {
  return "No " + extension_ + " project in " + folder.string() + ". Pick the " + name_ +
         " project, or the folder it's in.";
}

// Compares whole path parts, split at either kind of slash, so "Song.logicx/Autosave/x" is junk
// and "Autosave 2/x" is not. The last part is tested before the loop gives up, so a path that is
// just "Autosave" counts too.
bool LogicDaw::is_junk(std::string_view rel) const {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = rel.find_first_of("/\\", start);
    std::string_view part = rel.substr(start, end == std::string_view::npos ? end : end - start);
    if (part == "Autosave" || part == "Project File Backups" || part == "Undo Data.nosync")
      return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// Fails when set is no project path, when the data can't be hashed or when a property list is
// refused. A merely absent list is no failure and only yields a poorer summary.
Result<records::SetSummary> LogicDaw::read_summary(const std::filesystem::path& folder,
                                                   std::string_view set) const {
  auto where = logic_package_path(extension_, set);
  if (!where) return fail("not a " + name_ + " project");
  std::filesystem::path data = join(folder, set);
  auto hashed = platform::hash_file(data);
  if (!hashed) return hashed.failure();
  std::filesystem::path package = join(folder, where->package);
  auto read_meta = read_dict(package / "Alternatives" / where->alternative / "MetaData.plist");
  if (!read_meta) return read_meta.failure();
  auto read_info = read_dict(package / "Resources" / "ProjectInformation.plist");
  if (!read_info) return read_info.failure();
  const std::optional<PlistValue>& meta = *read_meta;
  const std::optional<PlistValue>& info = *read_info;

  records::SetSummary s;
  s.creator = creator_of(info, meta);
  // Opaque holds until a tempo is found, so the early return below hands back just creator and
  // fingerprint.
  s.detail = records::Detail::Opaque;
  s.fingerprint = hashed->hash.substr(0, 16);
  const PlistValue* bpm = meta ? meta->find("BeatsPerMinute") : nullptr;
  std::optional<double> tempo = bpm ? bpm->as_number() : std::nullopt;
  // Written as a negated comparison so that a NaN tempo is turned away along with zero and
  // negative ones. Passing it also proves meta holds a value, which the dereference below relies
  // on.
  if (!tempo || !(*tempo > 0)) return s;
  s.tempo = *tempo;
  s.detail = records::Detail::Coarse;
  read_facts(*meta, s);
  auto found = read_project_data_file(data);
  if (!found || found->tracks.empty()) return s;
  auto count = s.facts.find("tracks");
  // Decoded tracks are used only if their number agrees with the metadata. Both sides are text: 24
  // is stored as "24" by fact_number and must equal "24" from to_string. With no count in the
  // metadata the decoded tracks are taken as they are.
  if (count != s.facts.end() && count->second != std::to_string(found->tracks.size())) return s;
  add_tracks(*found, s);
  return s;
}

// "Sets/Song.logicx/Alternatives/000/ProjectData" gives "Song". With an empty package the path
// holds no name, so there is none to return.
std::optional<std::string> LogicDaw::project_name(std::string_view set) const {
  auto where = logic_package_path(extension_, set);
  if (!where || where->package.empty()) return std::nullopt;
  std::string_view name = where->package;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  name.remove_suffix(std::min(name.size(), extension_.size()));
  return std::string(name);
}

// A path with a named package settles the matter by its extension. Paths seen from inside a
// package carry no extension and would suit both rows, so a top-level "projectData" entry decides:
// with it only the GarageBand row answers true, without it only the Logic row.
bool LogicDaw::has_project_file(const std::vector<std::string>& paths) const {
  bool garageband_sign = std::find(paths.begin(), paths.end(), "projectData") != paths.end();
  bool inside_folder = false;
  for (const auto& path : paths) {
    auto where = logic_package_path(extension_, path);
    if (!where) continue;
    if (!where->package.empty()) return true;
    inside_folder = true;
  }
  bool is_garageband = name_ == "GarageBand";
  return inside_folder && garageband_sign == is_garageband;
}

// Leads to the package rather than the data file inside it; a set that isn't a project path is
// joined unchanged.
std::filesystem::path LogicDaw::project_path(const std::filesystem::path& folder,
                                             std::string_view set) const {
  auto where = logic_package_path(extension_, set);
  return join(folder, where ? std::string_view(where->package) : set);
}

std::vector<std::string> LogicDaw::change_summary(const records::SetSummary& before,
                                                  const records::SetSummary& after) const {
  return logic_change_summary(before, after);
}

std::vector<std::string> LogicDaw::installed_versions() const {
  std::vector<std::string> versions;
  std::error_code ec;
  std::filesystem::directory_iterator it("/Applications", ec);
  // A folder that can't be opened, or an error while stepping, sets ec and ends the loop, keeping
  // the versions found so far.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // A prefix match, so names that continue after app_ are included.
    if (!it->path().filename().string().starts_with(app_)) continue;
    auto info = read_dict(it->path() / "Contents" / "Info.plist");
    // A refused list and an absent one are treated alike here: that application is skipped.
    const PlistValue* v = info && *info ? (*info)->find("CFBundleShortVersionString") : nullptr;
    if (v && v->as_string()) versions.push_back(*v->as_string());
  }
  // unique drops only neighbouring duplicates, so a plain text sort comes first. Text order puts
  // "10.10" before "10.9", hence the second sort by version, highest first.
  std::sort(versions.begin(), versions.end());
  versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
  std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
    return compare_versions(a, b) == std::strong_ordering::greater;
  });
  return versions;
}

std::vector<records::Check> LogicDaw::handover_checks(const records::Machine& machine, bool me,
                                                      const SetSummaries& sets) const {
  return logic_handover_checks(name_, machine, me, sets);
}

// The steps are text for a person to follow, in order. Both applications share the cycle step;
// GarageBand is told to solo tracks and share the song, Logic to select tracks and export them.
std::vector<std::string> LogicDaw::export_steps(const ExportRequest& r) const {
  std::string tracks;
  for (const std::string& t : r.tracks) tracks += (tracks.empty() ? "" : ", ") + t;
  std::string tempo = shortest_number(r.tempo);
  std::string cycle = "Turn Cycle on and set it from bar " + std::to_string(r.from_bar) +
                      " to bar " + std::to_string(r.to_bar) + ".";
  if (name_ == "GarageBand") {
    return {"Check the project is at " + tempo + " BPM, " + r.time_signature + ".", cycle,
            "Solo these tracks: " + tracks +
                ". GarageBand exports everything you hear, so do one part at a time.",
            "Share \u203a Export Song to Disk: WAVE, " + std::to_string(r.bit_depth) + "-bit, " +
                std::to_string(r.sample_rate) + " Hz."};
  }
  return {"Check the project is at " + tempo + " BPM, " + r.time_signature +
              ", and File \u203a Project Settings \u203a Audio says " +
              std::to_string(r.sample_rate) + " Hz.",
          cycle,
          "Select these tracks: " + tracks +
              ". A part made of several tracks needs one file: put them in a summing stack and "
              "select the stack.",
          "File \u203a Export \u203a Tracks as Audio Files (All Tracks as Audio Files exports "
          "every track).",
          "Save Format WAVE, Bit Depth " + std::to_string(r.bit_depth) +
              "-bit, Export Cycle Range Only on, Normalize Off."};
}

std::string fact_number(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", value);
  std::string s(buf);
  // Infinity and NaN print without a point and are returned as they are. For the rest, the point
  // stops the stripping below before it reaches the zeros of a whole number like 120.
  if (s.find('.') == std::string::npos) return s;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// Names three at most: five names a to e give "a, b, c and 2 more", three give "a, b, c", and none
// gives an empty string.
std::string list_and_more(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < 3; ++i) out += (i ? ", " : "") + names[i];
  if (names.size() >= 4) out += " and " + std::to_string(names.size() - 3) + " more";
  return out;
}

// Built on the first call and kept until the program ends, so the reference may be held.
const LogicDaw& logic_row() {
  static const LogicDaw row("Logic", ".logicx", "Logic Pro");
  return row;
}

const LogicDaw& garageband_row() {
  static const LogicDaw row("GarageBand", ".band", "GarageBand");
  return row;
}

}  // namespace dovrel::daw::logic
