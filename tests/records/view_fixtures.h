// One full record of each view type of the project page, shared by the view tests.
#pragma once

#include <string>

#include "records/copy_progress.h"
#include "records/project_view.h"
#include "records/record_fixtures.h"

namespace dovrel::records::testing {

// Builds filled-in view records so that tests can check how each part is written when it holds a
// value. full_project_view nests the save and the machine check made here, next to a turn, a
// machine and a journal entry from the record fixtures. Calls return fresh values, so a test may
// change its copy. Tests match the written text literally, so a value edited here must also change
// there.
inline SaveView full_save_view() {
  SaveView v;
  v.id = "20240131T154502123-studio-0a1b2c3d";
  v.parent = "20240130T101500-laptop-99ffee00";
  v.branch = "main";
  v.user = "ana";
  v.machine = "Studio";
  // The same instant as the id's stamp: 16:45:02.123 at +01:00 is 15:45:02.123 UTC.
  v.time = "2024-01-31T16:45:02.123+01:00";
  v.message = "Bass line";
  v.changes = {"new track Bass"};
  v.files = 2;
  v.bytes = 21504;
  v.is_base = true;
  v.is_head = true;
  v.waiting_files = 1;
  v.mine = true;
  v.counts["Song.als"] = {3, 5};
  v.audio = 1;
  v.open_notes = 2;
  v.merged_from = "20240131T150000-laptop-55667788";
  return v;
}

inline MachineCheck full_machine_check() {
  MachineCheck c;
  c.machine = "Laptop";
  c.user = "bo";
  c.os = "windows";
  c.live = "Live 11.3 Suite";
  c.daw_version = "Live 11.3 Suite";
  c.checks = {
      {Level::Block, "Laptop has Live 11.3; the set needs Live 12.", "Update Live on Laptop."}};
  return c;
}

inline ProjectView full_project_view() {
  ProjectView p;
  p.name = "Song";
  p.moved = JsonValue(JsonObject{{"to", "sync"}, {"project", "p-9"}});
  p.me_install = "0123456789abcdef0123456789abcdef";
  p.local_path = "/home/ana/Music/Song";
  p.sets = {"Song.als"};
  p.branch = "main";
  p.branches = {"main"};
  // Equals the id of the one save in the timeline, which has is_base set.
  p.base = "20240131T154502123-studio-0a1b2c3d";
  p.holder = full_turn();
  p.me_holding = true;
  // Filled by position: added, modified, removed, set_changes, damaged.
  p.local = LocalChanges{{"Samples/Snare.wav"}, {"Song.als"}, {}, {"new track Keys"}, {}};
  p.timeline = {full_save_view()};
  p.machines = {full_machine()};
  p.me = "Studio";
  p.plugins = {PluginNeed{"Echo", "VST3", "Acme", {"Bass", "Keys"}, {"Keys"}, {"yes"}}};
  p.ready = {full_machine_check()};
  p.general = {{Level::Info, "Two sets in this project.", "Keep one set per song."}};
  p.can_copy_tracks = true;
  p.daw = "Live";
  p.detail = Detail::Full;
  p.set_names["Song.als"] = "Song";
  p.journal = {full_entry()};
  return p;
}

}  // namespace dovrel::records::testing
