// Saving one changed sample beside a big Live set, as the musician meets it: `dovrel cli save`
// against `git commit -a` of the same change, in the same run, interleaved. The project holds a
// set of about 22 MB of XML (built from the corpus's largest Live 9 sets, their tracks put
// together) and 300 samples, with a history of 500 saves; the git repository holds the same
// files and 500 commits. Only one sample changes between saves, so neither program needs to
// read the set again. DOVREL_OLD_BIN, when set, is timed the same way for the figures before a
// change; DOVREL_BENCH_DIR picks the folder the data is made in; DOVREL_BENCH_KEEP leaves it
// there for a profiler. Prints ratios with their spread; no pass mark.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "platform/platform.h"
#include "store/store.h"
#include "support/bench_files.h"
#include "support/command_timing.h"
#include "support/saved_history.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

constexpr std::size_t kSamples = 300;
constexpr std::size_t kSaves = 500;
constexpr std::size_t kSetBytes = 22'000'000;

std::string in_quotes(const fs::path& path) {
  return "'" + path.string() + "'";
}

// The unpacked text of a corpus set.
std::string unpacked(const fs::path& set) {
  std::string text;
  FILE* pipe = ::popen(("gzip -dc " + in_quotes(set)).c_str(), "r");
  if (!pipe) std::exit(1);
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  if (::pclose(pipe) != 0 || text.empty()) {
    std::fprintf(stderr, "couldn't unpack %s\n", set.c_str());
    std::exit(1);
  }
  return text;
}

// The tracks of a set (the elements directly inside its <Tracks>), as Live indents them.
std::vector<std::string> tracks_of(const std::string& text) {
  const std::size_t open = text.find("<Tracks>");
  const std::size_t close = text.find("\n\t\t</Tracks>", open);
  if (open == std::string::npos || close == std::string::npos) std::exit(1);
  std::vector<std::string> tracks;
  const std::string start = "\n\t\t\t<";
  std::size_t at = text.find(start, open);
  while (at != std::string::npos && at < close) {
    std::size_t next = at + 1;
    do {
      next = text.find(start, next + 1);
    } while (next != std::string::npos && next < close && text[next + start.size()] == '/');
    if (next == std::string::npos || next > close) next = close;
    tracks.push_back(text.substr(at, next - at));
    at = next < close ? next : std::string::npos;
  }
  return tracks;
}

// A track whose Id attributes are moved up by `by`, so the copies don't share ids.
std::string with_ids_moved(const std::string& track, std::uint64_t by) {
  std::string out;
  out.reserve(track.size() + track.size() / 50);
  const std::string key = " Id=\"";
  std::size_t from = 0;
  for (std::size_t at; (at = track.find(key, from)) != std::string::npos;) {
    const std::size_t digits = at + key.size();
    std::size_t end = digits;
    while (end < track.size() && std::isdigit(static_cast<unsigned char>(track[end]))) ++end;
    out.append(track, from, digits - from);
    if (end > digits && track[end] == '"') {
      out += std::to_string(std::stoull(track.substr(digits, end - digits)) + by);
    } else {
      out.append(track, digits, end - digits);
    }
    from = end;
  }
  out.append(track, from, std::string::npos);
  return out;
}

// One Live 9 set of at least kSetBytes of XML: the first corpus set with the tracks of both sets
// added again (ids moved) until it is that large, packed as Live packs its sets.
void build_big_set(const fs::path& corpus, const fs::path& target) {
  std::string text = unpacked(corpus / "als/dawtool/live9-live9-patch-2-0point.als");
  std::vector<std::string> tracks = tracks_of(text);
  for (const std::string& track :
       tracks_of(unpacked(corpus / "als/dawtool/live9-live9-patch-markers-noauto.als"))) {
    tracks.push_back(track);
  }
  std::string added;
  for (std::size_t i = 0; text.size() + added.size() < kSetBytes; ++i) {
    added += with_ids_moved(tracks[i % tracks.size()], 1'000'000 * (1 + i));
  }
  text.insert(text.find("\n\t\t</Tracks>"), added);
  fs::create_directories(target.parent_path());
  const fs::path xml = target.parent_path().parent_path() / "big-set.xml";
  std::ofstream(xml, std::ios::binary) << text;
  bench::run_or_exit("gzip -6 -c " + in_quotes(xml) + " > " + in_quotes(target) + " && rm " +
                     in_quotes(xml));
  std::printf("set: %zu bytes of XML, %zu bytes packed\n", text.size(),
              std::size_t(fs::file_size(target)));
}

using bench::Place;

}  // namespace

int main() {
  const char* dir = std::getenv("DOVREL_BENCH_DIR");
  const fs::path root = fs::path(dir ? dir : fs::temp_directory_path().c_str()) /
                        ("dovrel-save-bench-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path folder = root / "Song";
  const fs::path repo = root / "song-git";
  Place place{root / "config", root / "store"};
  fs::create_directories(place.store);
  std::mt19937_64 random(11);
  build_big_set(DOVREL_CORPUS_DIR, folder / "Song.als");
  for (std::size_t i = 0; i < kSamples; ++i) {
    bench::write_random_file(folder / "Samples" / ("Take " + std::to_string(i) + ".wav"),
                             1024 + i % 3000, random);
  }
  bench::make_saved_history(place, "Song", folder, repo, kSaves, random);
  std::printf("history: %zu saves; save records %zu bytes\n", kSaves, [&] {
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::directory_iterator(place.store / "Song" / "saves")) {
      bytes += e.file_size();
    }
    return std::size_t(bytes);
  }());
  std::fflush(stdout);

  const fs::path sample = folder / "Samples" / "Take 5.wav";
  const fs::path git_sample = repo / "Samples" / "Take 5.wav";
  const std::string change =
      "head -c 2048 /dev/urandom | tee " + in_quotes(sample) + " > " + in_quotes(git_sample);
  const std::string commit =
      "git -C " + in_quotes(repo) + " -c user.name=b -c user.email=b@b commit -qam change";
  std::vector<std::pair<std::string, std::string>> bins{{"now", DOVREL_BIN}};
  if (const char* old = std::getenv("DOVREL_OLD_BIN")) bins.insert(bins.begin(), {"before", old});
  for (const auto& [when, bin] : bins) {
    bench::print_comparison(
        "save of one sample beside a 22 MB set, 500 saves (" + when + ")", "git commit",
        bench::compare_commands(place.cli(bin) + "save Song change", commit, 9, change));
  }
  if (!std::getenv("DOVREL_BENCH_KEEP")) fs::remove_all(root);
  return 0;
}
