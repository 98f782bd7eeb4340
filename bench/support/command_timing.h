// Times whole commands the way a musician meets them: each run is a fresh process started
// through the shell, ours and the peer's interleaved so that the machine's ups and downs fall on
// both alike. Figures are ratios of medians with their spread; there is no pass mark.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace dovrel::bench {

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user + system of the command and its children
  long peak_kib = 0;       // the largest resident set of the command or any child
};

// Runs `sh -c command` once, stdout and stderr to /dev/null; exits the benchmark on failure.
inline Run run_command(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peak_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed (status %d): %s\n", status, command.c_str());
    std::exit(1);
  }
  return run;
}

struct Spread {
  double median = 0, low = 0, high = 0;
};

inline Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

struct Comparison {
  Spread ratio;  // ours / peer, run by run
  Spread ours;   // seconds
  Spread peer;   // seconds
  long ours_peak_kib = 0;
  // ours / peer in CPU seconds, run by run: steadier than the wall time on a busy machine.
  Spread cpu_ratio;
  Spread ours_peak;  // KiB, run by run
};

// Runs ours and the peer `runs` times each (at least 5), alternating which goes first, with an
// optional step before each run (dropping a cache, touching a file) that is not timed.
inline Comparison compare_commands(const std::string& ours, const std::string& peer, int runs = 7,
                                   const std::string& before_each = "") {
  runs = std::max(runs, 5);
  std::vector<double> ratios, ours_s, peer_s, cpu_ratios, peaks;
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    Run a, b;
    for (int turn = 0; turn < 2; ++turn) {
      const bool ours_now = (turn == 0) == (i % 2 == 0);
      if (!before_each.empty()) run_command(before_each);
      (ours_now ? a : b) = run_command(ours_now ? ours : peer);
    }
    ratios.push_back(a.seconds / std::max(b.seconds, 1e-9));
    ours_s.push_back(a.seconds);
    peer_s.push_back(b.seconds);
    cpu_ratios.push_back(a.cpu_seconds / std::max(b.cpu_seconds, 1e-9));
    peak = std::max(peak, a.peak_kib);
    peaks.push_back(double(a.peak_kib));
  }
  return {spread_of(ratios),     spread_of(ours_s), spread_of(peer_s), peak,
          spread_of(cpu_ratios), spread_of(peaks)};
}

// One line: "label: 1.23x peer (1.10-1.40), ours 0.52 s, peer 0.42 s, ours peak 31 MiB,
// CPU 1.50x (1.40-1.60)"; the CPU figure is left out where a caller made no CPU ratios.
inline void print_comparison(const std::string& label, const std::string& peer_name,
                             const Comparison& c) {
  std::printf("%s: %.2fx %s (%.2f-%.2f), ours %.3f s, %s %.3f s, ours peak %ld MiB", label.c_str(),
              c.ratio.median, peer_name.c_str(), c.ratio.low, c.ratio.high, c.ours.median,
              peer_name.c_str(), c.peer.median, c.ours_peak_kib / 1024);
  if (c.cpu_ratio.high > 0) {
    std::printf(", CPU %.2fx (%.2f-%.2f)", c.cpu_ratio.median, c.cpu_ratio.low, c.cpu_ratio.high);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// The number of parallel jobs for building benchmark data and binaries: the machine's cores.
inline unsigned job_count() {
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace dovrel::bench
