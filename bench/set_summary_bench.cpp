// Summarising a big set as the musician meets it: `dovrel cli changes` on a project whose set was
// replaced by the corpus's largest set with its tracks repeated to about 57 MB of XML, so the
// command reads and summarises that set once. Peers in the same run: `zcat` of the same file
// (unpacking alone) and Python's gzip + xml.etree.ElementTree reading the same tracks. The
// command's peak memory is set against the size of the XML.
//
// DOVREL_BENCH_BIN runs another build of dovrel in place of this one (a before figure);
// DOVREL_BENCH_MB sets the size of the XML.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "daw/ableton/ableton.h"
#include "support/big_set.h"
#include "support/command_timing.h"

namespace fs = std::filesystem;
using namespace dovrel::bench;

namespace {

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// What the peer reads: every track's name and its arrangement clips, as the summary does.
const char* kPythonScript =
    "import gzip,sys,xml.etree.ElementTree as ET\n"
    "root=ET.fromstring(gzip.open(sys.argv[1]).read())\n"
    "ls=root.find('LiveSet')\n"
    "out=[]\n"
    "main=ls.find('MainTrack')\n"
    "if main is None: main=ls.find('MasterTrack')\n"
    "for tr in list(ls.find('Tracks'))+[main]:\n"
    "  if tr is None or tr.find('DeviceChain') is None: continue\n"
    "  n=tr.find('Name/EffectiveName')\n"
    "  seq=tr.find('DeviceChain/MainSequencer')\n"
    "  clips=0 if seq is None else sum(1 for e in seq.iter('Events') for c in e if c.tag in "
    "('AudioClip','MidiClip'))\n"
    "  out.append((tr.tag, None if n is None else n.get('Value'), clips))\n"
    "print(len(out))\n";

std::string shell_word(const fs::path& p) {
  return "'" + p.string() + "'";
}

}  // namespace

int main() {
  const char* bin_env = std::getenv("DOVREL_BENCH_BIN");
  const std::string bin = bin_env ? bin_env : DOVREL_BIN;
  const char* mb = std::getenv("DOVREL_BENCH_MB");
  const std::size_t xml_target = std::size_t(mb ? std::atoi(mb) : 57) * 1000 * 1000;
  const char* corpus_env = std::getenv("DOVREL_CORPUS_DIR");
  const fs::path corpus = fs::path(corpus_env ? corpus_env : "../shared/corpus") / "als/dawtool";
  const fs::path source = largest_set(corpus);
  if (source.empty()) {
    std::printf("no corpus sets under %s\n", corpus.c_str());
    return 1;
  }

  const fs::path dir =
      fs::temp_directory_path() / ("dovrel-bench-sets-" + std::to_string(getpid()));
  const fs::path set = dir / "project/Song.als";
  const std::string env = "DOVREL_CONFIG_DIR=" + shell_word(dir / "config") +
                          " DOVREL_STORE=" + shell_word(dir / "store") +
                          " DOVREL_SYNC_URL= DOVREL_SYNC_TOKEN= ";
  // The project is added with the set as it is, then the set grows: `changes` finds it changed
  // and summarises it whole, every run.
  fs::create_directories(dir / "store");
  write_file(set, read_whole(source));
  run_command(env + shell_word(bin) + " cli add Bench " + shell_word(dir / "project"));
  auto text = dovrel::daw::ableton::unpack_set(read_whole(source));
  const std::string xml = grown(*text, xml_target);
  write_file(set, gzip(xml));
  write_file(dir / "tracks.py", kPythonScript);

  std::printf("%s grown to %.1f MB of XML (%.1f MB gzip), through %s\n", source.filename().c_str(),
              xml.size() / 1e6, fs::file_size(set) / 1e6, bin.c_str());
  std::fflush(stdout);
  const std::string ours = env + shell_word(bin) + " cli changes Bench";
  Comparison zcat = compare_commands(ours, "zcat " + shell_word(set) + " > /dev/null", 9);
  print_comparison("changes summarising the set / zcat", "zcat", zcat);
  Comparison python =
      compare_commands(ours, "python3 " + shell_word(dir / "tracks.py") + " " + shell_word(set), 5);
  print_comparison("changes summarising the set / Python ElementTree", "python", python);
  std::printf("  Python ElementTree takes %.1fx the time (goal >= 10)\n", 1 / python.ratio.median);
  std::printf("  peak memory / XML size: %.2fx (goal <= 2)\n",
              double(zcat.ours_peak_kib) * 1024 / double(xml.size()));
  fs::remove_all(dir);
  return 0;
}
