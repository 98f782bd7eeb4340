// Hosted projects, invites, the billing link and the records cache against the fake service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/backend.h"
#include "cli/subcommands.h"
#include "platform/platform.h"
#include "records/json.h"
#include "records/save.h"
#include "store/store.h"
#include "sync/hosted_world.h"

namespace dovrel::sync {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// `settings()` builds a new value with its own copy of the account at each call, so two people in
// one test don't share state. A test turns one of them into Ben by replacing the token with
// "tok-ben".
class HostedProjects : public testing::HostedWorld {
 protected:
  records::Settings settings() {
    records::Settings s;
    s.user = "Ana";
    s.install = "inst";
    s.sync = account_;
    return s;
  }
};

// Takes one account through the states a project can be in: listed, created from here, deleted,
// moved off this computer, and unknown to the service.
TEST_F(HostedProjects, TheListFillsIdsRolesAndGoneProjects) {
  const std::string song = services_.make_project("Song", "ana@example.com");
  const std::string gone = services_.make_project("Old", "ana@example.com");
  const std::string left = services_.make_project("Moved", "ana@example.com");
  records::Settings s = settings();
  ASSERT_TRUE(create_sync_project(s, "Mine"));
  s.sync->projects["Vanished"] = "p-999";  // the service doesn't list it at all
  s.sync->left.insert(left);
  // The third argument has to repeat the project's name; "Wrong" doesn't, so nothing is deleted.
  ASSERT_TRUE(delete_sync_project(s, "Old", "Wrong", false).ok() == false);
  ASSERT_TRUE(list_sync_projects(*s.sync));  // learns "Old"'s id
  auto deleted = delete_sync_project(s, "Old", "Old", false);
  ASSERT_TRUE(deleted) << deleted.error();
  auto names = list_sync_projects(*s.sync);
  ASSERT_TRUE(names) << names.error();
  EXPECT_THAT(*names, UnorderedElementsAre("Song", "Mine"));
  EXPECT_EQ(sync_project_id(*s.sync, "Song"), song);
  EXPECT_EQ(sync_project_id(*s.sync, "Moved"), std::nullopt);  // moved off on this computer
  // Unlike `sync_project_id`, this lookup still gives the id of a project in `left`.
  EXPECT_EQ(sync_project_id_or_err(*s.sync, "Moved").value(), left);
  EXPECT_EQ(sync_role(*s.sync, "Song"), "owner");
  // "Vanished" is missing from this list, although `find_gone_project` knows it below: the list
  // holds only what the service reports as deleted.
  EXPECT_THAT(gone_projects(*s.sync), ElementsAre("Old"));
  // A project the service reports as deleted comes with true and a date; "Vanished", whose id the
  // service doesn't know, comes with false and no date.
  EXPECT_EQ(find_gone_project(*s.sync, "Old"),
            (records::Gone{"Old", true, "2027-01-15T00:00:00Z"}));
  EXPECT_EQ(find_gone_project(*s.sync, "Vanished"), (records::Gone{"Vanished", false, {}}));
  auto pairs = account_projects(*s.sync);
  EXPECT_THAT(pairs, ::testing::Contains(Pair("Song", song)));
  EXPECT_THAT(pairs, ::testing::Not(::testing::Contains(Pair("Moved", left))));
  ASSERT_TRUE(restore_sync_project(s, "Old"));
  EXPECT_EQ(find_gone_project(*s.sync, "Old"), std::nullopt);
  (void)gone;
}

// Restoring, leaving and accepting an invite carry nothing: no body and no content type.
TEST_F(HostedProjects, BodylessPostsSendNoBodyAndNoContentType) {
  records::Settings ana = settings();
  ASSERT_TRUE(create_sync_project(ana, "Song"));
  ASSERT_TRUE(delete_sync_project(ana, "Song", "Song", false));
  ASSERT_TRUE(restore_sync_project(ana, "Song"));
  auto link = create_invite(ana, "Song");
  ASSERT_TRUE(link) << link.error();
  records::Settings ben = settings();
  ben.sync->token = "tok-ben";
  // Ben has to join before he can leave, so the order of these two calls matters.
  ASSERT_TRUE(accept_invite(ben, *link));
  ASSERT_TRUE(leave_sync_project(ben, "Song"));
  int bodyless = 0;
  // The log also holds the requests that create, delete and invite, so the ends of the targets
  // pick out the three kinds meant here.
  for (const auto& r : services_.server().log()) {
    if (!r.target.ends_with("/restore") && !r.target.ends_with("/leave") &&
        !r.target.ends_with("/accept"))
      continue;
    ++bodyless;
    EXPECT_EQ(r.method, "POST") << r.target;
    EXPECT_FALSE(r.has_header("content-type")) << r.target << ": " << r.header("content-type");
    EXPECT_EQ(r.body, "") << r.target;
  }
  // One restore, one accept and one leave. Without this count the test would pass even if the
  // filter matched nothing.
  EXPECT_EQ(bodyless, 3);
}

// A project deleted on the service that is also a project of this computer is one gone entry,
// and only in its owner's list: restoring it is hers.
TEST_F(HostedProjects, TheCommandLineListShowsADeletedLocalProjectOnceToItsOwner) {
  records::Settings s = settings();
  ASSERT_TRUE(create_sync_project(s, "Song"));
  records::Settings ben = settings();
  ben.sync->token = "tok-ben";
  ASSERT_TRUE(accept_invite(ben, create_invite(s, "Song").value()));
  // Both people get the same local project, so the lists below can differ only through their
  // accounts.
  const records::LocalProject local{dir_.path() / "Song", {}, "main", false, false, {}};
  s.projects["Song"] = local;
  ben.projects["Song"] = local;
  ASSERT_TRUE(delete_sync_project(s, "Song", "Song", false));
  const cli::Subcommand* list = cli::find_subcommand("sync-list");
  ASSERT_NE(list, nullptr);
  // Runs the real subcommand and returns its "gone" array. A missing array counts as empty; a
  // failed run is reported here as well, so it can't pass for Ben's empty list.
  auto gone_of = [&](records::Settings& who) {
    auto listed = list->run(who, {"sync-list"});
    EXPECT_TRUE(listed) << listed.error();
    const records::JsonValue* gone = listed ? listed->find("gone") : nullptr;
    return gone && gone->is_array() ? gone->as_array() : records::JsonArray{};
  };
  // "Song" is known both as a hosted and as a local project, yet it has to give one entry.
  const records::JsonArray anas = gone_of(s);
  ASSERT_EQ(anas.size(), 1u);
  EXPECT_EQ(anas[0].find("name")->as_string(), "Song");
  EXPECT_TRUE(gone_of(ben).empty());
}

// A move onto the service whose files the service refuses is no move: the service's sentence,
// and the shared folder stays the project's place with nothing closed.
TEST_F(HostedProjects, AMoveWhoseFilesTheServiceRefusesFailsAndLeavesTheProjectInTheFolder) {
  records::Settings s = settings();
  s.store_root = dir_.path() / "store";
  backend::FolderBackend folder(s.store_root, "Song");
  const std::string bytes = "drums";
  testing::write_bytes(dir_.path() / "src", bytes);
  ASSERT_TRUE(folder.put_file(dir_.path() / "src", testing::hex_sha256(bytes), bytes.size()));
  records::Save save;
  save.id = "s1";
  save.branch = "main";
  save.message = "First";
  save.files = {{"a.wav", testing::hex_sha256(bytes), bytes.size()}};
  // The save names the file by its hash, so the move has both a file and a record to carry over.
  ASSERT_TRUE(folder.write_record("saves", "s1", records::to_pretty_json(save).value()));
  services_.make_project("Other", "ana@example.com");  // p-1: the move makes p-2
  // Only addresses below the files of p-2 fail. Creating the project still works, so the move gets
  // as far as its first upload before it is refused.
  services_.server().set_fault("/v1/projects/p-2/files/",
                               testing::Fault::answer(400, "{\"error\":\"Files are paused.\"}"));
  // A full copy, so the comparison after the failed move covers every setting and not just the
  // project's place.
  const records::Settings before = s;
  Status moved = store::move_from(s, "Song", folder, true, nullptr, &hosted_service());
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "Files are paused.");
  EXPECT_EQ(s, before);
  EXPECT_EQ(backend::moved_message(folder), std::nullopt);
  // No record went up either, so p-2 holds no save naming a file it lacks.
  EXPECT_TRUE(services_.records("p-2", "").empty());

  // Run again once the service takes files: the project made the first time is filled, and no
  // other is made.
  services_.server().clear_faults();
  ASSERT_TRUE(store::move_from(s, "Song", folder, true, nullptr, &hosted_service()));
  EXPECT_EQ(s.sync->projects.at("Song"), "p-2");
  EXPECT_EQ(services_.records("p-2", "saves").count("s1"), 1u);
  EXPECT_EQ(services_.file("p-2", testing::hex_sha256(bytes)), bytes);
  // "Other" was made directly on the fake service and leaves no POST in the log. The log spans
  // both moves, so a count of 1 shows that the second one reused p-2.
  int made = 0;
  for (const auto& r : services_.server().log())
    made += r.method == "POST" && r.target == "/v1/projects";
  EXPECT_EQ(made, 1);
}

TEST_F(HostedProjects, IdsThatCouldBecomePathsAreRefused) {
  // Each id breaks the rule in its own way: empty, climbing out of a folder, a slash, a space, 129
  // characters where 128 is the limit, and a letter outside ASCII.
  for (const std::string& id :
       std::vector<std::string>{"", "../x", "a/b", "a b", std::string(129, 'a'), "é"}) {
    EXPECT_FALSE(is_hosted_id(id)) << id;
    records::Settings s = settings();
    EXPECT_FALSE(remember_sync_project(s, "Song", id)) << id;
    // A refused id must not be stored, not even for the name it came with.
    EXPECT_TRUE(s.sync->projects.empty());
  }
  EXPECT_TRUE(is_hosted_id(std::string(128, 'Z')));
  EXPECT_TRUE(is_hosted_id("p-1_x"));
}

TEST_F(HostedProjects, ForgettingDropsTheProjectHereOnlyAndTwiceIsFine) {
  records::Settings s = settings();
  const std::string id = services_.make_project("Song", "ana@example.com");
  s.sync->projects["Song"] = id;
  s.projects["Song"] = records::LocalProject{dir_.path() / "Song", {}, "main", false, false, {}};
  ASSERT_TRUE(forget_sync_project(s, "Song"));
  // The second call finds nothing to remove and still succeeds.
  ASSERT_TRUE(forget_sync_project(s, "Song"));
  EXPECT_TRUE(s.sync->projects.empty());
  EXPECT_TRUE(s.projects.empty());
  // Forgetting works without an account, since it concerns this computer alone; creating a project
  // needs one.
  s.sync.reset();
  EXPECT_TRUE(forget_sync_project(s, "Song"));
  EXPECT_EQ(create_sync_project(s, "X").error(), "Sign in to Dovrel Sync first.");
}

TEST(PercentEncode, OnlyUnreservedBytesPassUnchanged) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  // Encoding goes byte by byte, so the two UTF-8 bytes of "ü" become two escapes. The slash is
  // encoded too, which keeps "saves/x" a single path segment, and "%" becomes "%25" so that
  // decoding gives it back.
  for (const Case& c : {Case{"", ""}, Case{"a b", "a%20b"}, Case{"saves/x", "saves%2Fx"},
                        Case{"\xc3\xbc", "%C3%BC"}, Case{"Az09-._~", "Az09-._~"},
                        Case{"a&b=c?d#e", "a%26b%3Dc%3Fd%23e"}, Case{"%", "%25"}}) {
    EXPECT_EQ(net::percent_encode(c.text), c.encoded) << c.text;
  }
}

TEST(InviteLinks, TheCodeIsTakenOutOfTheLink) {
  struct Case {
    std::string link;
    std::optional<std::string> code;
  };
  const std::string bad = "That isn't a Dovrel invite link. It starts with dovrel://join/";
  // Spaces around the link, slashes after the code and a prefix pasted twice are dropped, and a
  // bare code is accepted. The prefix has to be in lower case, and a code may have 100 characters
  // but not 101.
  for (const Case& c : {
           Case{"  dovrel://join/AbC-9_x//  ", "AbC-9_x"},
           Case{"dovrel://join/dovrel://join/k2", "k2"},
           Case{"plain_code", "plain_code"},
           Case{"dovrel://join/", std::nullopt},
           Case{"dovrel://join/a b", std::nullopt},
           Case{"dovrel://join/a?b", std::nullopt},
           Case{"DOVREL://JOIN/abc", std::nullopt},
           Case{"dovrel://join/" + std::string(101, 'a'), std::nullopt},
           Case{"dovrel://join/" + std::string(100, 'a'), std::string(100, 'a')},
       }) {
    auto got = parse_invite_link(c.link);
    if (c.code) {
      ASSERT_TRUE(got) << c.link;
      EXPECT_EQ(*got, *c.code);
    } else {
      // Every refused link gives the same sentence, whatever is wrong with it.
      ASSERT_FALSE(got) << c.link;
      EXPECT_EQ(got.error(), bad);
    }
  }
}

TEST_F(HostedProjects, AnInviteJoinsUnderAFreeNameAndTheBillingLinkMustBeSafe) {
  records::Settings ana = settings();
  ASSERT_TRUE(create_sync_project(ana, "Song"));
  auto link = create_invite(ana, "Song");
  ASSERT_TRUE(link) << link.error();
  records::Settings ben = settings();
  ben.sync->token = "tok-ben";
  // "Song (2)" is taken by a hosted project and "Song" by a local one. A free name has to be free
  // in both maps, which makes it "Song (3)".
  ben.sync->projects["Song (2)"] = "p-elsewhere";
  ben.projects["Song"] = records::LocalProject{dir_.path() / "Ben", {}, "main", false, false, {}};
  ben.store_root = dir_.path() / "store";
  auto described = read_invite(ben, *link);
  ASSERT_TRUE(described) << described.error();
  EXPECT_EQ(described->find("name")->as_string(), "Song");
  auto joined = accept_invite(ben, *link);
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(*joined, "Song (3)");
  // Accepting again returns the name already given and doesn't go on to "Song (4)".
  EXPECT_EQ(accept_invite(ben, *link).value(), "Song (3)");  // known here already

  for (const char* url :
       {"javascript:alert(1)", "http://example.com/pay", "file:///etc/passwd", "https://"}) {
    services_.set_billing_url(url);
    EXPECT_EQ(billing_link(ana).error(), "Dovrel Sync didn't make a link.") << url;
  }
  services_.set_billing_url("https://billing.example/plan");
  EXPECT_EQ(billing_link(ana).value(), "https://billing.example/plan");
}

TEST_F(HostedProjects, RecordsAreFetchedOnceWithinThreeSecondsAndKeptWhenTheServiceFails) {
  using namespace std::chrono;
  auto now = steady_clock::now();
  // The clock reads `now` by reference, so adding to `now` moves time on without any waiting.
  platform::ScopedMonotonicClock clock([&] { return now; });
  const std::string id = services_.make_project("Song", "ana@example.com");
  auto place = open_sync_backend(account_, id, "inst", false);
  ASSERT_TRUE(place->write_record("machines", "a", "{\"m\":1}"));
  const std::string records_path = "/v1/projects/" + id + "/records";
  // Drops the requests made by the write above, so the counts below cover the reads alone.
  services_.server().clear_log();
  EXPECT_EQ(place->read_record("machines", "a"), "{\"m\":1}");
  EXPECT_EQ(place->read_record("machines", "a"), "{\"m\":1}");
  EXPECT_EQ(count_requests("GET", records_path), 1);
  // The clock hasn't moved, so without this mark the next read would still be answered from
  // memory.
  mark_records_stale(id);
  place->read_records("machines");
  EXPECT_EQ(count_requests("GET", records_path), 2);
  EXPECT_TRUE(fs::exists(config() / "Sync records" / id / "machines.json"));

  // Out of reach ten seconds ago: the cache answers and nothing is asked.
  services_.server().set_fault(records_path, testing::Fault::answer(503));
  // Five seconds is past the three for which records count as fresh, so this read asks the
  // service, meets the 503 and starts the time offline.
  now += seconds(5);
  place->read_records("machines");
  now += seconds(10);
  services_.server().clear_log();
  EXPECT_EQ(place->read_record("machines", "a"), "{\"m\":1}");
  EXPECT_EQ(count_requests("GET", records_path), 0);
  EXPECT_TRUE(place->is_offline());

  // A fresh process reads the disk cache.
  testing::forget_hosted_memories();
  // Memory is cleared and the connection drops, so the answer can only come from the machines.json
  // checked above.
  services_.server().set_fault(records_path, testing::Fault::dropped());
  EXPECT_EQ(place->read_record("machines", "a"), "{\"m\":1}");
}

TEST_F(HostedProjects, OfflineWritesWaitOnlyWhereNothingCanBeOverwritten) {
  const std::string id = services_.make_project("Song", "ana@example.com");
  auto place = open_sync_backend(account_, id, "inst", false);
  services_.server().set_fault("/v1/", testing::Fault::answer(503));
  place->read_records("listen");  // fails: the service is out of reach from now on
  const std::string offline =
      "You're offline, and this computer hasn't loaded this project's {} yet. Try again when "
      "you're back online, so nothing you added before gets lost.";
  // Puts the wording for one kind of record into a copy of the sentence, leaving `offline` as it
  // is for the next call.
  auto sentence = [&](const char* what) {
    std::string s = offline;
    return s.replace(s.find("{}"), 2, what);
  };
  // These kinds were never loaded here, so a write could replace something nobody on this computer
  // has seen. It is refused instead of queued.
  EXPECT_EQ(place->write_record("listen", "n", "{}").error(), sentence("notes and bounces"));
  EXPECT_EQ(place->write_record("rules", "n", "{}").error(), sentence("records like this"));
  // A presence record is accepted under the same conditions and waits in the queue.
  EXPECT_TRUE(place->write_record("presence", "n", "{}"));
  // Taking a turn isn't queued: it needs the service's answer now. A service that answers 503 and
  // a connection that drops give different sentences, as the second attempt below shows.
  EXPECT_EQ(place->take_turn("t", "{}").error(),
            "Can't reach Dovrel Sync right now (it answered 503).");
  ASSERT_TRUE(place->hand_back_turn("t", "{\"holding\":false}"));  // queued behind the presence
  // The account is built by hand because `upload_status` is asked by project name, and "Song" has
  // to lead to this id.
  auto status = upload_status(records::SyncAccount{account_.url, {{"Song", id}}, {}, "tok-ana"},
                              "inst", "Song");
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->handing_back);
  EXPECT_TRUE(status->offline);
  services_.server().set_fault("/v1/", testing::Fault::dropped());
  EXPECT_THAT(place->take_turn("t", "{}").error(),
              ::testing::StartsWith("You're offline. Taking the set needs Dovrel Sync"));
  services_.server().clear_faults();
  // Taking the turn has to discard the hand-back still in the queue. Sent later, its
  // {"holding":false} would overwrite the turn just taken.
  ASSERT_TRUE(place->take_turn("t", "{\"holding\":true}"));
  status = upload_status(records::SyncAccount{account_.url, {{"Song", id}}, {}, "tok-ana"}, "inst",
                         "Song");
  EXPECT_EQ(status, std::nullopt);  // the queued hand-back is gone, the presence is not a save
}

TEST_F(HostedProjects, ADownloadThatDoesNotMatchItsHashLeavesNothingBehind) {
  const std::string id = services_.make_project("Song", "ana@example.com");
  auto place = open_sync_backend(account_, id, "inst", false);
  const std::string hash = testing::hex_sha256("the right bytes");
  // The answer is a normal 200, so only comparing the bytes with the hash can show that they are
  // wrong.
  services_.server().set_fault("/v1/projects/" + id + "/files/" + hash,
                               testing::Fault::answer(200, "the wrong bytes"));
  auto opened = place->open_file(hash);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "A file came down damaged from Dovrel Sync. Try again.");
  EXPECT_FALSE(fs::exists(config() / "Sync cache" / hash.substr(0, 2) / hash));
  // The folder itself has to be empty too, so a partial download under another name would also be
  // noticed.
  EXPECT_TRUE(fs::is_empty(config() / "Sync cache" / hash.substr(0, 2)));

  // A cached copy that went bad is removed when it is read, so the next read downloads it.
  testing::write_bytes(config() / "Sync cache" / hash.substr(0, 2) / hash, "rotten bytes");
  auto cached = place->open_file(hash);
  // Opening the damaged copy succeeds; the mismatch shows only once its bytes have been read.
  ASSERT_TRUE(cached);
  char buffer[64];
  // Starts at 1 just to enter the loop, which ends on 0 for a normal end or on an error. The check
  // after it demands the error.
  Result<std::size_t> n = std::size_t{1};
  while (n && *n > 0) n = (*cached)->read(buffer);
  EXPECT_FALSE(n);
  // With the bad copy gone, the next `open_file` can't be answered from it again.
  EXPECT_FALSE(fs::exists(config() / "Sync cache" / hash.substr(0, 2) / hash));
}

}  // namespace
}  // namespace dovrel::sync
