// The listening rows of the page's command table, called as the page calls them: Ana attaches a
// bounce and opens a thread, Ben replies, marks it done, plays the file and draws its waveform.
// Each computer has its own App, dispatcher and configuration folder on one shared store.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "command_harness.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "support/files.h"
#include "support/scoped_env.h"

namespace dovrel::commands {
namespace {

using namespace testing;
using dovrel::testing::read_file;
using dovrel::testing::ScopedEnv;
using records::JsonValue;

// A desktop whose file picker answers the files set for it (none: the user cancelled).
class PickingDesktop : public ScriptedDesktop {
 public:
  // Keeps what the command asked for, then gives the prepared answer. Filters pile up over the
  // calls, while extensions holds just those of the last call.
  std::optional<std::vector<fs::path>> pick_files(std::string_view filter,
                                                  const std::vector<std::string>& ext) override {
    filters.emplace_back(filter);
    extensions = ext;
    return picked;
  }
  std::optional<std::vector<fs::path>> picked;
  std::vector<std::string> filters;
  std::vector<std::string> extensions;
};

// One computer of the two. The app and the desktop are declared before the dispatcher because it
// is built from them.
struct Desk {
  Desk(records::Settings settings, fs::path config_folder)
      : app(std::move(settings)), config(std::move(config_folder)) {
    fs::create_directories(config);
  }
  Answer call(std::string_view name, const std::string& payload) {
    // The environment belongs to the whole process, so this computer's folder is in place just for
    // the length of the call. Calls of two desks must therefore not overlap.
    ScopedEnv env{{{"DOVREL_CONFIG_DIR", config.string()}}};
    return testing::call(dispatcher, name, json(payload));
  }
  // The JSON answer; any other kind fails the test.
  JsonValue value(std::string_view name, const std::string& payload) {
    // A wrong kind is recorded as a failure but doesn't stop the test; text that doesn't parse
    // comes back as a default value.
    Answer a = call(name, payload);
    EXPECT_EQ(a.kind, Answer::Kind::Json) << name << ": " << a.body;
    auto v = records::parse_json(a.body);
    return v ? *v : JsonValue();
  }

  app::App app;
  PickingDesktop desktop;
  Dispatcher dispatcher{app, desktop};
  fs::path config;
};

class ListeningCommands : public ::testing::Test {
 protected:
  // Ana's project has to be in the store before Ben can import it. Adding it makes the first save,
  // whose id the tests attach files and notes to. This is done in SetUp because a fatal assertion
  // can't be used in a constructor.
  void SetUp() override {
    // A real Live set is copied in, since the notes page later reads its tempo.
    dovrel::testing::write_file(dir_ / "Ana" / "Song.als",
                                dovrel::testing::read_file(fs::path(DOVREL_CORPUS_DIR) / "als" /
                                                           "alex7kom" / "Project.als"));
    ASSERT_EQ(ana_.call("add_project",
                        R"({"name":"Song","path":)" + quoted(dir_ / "Ana") + R"(,"onSync":false})"),
              json_answer("null"));
    ASSERT_EQ(
        ben_.call("import_project", R"({"name":"Song","parent":)" + quoted(dir_ / "Ben") + "}"),
        json_answer("null"));
    backend::FolderBackend place(store_, "Song");
    auto saves = store::load_saves(place).saves;
    ASSERT_FALSE(saves.empty());
    save_ = saves[0].id;
  }

  static std::string quoted(const fs::path& p) { return records::to_compact_json(p).value(); }
  // The rest goes in just before the closing brace and so must begin with a comma: ,"kind":"main"
  // gives {"name":"Song","save":"<id>","kind":"main"}.
  std::string on_save(const std::string& rest = "") const {
    return R"({"name":"Song","save":")" + save_ + "\"" + rest + "}";
  }

  // Reads dir_ and store_, so both must be declared above the desks that are built with it.
  std::unique_ptr<Desk> make(const std::string& user, const std::string& install) {
    fs::create_directories(dir_ / user);
    records::Settings s;
    s.user = user;
    s.machine = user + "-PC";
    s.install = install;
    s.store_root = store_;
    return std::make_unique<Desk>(s, dir_ / ("config-" + user));
  }

  TempDir dir_;
  fs::path store_ = dir_ / "store";
  std::shared_ptr<std::atomic<long long>> seconds_ = std::make_shared<std::atomic<long long>>(0);
  // Every reading is one second after the one before: the first ends in 601, the second in 602.
  // Records written in turn thus get rising times without any waiting. The lambda holds its own
  // share of the counter.
  platform::ScopedClock clock_{[seconds = seconds_] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600 + ++*seconds));
  }};
  std::unique_ptr<Desk> ana_ptr_ = make("Ana", "install-a");
  std::unique_ptr<Desk> ben_ptr_ = make("Ben", "install-b");
  // References to what the pointers above own, so they must be declared after them.
  Desk& ana_ = *ana_ptr_;
  Desk& ben_ = *ben_ptr_;
  std::string save_;
  const fs::path wav_ = fs::path(DOVREL_CORPUS_DIR) / "wav" / "cpython-3.11" / "pluck-pcm16.wav";
};

TEST_F(ListeningCommands, AttachingNamesTheFilesAttachedAlreadyAndACancelledPickerChangesNothing) {
  // No files have been set for the picker yet, which stands for a cancelled choice.
  EXPECT_EQ(ana_.call("attach_audio", on_save(R"(,"kind":"main")")), json_answer("null"));
  EXPECT_EQ(ana_.desktop.filters, std::vector<std::string>{"Audio"});
  EXPECT_EQ(ana_.desktop.extensions,
            (std::vector<std::string>{"wav", "aif", "aiff", "flac", "mp3", "m4a"}));
  EXPECT_TRUE(ana_.value("listen", on_save()).find("audio")->as_array().empty());

  // Sets the picker's files, attaches them and splits the answer into two lists of names. Entries
  // of "added" are objects with a name, while those of "already" are plain strings.
  auto attached = [&](std::vector<fs::path> picked) {
    ana_.desktop.picked = std::move(picked);
    JsonValue answer = ana_.value("attach_audio", on_save(R"(,"kind":"main")"));
    std::vector<std::string> added, already;
    for (const JsonValue& a : answer.find("added")->as_array()) {
      added.push_back(a.find("name")->as_string());
    }
    for (const JsonValue& a : answer.find("already")->as_array()) already.push_back(a.as_string());
    return std::pair(added, already);
  };
  using Names = std::vector<std::string>;
  const fs::path other = wav_.parent_path() / "pluck-pcm8.wav";
  EXPECT_EQ(attached({wav_}), std::pair(Names{"pluck-pcm16.wav"}, Names{}));
  EXPECT_EQ(attached({wav_}), std::pair(Names{}, Names{"pluck-pcm16.wav"}));
  // In a mixed choice the new file is attached and the known one is only named; one doesn't hold
  // up the other.
  EXPECT_EQ(attached({other, wav_}), std::pair(Names{"pluck-pcm8.wav"}, Names{"pluck-pcm16.wav"}));
  // A file is ready in the picker, so the next two refusals can't be mistaken for a cancelled
  // choice.
  ana_.desktop.picked = std::vector<fs::path>{wav_};
  EXPECT_EQ(ana_.call("attach_audio", on_save(R"(,"kind":"drums")")),
            rejected("Attach as main or stem, not drums."));
  EXPECT_EQ(ana_.call("attach_audio", R"({"name":"Song","save":"nosuch","kind":"main"})"),
            rejected("There's no save nosuch in this project."));

  JsonValue view = ben_.value("listen", on_save());
  const auto& audio = view.find("audio")->as_array();
  // The first file was picked three times and the second once, yet there are two entries: repeats
  // add nothing.
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(audio[0].find("user")->as_string(), "Ana");
  // "mine" depends on who is looking, so Ana's file isn't Ben's own.
  EXPECT_FALSE(audio[0].find("mine")->as_bool());
}

TEST_F(ListeningCommands, NotesRepliesAndDoneMarksReachTheOtherComputer) {
  JsonValue note = ana_.value("add_note", on_save(R"(,"at":12.5,"stem":null,"replyTo":null,)"
                                                  R"("text":"  kick too loud  ")"));
  // Spaces around the text are trimmed before the note is answered.
  EXPECT_EQ(note.find("text")->as_string(), "kick too loud");
  const std::string id = note.find("id")->as_string();

  EXPECT_EQ(ben_.call("add_note", on_save(R"(,"at":1,"stem":null,"replyTo":"nosuch","text":"x")")),
            rejected("The note you're replying to isn't there (yet)."));
  EXPECT_EQ(ben_.call("add_note", on_save(R"(,"at":-1,"stem":null,"replyTo":null,"text":"x")")),
            rejected("That's not a moment in the song."));
  // The reply names the thread by the id Ana's computer was given, which works because both read
  // the same store.
  ben_.value("add_note",
             on_save(R"(,"at":12.5,"stem":null,"replyTo":")" + id + R"(","text":"agreed")"));
  // The payload names the save here, but the call that takes the mark off again leaves it out;
  // both forms are accepted.
  EXPECT_EQ(ben_.call("set_note_done", R"({"name":"Song","note":")" + id +
                                           R"(","done":true,"save":")" + save_ + "\"}"),
            json_answer("null"));

  JsonValue thread = ana_.value("listen", on_save()).find("notes")->as_array().at(0);
  EXPECT_EQ(thread.find("id")->as_string(), id);
  // The thread stays Ana's own although Ben was the one who marked it done.
  EXPECT_TRUE(thread.find("mine")->as_bool());
  EXPECT_TRUE(thread.find("done")->as_bool());
  EXPECT_EQ(thread.find("done_by")->as_string(), "Ben");
  ASSERT_EQ(thread.find("replies")->as_array().size(), 1u);
  EXPECT_EQ(thread.find("replies")->as_array()[0].find("text")->as_string(), "agreed");

  // The notes page: one row per project with threads, naming the saves they are on.
  JsonValue rows = ben_.value("all_notes", "{}");
  ASSERT_EQ(rows.as_array().size(), 1u);
  EXPECT_EQ(rows.as_array()[0].find("name")->as_string(), "Song");
  // The reply sits inside its thread and isn't counted as a second note.
  EXPECT_EQ(rows.as_array()[0].find("notes")->as_array().size(), 1u);
  // "saves" is keyed by save id, and find gives a null pointer for a key that isn't there.
  EXPECT_NE(rows.as_array()[0].find("saves")->find(save_), nullptr);
  // With the tempo of the version's set, for its moments in bars.
  EXPECT_EQ(rows.as_array()[0].find("tempos")->find(save_)->as_number(), 120);

  // Either person can change the mark: Ana clears the one Ben set, and Ben sees it gone.
  EXPECT_EQ(ana_.call("set_note_done", R"({"name":"Song","note":")" + id + R"(","done":false})"),
            json_answer("null"));
  EXPECT_FALSE(
      ben_.value("listen", on_save()).find("notes")->as_array().at(0).find("done")->as_bool());
}

// One entry that doesn't read makes the whole own record unreadable; the next note must neither
// write over what it held nor lose the notes that still read.
TEST_F(ListeningCommands, AnUnreadableOwnRecordIsSetAsideAndWhatStillReadsIsKept) {
  // Writes "note 0" to "note 13", all into Ana's one record.
  for (int i = 0; i < 14; ++i) {
    ana_.value("add_note",
               on_save(R"(,"at":)" + std::to_string(i) +
                       R"(,"stem":null,"replyTo":null,"text":"note )" + std::to_string(i) + "\""));
  }
  backend::FolderBackend place(store_, "Song");
  std::string damaged = place.read_record("listen", "install-a").value();
  // With both quotes included, the search can't match part of a longer text such as "note 13".
  const std::string text = "\"note 3\"";
  ASSERT_NE(damaged.find(text), std::string::npos);
  // The record remains valid JSON, but this note's text is now the number 5 where a string
  // belongs.
  damaged.replace(damaged.find(text), text.size(), "5");
  ASSERT_TRUE(place.write_record("listen", "install-a", damaged));

  // Adding a note makes Ana's computer read its own damaged record before it writes a new one.
  ana_.value("add_note", on_save(R"(,"at":20,"stem":null,"replyTo":null,"text":"after")"));
  std::vector<std::string> texts;
  const JsonValue view = ben_.value("listen", on_save());
  for (const auto& note : view.find("notes")->as_array())
    texts.push_back(note.find("text")->as_string());
  // Fourteen notes less the damaged one plus the new one is fourteen again, so the count alone
  // proves little; the checks below tell which ones are there.
  EXPECT_EQ(texts.size(), 14u);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "note 3"), 0);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "note 13"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "after"), 1);
  std::vector<std::string> aside;
  for (const auto& name : place.record_names("listen")) {
    if (name.starts_with("install-a.unreadable-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  // The copy set aside must equal the damaged text exactly, so nothing that it held is lost.
  EXPECT_EQ(place.read_record("listen", aside[0]), damaged);
}

TEST_F(ListeningCommands, PlayingAndDrawingFetchTheCheckedCopy) {
  ana_.desktop.picked = std::vector<fs::path>{wav_};
  // The hash from the answer is how the later calls name the file.
  const std::string hash = ana_.value("attach_audio", on_save(R"(,"kind":"stem")"))
                               .find("added")
                               ->as_array()
                               .at(0)
                               .find("hash")
                               ->as_string();
  const std::string on_hash = R"({"name":"Song","hash":")" + hash + "\"}";

  // Ben never picked this file; its bytes reach him through the shared store and must equal the
  // original.
  EXPECT_EQ(ben_.call("audio_bytes", on_hash), Answer::bytes(read_file(wav_)));
  Answer drawn = ben_.call("audio_peaks", on_hash);
  JsonValue peaks = records::parse_json(drawn.body).value();
  // The length is frames divided by rate: 3307 / 11025 is about 0.29995 seconds.
  EXPECT_NEAR(peaks.find("seconds")->as_number(), 3307.0 / 11025, 1e-9);
  EXPECT_EQ(peaks.find("peaks")->as_array().size(), 1600u);
  // The levels are kept in Ben's own configuration folder, under the file's hash.
  EXPECT_TRUE(fs::exists(ben_.config / "audio" / (hash + ".peaks.json")));
  // Drawn again from the cache, the same levels.
  EXPECT_EQ(ben_.call("audio_peaks", on_hash), drawn);

  // The hash becomes part of a file name, so one shaped like a path is refused.
  EXPECT_EQ(ben_.call("audio_bytes", R"({"name":"Song","hash":"../x"})"),
            rejected("not a file Dovrel stores"));
  EXPECT_EQ(ben_.call("detach_audio", on_save(R"(,"hash":")" + hash + "\"")),
            rejected("Only the person who attached a file can take it off."));
  EXPECT_EQ(ana_.call("detach_audio", on_save(R"(,"hash":")" + hash + "\"")), json_answer("null"));
  // Ben has fetched this file before, but once it is detached it is refused to him too.
  EXPECT_EQ(ben_.call("audio_bytes", on_hash),
            rejected("That file isn't attached to anything in this project."));
}

TEST_F(ListeningCommands, ArgumentsAreCheckedByTheirKeys) {
  // Each row pairs a payload with the exact sentence expected. The first has a value of the wrong
  // type; the others leave out one key, which the message must name along with the command.
  struct Case {
    const char* command;
    std::string payload;
    std::string message;
  } cases[] = {
      {"add_note", on_save(R"(,"at":"soon","stem":null,"replyTo":null,"text":"x")"),
       invalid_args("at", "add_note", "invalid type: string \"soon\", expected f64")},
      {"add_note", on_save(R"(,"at":1,"stem":null,"replyTo":null)"),
       invalid_args("text", "add_note", missing_key("add_note", "text"))},
      {"set_note_done", R"({"name":"Song","note":"n1"})",
       invalid_args("done", "set_note_done", missing_key("set_note_done", "done"))},
      {"audio_peaks", R"({"name":"Song"})",
       invalid_args("hash", "audio_peaks", missing_key("audio_peaks", "hash"))},
      {"listen", R"({"name":"Song"})",
       invalid_args("save", "listen", missing_key("listen", "save"))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ana_.call(c.command, c.payload), rejected(c.message)) << c.command;
  }
}

}  // namespace
}  // namespace dovrel::commands
