// Dovrel Sync on loopback, against peers measured in the same run:
// - a 200 MB file going up through the real outbox drain, in one PUT and in 16 MiB parts, each a
//   process of its own, against `curl -T` of the same file to the same service; with the peak
//   memory of each process, beside that of a drain with nothing to send;
// - the state refresh of a hosted project whose records are cached and whose outbox holds 5,000
//   queued entries, against the same project in the shared folder.
// Runs are interleaved; figures are ratios run by run (median and spread), with no pass mark.
// DOVREL_BENCH_UPLOAD_MB, DOVREL_BENCH_PART_MIB, DOVREL_BENCH_QUEUED, DOVREL_BENCH_SAVES and
// DOVREL_BENCH_RUNS change the sizes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "store/store.h"
#include "support/bench_files.h"
#include "support/command_timing.h"
#include "support/sync_sink.h"
#include "sync/sync.h"
#include "views/views.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

// Runs as two programs in one binary: without arguments main stages the data, times both sides and
// prints; with --drain it becomes the child that empties one outbox and exits. The state part
// comes first, writing a history to a shared folder and reading it both directly and through a
// loopback sink. The upload part then starts child processes against a sink of its own. Parent and
// child share nothing in memory: the child gets the service address and the PUT mode as arguments,
// and finds the outbox through the inherited DOVREL_CONFIG_DIR.
constexpr const char* kToken = "bench-token";
constexpr const char* kId = "p1";
constexpr const char* kInstall = "bench";
constexpr const char* kUploadInstall = "upload";  // an outbox of its own for the big file

// The child's side: drains the outbox that the parent staged, as the uploader would.
int drain_child(char** argv) {
  const std::string url = argv[2];
  const bool one_put = std::strcmp(argv[3], "1") == 0;
  // 1 << 40 bytes is 1 TiB, so a 200 MB file stays well under the limit and goes in one request.
  // The former limit isn't put back, because the process ends after this drain.
  if (one_put) sync::detail::exchange_one_request_limit(1ull << 40);
  records::SyncAccount account{url, {{"Song", kId}}, {}, kToken};
  Status drained = sync::drain_outbox(account, kUploadInstall, kId);
  if (!drained) {
    std::fprintf(stderr, "drain: %s\n", drained.error().c_str());
    return 1;
  }
  return 0;
}

// Quotes for the shell by wrapping only, so the text must not contain a single quote itself.
std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void print_ratio(const char* label, const std::vector<double>& ratios, const char* peer) {
  bench::Spread r = bench::spread_of(ratios);
  std::printf("%s: %.2fx %s (%.2f-%.2f over %zu runs)\n", label, r.median, peer, r.low, r.high,
              ratios.size());
}

void upload_figures(const fs::path& root, int runs) {
  // Megabytes here are decimal and the part size is binary: 200 gives 200,000,000 bytes and 16
  // gives 16,777,216, so the default file comes to 11.9 parts' worth.
  const std::uint64_t size = bench::size_from_env("DOVREL_BENCH_UPLOAD_MB", 200) * 1000 * 1000;
  const std::uint64_t part = bench::size_from_env("DOVREL_BENCH_PART_MIB", 16) << 20;
  const fs::path file = root / "Take.wav";
  bench::write_bytes(file, size, 7);
  const std::string hash = platform::hash_file(file)->hash;
  // Only the sink is told the part size; the drain's command line doesn't carry it.
  bench::SyncSink sink(kId, "Song", root / "Store", part);
  records::SyncAccount account{sink.sync_url(), {{"Song", kId}}, {}, kToken};
  // Has to run before each measured drain, since the drain before it emptied the outbox. It runs
  // in the parent, outside the timed command, so staging counts towards neither the seconds nor
  // the peak memory.
  auto stage = [&] {
    auto place = sync::open_sync_backend(account, kId, kUploadInstall, false);
    if (!place->put_file(file, hash, size)) std::exit(1);
  };
  // The link names the running binary, so the child is this same build wherever it was started
  // from.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  auto drain = [&](bool one_put) {
    return quoted(self) + " --drain " + quoted(sink.sync_url()) + (one_put ? " 1" : " 0");
  };
  // Without -f curl would exit with success on an HTTP error, and a refused upload would pass for
  // a fast one.
  const std::string curl = "curl -sS -f -T " + quoted(file.string()) +
                           " -H 'authorization: Bearer " + kToken +
                           "' -H 'content-type: application/octet-stream' -o /dev/null " +
                           quoted(sink.sync_url() + "/projects/" + kId + "/files/" + hash);

  // Must come before the first stage() call. Its peak is the baseline subtracted in the memory
  // line below.
  const long idle_kib = bench::run_command(drain(false)).peak_kib;  // nothing staged
  std::vector<double> whole_ratio, parts_ratio, whole_s, parts_s, curl_s;
  long whole_peak = 0, parts_peak = 0, curl_peak = 0;
  for (int i = 0; i < runs; ++i) {
    bench::Run whole, parts, peer;
    // Each of the three goes first, second and third in turn.
    for (int turn = 0; turn < 3; ++turn) {
      // Run 0 goes one PUT, parts, curl; run 1 goes parts, curl, one PUT; run 2 goes curl, one
      // PUT, parts; run 3 is as run 0 again.
      switch ((turn + i) % 3) {
        case 0:
          stage();
          whole = bench::run_command(drain(true));
          break;
        case 1:
          stage();
          parts = bench::run_command(drain(false));
          break;
        default:
          peer = bench::run_command(curl);
      }
    }
    // Dividing within a run lets a slow spell of the machine weigh on both sides, which a ratio of
    // two overall medians wouldn't do.
    whole_ratio.push_back(whole.seconds / peer.seconds);
    parts_ratio.push_back(parts.seconds / peer.seconds);
    whole_s.push_back(whole.seconds);
    parts_s.push_back(parts.seconds);
    curl_s.push_back(peer.seconds);
    whole_peak = std::max(whole_peak, whole.peak_kib);
    parts_peak = std::max(parts_peak, parts.peak_kib);
    curl_peak = std::max(curl_peak, peer.peak_kib);
  }
  std::printf("upload of %.0f MB (%.0f MB/s by curl):\n", size / 1e6,
              size / 1e6 / bench::spread_of(curl_s).median);
  print_ratio("  one PUT through the drain", whole_ratio, "curl -T");
  print_ratio("  16 MiB parts through the drain", parts_ratio, "curl -T");
  std::printf("  median seconds: one PUT %.3f, parts %.3f, curl %.3f\n",
              bench::spread_of(whole_s).median, bench::spread_of(parts_s).median,
              bench::spread_of(curl_s).median);
  std::printf(
      "  peak memory: one PUT %ld MiB, parts %ld MiB, idle drain %ld MiB, curl %ld MiB; above "
      "idle: one PUT %ld MiB, parts %ld MiB (a part is %llu MiB)\n",
      whole_peak / 1024, parts_peak / 1024, idle_kib / 1024, curl_peak / 1024,
      (whole_peak - idle_kib) / 1024, (parts_peak - idle_kib) / 1024,
      static_cast<unsigned long long>(part >> 20));
  std::fflush(stdout);
}

// A history of `count` saves on "main" with the people who made them.
void write_history(backend::Backend& place, std::size_t count) {
  std::string previous;
  for (std::size_t i = 0; i < count; ++i) {
    records::Save s;
    char stamp[40];
    // The zero-padded index keeps ids in save order when sorted as text, up to 999,999. Eight is
    // only the least width of the hex part: save 1 ends in 9e3779b1, while save 2 already needs
    // nine digits. The 26 characters before it leave room for 13.
    std::snprintf(stamp, sizeof stamp, "20240301T%06zu000-Ana-PC-%08zx", i, i * 2654435761u);
    s.id = stamp;
    // The first save has no parent; each later one points at the save before it, so the history is
    // a single chain.
    if (!previous.empty()) s.parent = previous;
    s.branch = "main";
    s.user = i % 2 ? "Ben" : "Ana";
    s.machine = i % 2 ? "Ben Laptop" : "Ana PC";
    s.time = "2024-03-01T10:00:00.123+01:00";
    s.message = "Version " + std::to_string(i);
    for (int f = 0; f < 12; ++f) {
      // Made-up hashes of the usual 64 characters. The last digit moves on with the save and the
      // file: file 0 ends in 0 in save 0 and in 1 in save 1, so every path differs from the save
      // before, and the 12 files of one save differ from each other.
      s.files.push_back({"Samples/Take " + std::to_string(f) + ".wav",
                         std::string(63, 'a') + "0123456789abcdef"[(i + f) % 16],
                         std::uint64_t(1000000 + f)});
    }
    // Turns the first of the 12 entries into the project file, keeping its hash and size, which
    // leaves 11 samples.
    s.files.front().path = "Song.rpp";
    s.changes = {"1 new file(s)"};
    previous = s.id;
    if (!store::put_save(place, s.id, s)) std::exit(1);
  }
  for (const char* who : {"Ana", "Ben"}) {
    records::Machine m;
    m.machine = std::string(who) + " computer";
    m.user = who;
    m.os = "linux";
    m.install = std::string("i") + who;
    if (!backend::put_record(place, "machines", m.install, m)) std::exit(1);
  }
}

void state_figures(const fs::path& root, int runs) {
  const std::size_t queued = bench::size_from_env("DOVREL_BENCH_QUEUED", 5000);
  const std::size_t saves = bench::size_from_env("DOVREL_BENCH_SAVES", 300);
  records::Settings folder;
  folder.user = "Ana";
  folder.machine = "Ana PC";
  folder.install = kInstall;
  folder.store_root = root / "Store";
  {
    auto place = backend::open_backend(folder, "Song");
    write_history(*place, saves);
  }
  const fs::path project = root / "Projects" / "Song";
  fs::create_directories(project);
  std::ofstream(project / "Song.rpp") << "<REAPER_PROJECT 0.1>\n";
  folder.projects["Song"] = records::LocalProject{project, std::nullopt, "main", false, false, {}};

  // The same project on the service: its records are the shared folder's, served by the sink.
  bench::SyncSink sink(kId, "Song", root / "Store", 16ull << 20);
  // Copied after the project was added, so both settings list the same one. The other store root
  // makes sure the hosted view can't be reading the shared folder directly.
  records::Settings hosted = folder;
  hosted.store_root = root / "Empty store";
  hosted.sync = records::SyncAccount{sink.sync_url(), {{"Song", kId}}, {}, kToken};
  {
    auto place = sync::open_sync_backend(*hosted.sync, kId, kInstall, false);
    for (std::size_t i = 0; i < queued; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "n%05zu", i);
      if (!place->write_record("presence", name, R"({"user":"Ana","at":"2024-03-01T10:00:00Z"})"))
        std::exit(1);
    }
  }
  // Neither of these builds is timed. A differing row count is only reported, and the measurement
  // goes on.
  const std::size_t folder_rows = views::build_app_state(folder).projects.size();
  const std::size_t hosted_rows = views::build_app_state(hosted).projects.size();  // warms
  if (folder_rows != hosted_rows) std::fprintf(stderr, "the two views differ in rows\n");

  std::vector<double> state_ratio, read_ratio, status_share;
  // Twice the runs, so that each order below comes up equally often: 14 rounds by default, 7 of
  // each.
  for (int i = 0; i < runs * 2; ++i) {
    // Each turn fills one of these two, so both are set only once the inner loop is over.
    double folder_ms = 0, hosted_ms = 0;
    for (int turn = 0; turn < 2; ++turn) {
      // Even rounds build the hosted state first, odd rounds the folder's.
      const bool hosted_now = (turn == 0) == (i % 2 == 0);
      auto start = std::chrono::steady_clock::now();
      (void)views::build_app_state(hosted_now ? hosted : folder);
      (hosted_now ? hosted_ms : folder_ms) = ms_since(start);
    }
    state_ratio.push_back(hosted_ms / folder_ms);
    // Opening the backend is inside the timing on both sides.
    auto start = std::chrono::steady_clock::now();
    (void)backend::open_backend(folder, "Song")->read_records("saves");
    const double folder_read = ms_since(start);
    start = std::chrono::steady_clock::now();
    (void)backend::open_backend(hosted, "Song")->read_records("saves");
    read_ratio.push_back(ms_since(start) / folder_read);
    start = std::chrono::steady_clock::now();
    (void)sync::upload_status(*hosted.sync, kInstall, "Song");
    // Measured against the folder's refresh of the same round: 0.2 ms beside 2 ms gives 0.10x.
    status_share.push_back(ms_since(start) / folder_ms);
  }
  std::printf("state refresh, one project of %zu saves:\n", saves);
  print_ratio("  hosted, records cached, 5,000 queued entries", state_ratio, "the shared folder's");
  print_ratio("  reading the saves (cache warm, queue laid over)", read_ratio,
              "the shared folder's");
  print_ratio("  upload_status alone", status_share, "the shared folder's whole refresh");
  // Shows these figures before the long upload part starts, even when the output is a pipe and
  // buffered.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before any set-up: the child must keep the parent's config folder, and a root of its own
  // would leave it with an empty outbox. Both argv[2] and argv[3] are read, hence at least four.
  if (argc >= 4 && std::strcmp(argv[1], "--drain") == 0) return drain_child(argv);
  const int runs = int(bench::size_from_env("DOVREL_BENCH_RUNS", 7));
  const fs::path root = fs::temp_directory_path() / ("dovrel-sync-bench-" + ids::new_id());
  fs::create_directories(root / "Config");
  ::setenv("DOVREL_CONFIG_DIR", (root / "Config").c_str(), 1);
  // Needed ahead of state_figures, which opens the hosted settings through backend::open_backend;
  // upload_figures calls sync directly.
  sync::install_hosted_backend();
  sync::set_outbox_uploader_started(true);  // the benchmark drains where it means to
  state_figures(root, runs);
  upload_figures(root, runs);
  std::error_code ec;
  // With the error code a failed clean-up doesn't throw, so figures already printed still end in
  // exit status 0.
  fs::remove_all(root, ec);
  return 0;
}
