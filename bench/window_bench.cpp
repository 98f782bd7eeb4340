// The window against its peers, in one run on a virtual display, both driven by WebKitWebDriver:
// - start to first paint of Dovrel's window, against a plain window of the same web engine
//   opening a static copy of the page's files from file:// (window_bench_static);
// - one `state` call through the window's real bridge (timed in the page over a batch of calls),
//   against the same call as `dovrel cli state`, a process of its own.
// Prints ratios with their spread; no pass mark. Skipped, with a line saying why, when the program
// was built without its window or there is no WebKitWebDriver or Xvfb. DOVREL_BENCH_RUNS,
// DOVREL_BENCH_PROJECTS and DOVREL_BENCH_SAVES change the sizes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/command_timing.h"

#ifdef DOVREL_WINDOW
#include "window_bench_driver.h"
#endif

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

#ifdef DOVREL_WINDOW
using bench::window::Driver;
using bench::window::quoted;

// The page's first paint: the moment, in milliseconds since the epoch, and its time since the
// page's navigation began; none until it has painted. The address tells the page apart from the
// empty one a view shows before it.
constexpr const char* kPaintScript = R"(
  if (location.protocol === "about:") return null;
  const p = performance.getEntriesByName("first-contentful-paint")[0];
  return p ? [performance.timeOrigin + p.startTime, p.startTime] : null;)";

// Milliseconds per `state` call over a batch of calls made one after another; -1 on a refusal.
constexpr const char* kStateScript = R"(
  const done = arguments[arguments.length - 1];
  const n = arguments[0];
  (async () => {
    const start = performance.now();
    for (let i = 0; i < n; i++) await __DOVREL__.invoke("state");
    return (performance.now() - start) / n;
  })().then(done, () => done(-1));)";

struct Pair {
  std::vector<double> ours, peer, ratio;
  void add(double a, double b) {
    ours.push_back(a);
    peer.push_back(b);
    ratio.push_back(a / std::max(b, 1e-9));
  }
  void print(const char* label, const char* peer_name, const char* unit, double scale) const {
    const auto r = bench::spread_of(ratio), a = bench::spread_of(ours), b = bench::spread_of(peer);
    std::printf("%s: %.2fx %s (%.2f-%.2f), ours %.2f %s (%.2f-%.2f), %s %.2f %s (%.2f-%.2f)\n",
                label, r.median, peer_name, r.low, r.high, a.median * scale, unit, a.low * scale,
                a.high * scale, peer_name, b.median * scale, unit, b.low * scale, b.high * scale);
    std::fflush(stdout);
  }
};

class Bench {
 public:
  Bench() = default;
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;
  // Throws, as every step does, once something it needs can't be had; the destructor cleans up.
  void set_up(int projects, int saves) {
    char pattern[] = "/tmp/dovrel-window-bench-XXXXXX";
    if (!::mkdtemp(pattern)) fail_with("no temporary folder");
    home_ = pattern;
    if (!std::getenv("DISPLAY")) xvfb_ = bench::window::start_xvfb();
    if (!std::getenv("DISPLAY")) fail_with("Xvfb didn't start");
    set_home();
    copy_page();
    make_projects(projects, saves);
    driver_ = std::make_unique<Driver>();
  }
  ~Bench() {
    driver_.reset();
    bench::window::stop(xvfb_);
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
  }

  void first_paint(int runs) {
    const std::string page = "file://" + (home_ / "static/index.html").string();
    paint_after_start(DOVREL_BIN, {});  // the first start of each settles the caches
    paint_after_start(STATIC_PAGE_BIN, {page});
    Pair start, load;
    for (int i = 0; i < runs; ++i) {
      Paint ours, peer;
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn == 0) == (i % 2 == 0))
          ours = paint_after_start(DOVREL_BIN, {});
        else
          peer = paint_after_start(STATIC_PAGE_BIN, {page});
      }
      start.add(ours.after_start, peer.after_start);
      load.add(ours.after_navigation, peer.after_navigation);
    }
    start.print("window start to first paint", "static page", "s", 1e-3);
    load.print("  of which the page, from its navigation to first paint", "static page", "ms", 1);
  }

  void state_calls(int runs, int batch) {
    const std::string session = driver_->open(DOVREL_BIN, {});
    const std::string cli = std::string(DOVREL_BIN) + " cli state";
    wait_until(session, "return typeof app !== 'undefined' && document.readyState === 'complete'");
    bridge_state(session, batch);  // warms both up
    bench::run_command(cli);
    Pair pair;
    for (int i = 0; i < runs; ++i) {
      double ours = 0, peer = 0;
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn == 0) == (i % 2 == 0))
          ours = bridge_state(session, batch);
        else
          peer = bench::run_command(cli).seconds * 1e3;
      }
      pair.add(ours, peer);
    }
    driver_->close(session);
    pair.print("state through the bridge", "dovrel cli state", "ms", 1);
  }

 private:
  void set_home() {
    for (const char* d : {"config", "data", "cache", "store", "static", "projects"})
      fs::create_directories(home_ / d);
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    const std::pair<const char*, fs::path> folders[] = {{"HOME", home_},
                                                        {"XDG_CONFIG_HOME", home_ / "config"},
                                                        {"XDG_DATA_HOME", home_ / "data"},
                                                        {"XDG_CACHE_HOME", home_ / "cache"},
                                                        {"XDG_RUNTIME_DIR", home_ / "runtime"},
                                                        {"DOVREL_STORE", home_ / "store"}};
    for (const auto& [name, path] : folders) ::setenv(name, path.c_str(), 1);
    ::setenv("DOVREL_MACHINE", "Bench", 1);
    ::setenv("DOVREL_AUTOMATION", "1", 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    // The window's real start, single-instance guard included, with the settings of this home.
    for (const char* name : {"DOVREL_CONFIG_DIR", "DOVREL_SYNC_URL", "DOVREL_SYNC_TOKEN"})
      ::unsetenv(name);
  }

  // The page's files as the program serves them, as plain files.
  void copy_page() {
    for (const auto& entry : assets::entries()) {
      const fs::path path = home_ / "static" / std::string(entry.path.substr(1));
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << assets::read(entry.path).value_or("");
    }
  }

  // Projects of real Live sets, each with a few saves, registered and saved by the command line.
  void make_projects(int projects, int saves) {
    const char* sets[] = {"als/alex7kom/Project.als", "als/dawtool/example-120.als",
                          "als/dawtool/automation.als", "als/dawtool/benchmark-als100.als"};
    const std::string dovrel = DOVREL_BIN;
    for (int p = 0; p < projects; ++p) {
      const std::string name = "Song " + std::to_string(p + 1);
      const fs::path folder = home_ / "projects" / name;
      fs::create_directories(folder);
      fs::copy_file(fs::path(DOVREL_CORPUS_DIR) / sets[p % 4], folder / "Song.als");
      bench::write_bytes(folder / "Samples/kick.wav", 200000, p);
      bench::run_command(dovrel + " cli add " + quoted(name) + " " + quoted(folder.string()));
      for (int s = 0; s < saves; ++s) {
        bench::write_bytes(folder / "Samples" / ("take " + std::to_string(s) + ".wav"), 200000,
                           p * 100 + s);
        bench::run_command(dovrel + " cli save " + quoted(name) + " " +
                           quoted("take " + std::to_string(s)));
      }
    }
  }

  // Milliseconds from the start of the window's process, and from the page's navigation, to the
  // page's first paint.
  struct Paint {
    double after_start = 0, after_navigation = 0;
  };
  Paint paint_after_start(const std::string& binary, const std::vector<std::string>& args) {
    const std::string session = driver_->open(binary, args);
    if (session.empty()) fail_with("the driver couldn't start " + binary);
    const double started = bench::window::started_ms(driver_->browser());
    if (started <= 0) fail_with("the start of " + binary + " can't be told");
    std::optional<Paint> paint;
    for (int i = 0; i < 400 && !paint; ++i) {
      auto at = driver_->run(session, kPaintScript);
      if (at && at->is_array() && at->as_array().size() == 2)
        paint = Paint{at->as_array()[0].as_number() - started, at->as_array()[1].as_number()};
      else
        bench::window::pause_ms(10);
    }
    driver_->close(session);
    if (!paint) fail_with(binary + " never painted its page");
    return *paint;
  }

  void wait_until(const std::string& session, const std::string& script) {
    for (int i = 0; i < 400; ++i) {
      auto v = driver_->run(session, script);
      if (v && v->is_bool() && v->as_bool()) return;
      bench::window::pause_ms(25);
    }
    fail_with("the page never got ready");
  }

  double bridge_state(const std::string& session, int batch) {
    auto each = driver_->run(session, kStateScript, true, "[" + std::to_string(batch) + "]");
    if (!each || !each->is_number() || each->as_number() < 0)
      fail_with("state didn't answer through the bridge");
    return each->as_number();
  }

  // Thrown, so that the display, the driver and the home are cleaned up on the way out.
  [[noreturn]] static void fail_with(const std::string& why) { throw std::runtime_error(why); }

  fs::path home_;
  pid_t xvfb_ = -1;
  std::unique_ptr<Driver> driver_;
};

int size_from_env(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

#endif

}  // namespace

int main() {
#ifndef DOVREL_WINDOW
  std::printf(
      "window: skipped: this build of Dovrel has no window (GTK, WebKitGTK or the page's "
      "files were missing)\n");
  return 0;
#else
  if (!on_path("WebKitWebDriver")) {
    std::printf("window: skipped: WebKitWebDriver is not installed (webkit2gtk-driver)\n");
    return 0;
  }
  if (!std::getenv("DISPLAY") && !on_path("Xvfb")) {
    std::printf("window: skipped: there is no display and no Xvfb to make one (xvfb)\n");
    return 0;
  }
  const int runs = size_from_env("DOVREL_BENCH_RUNS", 9);
  try {
    Bench b;
    b.set_up(size_from_env("DOVREL_BENCH_PROJECTS", 12), size_from_env("DOVREL_BENCH_SAVES", 6));
    b.first_paint(runs);
    b.state_calls(runs, 40);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window: %s\n", e.what());
    return 1;
  }
  return 0;
#endif
}
