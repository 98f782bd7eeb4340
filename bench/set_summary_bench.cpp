// summarize_set against its peers, measured in the same run: `zcat FILE > /dev/null` (unpacking
// alone) and Python's gzip + xml.etree.ElementTree reading the same tracks. Peak memory of one
// summary in a fresh process against the size of the set's XML text. Inputs: the corpus's
// largest set and a generated one of about 100 MB of XML made by repeating its tracks.
#include <libdeflate.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "daw/ableton/ableton.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string gzip(const std::string& text) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_gzip_compress_bound(c, text.size()), '\0');
  out.resize(libdeflate_gzip_compress(c, text.data(), text.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// The set with the contents of its Tracks element repeated until the text reaches the target.
std::string grown(const std::string& xml, std::size_t target) {
  std::size_t open = xml.find("<Tracks>");
  std::size_t close = xml.find("</Tracks>");
  if (open == std::string::npos || close == std::string::npos) return xml;
  open += 8;
  std::string tracks = xml.substr(open, close - open);
  std::string out = xml.substr(0, close);
  while (out.size() + (xml.size() - close) < target) out += tracks;
  out += xml.substr(close);
  return out;
}

double seconds_of(const std::function<void()>& fn, int runs) {
  double best = 1e100;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// A size line of /proc/self/status, in bytes.
long status_bytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key)) * 1024L;
  }
  return 0;
}

// Runs a shell command and gives its wall time and peak resident size in bytes.
std::pair<double, long> run(const std::string& command) {
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return {wall, usage.ru_maxrss * 1024L};
}

double best_run(const std::string& command, int runs) {
  double best = 1e100;
  for (int i = 0; i < runs; ++i) best = std::min(best, run(command).first);
  return best;
}

// Python's own time for unpacking, parsing and walking the tracks, printed by the script.
double python_seconds(const fs::path& file, int runs) {
  std::string script =
      "import gzip,time,sys,xml.etree.ElementTree as ET\n"
      "best=1e9\n"
      "for _ in range(" +
      std::to_string(runs) +
      "):\n"
      "  t=time.perf_counter()\n"
      "  root=ET.fromstring(gzip.open(sys.argv[1]).read())\n"
      "  ls=root.find('LiveSet')\n"
      "  out=[]\n"
      "  for tr in list(ls.find('Tracks'))+[ls.find('MainTrack') or ls.find('MasterTrack')]:\n"
      "    if tr is None or tr.find('DeviceChain') is None: continue\n"
      "    n=tr.find('Name/EffectiveName')\n"
      "    seq=tr.find('DeviceChain/MainSequencer')\n"
      "    clips=0 if seq is None else sum(1 for e in seq.iter('Events') for c in e if c.tag in "
      "('AudioClip','MidiClip'))\n"
      "    out.append((tr.tag, None if n is None else n.get('Value'), clips))\n"
      "  best=min(best,time.perf_counter()-t)\n"
      "print(best)\n";
  fs::path py = fs::temp_directory_path() / "dovrel-bench-tracks.py";
  write_file(py, script);
  fs::path result = fs::temp_directory_path() / "dovrel-bench-python.txt";
  run("python3 '" + py.string() + "' '" + file.string() + "' > '" + result.string() + "'");
  double s = std::atof(read_file(result).c_str());
  fs::remove(py);
  fs::remove(result);
  return s;
}

void measure(const std::string& label, const fs::path& file, const char* self) {
  std::string bytes = read_file(file);
  auto text = dovrel::daw::ableton::unpack_set(bytes);
  if (!text) {
    std::printf("%s: %s\n", label.c_str(), text.error().c_str());
    return;
  }
  std::size_t xml_size = text->size();
  text->clear();
  text->shrink_to_fit();

  const int runs = 5;
  double ours = seconds_of(
      [&] {
        auto s = dovrel::daw::ableton::summarize_set(read_file(file));
        if (!s) std::abort();
      },
      runs);
  double zcat = best_run("zcat '" + file.string() + "' > /dev/null", runs);
  double python = python_seconds(file, xml_size > 50'000'000 ? 1 : 3);
  // The child reports its own high-water mark: the resident size a fork or exec inherits from
  // this process would otherwise count too.
  long baseline = 0, peak = 0;
  std::string command = std::string("'") + self + "' --one '" + file.string() + "'";
  if (FILE* child = popen(command.c_str(), "r")) {
    if (std::fscanf(child, "%ld %ld", &baseline, &peak) != 2) baseline = peak = 0;
    pclose(child);
  }

  std::printf("%s (%.1f MB of XML, %.1f MB gzip)\n", label.c_str(), xml_size / 1e6,
              bytes.size() / 1e6);
  std::printf("  summarize_set / zcat:            %.2fx the time (goal <= 3, moonshot <= 2)\n",
              ours / zcat);
  std::printf("  Python ElementTree / summarize:  %.1fx faster (goal >= 10)\n", python / ours);
  std::printf("  peak memory / XML size:          %.2fx (%.2fx above an idle process; goal <= 3)\n",
              double(peak) / double(xml_size), double(peak - baseline) / double(xml_size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--one") {
    long before = status_bytes("VmRSS:");
    auto s = dovrel::daw::ableton::summarize_set(read_file(argv[2]));
    std::printf("%ld %ld\n", before, status_bytes("VmHWM:"));
    return s ? 0 : 1;
  }

  // bench/run works from the checkout, which has the corpus beside it.
  const char* env = std::getenv("DOVREL_CORPUS_DIR");
  fs::path corpus = fs::path(env ? env : "../shared/corpus") / "als/dawtool";
  // The largest by its XML text, not by its compressed size.
  fs::path largest;
  std::size_t largest_size = 0;
  for (const auto& e : fs::directory_iterator(corpus)) {
    if (e.path().extension() != ".als") continue;
    auto text = dovrel::daw::ableton::unpack_set(read_file(e.path()));
    if (text && text->size() > largest_size) {
      largest = e.path();
      largest_size = text->size();
    }
  }
  if (largest.empty()) {
    std::printf("no corpus sets under %s\n", corpus.c_str());
    return 1;
  }
  measure(largest.filename().string(), largest, argv[0]);

  auto text = dovrel::daw::ableton::unpack_set(read_file(largest));
  fs::path big = fs::temp_directory_path() / "dovrel-bench-100mb.als";
  write_file(big, gzip(grown(*text, 100'000'000)));
  text->clear();
  text->shrink_to_fit();
  measure("generated from " + largest.filename().string(), big, argv[0]);
  fs::remove(big);
  return 0;
}
