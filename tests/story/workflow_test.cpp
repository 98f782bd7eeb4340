// The workflow document: the ready shapes, the hash every installation must compute alike, the
// rules that decide who agreed to what, and the notice for a turn that ran over.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "story/story.h"

namespace dovrel::story {
namespace {

using records::Doc;
using records::Step;

// kind, or kind:who:what:days for a turn, or kind[item ids] for a block with a checklist.
std::vector<std::string> outline(const Doc& doc) {
  // Each step becomes one string, in document order, so a failed comparison prints both shapes
  // side by side and the position of a string is the step's index in `doc.steps`.
  std::vector<std::string> out;
  for (const Step& s : doc.steps) {
    std::string line = s.kind;
    // `who`, `what` and `days` are read without a check, so a turn passed in here must carry all
    // three. A turn without days, like the one the overdue test builds, can't go through this
    // helper.
    if (s.kind == "turn") line += ":" + *s.who + ":" + *s.what + ":" + std::to_string(*s.days);
    if (!s.items.empty()) {
      line += "[";
      // The last item is found by its address, not its id, so the comma comes out right even if
      // two items in a block share an id. This needs the loop variable to stay a reference; a copy
      // would have an address of its own and leave a trailing comma.
      for (const auto& item : s.items) line += item.id + (&item == &s.items.back() ? "" : ",");
      line += "]";
    }
    out.push_back(line);
  }
  return out;
}

// The table covers named shapes and the fallback alike. Comparing whole outlines catches a step
// that was added, lost or moved, as well as a changed turn or checklist id. Item texts aren't in
// the outline and are checked separately below.
TEST(WorkflowTemplates, EachNameGivesItsShapeWithTheTwoNamesInItsTurns) {
  struct Case {
    std::string name;
    std::vector<std::string> outline;
  };
  // Shared by four cases below: the name itself, "custom", a name that differs in its capital
  // letter, and the empty name.
  const std::vector<std::string> ping_pong = {"start",
                                              "turn:Ana:the first idea:3",
                                              "check[bounce-main,collect,message,note]",
                                              "turn:Ben:the next part:3",
                                              "loop",
                                              "finish[bounce-main,bounce-stems]"};
  const std::vector<Case> cases = {
      {"producer-vocalist",
       {"start", "turn:Ana:beat and arrangement:5", "check[bounce-main,message]",
        "turn:Ben:vocals, comped and named:5", "check[bounce-stems,names,note]", "loop",
        "finish[bounce-main,bounce-stems]"}},
      {"send-to-mix",
       {"start", "turn:Ana:the finished production:7", "check[freeze,collect,bounce-stems,names]",
        "turn:Ben:the mix:7", "check[bounce-main,note]", "loop", "finish[bounce-main,custom]"}},
      {"remix",
       {"start", "turn:Ana:the remix, from the original stems:10", "check[bounce-main,note]",
        "turn:Ben:feedback and approval:3", "loop", "finish[bounce-main]"}},
      // Names are compared as bytes; anything else takes the default shape.
      {"ping-pong", ping_pong},
      {"custom", ping_pong},
      {"Remix", ping_pong},
      {"", ping_pong},
  };
  for (const auto& c : cases) {
    const Doc doc = workflow_from_template(c.name, "Ana", "Ben");
    // The name is kept as given even when the shape falls back: "Remix" yields the ping-pong steps
    // but still says "Remix". Since the name is part of the hashed text, it must not be replaced
    // by the default's.
    EXPECT_EQ(doc.template_, c.name);
    EXPECT_EQ(outline(doc), c.outline) << c.name;
    // The start step opens each shape with the same five track names, while tempo, key and Live
    // version stay unset. The single check below fails if one of the three has a value.
    const Step& start = doc.steps.front();
    EXPECT_EQ(start.names, (std::vector<std::string>{"DRM", "BAS", "KEY", "VOX", "FX"}));
    EXPECT_FALSE(start.tempo || start.key || start.live) << c.name;
  }
  // The texts are the people's own words to each other; one shape in full pins them.
  EXPECT_EQ(workflow_from_template("send-to-mix", "Ana", "Ben").steps[6].items,
            (std::vector<records::Item>{{"bounce-main", "Final mix"},
                                        {"custom", "A version for mastering at -6 dB"}}));
  // "x" names no shape, so this reads the ping-pong text: step 0 is the start, step 1 Ana's turn
  // and step 2 the first checklist.
  EXPECT_EQ(workflow_from_template("x", "Ana", "Ben").steps[2].items[0].text,
            "Bounce main, so the others can listen without Live");
  // The two names go in as given, the same name twice and empty names too.
  EXPECT_EQ(outline(workflow_from_template("remix", "", ""))[1],
            "turn::the remix, from the original stems:10");
  // Index 3 is the second person's turn in the remix shape, after start, turn and check. With one
  // name given twice, both turns carry it and neither is dropped or merged.
  EXPECT_EQ(outline(workflow_from_template("remix", "Ana", "Ana"))[3],
            "turn:Ana:feedback and approval:3");
}

// Each installation recomputes the hash of everyone else's document, so the bytes hashed are
// fixed: these digests were taken over the texts below with another SHA-256 tool.
TEST(WorkflowDocHash, IsTheDigestOfTheExactCompactText) {
  // The text is checked before its digest, so a failure tells which half moved: a wrong text means
  // the writing of the document changed, while a right text with a wrong digest means the hashing
  // did. Fields that aren't set, such as the tempo, are absent from the text, not written as null.
  const Doc remix = workflow_from_template("remix", "Ana", "Ben");
  EXPECT_EQ(*records::to_compact_json(remix),
            "{\"template\":\"remix\",\"steps\":[{\"kind\":\"start\",\"names\":[\"DRM\",\"BAS\","
            "\"KEY\",\"VOX\",\"FX\"]},{\"kind\":\"turn\",\"who\":\"Ana\",\"what\":\"the remix, "
            "from the original stems\",\"days\":10},{\"kind\":\"check\",\"items\":[{\"id\":"
            "\"bounce-main\",\"text\":\"Bounce main\"},{\"id\":\"note\",\"text\":\"Mark where "
            "the remix differs most\"}]},{\"kind\":\"turn\",\"who\":\"Ben\",\"what\":\"feedback "
            "and approval\",\"days\":3},{\"kind\":\"loop\"},{\"kind\":\"finish\",\"items\":[{"
            "\"id\":\"bounce-main\",\"text\":\"Final remix\"}]}]}");
  // Changing this value means that documents already agreed to elsewhere no longer match their
  // stored hashes, so a new digest here is a break between installations and not a routine update.
  EXPECT_EQ(workflow_doc_hash(remix),
            "68d6f6f0d6b4d1afb3c49faf9ec6cf6a65f2743073164dfad3abf39a233d226a");

  // A whole tempo that came in as an integer, escapes, non-ASCII text and an empty `what`.
  auto odd = records::from_json_text<Doc>(
      "{\"steps\":[{\"kind\":\"start\",\"tempo\":124,\"key\":\"F minor\",\"live\":\"12.4\","
      "\"items\":[],\"who\":null},{\"kind\":\"turn\",\"who\":\"Zo\\u00eb \\\"Z\\\"\","
      "\"what\":\"tabs\\there\\u0001\",\"days\":2,\"names\":[]}]}");
  // Stops the test on a parse error, since the next check dereferences the result.
  ASSERT_TRUE(odd.ok()) << odd.error().text();
  // The hash is taken from the parsed document, not from the input string, so it depends on how
  // the null `who`, the empty lists, the escapes and the whole-number tempo are written out again.
  EXPECT_EQ(workflow_doc_hash(*odd),
            "2ebf74b31cf7c8bd6ceaee6c2301b23c22b2cd979068a0ebf868b8d28cbf718a");
}

// Each swap keeps the same content and changes its order alone, so a hash that sorted or summed
// its parts would fail here.
TEST(WorkflowDocHash, OrderOfStepsAndItemsCounts) {
  const Doc doc = workflow_from_template("ping-pong", "Ana", "Ben");
  Doc steps_swapped = doc;
  // Steps 1 and 3 are Ana's and Ben's turns: swapping them changes who goes first.
  std::swap(steps_swapped.steps[1], steps_swapped.steps[3]);
  Doc items_swapped = doc;
  std::swap(items_swapped.steps[2].items[0], items_swapped.steps[2].items[1]);
  EXPECT_NE(workflow_doc_hash(doc), workflow_doc_hash(steps_swapped));
  EXPECT_NE(workflow_doc_hash(doc), workflow_doc_hash(items_swapped));
  // Building the shape twice gives one hash, so nothing that differs between two calls, such as a
  // time or a new id, may get into the document.
  EXPECT_EQ(workflow_doc_hash(doc),
            workflow_doc_hash(workflow_from_template("ping-pong", "Ana", "Ben")));
}

// ---- who agreed to what

records::workflow::Record agreement(std::string user, std::string key, std::string updated,
                                    const Doc& doc) {
  // Builds a record that is valid as it stands, because the hash comes from the very document
  // stored beside it. A test that wants an invalid record changes `doc` afterwards and leaves
  // `hash` alone.
  records::workflow::Record r;
  r.user = std::move(user);
  // Must come before `key` is moved into `install` on the next line; after the move its content
  // can't be relied on.
  r.machine = key + " machine";
  r.install = std::move(key);
  r.updated = std::move(updated);
  r.doc = doc;
  r.hash = workflow_doc_hash(doc);
  return r;
}

// Agreement is traced by hash: the newest record whose hash fits its document sets the current
// one, and people count as agreed when a valid record of theirs has that same document. With Ana
// on `one` at t1 and Ben on `two` at t2, `two` is current, Ben has agreed and Ana is awaited
// again.
TEST(WorkflowAgreement, TheNewestValidDocumentCountsOnceEveryoneAgreed) {
  const Doc one = workflow_from_template("ping-pong", "ana", "ben");
  const Doc two = workflow_from_template("remix", "ana", "ben");
  const Doc vocal = workflow_from_template("producer-vocalist", "ana", "ben");
  auto tampered = agreement("ben", "ib", "2025-03-03T00:00:00+00:00", one);
  tampered.doc.steps[1].days = 30;  // edited by hand after agreeing: its hash no longer holds

  // `people` are the names known to the project and `by` is the user of the current record, empty
  // when there is none. `mine` is about this installation, whereas `agreed_by` and `waiting_for`
  // are about names.
  struct Case {
    std::string what;
    std::vector<records::workflow::Record> records;
    std::vector<std::string> people;
    bool copies_tracks;
    std::optional<std::string> by;
    std::vector<std::string> agreed_by, waiting_for;
    bool mine, agreed;
    records::Rhythm rhythm;
  };
  using enum records::Rhythm;
  // The two times are a day apart, t1 being the older, so the order of records is plain wherever
  // both are used.
  const std::string t1 = "2025-03-01T00:00:00+00:00", t2 = "2025-03-02T00:00:00+00:00";
  // `agreed` needs at least two names and nobody awaited. Ana alone has nobody to wait for and
  // still isn't agreed, while Ana plus Cy, who has a record but isn't in `people`, makes two names
  // and is.
  const std::vector<Case> cases = {
      {"nothing stored: the DAW alone decides",
       {},
       {"ana", "ben"},
       true,
       {},
       {},
       {},
       false,
       false,
       Fernwick},
      {"nothing stored, a DAW that can't copy tracks",
       {},
       {"ana"},
       false,
       {},
       {},
       {},
       false,
       false,
       Turns},
      {"alone in the project: agreed by one is not agreed",
       {agreement("ana", "ia", t1, one)},
       {"ana"},
       true,
       "ana",
       {"ana"},
       {},
       true,
       false,
       Fernwick},
      {"proposed, the other is awaited",
       {agreement("ana", "ia", t1, one)},
       {"ana", "ben"},
       true,
       "ana",
       {"ana"},
       {"ben"},
       true,
       false,
       Fernwick},
      {"both agreed to one document",
       {agreement("ana", "ia", t1, one), agreement("ben", "ib", t2, one)},
       {"ana", "ben"},
       true,
       "ben",
       {"ana", "ben"},
       {},
       true,
       true,
       Turns},
      {"the producer-vocalist shape keeps everyone on own lines",
       {agreement("ana", "ia", t1, vocal), agreement("ben", "ib", t2, vocal)},
       {"ana", "ben"},
       true,
       "ben",
       {"ana", "ben"},
       {},
       true,
       true,
       Fernwick},
      {"agreed, but the DAW can't copy tracks",
       {agreement("ana", "ia", t1, vocal), agreement("ben", "ib", t2, vocal)},
       {"ana", "ben"},
       false,
       "ben",
       {"ana", "ben"},
       {},
       true,
       true,
       Turns},
      {"a newer document sets everyone back to agreeing",
       {agreement("ana", "ia", t1, one), agreement("ben", "ib", t2, two)},
       {"ana", "ben"},
       true,
       "ben",
       {"ben"},
       {"ana"},
       false,
       false,
       Fernwick},
      {"equal times: the record listed last is current",
       {agreement("ben", "ib", t1, two), agreement("ana", "ia", t1, one)},
       {"ana", "ben"},
       true,
       "ana",
       {"ana"},
       {"ben"},
       true,
       false,
       Fernwick},
      {"a document edited after agreeing never counts, even when newest",
       {agreement("ana", "ia", t1, one), tampered},
       {"ana", "ben"},
       true,
       "ana",
       {"ana"},
       {"ben"},
       true,
       false,
       Fernwick},
      {"someone whose machine record is gone still counts",
       {agreement("ana", "ia", t1, one), agreement("cy", "ic", t2, one)},
       {"ana"},
       true,
       "cy",
       {"ana", "cy"},
       {},
       true,
       true,
       Turns},
      {"the same user on another computer: agreed by name, not mine here",
       {agreement("ana", "ia-laptop", t1, one), agreement("ben", "ib", t2, one)},
       {"ana", "ben"},
       true,
       "ben",
       {"ana", "ben"},
       {},
       false,
       true,
       Turns},
      {"agreeing twice to the own proposal changes nothing",
       {agreement("ana", "ia", t1, one), agreement("ana", "ia", t2, one)},
       {"ana", "ben"},
       true,
       "ana",
       {"ana"},
       {"ben"},
       true,
       false,
       Fernwick},
  };
  for (const auto& c : cases) {
    // This installation is "ia" in each case. That is why Ana's record from "ia-laptop" puts her
    // in `agreed_by` but leaves `mine` false.
    records::WorkflowView v = workflow_view_of({c.records, c.people, "ia", c.copies_tracks});
    EXPECT_EQ(v.by, c.by) << c.what;
    // Document, hash and `by` come from one record, so they are either all there or all missing.
    EXPECT_EQ(v.doc.has_value(), c.by.has_value()) << c.what;
    EXPECT_EQ(v.hash.has_value(), c.by.has_value()) << c.what;
    EXPECT_EQ(v.agreed_by, c.agreed_by) << c.what;
    EXPECT_EQ(v.waiting_for, c.waiting_for) << c.what;
    EXPECT_EQ(v.mine, c.mine) << c.what;
    EXPECT_EQ(v.agreed, c.agreed) << c.what;
    // Turns has two sources in the table: a DAW that can't copy tracks, whatever was agreed, and
    // an agreed ping-pong document. A document that is merely proposed doesn't change the rhythm.
    EXPECT_EQ(v.rhythm, c.rhythm) << c.what;
  }
}

TEST(WorkflowAgreement, TheViewShowsTheCurrentRecordsDocumentAndTime) {
  const Doc two = workflow_from_template("remix", "ana", "ben");
  // The records differ by half a second, so the fraction has to be compared; cut to whole seconds
  // they would be equal.
  auto v = workflow_view_of({{agreement("ana", "ia", "2025-03-01T00:00:00+00:00",
                                        workflow_from_template("x", "ana", "ben")),
                              agreement("ben", "ib", "2025-03-01T00:00:00.5+00:00", two)},
                             {"ana", "ben"},
                             "ia",
                             true});
  EXPECT_EQ(v.doc, two);
  EXPECT_EQ(v.hash, workflow_doc_hash(two));
  // The time comes back as the text that was stored, fraction included, not rewritten in another
  // form.
  EXPECT_EQ(v.updated, "2025-03-01T00:00:00.5+00:00");
}

// ---- a turn that ran over

TEST(OverdueTurnNotice, ComparesWholeHoursWithTheHoldersAgreedDays) {
  Doc doc = workflow_from_template("ping-pong", "ana", "ben");  // 3 days each
  // Copies of Ana's turn with other lengths. Step 1 is hers and step 3 is Ben's, as in the
  // ping-pong outline.
  Step longer = doc.steps[1];
  longer.days = 5;
  Step shorter = doc.steps[1];
  shorter.days = 2;
  Step no_days = doc.steps[3];
  no_days.days.reset();
  records::WorkflowView agreed;
  agreed.doc = doc;
  agreed.agreed = true;
  records::WorkflowView two_turns = agreed;
  // Ana now has turns of 3, 2 and 5 days. Taking the first one found would give 3, so the 100-hour
  // case below would wrongly run over.
  two_turns.doc->steps.push_back(shorter);
  two_turns.doc->steps.push_back(longer);
  records::WorkflowView ben_without_days = agreed;
  ben_without_days.doc->steps[3] = no_days;
  records::WorkflowView proposed = agreed;
  proposed.agreed = false;

  const auto now = std::chrono::sys_days{std::chrono::year{2025} / 3 / 10} + std::chrono::hours(12);
  // The clock is held at `now` for the whole test, so hours had are exact and don't depend on when
  // or how fast the test runs.
  platform::ScopedClock clock([now] { return now; });
  // Writes the moment the set was taken, counted back from `now`. A negative span lies in the
  // future, which the last case uses.
  auto taken = [&](std::chrono::seconds ago) { return store::time_text(now - ago, 3600); };
  using std::chrono::hours;
  using std::chrono::seconds;
  struct Case {
    std::string what;
    // A reference, so a case must name one of the views above. A temporary would be gone before
    // the loop reads it.
    const records::WorkflowView& view;
    std::optional<std::pair<std::string, std::string>> holder;
    std::string notice;  // empty: none
  };
  const std::string fix = "Hand back, or agree on more time in the workflow.";
  // The limit is days times 24, against whole hours. For 3 days it is 72: 72:59:59 cuts down to 72
  // and passes, 73 runs over. The days in the sentence are cut down too, so 73 / 24 shows 3 and 96
  // / 24 shows 4. For 5 days the limit is 120, so 121 runs over and 100 doesn't.
  const std::vector<Case> cases = {
      {"72 hours is within 3 days", agreed, {{"ben", taken(hours(72))}}, ""},
      {"a second short of 73 hours is still 72 whole hours",
       agreed,
       {{"ben", taken(hours(73) - seconds(1))}},
       ""},
      {"73 hours runs over",
       agreed,
       {{"ben", taken(hours(73))}},
       "ben has had the set for 3 days; you agreed on 3."},
      {"96 hours is 4 days had",
       agreed,
       {{"ben", taken(hours(96))}},
       "ben has had the set for 4 days; you agreed on 3."},
      {"the holder's longest turn counts",
       two_turns,
       {{"ana", taken(hours(121))}},
       "ana has had the set for 5 days; you agreed on 5."},
      {"within the longest turn", two_turns, {{"ana", taken(hours(100))}}, ""},
      {"names are compared exactly", agreed, {{"Ben", taken(hours(200))}}, ""},
      {"a turn without days gives nothing", ben_without_days, {{"ben", taken(hours(200))}}, ""},
      {"only an agreed workflow", proposed, {{"ben", taken(hours(200))}}, ""},
      {"nobody holds the set", agreed, std::nullopt, ""},
      {"a time that doesn't read", agreed, {{"ben", "last tuesday"}}, ""},
      {"a time in the future", agreed, {{"ben", taken(-hours(200))}}, ""},
  };
  for (const auto& c : cases) {
    auto notice = overdue_turn_notice(c.view, c.holder);
    if (c.notice.empty()) {
      EXPECT_TRUE(notice.empty()) << c.what;
      continue;
    }
    // Guards the index below, and also rules out a second notice for the same holder.
    ASSERT_EQ(notice.size(), 1u) << c.what;
    EXPECT_EQ(notice[0], (records::Check{records::Level::Info, c.notice, fix})) << c.what;
  }
  // A view with no document has no agreed days to compare with, so even 500 hours give no notice.
  EXPECT_TRUE(overdue_turn_notice(records::WorkflowView{}, {{"ben", taken(hours(500))}}).empty());
}

}  // namespace
}  // namespace dovrel::story
