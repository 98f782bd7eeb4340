// The state refresh of a hosted project whose records are cached and whose outbox holds 5,000
// queued entries, against the same project in the shared folder, in the same run; beside it the
// warm read of the saves and upload_status alone. The service is a loopback stand-in that serves
// the shared-folder project's records. Runs are interleaved; figures are ratios run by run
// (median and spread), with no pass mark. DOVREL_BENCH_QUEUED, DOVREL_BENCH_SAVES and
// DOVREL_BENCH_RUNS change the sizes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "ids/ids.h"
#include "store/store.h"
#include "support/bench_files.h"
#include "support/command_timing.h"
#include "support/sync_sink.h"
#include "sync/sync.h"
#include "views/views.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

constexpr const char* kToken = "bench-token";
constexpr const char* kId = "p1";
constexpr const char* kInstall = "bench";

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void print_ratio(const char* label, const std::vector<double>& ratios, const char* peer) {
  bench::Spread r = bench::spread_of(ratios);
  std::printf("%s: %.2fx %s (%.2f-%.2f over %zu runs)\n", label, r.median, peer, r.low, r.high,
              ratios.size());
}

// A history of `count` saves on "main" with the people who made them.
void write_history(backend::Backend& place, std::size_t count) {
  std::string previous;
  for (std::size_t i = 0; i < count; ++i) {
    records::Save s;
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "20240301T%06zu000-Ana-PC-%08zx", i, i * 2654435761u);
    s.id = stamp;
    if (!previous.empty()) s.parent = previous;
    s.branch = "main";
    s.user = i % 2 ? "Ben" : "Ana";
    s.machine = i % 2 ? "Ben Laptop" : "Ana PC";
    s.time = "2024-03-01T10:00:00.123+01:00";
    s.message = "Version " + std::to_string(i);
    for (int f = 0; f < 12; ++f) {
      s.files.push_back({"Samples/Take " + std::to_string(f) + ".wav",
                         std::string(63, 'a') + "0123456789abcdef"[(i + f) % 16],
                         std::uint64_t(1000000 + f)});
    }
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

void measure_rounds(const records::Settings& folder, const records::Settings& hosted,
                    bench::SyncSink& sink, std::size_t saves, int runs, const char* when) {
  std::vector<double> state_ratio, read_ratio, status_share, hosted_abs, folder_abs;
  const std::uint64_t asked_before = sink.requests();
  for (int i = 0; i < runs * 2; ++i) {
    double folder_ms = 0, hosted_ms = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool hosted_now = (turn == 0) == (i % 2 == 0);
      auto start = std::chrono::steady_clock::now();
      (void)views::build_app_state(hosted_now ? hosted : folder);
      (hosted_now ? hosted_ms : folder_ms) = ms_since(start);
    }
    state_ratio.push_back(hosted_ms / folder_ms);
    hosted_abs.push_back(hosted_ms);
    folder_abs.push_back(folder_ms);
    auto start = std::chrono::steady_clock::now();
    (void)backend::open_backend(folder, "Song")->read_records("saves");
    const double folder_read = ms_since(start);
    start = std::chrono::steady_clock::now();
    (void)backend::open_backend(hosted, "Song")->read_records("saves");
    read_ratio.push_back(ms_since(start) / folder_read);
    start = std::chrono::steady_clock::now();
    (void)sync::upload_status(*hosted.sync, kInstall, "Song");
    status_share.push_back(ms_since(start) / folder_ms);
  }
  std::printf(
      "state refresh %s, one project of %zu saves (median ms: hosted %.2f, folder %.2f; "
      "%.1f requests to the service a round):\n",
      when, saves, bench::spread_of(hosted_abs).median, bench::spread_of(folder_abs).median,
      double(sink.requests() - asked_before) / (runs * 2));
  print_ratio("  hosted, records cached, 5,000 queued entries", state_ratio, "the shared folder's");
  print_ratio("  reading the saves (cache warm, queue laid over)", read_ratio,
              "the shared folder's");
  print_ratio("  upload_status alone", status_share, "the shared folder's whole refresh");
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
  records::Settings hosted = folder;
  hosted.store_root = root / "Empty store";
  hosted.sync = records::SyncAccount{sink.sync_url(), {{"Song", kId}}, {}, kToken};
  {
    // Queued as a move queues its records: they wait in the outbox whatever the service says.
    auto place = sync::open_sync_backend(*hosted.sync, kId, kInstall, true);
    for (std::size_t i = 0; i < queued; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "n%05zu", i);
      if (!place->write_record("presence", name, R"({"user":"Ana","at":"2024-03-01T10:00:00Z"})"))
        std::exit(1);
    }
  }
  const std::size_t folder_rows = views::build_app_state(folder).projects.size();
  const std::size_t hosted_rows = views::build_app_state(hosted).projects.size();  // warms
  if (folder_rows != hosted_rows) std::fprintf(stderr, "the two views differ in rows\n");

  // Right after the entries were queued the outbox's listing can't yet be trusted (a change
  // within the file system's clock tick wouldn't show), so each ask lists the folder again; a
  // few seconds on, as at the page's next poll, the listing is reused.
  measure_rounds(folder, hosted, sink, saves, runs, "just after queueing");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  measure_rounds(folder, hosted, sink, saves, runs, "2.5 s later");
  std::fflush(stdout);
}

}  // namespace

int main() {
  const int runs = int(bench::size_from_env("DOVREL_BENCH_RUNS", 7));
  const fs::path root = fs::temp_directory_path() / ("dovrel-sync-state-bench-" + ids::new_id());
  fs::create_directories(root / "Config");
  ::setenv("DOVREL_CONFIG_DIR", (root / "Config").c_str(), 1);
  sync::install_hosted_backend();
  sync::set_outbox_uploader_started(true);  // queued entries stay queued
  state_figures(root, runs);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
