// What one computer remembers about itself and its projects: settings.json and the records inside
// it. None of these leaves the computer; they are written in the pretty layout only.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "records/record.h"

namespace dovrel::records {

// What the user's own line last took in from the shared version.
struct CatchUp {
  std::string save;    // the save made on the line by taking the work in
  std::string before;  // the line's save on top of which it was taken in
  // Set path -> the tracks that came in, each (track id, track name).
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> tracks;

  bool operator==(const CatchUp&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = CatchUp;
    return record<R>("CatchUp", field("save", &R::save), field("before", &R::before),
                     field("tracks", &R::tracks));
  }
};

// One project as this computer has it.
struct LocalProject {
  std::filesystem::path path;
  std::optional<std::string> base;  // the save the folder was last saved as or brought to
  std::string branch;
  bool went_back = false;
  bool own_line = false;
  std::optional<CatchUp> caught_up;

  bool operator==(const LocalProject&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = LocalProject;
    // `base` may be absent from the object but holds its place (as null) in the array form.
    return record<R>("LocalProject", field("path", &R::path), field("base", &R::base),
                     field("branch", &R::branch), field("went_back", &R::went_back).defaulted(),
                     field("own_line", &R::own_line).defaulted(),
                     field("caught_up", &R::caught_up).defaulted().left_out_when_empty());
  }
};

// The account on the hosted sync service.
struct SyncAccount {
  std::string url;
  std::map<std::string, std::string> projects;  // project name -> hosted project id
  std::set<std::string> left;                   // hosted ids this computer no longer follows
  // A bearer token given at start-up. It is a secret, so it is kept out of the description:
  // settings.json never holds it and a `token` key there is ignored.
  std::string token;

  bool operator==(const SyncAccount&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = SyncAccount;
    return record<R>("SyncAccount", field("url", &R::url),
                     field("projects", &R::projects).defaulted(),
                     field("left", &R::left).defaulted().left_out_when_empty());
  }
};

struct Settings;

// The settings as one copy of them last read them from settings.json or wrote them there, so that
// a save can write back only what changed since, onto whatever another process wrote meanwhile.
// Bookkeeping rather than value: it is never written, and two settings compare equal whatever
// they hold here.
struct SettingsOnDisk {
  std::shared_ptr<const Settings> seen;  // none: this copy didn't come from the file

  bool operator==(const SettingsOnDisk&) const { return true; }
};

// The whole of settings.json.
struct Settings {
  std::string user;
  std::string machine;
  std::filesystem::path store_root;
  std::map<std::string, LocalProject> projects;
  std::string tester_token;
  std::string install;
  std::optional<SyncAccount> sync;
  // Kept out of the description; saving a const copy still moves it forward.
  mutable SettingsOnDisk on_disk;

  bool operator==(const Settings&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Settings;
    return record<R>("Settings", field("user", &R::user), field("machine", &R::machine),
                     field("store_root", &R::store_root), field("projects", &R::projects),
                     field("tester_token", &R::tester_token).defaulted().left_out_when_empty(),
                     field("install", &R::install).defaulted(),
                     field("sync", &R::sync).defaulted().left_out_when_empty());
  }
};

// Compiled once, in settings.cpp.
DOVREL_EXTERN_RECORD(Settings);

}  // namespace dovrel::records
