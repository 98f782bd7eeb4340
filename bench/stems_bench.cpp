// Receiving stems as a musician meets it: a whole `dovrel cli receive` of 10 stems of 100 MB
// into a Live set and into a DAWproject package against `cp` of the same files, a second
// receive that brings nothing new against `sha256sum` of the stems, and the stems view of a
// song with 1,000 and 2,000 bounces and touched records, whose ratio shows whether it grows in
// line. The package receive is also set against `cp` of the stems into two folders, the two
// copies it can't do without. Prints ratios, no pass mark. DOVREL_BENCH_MB changes the stems'
// size; DOVREL_BENCH_DIR the folder the data is built in; DOVREL_BENCH_KEEP leaves the data;
// DOVREL_BENCH_BIN runs another build of the program (a before figure); DOVREL_OLD_BIN adds the
// package receive of an earlier build against this one in the same run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "backend/record_access.h"
#include "ids/ids.h"
#include "records/json.h"
#include "records/stems.h"
#include "support/bench_files.h"
#include "support/command_timing.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

constexpr int kStems = 10;

std::string quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

std::string le(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
  return out;
}

// A 48 kHz, 24-bit stereo WAV of noise, `data` bytes of samples.
void write_wav(const fs::path& path, std::uint64_t data, std::uint64_t seed) {
  bench::write_bytes(path, data + 44, seed);
  std::string header = "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) +
                       le(48000, 4) + le(48000 * 6, 4) + le(6, 2) + le(24, 2) + "data" +
                       le(data, 4);
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  std::fwrite(header.data(), 1, header.size(), f);
  std::fclose(f);
}

struct World {
  fs::path root;
  std::string bin;
  std::string cli(const std::string& who, const std::string& words) const {
    return "DOVREL_CONFIG_DIR=" + quoted(root / (who + "-config")) +
           " DOVREL_STORE=" + quoted(root / "store") + " DOVREL_MACHINE=" + who +
           " DOVREL_USER=" + who + " " + quoted(fs::path(bin)) + " cli " + words;
  }
  void must(const std::string& command) const {
    if (std::system((command + " > /dev/null").c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", command.c_str());
      std::exit(1);
    }
  }
};

// Ana's project with a contract of ten parts, each bounced through the command line.
void make_song(const World& w, std::uint64_t bytes) {
  const fs::path corpus = fs::absolute(
      std::getenv("DOVREL_CORPUS_DIR") ? std::getenv("DOVREL_CORPUS_DIR") : DOVREL_CORPUS_DIR);
  fs::create_directories(w.root / "ana-project");
  fs::copy_file(corpus / "als/alex7kom/Project.als", w.root / "ana-project/Song.als");
  w.must(w.cli("ana", "add Demo " + quoted(w.root / "ana-project")));
  const double seconds = double(bytes / 6) / 48000;
  const unsigned bars = unsigned(seconds / 2);  // 4/4 at 120 BPM: two seconds a bar
  std::string parts;
  for (int i = 0; i < kStems; ++i) {
    parts += std::string(i ? "," : "") + "{\"name\":\"Part " + char('A' + i) +
             "\",\"owner\":\"ana\",\"daw\":\"Reaper\"}";
  }
  std::FILE* f = std::fopen((w.root / "contract.json").c_str(), "w");
  std::fprintf(f,
               "{\"song\":\"Bench\",\"tempo\":120,\"time_signature\":\"4/4\",\"sample_rate\":48000,"
               "\"bit_depth\":24,\"from_bar\":1,\"to_bar\":%u,\"tail_seconds\":10,\"parts\":[%s]}",
               bars + 1, parts.c_str());
  std::fclose(f);
  w.must(w.cli("ana", "contract Demo " + quoted(w.root / "contract.json")));
  std::string files;
  for (int i = 0; i < kStems; ++i) {
    fs::path stem = w.root / "bounces" / (std::string("Part ") + char('A' + i) + ".wav");
    write_wav(stem, bytes / 6 * 6, std::uint64_t(i) + 1);
    files += " " + quoted(stem);
  }
  w.must(w.cli("ana", "bounce Demo" + files));
}

// Ben's Live project and a Bitwig folder to receive into.
void make_targets(const World& w) {
  fs::create_directories(w.root / "ben-live/Ableton Project Info");
  fs::copy_file(w.root / "ana-project/Song.als", w.root / "ben-live/Song.als");
  fs::create_directories(w.root / "ben-bitwig");
  std::FILE* f = std::fopen((w.root / "ben-bitwig/Song.bwproject").c_str(), "w");
  std::fclose(f);
}

// Forgets every receive, so the next one brings all ten stems in again.
std::string forget(const World& w) {
  return "rm -rf " + quoted(w.root / "store/Demo/received") + " " +
         quoted(w.root / "ben-live/Received stems") + " " + quoted(w.root / "ben-live/Backup") +
         " " + quoted(w.root / "ben-bitwig/Received stems") + " " + quoted(w.root / "copies") +
         " " + quoted(w.root / "copies again") + " " +
         quoted(w.root / "ben-config/stemfacts.json") + "; cp " +
         quoted(w.root / "ana-project/Song.als") + " " + quoted(w.root / "ben-live/Song.als");
}

void receive_figures(const World& w) {
  const std::string copy = "mkdir -p " + quoted(w.root / "copies") + " && cp " +
                           quoted(w.root / "bounces") + "/*.wav " + quoted(w.root / "copies");
  const std::string into_set = w.cli("ben", "receive Demo " + quoted(w.root / "ben-live/Song.als"));
  bench::print_comparison("receive 10 stems into a Live set", "cp",
                          bench::compare_commands(into_set, copy, 5, forget(w)));
  const std::string into_package = w.cli("ben", "receive Demo " + quoted(w.root / "ben-bitwig"));
  if (std::system((forget(w) + "; " + into_package + " > /dev/null 2>&1").c_str()) == 0) {
    bench::print_comparison("receive 10 stems into a DAWproject package", "cp",
                            bench::compare_commands(into_package, copy, 5, forget(w)));
    // The package holds every stem a second time beside the stem files, so two copies of the
    // stems are the least such a receive can cost.
    const std::string copy_twice = copy + " && mkdir -p " + quoted(w.root / "copies again") +
                                   " && cp " + quoted(w.root / "bounces") + "/*.wav " +
                                   quoted(w.root / "copies again");
    bench::print_comparison("receive 10 stems into a DAWproject package", "cp twice",
                            bench::compare_commands(into_package, copy_twice, 5, forget(w)));
    if (const char* old = std::getenv("DOVREL_OLD_BIN")) {
      World before{w.root, old};
      const std::string earlier =
          before.cli("ben", "receive Demo " + quoted(w.root / "ben-bitwig"));
      bench::print_comparison("receive 10 stems into a DAWproject package", "the earlier build",
                              bench::compare_commands(into_package, earlier, 5, forget(w)));
    }
  } else {
    std::printf(
        "receive into a DAWproject package: not measured, the package writer isn't built\n");
  }
  std::system((forget(w) + "; " + into_set + " > /dev/null").c_str());
  const std::string sums = "sha256sum " + quoted(w.root / "ben-live/Received stems") + "/*.wav";
  bench::print_comparison("second receive, nothing new", "sha256sum",
                          bench::compare_commands(into_set, sums, 7));
}

void put_or_die(const dovrel::Status& written) {
  if (!written) {
    std::fprintf(stderr, "writing a record failed: %s\n", written.error().c_str());
    std::exit(1);
  }
}

// A song of `count` bounces and as many touched records, written straight into the store.
void make_records(const World& w, const std::string& project, int count) {
  records::Settings s;
  s.user = "ana";
  s.machine = "ana";
  s.store_root = w.root / "store";
  auto backend = backend::open_backend(s, project);
  fs::create_directories(w.root / "store" / project / "saves");
  records::ContractVersion v;
  v.id = "20250101T000000000-ana-00000000";
  v.contract = {"Bench", 120, "4/4", 48000, 24, 1, 65, 10, {}};
  for (int i = 0; i < 50; ++i)
    v.contract.parts.push_back(
        {"Part " + std::to_string(i), i % 2 ? "ben" : "ana", "Reaper", {}, false});
  put_or_die(backend::put_record(*backend, "contract", v.id, v));
  for (int i = 0; i < count; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "20250102T%09d-ben-%08x", i, unsigned(i));
    records::Bounce b;
    b.id = id, b.part = "Part " + std::to_string(i % 50), b.user = "ben", b.machine = "ben";
    b.time = "2025-01-02T00:00:00+00:00";
    b.file = {"x.wav", std::string(64, 'a'), 100};
    b.original = "x.wav", b.contract = v.id, b.format_key = "120|4/4|48000|24|1|65";
    b.sources = {{"Part", "0123456789abcdef"}, {"tempo", "120"}};
    put_or_die(backend::put_record(*backend, "stems", b.id, b));
    std::snprintf(id, sizeof id, "20250103T%09d-ana-%08x", i, unsigned(i));
    records::Touched t{id, "ana", "ana", "2025-01-03T00:00:00+00:00", {b.part}};
    put_or_die(backend::put_record(*backend, "touched", t.id, t));
  }
}

void view_figures(const World& w) {
  make_records(w, "Small", 1000);
  make_records(w, "Large", 2000);
  const std::string small = w.cli("ana", "stems-view Small");
  const std::string large = w.cli("ana", "stems-view Large");
  bench::print_comparison("stems view, 2,000 bounces and touched records", "the same at 1,000",
                          bench::compare_commands(large, small, 7));
}

}  // namespace

int main() {
  const std::uint64_t bytes = bench::size_from_env("DOVREL_BENCH_MB", 100) << 20;
  const char* dir = std::getenv("DOVREL_BENCH_DIR");
  const char* bin = std::getenv("DOVREL_BENCH_BIN");
  World w{fs::path(dir ? dir : fs::temp_directory_path().string()) /
              ("dovrel-stems-bench-" + ids::new_id()),
          bin && *bin ? bin : DOVREL_BIN};
  fs::create_directories(w.root);
  std::printf("10 stems of %llu MiB in %s, through %s\n", (unsigned long long)(bytes >> 20),
              w.root.c_str(), w.bin.c_str());
  std::fflush(stdout);
  make_song(w, bytes);
  w.must(w.cli("ben", "import Demo " + quoted(w.root / "ben-projects")));
  make_targets(w);
  receive_figures(w);
  view_figures(w);
  if (std::getenv("DOVREL_BENCH_KEEP")) {
    std::printf("data kept in %s\n", w.root.c_str());
    return 0;
  }
  std::error_code ec;
  fs::remove_all(w.root, ec);
  return 0;
}
