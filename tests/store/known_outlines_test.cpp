// The history reader keeps what it learnt of each save record while the record stays the same
// file: a command reads only the records it hasn't seen, and what it keeps never changes what
// is read as good or counted as damaged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/sha256.h"
#include "daw/daw.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/outline_cache.h"
#include "store/store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::ScopedEnv;
using dovrel::testing::TempDir;

records::Save take(std::string id, std::string message) {
  records::Save s;
  s.id = std::move(id);
  s.branch = "main";
  s.user = "Ana";
  s.message = std::move(message);
  s.files = {{"Song.als", std::string(64, 'a'), 10}, {"Samples/Kick.wav", std::string(64, 'b'), 3}};
  return s;
}

std::string pretty(const records::Save& s) {
  return *records::to_pretty_json(s);
}

// What the whole reader takes: the outlines of its saves, and its count of damaged records.
std::pair<std::vector<records::Save>, std::size_t> whole_outlines(backend::Backend& place) {
  SaveHistory whole = load_saves(place);
  for (records::Save& s : whole.saves) {
    s.files.clear();
    s.sets.clear();
  }
  return {whole.saves, whole.damaged};
}

std::pair<std::vector<records::Save>, std::size_t> light_outlines(backend::Backend& place) {
  SaveOutlines light = load_save_outlines(place, false);
  return {light.saves, light.damaged};
}

// What the project view takes of each save besides its outline: its files, the files the place
// lacks and the DAW they point to, as the whole reader finds them.
struct Counted {
  std::string id;
  std::uint64_t files = 0;
  std::uint64_t waiting = 0;
  std::string daw;
  bool operator==(const Counted&) const = default;
};

std::vector<Counted> whole_counted(backend::Backend& place) {
  std::vector<Counted> out;
  for (const records::Save& s : load_saves(place).saves) {
    std::vector<backend::HashAndSize> ask;
    for (const auto& file : s.files) ask.push_back({file.hash, file.size});
    const std::vector<std::string> missing = place.missing_hashes(ask);
    std::uint64_t waiting = 0;
    for (const auto& file : s.files) {
      waiting += std::count(missing.begin(), missing.end(), file.hash) > 0;
    }
    out.push_back({s.id, s.files.size(), waiting, daw::daw_for_files(s.files).name()});
  }
  return out;
}

std::vector<Counted> light_counted(backend::Backend& place) {
  SaveOutlines light = load_save_outlines(place, true);
  std::vector<Counted> out;
  for (std::size_t i = 0; i < light.saves.size(); ++i) {
    const OutlineFacts& facts = light.facts[i];
    out.push_back({light.saves[i].id, facts.files, facts.waiting, facts.daw});
  }
  return out;
}

void write_in_place(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The shared folder, counting the records read through it, so that a test can tell which
// readings went to the records' files.
class CountingPlace final : public backend::Backend {
 public:
  explicit CountingPlace(backend::FolderBackend& inner) : inner_(inner) {}
  std::size_t reads() const { return *reads_; }

  bool has_file(std::string_view h, std::uint64_t s) override { return inner_.has_file(h, s); }
  Status put_file(const fs::path& p, std::string_view h, std::uint64_t s) override {
    return inner_.put_file(p, h, s);
  }
  Result<std::unique_ptr<backend::ByteReader>> open_file(std::string_view h) override {
    return inner_.open_file(h);
  }
  std::optional<fs::path> local_records_folder(std::string_view k) const override {
    return inner_.local_records_folder(k);
  }
  std::vector<backend::NamedRecord> read_records(std::string_view k) override {
    return inner_.read_records(k);
  }
  std::vector<std::string> read_record_data(std::string_view k) override {
    return inner_.read_record_data(k);
  }
  std::vector<std::string> record_names(std::string_view k) override {
    return inner_.record_names(k);
  }
  std::unique_ptr<backend::RecordReader> record_reader(std::string_view k) override {
    struct Counting final : backend::RecordReader {
      std::unique_ptr<backend::RecordReader> inner;
      std::shared_ptr<std::atomic<std::size_t>> reads;
      backend::RecordRead read(std::string_view n, std::uint64_t max,
                               platform::ReadBuffer& into) const override {
        ++*reads;
        return inner->read(n, max, into);
      }
    };
    auto reader = std::make_unique<Counting>();
    reader->inner = inner_.record_reader(k);
    reader->reads = reads_;
    return reader;
  }
  std::string_view backend_kind() const override { return inner_.backend_kind(); }
  backend::Capabilities capabilities() const override { return inner_.capabilities(); }
  bool is_offline() override { return false; }
  std::optional<std::string> read_record(std::string_view k, std::string_view n) override {
    return inner_.read_record(k, n);
  }
  Status write_record(std::string_view k, std::string_view n, std::string_view c) override {
    return inner_.write_record(k, n, c);
  }
  std::vector<std::string> missing_hashes(std::span<const backend::HashAndSize> p) override {
    return inner_.missing_hashes(p);
  }
  Status take_turn(std::string_view n, std::string_view c) override {
    return inner_.take_turn(n, c);
  }
  Status hand_back_turn(std::string_view n, std::string_view c) override {
    return inner_.hand_back_turn(n, c);
  }

 private:
  backend::FolderBackend& inner_;
  std::shared_ptr<std::atomic<std::size_t>> reads_ = std::make_shared<std::atomic<std::size_t>>(0);
};

struct Fixture {
  TempDir root;
  ScopedEnv env{{"DOVREL_CONFIG_DIR", (root.path() / "Config").string()}};
  backend::FolderBackend place{root.path() / "Store", "Song"};

  Fixture() {
    for (const char* id : {"a", "b"}) put(id, pretty(take(id, std::string("take ") + id)));
    put("c", pretty(with_kick(take("c", "take c"))));
    put("d", "{ not a save");
  }
  // A sample whose content the place lacks until it is stored.
  fs::path kick() {
    const fs::path path = root.path() / "Kick.wav";
    if (!fs::exists(path)) std::ofstream(path, std::ios::binary) << "kick drum";
    return path;
  }
  records::Save with_kick(records::Save s) {
    const auto hashed = platform::hash_file(kick());
    s.files.push_back({"Samples/Kick 2.wav", hashed->hash, hashed->size});
    return s;
  }
  void store_kick() {
    const auto hashed = platform::hash_file(kick());
    ASSERT_TRUE(place.put_file(kick(), hashed->hash, hashed->size).ok());
  }
  void put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(place.write_record("saves", name, bytes).ok()) << name;
  }
  fs::path record(const std::string& name) { return *place.record_path("saves", name); }
  fs::path cache_file() { return outline_cache_path(record("a").parent_path().string()); }
  fs::path contents_file() { return contents_cache_path(record("a").parent_path().string()); }
  // Writes the record over in place with other bytes of the same size and puts its time back:
  // the same file to a stamp of identity, size and time alone, though the system's change time
  // tells.
  void write_over_unseen(const std::string& name, const std::string& bytes) {
    const fs::path path = record(name);
    const auto time = fs::last_write_time(path);
    ASSERT_EQ(fs::file_size(path), bytes.size());
    write_in_place(path, bytes);
    fs::last_write_time(path, time);
  }
};

TEST(KnownOutlines, ARecordIsReadOnceWhileItStaysTheSameFile) {
  Fixture f;
  CountingPlace place(f.place);
  const auto first = light_outlines(place);
  EXPECT_EQ(first, whole_outlines(f.place));
  EXPECT_EQ(place.reads(), 4u);
  EXPECT_EQ(light_outlines(place), first);
  EXPECT_EQ(place.reads(), 4u);  // not read again in this process
  forget_known_outlines();
  EXPECT_EQ(light_outlines(place), first);
  EXPECT_EQ(place.reads(), 4u);  // nor in the next one, from the file
  f.put("e", pretty(take("e", "take e")));
  const auto later = light_outlines(place);  // the new record is read, and only it
  EXPECT_EQ(place.reads(), 5u);
  ASSERT_EQ(later.first.size(), 4u);
  EXPECT_EQ(later.first[3].message, "take e");
  EXPECT_EQ(later.second, 1u);
}

// Whatever happens to a record behind the reader's back, what it takes and counts is what the
// whole reader takes and counts, in this process and in the next.
TEST(KnownOutlines, ARecordChangedBehindTheReadersBackIsReadAgain) {
  struct Case {
    std::string name;
    std::function<void(Fixture&)> change;
  };
  const std::vector<Case> cases{
      {"a good record replaced by a damaged one",
       [](Fixture& f) { f.put("b", "{\"id\": \"b\"}"); }},
      {"a damaged record replaced by a good one",
       [](Fixture& f) { f.put("d", pretty(take("d", "take d"))); }},
      {"a record replaced by one of the same size",
       [](Fixture& f) { f.put("b", pretty(take("b", "take B"))); }},
      {"a record written over in place with the same size",
       [](Fixture& f) { write_in_place(f.record("b"), pretty(take("b", "take B"))); }},
      {"a record written over in place with its size and time kept",
       [](Fixture& f) { f.write_over_unseen("b", pretty(take("b", "take B"))); }},
      {"a good record damaged in place with its size and time kept",
       [](Fixture& f) {
         std::string bytes = pretty(take("b", "take b"));
         bytes[bytes.find("main")] = '\x01';
         f.write_over_unseen("b", bytes);
       }},
      {"a record damaged in place",
       [](Fixture& f) {
         std::string bytes = pretty(take("c", "take c"));
         bytes[bytes.find("main")] = '\x01';
         write_in_place(f.record("c"), bytes);
       }},
      {"a record removed", [](Fixture& f) { fs::remove(f.record("a")); }},
      {"a record renamed to another save's name",
       [](Fixture& f) { fs::rename(f.record("a"), f.record("c")); }},
      {"a record replaced by a link to another's file",
       [](Fixture& f) {
         fs::remove(f.record("b"));
         fs::create_symlink(f.record("a"), f.record("b"));
       }},
      {"a content the place lacked stored", [](Fixture& f) { f.store_kick(); }},
      {"a record replaced by one that names other files",
       [](Fixture& f) { f.put("a", pretty(f.with_kick(take("a", "take a")))); }},
      {"a record replaced by one of a DAW of another kind",
       [](Fixture& f) {
         records::Save s = take("b", "take b");
         s.files.front().path = "Song.rpp";
         f.put("b", pretty(s));
       }},
  };
  for (const Case& c : cases) {
    for (bool next_process : {false, true}) {
      Fixture f;
      ASSERT_EQ(light_outlines(f.place), whole_outlines(f.place)) << c.name;
      ASSERT_EQ(light_counted(f.place), whole_counted(f.place)) << c.name;
      c.change(f);
      if (next_process) forget_known_outlines();
      EXPECT_EQ(light_outlines(f.place), whole_outlines(f.place)) << c.name << next_process;
      EXPECT_EQ(light_counted(f.place), whole_counted(f.place)) << c.name << next_process;
      EXPECT_EQ(light_outlines(f.place), whole_outlines(f.place)) << c.name << next_process;
      if (next_process) forget_known_outlines();
      EXPECT_EQ(light_counted(f.place), whole_counted(f.place)) << c.name << next_process;
    }
  }
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The cache file with its body changed by `edit` and its first line made to fit the new body.
std::string resealed(const std::string& bytes, const std::function<void(std::string&)>& edit) {
  const std::size_t line_end = bytes.find('\n');
  std::string body = bytes.substr(line_end + 1);
  edit(body);
  Sha256 sha;
  sha.update(body);
  return bytes.substr(0, bytes.find(' ')) + " " + sha.hex_digest() + "\n" + body;
}

void replace_text(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The cache file with the format its body names made the one before it.
std::string former_format(const std::string& b) {
  return resealed(b, [](std::string& body) {
    const std::size_t at = body.find("\"format\":") + 9;
    const std::size_t end = body.find(',', at);
    body.replace(at, end - at, std::to_string(std::stoull(body.substr(at, end - at)) - 1));
  });
}

std::string stamp_cut_short(const std::string& b) {
  return resealed(b, [](std::string& body) {
    const std::size_t at = body.find("\"stamp\":[") + 9;
    body.erase(at, body.find(',', at) + 1 - at);
  });
}

std::function<std::string(const std::string&)> edited(std::string from, std::string to) {
  return [from, to](const std::string& b) {
    return resealed(b, [&](std::string& body) { replace_text(body, from, to); });
  };
}

// A damaged or foreign cache file, of the outlines or of the contents beside them, costs only
// time: everything it holds is read again, as the whole reader reads it, and the file is written
// anew.
TEST(KnownOutlines, ADamagedCacheFileIsRebuilt) {
  struct Case {
    std::string name;
    bool contents = false;  // the contents file is damaged, else the outlines file
    std::function<std::string(const std::string&)> damage;
  };
  const std::vector<Case> cases{
      {"empty", false, [](const std::string&) { return std::string(); }},
      {"cut short", false, [](const std::string& b) { return b.substr(0, b.size() / 2); }},
      {"one byte changed", false,
       [](const std::string& b) {
         std::string d = b;
         d[d.find("take a") + 5] = 'x';
         return d;
       }},
      {"another place's", false, edited("Store", "Elsewhere")},
      {"another format's", false, former_format},
      {"a save under another save's name", false, edited("\"id\":\"a\"", "\"id\":\"b\"")},
      {"a save of no DAW", false, edited("\"daw\":\"Live\"", "\"daw\":\"Lve\"")},
      {"a record's stamp cut short", false, stamp_cut_short},
      {"contents: empty", true, [](const std::string&) { return std::string(); }},
      {"contents: one byte changed", true,
       [](const std::string& b) {
         std::string d = b;
         d[d.find(std::string(64, 'a'))] = 'c';
         return d;
       }},
      {"contents: another place's", true, edited("Store", "Elsewhere")},
      {"contents: another format's", true, former_format},
      {"contents: a record's stamp cut short", true, stamp_cut_short},
      {"contents: a save's twice", true, edited("\"name\":\"a\"", "\"name\":\"b\"")},
      {"contents: a row past its last", true, edited("\"changed\":[0,1]", "\"changed\":[0,2]")},
      {"contents: after no record's", true, edited("\"follows\":false", "\"follows\":true")},
      {"contents: naming what is no content", true,
       edited(std::string(64, 'a'), std::string(64, 'A'))},
      {"contents: more rows than the save's files", true,
       [](const std::string& b) {
         return resealed(b, [](std::string& body) {
           replace_text(body, "\"rows\":2,\"changed\":[0,1]", "\"rows\":3,\"changed\":[0,1,2]");
           replace_text(body, "\"],\"sizes\":[",
                        "\",\"" + std::string(64, 'c') + "\"],\"sizes\":[7,");
         });
       }},
  };
  for (const Case& c : cases) {
    Fixture f;
    (void)light_counted(f.place);
    const fs::path file = c.contents ? f.contents_file() : f.cache_file();
    const std::string good = read_bytes(file);
    ASSERT_FALSE(good.empty()) << c.name;
    const std::string damaged = c.damage(good);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    // Not believed, the file spares no reading of the records it no longer stands for.
    forget_known_outlines();
    const auto fresh = whole_outlines(f.place);
    const auto counted = whole_counted(f.place);
    CountingPlace place(f.place);
    EXPECT_EQ(light_counted(place), counted) << c.name;
    EXPECT_GT(place.reads(), 0u) << c.name;
    EXPECT_EQ(light_outlines(f.place), fresh) << c.name;
    EXPECT_NE(read_bytes(file), damaged) << c.name;
    forget_known_outlines();
    EXPECT_EQ(light_outlines(f.place), fresh) << c.name;  // the rebuilt file reads back
    EXPECT_EQ(light_counted(f.place), counted) << c.name;
  }
}

}  // namespace
}  // namespace dovrel::store
