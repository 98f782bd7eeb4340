// A package receive writes the package while its stems are still being copied: the package it
// leaves is the one a receive writing it after the copies leaves, and a copy that fails leaves
// the earlier package, the folder and the receipt as they were.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <limits>
#include <system_error>

#include "base/parallel.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "stems/package_alongside.h"
#include "stems/stems.h"
#include "stems_fixture.h"
#include "store/versions_fixtures.h"
#include "support/files.h"

namespace dovrel::stems {
namespace {

namespace fs = std::filesystem;

using dovrel::testing::read_file;
using dovrel::testing::write_file;
using testing::contract;

// While one lives, every project opens in the shared folder's place running the hook as each
// stored file is opened.
class ScopedHookedPlaces {
 public:
  // The first function accepts every project under its own name, so no project is opened any other
  // way. The second runs at each opening, so it keeps the hook and gives every new place a copy.
  // The places use the same store root, so they see the records and files the tests wrote before.
  explicit ScopedHookedPlaces(std::function<void()> before_open) {
    backend::install_hosted_opener(
        {[](const records::Settings&, std::string_view project) {
           return std::optional<std::string>(project);
         },
         [hook = std::move(before_open)](const records::Settings& s, std::string_view project) {
           auto place = std::make_unique<dovrel::testing::PlaceAs>(s.store_root, project, "folder");
           place->before_open = hook;
           return std::unique_ptr<backend::Backend>(std::move(place));
         },
         {}});
  }
  // Installs an empty opener and doesn't bring back an earlier one, so two of these must not be
  // nested.
  ~ScopedHookedPlaces() { backend::install_hosted_opener({}); }
};

class PackageReceiving : public testing::StemsProject {
 protected:
  // The contract's numbers have to describe the corpus WAV that every bounce is made from. Bars 3
  // to 5 are two bars, or 8 beats in 4/4, and 8 × 60 / 155 is about 3.1 seconds, the length
  // put_bounce records. The key is taken after the numbers are set; an earlier one would make
  // every bounce look outdated.
  void SetUp() override {
    records::Contract c = contract({{"Keys", "ana", "Live", {}, false},
                                    {"Bass", "ben", "Reaper", {}, false},
                                    {"Vox", "cy", "Reaper", {}, false},
                                    {"Drums", "ben", "Reaper", {}, false}});
    c.tempo = 155, c.sample_rate = 44100, c.bit_depth = 16, c.from_bar = 3, c.to_bar = 5;
    agree(c);
    key_ = format_key(c);
    wav_ = read_file(dovrel::testing::corpus_file("wav/bitwig-white-glasses.wav"));
  }

  // Stores a WAV of the corpus file's header and samples, its last byte made `tag`, and a
  // bounce of it for the part.
  records::Bounce put_bounce(const std::string& id, const std::string& part, char tag) {
    std::string audio = wav_;
    // Stored files are named by their hash, so bounces with equal bytes would share one file, and
    // damaging or removing one would hit the others. A different last byte keeps them apart while
    // size and header stay the same.
    audio.back() = tag;
    const fs::path file = dir_ / "bounced" / (id + ".wav");
    write_file(file, audio);
    auto p = place();
    // The hash and size from here go both to the store and into the record, so the record leads to
    // the file just stored.
    auto hash = platform::hash_file(file);
    EXPECT_TRUE(hash);
    EXPECT_TRUE(p.put_file(file, hash->hash, hash->size));
    records::Bounce b;
    // The sender follows the owners in the contract: cy for Vox, ben for the others.
    b.id = id, b.part = part, b.user = part == "Vox" ? "cy" : "ben", b.machine = "m", b.time = "t";
    b.file = {file.filename().string(), hash->hash, hash->size};
    b.original = b.file.path, b.contract = "c", b.format_key = key_, b.seconds = 3.1;
    EXPECT_TRUE(backend::put_record(p, "stems", id, b));
    return b;
  }

  // The store puts a file in a directory named by the first two characters of its hash, so a hash
  // starting with "ab" lies under files/ab.
  fs::path stored(const records::Bounce& b) {
    return dir_ / "store/Demo/files" / b.file.hash.substr(0, 2) / b.file.hash;
  }

  // A Bitwig folder of this computer.
  fs::path bitwig_folder(const std::string& name) {
    const fs::path folder = dir_ / name;
    write_file(folder / "Song.bwproject", "bitwig");
    return folder;
  }

  // The file name carries the song's title, Night Drive, not the project's name, Demo.
  static fs::path package_in(const fs::path& folder) {
    return folder / "Received stems/Night Drive stems.dawproject";
  }

  std::string key_;
  std::string wav_;
};

// Receives into the folder with no thread to be had, so the package is written after the copies.
Result<records::ReceiveReport> receive_in_turn(const records::Settings& s, const fs::path& folder) {
  // Throws what std::thread itself throws when the system has no thread to give, so the receive
  // has to carry on without one. The guard lives until receive_stems has returned.
  ScopedStartThread none([](std::function<void()>) -> std::thread {
    throw std::system_error(EAGAIN, std::system_category());
  });
  return receive_stems(s, "Demo", folder);
}

// Each case receives the same bounces into two fresh folders, once with threads and once without,
// and compares the results byte for byte. Bounces add up over the cases: the first has Bass alone,
// the second adds Vox and Drums, and the last two store nothing new and receive all three.
TEST_F(PackageReceiving, ThePackageIsTheOneWrittenAfterTheCopies) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> bounces;  // id, part, before the receive
    std::string under_the_bass_name;  // what the folders hold under the Bass stem's name
  };
  // Only a marker: the real bytes aren't known until the first case has made the bounce, so the
  // loop swaps them in. The last case therefore depends on the first having run.
  const std::string the_bounce = "the Bass bounce's own bytes";
  const std::string bass = "20250102T141502123-Laptop-B-0a1b2c3d";
  const std::string vox = "20250102T141503123-Cy-0a1b2c3d";
  const std::string drums = "20250102T141504123-Laptop-B-0a1b2c3d";
  const Case cases[] = {
      {"one stem", {{bass, "Bass"}}, ""},
      {"three stems of two senders", {{vox, "Vox"}, {drums, "Drums"}}, ""},
      {"a stem under the name with the hash", {}, "other audio"},
      {"a stem in place already", {}, the_bounce},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char tag = 'a';
    for (const auto& [id, part] : c.bounces) put_bounce(id, part, tag++);
    std::string folder_name = "Case " + std::to_string(++n);
    const fs::path overlapped = bitwig_folder(folder_name + " overlapped");
    const fs::path in_turn = bitwig_folder(folder_name + " in turn");
    if (!c.under_the_bass_name.empty()) {
      std::string bytes = c.under_the_bass_name == the_bounce
                              ? read_file(dir_ / "bounced" / (bass + ".wav"))
                              : c.under_the_bass_name;
      for (const fs::path& f : {overlapped, in_turn}) {
        // The name is built from the title, the part's position in the contract, its name and the
        // bounce's time cut to whole seconds. Bass is the second part, and 20250102T141502123
        // becomes 20250102T141502. Both folders start with the same bytes there, so any difference
        // comes from how the package was written.
        write_file(f / "Received stems/Night Drive_02_Bass_20250102T141502.wav", bytes);
      }
    }
    std::atomic<int> threads{0};
    // Held outside the block, so the result outlives the counting hook, which must be gone before
    // the second receive installs its own.
    std::optional<Result<records::ReceiveReport>> first;
    {
      ScopedStartThread counted([&](std::function<void()> body) {
        ++threads;
        return std::thread(std::move(body));
      });
      first = receive_stems(me_, "Demo", overlapped);
    }
    ASSERT_TRUE(*first) << first->error();
    // Without this the comparison could pass for nothing: had no thread been started, both
    // receives would have gone the same way.
    EXPECT_GT(threads.load(), 0);
    auto second = receive_in_turn(me_, in_turn);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ((*first)->placed, second->placed);
    EXPECT_EQ(read_file(package_in(overlapped)), read_file(package_in(in_turn)));
    // Compares the whole folder as well, so a stem named differently or a leftover file in one of
    // them shows up.
    EXPECT_EQ(dovrel::testing::snapshot(overlapped / "Received stems"),
              dovrel::testing::snapshot(in_turn / "Received stems"));
  }
}

// All cases run against the one folder and package made by the first receive. That works only
// because each failed receive must leave them untouched, which every round checks again.
TEST_F(PackageReceiving, AFailedCopyLeavesTheEarlierPackage) {
  enum class Fault { Damaged, Vanishes };
  struct Case {
    const char* what;
    Fault fault;
    std::size_t part;  // of the second round's bounces
  };
  const Case cases[] = {
      {"the first stem is damaged", Fault::Damaged, 0},
      {"the last stem is damaged", Fault::Damaged, 2},
      {"the first stem vanishes", Fault::Vanishes, 0},
      {"the middle stem vanishes", Fault::Vanishes, 1},
  };
  put_bounce("20250102T141502123-Laptop-B-0a1b2c3d", "Bass", 'a');
  put_bounce("20250102T141503123-Cy-0a1b2c3d", "Vox", 'b');
  put_bounce("20250102T141504123-Laptop-B-0a1b2c3d", "Drums", 'c');
  const fs::path folder = bitwig_folder("Bitwig Song");
  const fs::path stems = folder / "Received stems";
  ASSERT_TRUE(receive_stems(me_, "Demo", folder));
  const std::string package = read_file(package_in(folder));
  const std::string machine = ids::slug(me_.machine);
  const std::optional<std::string> receipt = place().read_record("received", machine);
  ASSERT_TRUE(receipt);

  // The first receive used a, b and c. Four rounds of three bounces take d to o, so no stored file
  // is shared between rounds and a fault stays with the bounce it was meant for.
  char tag = 'd';
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Newer bounces of every part, one of them failing on its way in.
    const std::string second = std::to_string(10 + round++);
    std::vector<records::Bounce> next = {
        put_bounce("20250103T1415" + second + "123-Laptop-B-0a1b2c3d", "Bass", tag++),
        put_bounce("20250103T1415" + second + "124-Cy-0a1b2c3d", "Vox", tag++),
        put_bounce("20250103T1415" + second + "125-Laptop-B-0a1b2c3d", "Drums", tag++)};
    const records::Bounce& failing = next[c.part];
    // In the order of the bounces above, numbered by place in the contract, where Keys is first.
    const std::string position[] = {"02_Bass", "03_Vox", "04_Drums"};
    const fs::path file =
        stems / ("Night Drive_" + position[c.part] + "_20250103T1415" + second + ".wav");
    std::string expected;
    // Optional because only the vanishing cases need the hook, and it has to stay in place beyond
    // the branch that sets it, until the receive is over.
    std::optional<ScopedHookedPlaces> hooked;
    if (c.fault == Fault::Damaged) {
      std::string bytes = read_file(stored(failing));
      // Flips bits in the middle and keeps the size, so comparing sizes wouldn't notice; the
      // contents have to be checked against the hash.
      bytes[bytes.size() / 2] ^= 0x55;
      write_file(stored(failing), bytes);
      expected = file.string() + " arrived damaged; wait for it to finish syncing";
    } else {
      // Gone once the receive has read its facts, as when the sync program takes it away.
      const fs::path gone = stored(failing);
      // The hook runs at every opening, so the file is already gone when the first stem is opened,
      // whichever part it belongs to. Later runs find nothing to remove, so the result is ignored.
      hooked.emplace([gone] { (void)platform::remove_entry(gone); });
      expected = "Waiting for the shared folder: the stem " + file.filename().string() +
                 " hasn't arrived yet. Receive again once it has.";
    }
    auto r = receive_stems(me_, "Demo", folder);
    // Taken out before the checks, so that they and the next round work on ordinary places.
    hooked.reset();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), expected);
    EXPECT_EQ(read_file(package_in(folder)), package);
    EXPECT_FALSE(fs::exists(file));
    // Neither the unfinished package nor a half-copied stem may stay behind under a temporary
    // name.
    for (const auto& entry : fs::directory_iterator(stems)) {
      EXPECT_FALSE(entry.path().string().ends_with(".dovrel-tmp")) << entry.path();
    }
    EXPECT_EQ(place().read_record("received", machine), receipt);
  }
}

// Vox and Drums are skipped in the second receive, yet their stems from the first one are still in
// the folder, and the new package must go on holding them.
TEST_F(PackageReceiving, PartsWaitingForANewBounceStayInThePackage) {
  put_bounce("20250102T141502123-Laptop-B-0a1b2c3d", "Bass", 'a');
  put_bounce("20250102T141503123-Cy-0a1b2c3d", "Vox", 'b');
  put_bounce("20250102T141504123-Laptop-B-0a1b2c3d", "Drums", 'c');
  const fs::path folder = bitwig_folder("Bitwig Song");
  ASSERT_TRUE(receive_stems(me_, "Demo", folder));

  // The contract changes, and only the bass is bounced again for it.
  records::Contract changed = contract({{"Keys", "ana", "Live", {}, false},
                                        {"Bass", "ben", "Reaper", {}, false},
                                        {"Vox", "cy", "Reaper", {}, false},
                                        {"Drums", "ben", "Reaper", {}, false}});
  // Only the tempo differs from the contract in SetUp, 150 instead of 155, which is enough to
  // change the format key.
  changed.tempo = 150, changed.sample_rate = 44100, changed.bit_depth = 16, changed.from_bar = 3,
  changed.to_bar = 5;
  agree(changed);
  // put_bounce stamps this key on what it stores. Without the new value the next Bass bounce would
  // count as outdated too.
  key_ = format_key(changed);
  put_bounce("20250105T090000123-Laptop-B-0a1b2c3d", "Bass", 'd');
  auto r = receive_stems(me_, "Demo", folder);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->placed, std::vector<std::string>{"Bass (ben)"});
  EXPECT_EQ(r->skipped,
            (std::vector<std::string>{"Vox: The contract changed after it was bounced.",
                                      "Drums: The contract changed after it was bounced."}));

  const std::string package = read_file(package_in(folder));
  // A .dawproject is a ZIP archive, where entry names stand uncompressed, so searching the raw
  // bytes finds them without unpacking.
  for (const char* entry : {"audio/Night Drive_02_Bass_20250105T090000.wav",
                            "audio/Night Drive_03_Vox_20250102T141503.wav",
                            "audio/Night Drive_04_Drums_20250102T141504.wav"}) {
    EXPECT_NE(package.find(entry), std::string::npos) << entry;
  }
  // The new Bass takes the place of the old one; the package must not carry both.
  EXPECT_EQ(package.find("audio/Night Drive_02_Bass_20250102T141502.wav"), std::string::npos);
}

// Shows the order of calls: construct, report each copy, say that the copies have ended, then take
// the draft with the stems actually gathered. The draft is handed over only if every copy
// succeeded and the gathered stems equal the planned ones.
TEST(PackageAlongside, ADraftIsTakenOnlyWhenWholeAndAsPlanned) {
  enum class End { Taken, TakenForOtherStems, Dropped, CopyFailed };
  struct Case {
    const char* what;
    End end;
    bool draft;  // a draft is handed over
  };
  const Case cases[] = {
      {"every copy whole, the planned stems", End::Taken, true},
      {"every copy whole, other stems gathered", End::TakenForOtherStems, false},
      {"dropped before it is taken", End::Dropped, false},
      {"the second copy failed", End::CopyFailed, false},
  };
  dovrel::testing::TempDir dir{"alongside"};
  const fs::path folder = dir.path() / "Received stems";
  std::vector<ReceivedStem> stems;
  for (const char* name : {"One.wav", "Two.wav"}) {
    // The files hold 1000 bytes each, which is 250 frames of two 16-bit channels, as set below.
    // Each is filled with its own first letter, so mixing them up would change the package.
    write_file(folder / name, std::string(1000, name[0]));
    ReceivedStem s;
    s.part = name, s.owner = "ben", s.label = s.part + " (ben)", s.file_name = name;
    s.path = (folder / name).string(), s.frames = 250, s.sample_rate = 44100, s.channels = 2;
    stems.push_back(s);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<fs::path> draft;
    {
      // The first stem is marked as whole from the start and the second as still to come, so only
      // index 1 is reported as copied.
      PackageAlongside package({folder / "Song stems.dawproject", "Song", 120, 4, 4, 0, stems},
                               {true, false});
      ASSERT_TRUE(package.started());
      package.copied(1, c.end != End::CopyFailed);
      package.copies_ended();
      std::vector<ReceivedStem> gathered = stems;
      // One frame more is enough to make the gathered stems differ from the plan the draft was
      // written to.
      if (c.end == End::TakenForOtherStems) gathered[1].frames += 1;
      if (c.end != End::Dropped) draft = package.take_draft(gathered);
    }
    EXPECT_EQ(draft.has_value(), c.draft);
    // Counted after the package object is gone, since an untaken draft must have been removed by
    // then. A taken one belongs to the caller and is the single temporary left.
    std::size_t temporaries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      temporaries += entry.path().string().ends_with(".dovrel-tmp");
    }
    EXPECT_EQ(temporaries, c.draft ? 1u : 0u);
    if (draft) {
      // This moves the draft out of its temporary name; otherwise the later cases, which expect no
      // temporaries, would still count it.
      EXPECT_TRUE(put_dawproject_in_place(*draft, folder / "Song stems.dawproject"));
      // The reference is written directly from the same stems, without any copying alongside.
      ASSERT_TRUE(write_dawproject(folder / "Again.dawproject", "Song", 120, 4, 4, 0, stems));
      EXPECT_EQ(read_file(folder / "Song stems.dawproject"),
                read_file(folder / "Again.dawproject"));
    }
  }
}

// Told that bytes are there before the file holds them, the package still reads a stem to the end
// of the whole file: it takes the file's end for the stem's only once the stem is said to be whole.
TEST(PackageDraft, AStemStillArrivingIsReadToItsRealEnd) {
  dovrel::testing::TempDir dir{"arriving"};
  const fs::path file = dir.path() / "Bass.wav";
  // 3 << 20 is 3,145,728 bytes, of which only the first 300 are on disk when the draft begins. At
  // four bytes a frame that makes 786,432 frames.
  const std::string audio(3 << 20, 'b');
  write_file(file, audio.substr(0, 300));
  ReceivedStem s;
  s.part = "Bass", s.owner = "ben", s.label = "Bass (ben)", s.file_name = "Bass.wav";
  s.path = file.string(), s.frames = audio.size() / 4, s.sample_rate = 44100, s.channels = 2;
  bool asked_for_the_whole = false;
  // The writer calls this before relying on a stem's bytes, and true lets it go on. Smaller
  // requests are granted although the file is still short, so the writer meets an early end of
  // file and has to ask again.
  auto draft = write_dawproject_draft(
      dir.path() / "Song stems.dawproject", "Song", 120, 4, 4, 0, {s},
      [&](std::size_t, std::uint64_t bytes) {
        // The largest value asks for the whole stem. The rest is added at the first such request
        // only, as a second append would make the file too long.
        if (bytes == std::numeric_limits<std::uint64_t>::max() && !asked_for_the_whole) {
          // The stream is a temporary that closes at the end of the statement, so the bytes are in
          // the file before the writer is told to continue.
          std::ofstream(file, std::ios::binary | std::ios::app) << audio.substr(300);
          asked_for_the_whole = true;
        }
        return true;
      });
  ASSERT_TRUE(draft) << draft.error();
  EXPECT_TRUE(asked_for_the_whole);
  // Written once the file is complete, so it shows what the draft must equal if no byte of the
  // late part was missed.
  ASSERT_TRUE(write_dawproject(dir.path() / "Again.dawproject", "Song", 120, 4, 4, 0, {s}));
  EXPECT_EQ(read_file(*draft), read_file(dir.path() / "Again.dawproject"));
}

}  // namespace
}  // namespace dovrel::stems
