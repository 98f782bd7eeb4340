// The dispatcher and the frame around every body: names, argument failures, answers, the lock
// patterns on App and bodies that throw. The rows here are test rows handed in through the
// dispatcher's table; the waits are latches, never clocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <stdexcept>
#include <vector>

#include "command_harness.h"
#include "records/arguments.h"

namespace dovrel::commands {
namespace {

using namespace testing;

// ---- rows that read one argument of a kind and answer it back

template <class T>
Result<T> echo(Frame&, T value) {
  // The same T is read from the payload and written to the answer, so one body covers both
  // directions for a type.
  return value;
}
Result<std::string> two_texts(Frame&, std::string first, std::string second) {
  return first + second;
}
Result<std::string> report_title(Frame&, records::Input input) {
  // A title "T" with project "Song" gives "T / Song"; value_or keeps a report without a project
  // from failing here.
  return input.title + " / " + input.project.value_or("no project");
}
Status nothing(Frame&) {
  return {};
}
Status fork_refusal(Frame&) {
  // The prefix is part of the sentence, and the test expects the whole text to come back unchanged
  // as the rejection.
  return fail("FORK: Someone saved on this version too.");
}
Result<RawBytes> raw(Frame&) {
  // The explicit length matters: the text holds a zero byte, and without the 6 the string would
  // end after the four letters of RIFF.
  return RawBytes{std::string("RIFF\0\xff", 6)};
}
Result<std::filesystem::path> bad_path(Frame&) {
  // The byte 0xff never occurs in valid UTF-8. The body itself succeeds, so the failure comes only
  // when its result is turned into JSON.
  return std::filesystem::path("\xff.als");
}
Result<std::optional<std::string>> none(Frame&) {
  // An empty optional is a success and is answered as null, the same text a Status without a value
  // gives.
  return std::nullopt;
}

// The command table with the test rows beside it.
Table echo_table() {
  // Starting from the real table lets the name checks run against real commands such as reveal as
  // well as the test rows.
  Table table = command_table();
  table.insert(table.end(),
               {
                   command<Lock::None, &echo<std::string>>("echo_text", {"value"}),
                   command<Lock::None, &echo<std::optional<std::string>>>("echo_maybe", {"value"}),
                   command<Lock::None, &echo<bool>>("echo_flag", {"value"}),
                   command<Lock::None, &echo<std::filesystem::path>>("echo_path", {"value"}),
                   command<Lock::None, &echo<std::uint32_t>>("echo_days", {"value"}),
                   command<Lock::None, &echo<std::vector<std::string>>>("echo_list", {"value"}),
                   command<Lock::None, &report_title>("echo_input", {"value"}),
                   command<Lock::None, &two_texts>("two_texts", {"first", "second"}),
                   command<Lock::None, &nothing>("nothing"),
                   command<Lock::None, &fork_refusal>("fork_refusal"),
                   command<Lock::None, &raw>("raw"),
                   command<Lock::None, &bad_path>("bad_path"),
                   command<Lock::None, &none>("none"),
               });
  return table;
}

class CommandDispatcher : public ::testing::Test {
 protected:
  app::App app_;
  ScriptedDesktop desktop_;
  // Declared last, so it is built after the app and desktop it is given and destroyed before them.
  Dispatcher dispatcher_{app_, desktop_, echo_table()};
};

TEST_F(CommandDispatcher, NamesMatchExactlyAndUnknownOnesAreRefused) {
  // Names are case-sensitive and never trimmed.
  for (std::string name : {"Reveal", "COPY_PROGRESS", "Save", "STATE", "reveal ", " reveal",
                           "revea", "reveal\n", "", "sav", "import_tracks_", "sync_joins"}) {
    // Read right after invoke_handler without any waiting, so an unknown name has to be answered
    // before that call returns.
    std::optional<Answer> answer;
    bool handled = dispatcher_.invoke_handler(name, json("{}"), [&](Answer a) { answer = a; });
    EXPECT_FALSE(handled) << name;
    // The name is quoted exactly as it came, spaces and line breaks included; an empty name leaves
    // two spaces between "Command" and "not".
    EXPECT_EQ(answer, rejected("Command " + name + " not found"));
  }
  // The exact name gets past the lookup: this rejection is about the song, which a fresh App
  // doesn't know, and not about the command.
  EXPECT_EQ(call(dispatcher_, "reveal", json(R"({"name":"Song"})")),
            rejected("'Song' isn't set up on this computer yet"));
}

TEST_F(CommandDispatcher, ArgumentFailuresNameTheKeyTheCommandAndTheDetail) {
  struct Case {
    std::string command;
    Payload payload;
    std::string detail;  // after "invalid args `{key}` for command `{command}`: "
    // Rows that leave this out expect the failure under "value"; only the two_texts rows name
    // another key.
    std::string key = "value";
  };
  // Keys match by case, and an array payload counts as one without the key. 4294967296 is 2^32,
  // one more than a u32 holds, so it is an invalid value and not an invalid type. An optional
  // argument may be missing or null, but a bytes payload is still refused for it.
  const std::vector<Case> cases = {
      {"echo_text", json("{}"), "command echo_text missing required key value"},
      {"echo_text", json(R"(["x"])"), "command echo_text missing required key value"},
      {"echo_text", json(R"({"Value":"x","v":"y"})"),
       "command echo_text missing required key value"},
      {"echo_text", json(R"({"value":null})"), "invalid type: null, expected a string"},
      {"echo_text", RawBytes{"x"},
       "command echo_text expected a value for key value but the IPC call used a bytes payload"},
      {"echo_maybe", RawBytes{"x"},
       "command echo_maybe expected a value for key value but the IPC call used a bytes payload"},
      {"echo_maybe", json(R"({"value":5})"), "invalid type: integer `5`, expected a string"},
      {"echo_flag", json(R"({"value":"true"})"),
       "invalid type: string \"true\", expected a boolean"},
      {"echo_path", json(R"({"value":5})"), "invalid type: integer `5`, expected path string"},
      {"echo_days", json(R"({"value":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {"echo_days", json(R"({"value":-1})"), "invalid value: integer `-1`, expected u32"},
      {"echo_list", json(R"({"value":["a",1]})"), "invalid type: integer `1`, expected a string"},
      {"echo_input", json(R"({"value":{"kind":"bug","body":"b"}})"), "missing field `title`"},
      // The first argument that fails is the one reported.
      {"two_texts", json("{}"), "command two_texts missing required key first", "first"},
      {"two_texts", json(R"({"first":"a","second":false})"),
       "invalid type: boolean `false`, expected a string", "second"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        call(dispatcher_, c.command, c.payload),
        rejected("invalid args `" + c.key + "` for command `" + c.command + "`: " + c.detail));
  }
}

TEST_F(CommandDispatcher, ArgumentsThatReadAreAnsweredInCompactJson) {
  struct Case {
    std::string command;
    std::string payload;
    std::string answer;
  };
  // The accepted side of the same rules: extra keys are ignored, arguments are matched by key and
  // not by position, and 4294967295 is the largest u32. For an optional argument, a missing key
  // and an explicit null give the same answer.
  const std::vector<Case> cases = {
      {"echo_text", R"({"value":"a","extra":[1,2]})", R"("a")"},
      {"echo_maybe", "{}", "null"},
      {"echo_maybe", R"({"value":null})", "null"},
      {"echo_maybe", R"({"value":"x"})", R"("x")"},
      {"echo_days", R"({"value":4294967295})", "4294967295"},
      {"echo_list", R"({"value":["b","a"]})", R"(["b","a"])"},
      {"echo_input", R"({"value":{"kind":"bug","title":"T","body":"B","project":"Song"}})",
       R"("T / Song")"},
      {"two_texts", R"({"second":"b","first":"a"})", R"("ab")"},
      {"nothing", "{}", "null"},
      {"none", "{}", "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(dispatcher_, c.command, json(c.payload)), json_answer(c.answer)) << c.payload;

  // A command without arguments runs with any payload.
  EXPECT_EQ(call(dispatcher_, "nothing", RawBytes{"\x01"}), json_answer("null"));
  EXPECT_EQ(call(dispatcher_, "nothing", json("[]")), json_answer("null"));
}

TEST_F(CommandDispatcher, FailuresBytesAndUnwritableResults) {
  EXPECT_EQ(call(dispatcher_, "fork_refusal"),
            rejected("FORK: Someone saved on this version too."));
  // Raw bytes come back as their own kind of answer, with the zero byte and 0xff intact.
  EXPECT_EQ(call(dispatcher_, "raw"), Answer::bytes(std::string("RIFF\0\xff", 6)));
  EXPECT_EQ(call(dispatcher_, "bad_path"),
            rejected("JSON error: path contains invalid UTF-8 characters"));
}

// ---- lock patterns, with bodies that wait on latches the test opens

struct Gates {
  // Opened by the body once it runs with App held; release is opened by the test. A latch can't be
  // closed again, so one Gates serves a single hold_app call.
  std::latch entered{1};
  std::latch release{1};
};
// Command bodies are plain functions passed as template arguments and can't capture a fixture, so
// they reach its latches through this pointer. It is null outside a CommandLocks test.
Gates* g_gates = nullptr;

Status hold_app(Frame&, records::Settings& live) {
  g_gates->entered.count_down();
  g_gates->release.wait();
  // Written only after the release, so a call that answers "after" must have read the settings
  // once this body had moved on.
  live.user = "after";
  return {};
}
Result<std::string> live_user(Frame&, records::Settings& live) {
  return live.user;
}
Result<std::string> copied_user(Frame&, records::Settings& copy) {
  return copy.user;
}
Result<std::string> held_copy_user(Frame&, const records::Settings& copy) {
  return copy.user;
}
Result<std::string> scribble(Frame&, records::Settings& copy) {
  copy.user = "scribbled";
  return copy.user;
}
Status write_back(Frame&, records::Settings& copy, app::App& app) {
  copy.user = "scribbled";
  copy.machine = "from the copy";
  // The body takes App itself here, which works only because this lock pattern doesn't hold it
  // while the body runs. Just machine is carried over; the changed user stays behind in the copy.
  auto live = app.lock();
  live->machine = copy.machine;
  return {};
}
Result<std::string> free_body(Frame&) {
  return std::string("free");
}
// At-once rows take no Frame and no settings, so this body has nothing to wait for.
Result<std::string> progress() {
  return std::string("at once");
}
Status needs_app(Frame&, records::Settings&, std::string) {
  // The test leaves out the name, so this body is not reached; the row exists for its Holds
  // pattern and its required argument.
  return {};
}

// Throwing and broken invariants.
Status throws_holding(Frame&, records::Settings& live) {
  // Changed before the throw on purpose: the test later looks for this value to show that nothing
  // is rolled back.
  live.user = "half done";
  throw std::runtime_error("boom");
}
Status throws_anything(Frame&) {
  // An int is not a std::exception, so a handler for that type alone would miss it.
  throw 42;
}
Status locks_twice(Frame&, records::Settings&, app::App& app) {
  auto first = app.lock();
  // A second lock on the same thread must throw and not wait, since the first is released only
  // when this function is left. Unwinding then gives the first one back.
  auto second = app.lock();
  return {};
}
Status dialog_while_held(Frame& frame, records::Settings&) {
  // The row holds App, so the frame has to throw before the desktop's picker is reached.
  frame.pick_folder(std::nullopt);
  return {};
}
Result<std::string> progress_throws() {
  throw std::runtime_error("boom");
}

Table lock_table() {
  // The pattern given to a row must fit its body's parameters: a HoldsCopy body takes its settings
  // as const, and a CopiesWritesBack body also receives the App.
  return {
      command<Lock::Holds, &hold_app>("hold_app"),
      command<Lock::Holds, &live_user>("live_user"),
      command<Lock::Copies, &copied_user>("copied_user"),
      command<Lock::HoldsCopy, &held_copy_user>("held_copy_user"),
      command<Lock::Copies, &scribble>("scribble"),
      command<Lock::CopiesWritesBack, &write_back>("write_back"),
      command<Lock::None, &free_body>("free_body"),
      at_once<&progress>("progress"),
      command<Lock::Holds, &needs_app>("needs_app", {"name"}),
      command<Lock::Holds, &throws_holding>("throws_holding"),
      command<Lock::None, &throws_anything>("throws_anything"),
      command<Lock::CopiesWritesBack, &locks_twice>("locks_twice"),
      command<Lock::Holds, &dialog_while_held>("dialog_while_held"),
      at_once<&progress_throws>("progress_throws"),
  };
}

records::Settings user_named(std::string user) {
  records::Settings settings;
  settings.user = std::move(user);
  return settings;
}

class CommandLocks : public ::testing::Test {
 protected:
  // Set before a test body can start a command, because hold_app uses the pointer without checking
  // it.
  CommandLocks() { g_gates = &gates_; }
  ~CommandLocks() override { g_gates = nullptr; }

  // Starts hold_app and returns once its body holds App.
  std::future<Answer> hold() {
    auto answer = start(dispatcher_, "hold_app", json("{}"));
    // Without this wait, a call started next could take App before hold_app does, and the tests
    // would no longer show what happens behind a holder.
    gates_.entered.wait();
    return answer;
  }

  Gates gates_;
  // The starting user differs from hold_app's "after", so an answer tells which side of the change
  // it was read on.
  app::App app_{user_named("before")};
  ScriptedDesktop desktop_;
  Dispatcher dispatcher_{app_, desktop_, lock_table()};
};

TEST_F(CommandLocks, AHolderBlocksNeitherAtOnceRowsNorLockFreeOnes) {
  auto holder = hold();

  // Answered on this thread, before invoke_handler returns.
  std::optional<Answer> progress;
  EXPECT_TRUE(dispatcher_.invoke_handler("progress", json("{}"), [&](Answer a) { progress = a; }));
  EXPECT_EQ(progress, json_answer(R"("at once")"));

  // Commands waiting for App take workers of their own; a lock-free one still gets one.
  std::vector<std::future<Answer>> waiting;
  // With hold_app these make nine calls that can't finish yet. If they used up a fixed set of
  // workers, the free_body call below would hang.
  for (int i = 0; i < 8; ++i) waiting.push_back(start(dispatcher_, "live_user", json("{}")));
  EXPECT_EQ(call(dispatcher_, "free_body"), json_answer(R"("free")"));

  // Opened only after the lock-free answer has come, which proves that answer didn't depend on the
  // holder finishing.
  gates_.release.count_down();
  EXPECT_EQ(holder.get(), json_answer("null"));
  for (auto& w : waiting) EXPECT_EQ(w.get(), json_answer(R"("after")"));
}

TEST_F(CommandLocks, CopiesAreTakenOnceTheHolderIsDone) {
  auto holder = hold();
  // Both calls start while App is held. A copy taken at the time of the call, without waiting for
  // the holder, would answer "before".
  auto copied = start(dispatcher_, "copied_user", json("{}"));
  auto held_copy = start(dispatcher_, "held_copy_user", json("{}"));
  gates_.release.count_down();
  EXPECT_EQ(holder.get(), json_answer("null"));
  EXPECT_EQ(copied.get(), json_answer(R"("after")"));
  EXPECT_EQ(held_copy.get(), json_answer(R"("after")"));
}

TEST_F(CommandLocks, ChangesToACopyStayInItUnlessWrittenBack) {
  EXPECT_EQ(call(dispatcher_, "scribble"), json_answer(R"("scribbled")"));
  EXPECT_EQ(call(dispatcher_, "write_back"), json_answer("null"));
  // Both commands set user to "scribbled" in their copies, yet the live value is still "before";
  // only machine was written back.
  const records::Settings now = app_.copy_settings();
  EXPECT_EQ(now.user, "before");
  EXPECT_EQ(now.machine, "from the copy");
}

TEST_F(CommandLocks, BadArgumentsAreAnsweredWithoutTakingApp) {
  auto held = app_.lock();  // a body that locked would never answer
  // needs_app is a Holds row, so an answer arriving while the test keeps App shows that arguments
  // are read before the lock is taken.
  EXPECT_EQ(call(dispatcher_, "needs_app"),
            rejected("invalid args `name` for command `needs_app`: command needs_app missing "
                     "required key name"));
}

TEST_F(CommandLocks, BodiesThatThrowAnswerOurSentenceAndLeaveAppUsable) {
  // One fixed sentence is expected whatever was thrown, so texts such as "boom" don't reach the
  // caller.
  const Answer failure = rejected(std::string(kInternalFailure));
  EXPECT_EQ(call(dispatcher_, "throws_holding"), failure);
  EXPECT_EQ(call(dispatcher_, "throws_anything"), failure);
  EXPECT_EQ(call(dispatcher_, "locks_twice"), failure);
  EXPECT_EQ(call(dispatcher_, "dialog_while_held"), failure);
  std::optional<Answer> progress;
  // An at-once body throws on this very thread, so the exception has to be turned into an answer
  // inside invoke_handler or it would end the test.
  dispatcher_.invoke_handler("progress_throws", json("{}"), [&](Answer a) { progress = a; });
  EXPECT_EQ(progress, failure);

  EXPECT_TRUE(desktop_.folder_starts.empty());  // no dialog opened while App was held
  // What the body changed before it threw stays changed, and App still serves everyone.
  EXPECT_EQ(call(dispatcher_, "live_user"), json_answer(R"("half done")"));
  // Locking from the test thread also shows that the throwing bodies, locks_twice among them, left
  // no lock behind.
  EXPECT_EQ(app_.lock()->user, "half done");
}

}  // namespace
}  // namespace dovrel::commands
