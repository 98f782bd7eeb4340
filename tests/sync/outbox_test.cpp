// The outbox on disk and its drain against the fake Dovrel Sync: queue order and names, files
// before records, parts, refused records kept aside, and a service out of reach keeping
// everything for the next drain.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <thread>

#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "sync/hosted_world.h"

namespace dovrel::sync {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Ana's project "Song" with a backend that writes to the outbox and a drain that runs only when a
// test calls it. Tests also change files under outbox_ directly, to play another process or a
// damaged disk.
class Outbox : public testing::HostedWorld {
 protected:
  // The order matters: the backend and the outbox folder both need the project's id, and the
  // account must map "Song" to it before upload_status can be asked by name.
  Outbox() {
    id_ = services_.make_project("Song", "ana@example.com");
    account_.projects["Song"] = id_;
    place_ = open_sync_backend(account_, id_, "inst-1", false);
    outbox_ = outbox_dir("inst-1", id_);
  }

  // Writes the bytes to a source file outside the outbox and lets the backend copy them to
  // files/<hash>. The source is named by its hash too, so different contents don't overwrite each
  // other.
  std::string stage(const std::string& bytes) {
    const std::string hash = testing::hex_sha256(bytes);
    testing::write_bytes(dir_.path() / "src" / hash, bytes);
    EXPECT_TRUE(place_->put_file(dir_.path() / "src" / hash, hash, bytes.size()));
    return hash;
  }
  // Nothing is escaped, so ids and messages must be free of quotes and backslashes.
  std::string save_json(const std::string& id, const std::string& message) {
    return "{\"id\":\"" + id + "\",\"message\":\"" + message + "\"}";
  }
  // A directory is listed in no particular order. The names begin with the time and a counter, so
  // sorting them gives the queue order. The queue folder must exist, or the iterator throws.
  std::vector<std::string> queue_names() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(outbox_ / "queue")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string id_;
  std::unique_ptr<backend::Backend> place_;
  fs::path outbox_;
};

TEST_F(Outbox, QueueFilesAreNamedByTimeAndCounterAndKeepTheirOrder) {
  using namespace std::chrono;
  // All three in one microsecond: the counter alone keeps them apart and in order.
  platform::ScopedClock frozen([] {
    // 84211 microseconds must come out as ".084211": the fraction is padded to six digits, or
    // names would not sort by time.
    return system_clock::time_point(sys_days{2026y / 3 / 1} + 14h + 15min + 3s + 84211us);
  });
  // Written out of alphabetical order, so that the order of the queue and the order of a listing
  // can be told apart.
  for (const char* name : {"c", "a", "b"}) ASSERT_TRUE(place_->write_record("saves", name, "{}"));
  const auto names = queue_names();
  ASSERT_EQ(names.size(), 3u);
  for (const auto& n : names) {
    EXPECT_TRUE(std::regex_match(n, std::regex(R"(20260301T141503\.084211-\d{6,}\.json)"))) << n;
  }
  EXPECT_EQ(outbox_dir("inst-1", id_), config() / "Sync outbox" / "inst-1" / id_);
  // An empty install id leaves its folder level out instead of making an empty one.
  EXPECT_EQ(outbox_dir("", id_), config() / "Sync outbox" / id_);
  auto saves = place_->read_records("saves");  // the service has none; the queue is laid over
  ASSERT_EQ(saves.size(), 3u);
  // Records are listed by name: "a" comes first although "c" was queued before it.
  EXPECT_EQ(saves[0].name, "a");
  EXPECT_TRUE(outbox_pending(outbox_));
}

TEST_F(Outbox, ListingsOfTheQueueSeeWhatOtherProcessesAddRemoveAndMend) {
  for (const char* name : {"a", "b"}) ASSERT_TRUE(place_->write_record("saves", name, "{}"));
  const fs::path queue = outbox_ / "queue";
  // An hour back makes the folder look long unchanged, the state in which a remembered listing
  // would be the most tempting to reuse.
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  auto saves = [&] { return place_->read_records("saves").size(); };
  fs::last_write_time(queue, long_ago);
  EXPECT_EQ(saves(), 2u);  // a listing of a folder that has long been still

  // Another process queues one, and takes one away.
  const std::string added = "20990101T000000.000000-000001.json";
  // The year 2099 sorts behind the entries queued now, so the front of the queue stays one of this
  // process's own. Adding the file also moves the folder's time on, away from long_ago.
  testing::write_bytes(queue / added, R"({"kind":"saves","name":"c","data":"{}"})");
  EXPECT_EQ(saves(), 3u);
  // Takes away the entry for "a", the oldest, which leaves "b" and "c".
  fs::remove(queue / queue_names().front());
  EXPECT_EQ(saves(), 2u);

  // One that didn't read yet is read again, even where the folder's time didn't move.
  const std::string mended = "20990101T000000.000000-000002.json";
  testing::write_bytes(queue / mended, "{broken");
  // The same time is set before both reads, so the folder gives no hint that the entry was mended
  // in between. Only reading the broken entry again can find it.
  fs::last_write_time(queue, long_ago);
  EXPECT_EQ(saves(), 2u);
  testing::write_bytes(queue / mended, R"({"kind":"saves","name":"d","data":"{}"})");
  fs::last_write_time(queue, long_ago);
  // "b", "c" and the mended "d".
  EXPECT_EQ(saves(), 3u);
}

TEST_F(Outbox, PartialCopiesAndUnreadableEntriesAreNeitherSentNorLost) {
  // A name made of a full hash and a ".partial" ending is a copy that hasn't finished; the next
  // file's name is no hash at all. Neither counts as something to upload.
  testing::write_bytes(outbox_ / "files" / (std::string(64, 'a') + ".123.partial"), "half");
  testing::write_bytes(outbox_ / "files" / "not-a-hash", "x");
  EXPECT_FALSE(outbox_pending(outbox_));
  testing::write_bytes(outbox_ / "queue" / "20260101T000000.000000-000001.json", "{broken");
  EXPECT_FALSE(outbox_pending(outbox_));
  // An unreadable entry doesn't fail the drain, or one damaged file would block the queue for
  // good. It stays on disk and no record request is made for it.
  ASSERT_TRUE(drain_outbox(account_, "inst-1", id_));
  EXPECT_TRUE(fs::exists(outbox_ / "queue" / "20260101T000000.000000-000001.json"));
  EXPECT_EQ(count_requests("PUT", "/v1/projects/" + id_ + "/record"), 0);
}

TEST_F(Outbox, FilesGoUpBeforeTheSaveThatNamesThemAndEachRequestOnce) {
  const std::string hash = stage("drums and bass");
  const std::string already = stage("kept on the service");
  ASSERT_TRUE(drain_outbox(account_, "inst-1", id_));  // the second file is on the service now
  const std::string third = stage("new keys");
  ASSERT_TRUE(place_->write_record("saves", "s1", save_json("s1", "First")));
  // Drops the requests of the first drain, so the exact list below describes the second one alone.
  services_.server().clear_log();
  ASSERT_TRUE(drain_outbox(account_, "inst-1", id_));
  EXPECT_EQ(services_.file(id_, third), "new keys");
  EXPECT_EQ(services_.file(id_, hash), "drums and bass");
  EXPECT_EQ(services_.records(id_, "saves").count("s1"), 1u);
  std::vector<std::string> order;
  for (const auto& r : services_.server().log())
    order.push_back(r.method + " " + r.target.substr(0, r.target.find('?')));
  // The query is cut off each target. One question about missing files, one upload and one record:
  // the two files sent by the first drain don't go again, and the record comes last, so the
  // service never has a save whose file is still on its way.
  EXPECT_THAT(order, ElementsAre("POST /v1/projects/" + id_ + "/missing",
                                 "PUT /v1/projects/" + id_ + "/files/" + third,
                                 "PUT /v1/projects/" + id_ + "/record"));
  EXPECT_FALSE(outbox_pending(outbox_));
  (void)already;
}

// With parts of 10 bytes, 25 bytes go as 10, 10 and 5. 20 bytes go as 10 and 10, and must not be
// followed by a third part of 0 bytes.
TEST_F(Outbox, LargeFilesGoInTheServicesPartsWithoutAnEmptyLastPart) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> parts;
  };
  // Lowers the largest size sent in one request to 16 bytes, so that tiny files take the route in
  // parts. The limit outlasts the test and is put back to 64 MiB at its end.
  detail::exchange_one_request_limit(16);
  for (const Case& c : {Case{25, {10, 10, 5}}, Case{20, {10, 10}}}) {
    services_.set_part_size("10");
    services_.server().clear_log();
    std::string bytes;
    // The letters step by 7 through 26, so neighbouring parts differ and parts put together in the
    // wrong order would show. The size shifts the start, which gives the two cases different
    // hashes.
    for (std::size_t i = 0; i < c.size; ++i)
      bytes += static_cast<char>('a' + (i * 7 + c.size) % 26);
    const std::string hash = stage(bytes);
    ASSERT_TRUE(drain_outbox(account_, "inst-1", id_));
    EXPECT_EQ(services_.file(id_, hash), bytes);
    std::vector<std::size_t> sent;
    std::string done_body;
    for (const auto& r : services_.server().log()) {
      if (r.method == "PUT" && r.target.find("/parts/") != std::string::npos)
        sent.push_back(r.body.size());
      if (r.target.ends_with("/done")) done_body = r.body;
    }
    EXPECT_EQ(sent, c.parts) << c.size;
    // Part numbers start at 1, and the closing request hands back the etag the service gave for
    // the part.
    EXPECT_THAT(done_body, HasSubstr("\"parts\":[{\"etag\":\"e1\",\"n\":1}"));
    // The upload id has a space, which travels encoded.
    EXPECT_EQ(count_requests("PUT", "/v1/projects/" + id_ + "/files/" + hash + "/parts/up%20"),
              static_cast<int>(c.parts.size()));
  }
  detail::exchange_one_request_limit(64ull << 20);
}

TEST_F(Outbox, APartSizeThatIsNoneOrTooLargeKeepsTheFileStaged) {
  detail::exchange_one_request_limit(16);
  // These are pieces of JSON placed in the service's answer, hence the quoted "ten" and the bare
  // null. 31 is a proper number but more than the 30 bytes of the file.
  for (const char* size : {"0", "-3", "2.5", "\"ten\"", "31", "null"}) {
    services_.set_part_size(size);
    const std::string hash = stage(std::string(30, 'q'));
    Status drained = drain_outbox(account_, "inst-1", id_);
    ASSERT_FALSE(drained) << size;
    EXPECT_EQ(drained.error(), "Dovrel Sync didn't say how big the parts are.");
    // The failed upload must leave the staged copy, the only thing the next drain can send.
    EXPECT_TRUE(fs::exists(outbox_ / "files" / hash)) << size;
    auto status = upload_status(account_, "inst-1", "Song");
    ASSERT_TRUE(status);
    // The status is the drain's own error with the promise to keep trying added to it.
    EXPECT_EQ(status->problem,
              "Dovrel Sync didn't say how big the parts are. Dovrel keeps trying.");
  }
  detail::exchange_one_request_limit(64ull << 20);
}

// A file that can't be staged for uploading is named in words: the file, or the outbox.
TEST_F(Outbox, AFileThatCantBeStagedIsToldInWords) {
  const std::string hash = testing::hex_sha256("take");
  const fs::path take = dir_.path() / "take.wav";
  struct Case {
    std::function<void()> arrange;
    std::string sentence;
  };
  // The cases run in this order and build on each other: the first needs take.wav to be missing,
  // and the second creates it and then puts a plain file where the outbox keeps its folder of
  // staged files.
  const Case cases[] = {
      {[] {}, take.string() + " isn't there any more."},
      {[&] {
         testing::write_bytes(take, "take");
         fs::remove_all(outbox_ / "files");
         testing::write_bytes(outbox_ / "files", "not a folder");
       },
       "Couldn't copy " + take.string() + " to upload it: part of " + (outbox_ / "files").string() +
           " is a file where a folder should be."},
  };
  for (const Case& c : cases) {
    c.arrange();
    Status put = place_->put_file(take, hash, 4);
    ASSERT_FALSE(put) << c.sentence;
    EXPECT_EQ(put.error(), c.sentence);
  }
}

TEST_F(Outbox, ARefusedRecordIsSetAsideNamedAndTheNextOneStillGoes) {
  // The closing brace is missing, so this is text the queue can hold but the service can't accept
  // as a record.
  ASSERT_TRUE(place_->write_record("saves", "s1", "{\"message\":\"Verse\",\"broken\""));
  ASSERT_TRUE(place_->write_record("saves", "s2", save_json("s2", "Chorus")));
  // The first isn't JSON: the fake service refuses it with its own words.
  ASSERT_TRUE(drain_outbox(account_, "inst-1", id_));
  EXPECT_EQ(services_.records(id_, "saves").count("s2"), 1u);
  // The queue folder may be gone once it is empty, and listing a missing folder would throw.
  EXPECT_EQ(fs::exists(outbox_ / "queue") ? queue_names().size() : 0u, 0u);
  // Counts only the .json entries, so anything else kept beside them doesn't disturb the number.
  auto kept_aside = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outbox_ / "rejected"))
      if (e.path().extension() == ".json") names.push_back(e.path().filename());
    return names.size();
  };
  ASSERT_EQ(kept_aside(), 1u);
  // Shown in every process, drain after drain, even though a save queued before the refusal
  // went up after it.
  for (int process = 0; process < 2; ++process) {
    // Forgetting what is held in memory stands for a new process: the sentence checked below has
    // to come from what is on disk.
    testing::forget_hosted_memories();
    ASSERT_TRUE(drain_outbox(account_, "inst-1", id_));
    auto status = upload_status(account_, "inst-1", "Song");
    ASSERT_TRUE(status) << process;
    EXPECT_EQ(status->problem, "A saves record didn't go up: A record must be JSON.");
    // The refused record no longer waits in the queue, so it is told as a problem and not listed
    // as a save still to go up.
    EXPECT_TRUE(status->saves.empty());
  }
  // A save made after it went up: the sentence goes, the refused record stays.
  ASSERT_TRUE(place_->write_record("saves", "s3", save_json("s3", "Bridge")));
  ASSERT_TRUE(drain_outbox(account_, "inst-1", id_));
  // No status at all means nothing is waiting and nothing is wrong.
  EXPECT_EQ(upload_status(account_, "inst-1", "Song"), std::nullopt);
  EXPECT_EQ(kept_aside(), 1u);
}

// The window's uploader meets the refusal after the save answered: the project goes back to the
// last version the service took, past every refused save, and its folder is left alone.
TEST_F(Outbox, AProjectOnARefusedSaveGoesBackToTheLastVersionTheServiceTook) {
  records::Settings settings;
  settings.user = "Ana";
  settings.install = "inst-1";
  settings.sync = account_;
  // The project starts out on b4, the newest save, as it would right after saving and before the
  // service has answered.
  settings.projects["Song"] =
      records::LocalProject{dir_.path() / "Song", std::string("b4"), "main", false, false, {}};
  ASSERT_TRUE(store::save_settings(settings));
  // The parent is left out entirely when there is none, instead of being sent as an empty string.
  auto saved = [&](const std::string& id, const std::string& parent) {
    return "{\"id\":\"" + id + "\",\"message\":\"" + id + "\"" +
           (parent.empty() ? std::string() : ",\"parent\":\"" + parent + "\"") + "}";
  };
  // The address is matched by its beginning, so "name=r" catches r2 and r3 and lets a1 and b4
  // through.
  services_.server().set_fault("/v1/projects/" + id_ + "/record?kind=saves&name=r",
                               testing::Fault::answer(400, "{\"error\":\"Too big.\"}"));
  // The saves form one chain: a1, then r2, r3 and b4, each on top of the one before.
  ASSERT_TRUE(place_->write_record("saves", "a1", saved("a1", "")));
  ASSERT_TRUE(place_->write_record("saves", "r2", saved("r2", "a1")));
  ASSERT_TRUE(place_->write_record("saves", "r3", saved("r3", "r2")));
  // The service would take this one, but it names a version the service doesn't have.
  ASSERT_TRUE(place_->write_record("saves", "b4", saved("b4", "r3")));
  ASSERT_TRUE(drain_outbox(account_, "inst-1", id_));
  // From b4 the way back leads over r3 and r2, both refused, to a1, the nearest version the
  // service has.
  EXPECT_EQ(store::load_settings().projects.at("Song").base, "a1");
  // b4 is held back on this side because its parent was refused; the fault would not have stopped
  // it.
  EXPECT_FALSE(services_.records(id_, "saves").contains("b4"));
  EXPECT_EQ(upload_status(account_, "inst-1", "Song")->problem,
            "Version \"b4\" didn't go up: it was saved on top of a version Dovrel Sync refused. "
            "Save again to send what the project folder holds now.");
}

// The offline note gives way to the real change lines wherever it stands; the save's other notes
// stay as they were written.
TEST_F(Outbox, AnOfflineSaveGoesUpWithItsRealChangeLinesAndKeepsItsOtherNotes) {
  // Has to be the exact text the drain looks for; with other wording it would count as an ordinary
  // note and stay.
  const std::string offline = "note: saved offline; what changed shows once it's uploaded";
  const std::string left_out = "note: \"a:b.wav\" stays out of saves. Rename them to share them.";
  records::Save parent;
  parent.id = "s1";
  parent.branch = "main";
  parent.message = "First";
  parent.files = {{"a.wav", std::string(64, 'a'), 3}};
  ASSERT_TRUE(place_->write_record("saves", "s1", records::to_pretty_json(parent).value()));
  // The parent must be on the service first, since the real change lines come from comparing a
  // save with it.
  ASSERT_TRUE(drain_outbox(account_, "inst-1", id_));
  struct Case {
    std::string id;
    std::vector<std::string> written;
    std::vector<std::string> kept;  // what follows the real change lines
  };
  for (const Case& c : {Case{"s2", {offline}, {}}, Case{"s3", {offline, left_out}, {left_out}}}) {
    // Both cases start from s1, not from each other, so each has the same single difference: b.wav
    // was added.
    records::Save save = parent;
    save.id = c.id;
    save.parent = "s1";
    save.files.push_back({"b.wav", std::string(64, 'b'), 4});
    save.changes = c.written;
    ASSERT_TRUE(place_->write_record("saves", c.id, records::to_pretty_json(save).value()));
    ASSERT_TRUE(drain_outbox(account_, "inst-1", id_));
    auto sent = records::from_json_bytes<records::Save>(services_.records(id_, "saves").at(c.id));
    ASSERT_TRUE(sent) << c.id;
    // The expected lines come from the same function that describes a change when online, followed
    // by the notes that must survive. The offline note is in neither, so an exact match also
    // proves it is gone.
    std::vector<std::string> expected = store::describe_changes(parent, save);
    ASSERT_FALSE(expected.empty());
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());
    EXPECT_EQ(sent->changes, expected) << c.id;
  }
}

TEST_F(Outbox, AServiceOutOfReachOrBusyKeepsEveryEntryForTheNextDrain) {
  struct Case {
    testing::Fault fault;
    std::string problem;
  };
  // An outage, a busy service, a timeout, an answer that isn't JSON and a rejected sign-in all say
  // nothing against the record itself, so none may set it aside. An empty problem means the
  // wording isn't checked for that case.
  const Case cases[] = {
      {testing::Fault::answer(503), "You're offline. It goes up when you're back online."},
      {testing::Fault::answer(429, "{\"error\":\"Slow down.\"}"),
       "Slow down. Dovrel keeps trying."},
      {testing::Fault::answer(408), "Dovrel Sync answered 408. Dovrel keeps trying."},
      {testing::Fault::answer(200, "<html>"), ""},
      {testing::Fault::answer(401), "Sign in to Dovrel Sync again to upload it."},
  };
  int round = 0;
  for (const Case& c : cases) {
    // A project of its own for each case, so the service's side starts empty.
    id_ = services_.make_project("Song " + std::to_string(++round), "ana@example.com");
    account_.projects["Song"] = id_;
    place_ = open_sync_backend(account_, id_, "inst-1", false);
    outbox_ = outbox_dir("inst-1", id_);
    // The failure of the round before must not colour this one.
    testing::forget_hosted_memories();
    for (const char* n : {"a1", "a2", "a3"})
      ASSERT_TRUE(place_->write_record("saves", n, save_json(n, n)));
    services_.server().set_fault("/v1/projects/" + id_ + "/record", c.fault);
    EXPECT_FALSE(drain_outbox(account_, "inst-1", id_));
    EXPECT_EQ(queue_names().size(), 3u);
    auto status = upload_status(account_, "inst-1", "Song");
    ASSERT_TRUE(status);
    // The status lists the waiting saves in the order they were queued.
    EXPECT_THAT(status->saves, ElementsAre("a1", "a2", "a3"));
    if (!c.problem.empty()) {
      EXPECT_EQ(status->problem, c.problem);
    }
    services_.server().clear_faults();
    // Starts the next drain as a new process would, without any memory of the failed one.
    testing::forget_hosted_memories();
    ASSERT_TRUE(drain_outbox(account_, "inst-1", id_));
    EXPECT_EQ(services_.records(id_, "saves").size(), 3u);
    // One accepted upload per record: neither the failed drain nor the retry may have stored it
    // twice.
    for (const char* n : {"a1", "a2", "a3"})
      EXPECT_EQ(services_.record_puts(id_, "saves", n), 1) << n;
  }
}

TEST_F(Outbox, AStagedCopyThatChangedIsNeverCountedAsSent) {
  const std::string hash = stage("the real bytes");
  // The name still promises the old hash while the contents no longer match it. No settings name a
  // project folder here, so there is nowhere else to get the real bytes.
  testing::write_bytes(outbox_ / "files" / hash, "bytes that changed");
  ASSERT_TRUE(place_->write_record(
      "saves", "s1",
      "{\"id\":\"s1\",\"message\":\"Mix\",\"files\":[{\"path\":\"a.wav\",\"hash\":\"" + hash +
          "\",\"size\":14}]}"));
  // The save names the damaged file, so it can't go either, and the drain has to fail and say
  // which version waits.
  Status drained = drain_outbox(account_, "inst-1", id_);
  ASSERT_FALSE(drained);
  EXPECT_THAT(drained.error(), HasSubstr("Version \"Mix\" waits for a file that changed"));
  EXPECT_EQ(services_.file(id_, hash), std::nullopt);
  EXPECT_TRUE(services_.records(id_, "saves").empty());
  // The entry stays queued, so the save can still go up once the right bytes are there.
  EXPECT_EQ(queue_names().size(), 1u);
}

TEST_F(Outbox, AStagedCopyThatChangedGoesUpFromTheProjectFolderWithItsOwnBytes) {
  // The project folder still holds the file; the staged copy went bad, at its own size or not.
  const fs::path folder = dir_.path() / "Song Project";
  records::Settings s;
  s.sync = account_;
  // This is what tells the drain where the original file may still be found.
  s.projects["Song"] = records::LocalProject{folder, {}, "main", false, false, {}};
  ASSERT_TRUE(store::save_settings(s));
  // The first bad copy has the right length and differs only in its letters, so a check of the
  // size alone would miss it. The second is shorter.
  const struct {
    std::string real, bad, save;
  } cases[] = {{"the real bytes A", "THE REAL BYTES A", "s1"}, {"the real bytes B", "short", "s2"}};
  for (const auto& [real, bad, save] : cases) {
    SCOPED_TRACE(bad);
    testing::write_bytes(folder / "a.wav", real);
    const std::string hash = stage(real);
    // Spoils the copy after it was staged under the hash of the real bytes, while a.wav in the
    // project folder stays as it was.
    testing::write_bytes(outbox_ / "files" / hash, bad);
    records::Save version;
    version.id = save;
    version.branch = "main";
    version.user = "Ana";
    version.machine = "Studio";
    version.time = "2026-03-01T10:00:00Z";
    version.message = "Mix";
    // The path leads back from the hash to a.wav in the project folder; the size is that of the
    // real bytes, not of the spoiled copy.
    version.files = {{"a.wav", hash, real.size()}};
    ASSERT_TRUE(place_->write_record("saves", save, *records::to_compact_json(version)));
    Status drained = drain_outbox(account_, "inst-1", id_);
    ASSERT_TRUE(drained) << drained.error();
    EXPECT_EQ(services_.file(id_, hash), real);
    EXPECT_EQ(services_.records(id_, "saves").count(save), 1u);
    EXPECT_FALSE(outbox_pending(outbox_));
  }
}

TEST_F(Outbox, APartedUploadOfACopyThatChangedNeverSendsItsLastPart) {
  detail::exchange_one_request_limit(16);
  services_.set_part_size("10");
  const std::string hash = stage(std::string(25, 'k'));
  // Same length, and only the 25th byte differs. Parts one and two are still right, so the change
  // can't be noticed before the last 5 bytes are read.
  testing::write_bytes(outbox_ / "files" / hash, std::string(24, 'k') + "X");
  ASSERT_TRUE(drain_outbox(account_, "inst-1", id_));  // no save waits for it
  EXPECT_EQ(services_.file(id_, hash), std::nullopt);
  // The parts of 10 and 10 went out; the last one is held back and the closing request is never
  // made, so the service doesn't put a wrong file together.
  EXPECT_EQ(count_requests("PUT", "/v1/projects/" + id_ + "/files/" + hash + "/parts/"), 2);
  EXPECT_EQ(count_requests("POST", "/v1/projects/" + id_ + "/files/" + hash + "/parts/"), 0);
  // The fault lies in the local copy, so it must not be remembered as the service being out of
  // reach.
  EXPECT_FALSE(was_unreachable_recently(account_));
  detail::exchange_one_request_limit(64ull << 20);
}

TEST_F(Outbox, ADrainKilledHalfwayLosesNothingAndMakesNoSecondSave) {
  const std::string hash = stage("a long take");
  for (const char* n : {"k1", "k2", "k3"})
    ASSERT_TRUE(place_->write_record("saves", n, save_json(n, n)));
  const std::string record_path = "/v1/projects/" + id_ + "/record";
  // 400 ms per record leaves time to kill the child between its request and the answer.
  services_.server().set_fault(record_path, testing::Fault::slow(std::chrono::milliseconds(400)));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running the fixture's destructors or the test framework's own
  // ending, which belong to the parent. The fake service goes on in the parent.
  if (child == 0) _exit(drain_outbox(account_, "inst-1", id_) ? 0 : 1);
  // Killed while the service is taking the first record.
  while (count_requests("PUT", record_path) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // SIGKILL can't be caught, so the child gets no chance to tidy up and leaves the outbox just as
  // it stood.
  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone, so that it can't still be working on the same outbox
  // when the second drain starts.
  waitpid(child, &status, 0);
  services_.server().clear_faults();
  testing::forget_hosted_memories();
  ASSERT_TRUE(drain_outbox(account_, "inst-1", id_));
  EXPECT_EQ(services_.file(id_, hash), "a long take");
  const auto saves = services_.records(id_, "saves");
  // The service may have taken k1 although the child never saw the answer. Sending it again must
  // end in the same record, so there are three saves and not four.
  EXPECT_EQ(saves.size(), 3u);
  for (const char* n : {"k1", "k2", "k3"}) EXPECT_EQ(saves.count(n), 1u) << n;
  EXPECT_FALSE(outbox_pending(outbox_));
}

}  // namespace
}  // namespace dovrel::sync
