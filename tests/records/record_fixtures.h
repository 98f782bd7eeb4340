// One full record of each stored type, shared by the record tests.
#pragma once

#include <string>

#include "records/journal.h"
#include "records/machine.h"
#include "records/save.h"
#include "records/settings.h"
#include "records/sync.h"
#include "records/turn.h"

namespace dovrel::records::testing {

// A set summary with every list empty but one locator, so that the records holding it stay short.
inline SetSummary small_set() {
  // Only these three members are set; the rest keep their defaults.
  SetSummary s;
  s.creator = "Ableton Live 12.0.5";
  s.tempo = 124;
  s.locators.push_back({8.0, "Drop"});
  return s;
}

inline Save full_save() {
  // The time in the id is UTC while the time field carries an offset: 16:45:02.123+01:00 is the
  // same instant as the id's 15:45:02.123.
  Save s;
  s.id = "20240131T154502123-studio-0a1b2c3d";
  s.parent = "20240130T101500-laptop-99ffee00";
  s.branch = "ana's line";
  s.user = "ana";
  s.machine = "Studio";
  s.time = "2024-01-31T16:45:02.123+01:00";
  s.message = "Bass line";
  s.files = {{"Samples/Kick.wav", std::string(64, 'a'), 1024},
             {"Song.als", std::string(64, 'b'), 20480}};
  s.sets["Song.als"] = small_set();
  s.changes = {"new track Bass", "1 new file(s)"};
  s.set_aside = {"20240131T120000-laptop-11223344"};
  s.install = "0123456789abcdef0123456789abcdef";
  // Filled completely before it is assigned to s.merge below, because later changes to m would not
  // reach the save.
  Merge m;
  m.from = "20240131T150000-laptop-55667788";
  m.ids["Song.als"] = {{"12", "40"}, {"13", "41"}};
  m.left["Song.als"] = {"Pad"};
  s.merge = m;
  return s;
}

inline Settings full_settings() {
  Settings s;
  s.user = "ana";
  s.machine = "Studio";
  s.store_root = "/home/ana/Dropbox/Dovrel";
  // The three projects differ in content: beta and alpha set just a path and a branch, while the
  // upper-case one also sets its base, both flags and caught_up. Together they show set and unset
  // fields in one record.
  LocalProject beta;
  beta.path = "/home/ana/Music/beta";
  beta.branch = "main";
  LocalProject alpha_upper;
  alpha_upper.path = "/home/ana/Music/Alpha";
  alpha_upper.base = "20240131T154502123-studio-0a1b2c3d";
  alpha_upper.branch = "ana's line";
  alpha_upper.went_back = true;
  alpha_upper.own_line = true;
  alpha_upper.caught_up = CatchUp{"20240131T160000-studio-00000001",
                                  "20240131T154502123-studio-0a1b2c3d",
                                  {{"Song.als", {{"12", "Bass"}}}}};
  LocalProject alpha;
  alpha.path = "/home/ana/Music/alpha";
  alpha.branch = "main";
  // Names are added out of byte order and two differ only in case. Sorted by byte they read Alpha,
  // alpha, beta, and folding case would merge two of them.
  s.projects["beta"] = beta;
  s.projects["Alpha"] = alpha_upper;
  s.projects["alpha"] = alpha;
  s.tester_token = "T-42";
  s.install = "0123456789abcdef0123456789abcdef";
  SyncAccount sync;
  sync.url = "https://sync.example.com/api";
  sync.projects["Alpha"] = "p-1";
  sync.left = {"b", "a"};
  sync.token = "bearer-secret";
  s.sync = sync;
  return s;
}

inline Machine full_machine() {
  Machine m;
  m.machine = "Studio";
  m.user = "ana";
  m.os = "windows";
  m.plugins = {"Echo", "Filter"};
  m.plugin_files = {"Echo.dll", "Echo.vst3", "Filter.clap"};
  m.live = {"Live 12.0.5 Suite"};
  // Added in reverse alphabetical order, so sorted output differs from insertion order.
  m.daws["Reaper"] = {"7.11"};
  m.daws["Bitwig"] = {"5.1", "5.0"};
  m.updated = "2024-01-31T16:45:02+01:00";
  m.install = "0123456789abcdef0123456789abcdef";
  m.account = "ana@example.com";
  return m;
}

inline Turn full_turn() {
  // Positional initialisation: the values must follow Turn's declared order of machine, user,
  // holding, time and install.
  return Turn{"Studio", "ana", true, "2024-01-31T15:45:02.123+00:00",
              "0123456789abcdef0123456789abcdef"};
}

inline Entry full_entry() {
  // The removed file is marked with U+2212, a minus sign outside ASCII, not a hyphen. Expected
  // text must use the same character.
  return Entry{"2024-01-31T16:45:02.5+01:00",
               {"[Song.als]", "new track Bass"},
               {"+ Samples/Kick.wav", "\u2212 Samples/Old.wav"}};
}

}  // namespace dovrel::records::testing
