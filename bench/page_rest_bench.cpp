// The window at rest with a big, long-lived project, as the page in Chromium meets it through the
// page server (the real command layer): a set grown to about 57 MB of XML from the corpus's
// largest, 1,500 small WAVs and a history of 400 saves (and a second project of 40 saves). The
// page's own script (bench/page_rest.mjs) measures, and prints:
// - the server's CPU over 60 s at rest with the project open, clean and with unsaved changes,
//   the one against the other;
// - the bytes the page's refreshes carry at rest, at 40 and at 400 saves, the one against the
//   other, and against the whole view;
// - the page's longest task at rest, and from the click that opens the project until it shows,
//   against `dovrel cli view` of the same project.
// No pass mark. DOVREL_BENCH_RUNS (default 3), DOVREL_BENCH_SECONDS (60), DOVREL_BENCH_SAVES
// (400) and DOVREL_BENCH_MB (57) change the sizes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/big_set.h"
#include "support/saved_history.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

// A mono 16-bit WAV of `frames` frames of noise.
void write_small_wav(const fs::path& path, std::uint32_t frames, std::mt19937_64& random) {
  auto u32 = [](std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xff);
  };
  auto u16 = [](std::string& s, std::uint16_t v) {
    s += char(v & 0xff);
    s += char(v >> 8);
  };
  const std::uint32_t data = frames * 2;
  std::string wav = "RIFF";
  u32(wav, 36 + data);
  wav += "WAVEfmt ";
  u32(wav, 16);
  u16(wav, 1);
  u16(wav, 1);
  u32(wav, 44100);
  u32(wav, 44100 * 2);
  u16(wav, 2);
  u16(wav, 16);
  wav += "data";
  u32(wav, data);
  for (std::uint32_t i = 0; i < data; ++i) wav += char(random());
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << wav;
}

// A project folder of the big set and the small WAVs.
void make_folder(const fs::path& folder, const std::string& set_bytes, std::mt19937_64& random) {
  fs::create_directories(folder);
  std::ofstream(folder / "Song.als", std::ios::binary) << set_bytes;
  for (int i = 0; i < 1500; ++i) {
    write_small_wav(folder / "Samples" / ("take " + std::to_string(i) + ".wav"),
                    2000 + std::uint32_t(i % 7) * 300, random);
  }
}

// What a save of a worked-on set says: about 45 lines, as in a real project's history.
std::vector<std::string> change_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 44; ++i) {
    lines.push_back("~ track Bass " + std::to_string(i) + ": volume, 2 clip(s) moved");
  }
  lines.push_back("1 file(s) changed");
  return lines;
}

}  // namespace

int main() {
  const char* corpus_env = std::getenv("DOVREL_CORPUS_DIR");
  const fs::path corpus = fs::path(corpus_env ? corpus_env : DOVREL_CORPUS_DIR) / "als" / "dawtool";
  const fs::path source = bench::largest_set(corpus);
  if (source.empty()) {
    std::printf("page_rest: no corpus sets under %s\n", corpus.c_str());
    return 1;
  }
  if (std::string(PAGE_SERVER_BIN).empty() ||
      std::system("command -v node >/dev/null && test -x /usr/bin/chromium") != 0) {
    std::printf("page_rest: skipped: the page server, node or Chromium is missing\n");
    return 0;
  }
  const std::size_t mb = bench::size_from_env("DOVREL_BENCH_MB", 57);
  const std::size_t saves = bench::size_from_env("DOVREL_BENCH_SAVES", 400);
  auto text = daw::ableton::unpack_set(bench::read_whole(source));
  const std::string xml = bench::grown(*text, mb * 1000 * 1000);
  const std::string set = bench::gzip(xml);
  // The unsaved change: the first track renamed, as a musician's edit in Live.
  std::string edited = xml;
  const std::string tag = "<EffectiveName Value=\"";
  const std::size_t at = edited.find(tag, edited.find("<Tracks>")) + tag.size();
  edited.insert(at, "Edited ");
  const std::string edited_set = bench::gzip(edited);

  const char* base = std::getenv("DOVREL_BENCH_DIR");
  const fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) /
                       ("dovrel-page-rest-" + std::to_string(::getpid()));
  const bench::Place place{dir / "config", dir / "store"};
  fs::create_directories(place.store);
  std::mt19937_64 random(62);
  const std::vector<std::string> lines = change_lines();
  for (auto [name, count] : {std::pair<const char*, std::size_t>{"Long", saves}, {"Short", 40}}) {
    const fs::path folder = dir / "projects" / name;
    make_folder(folder, set, random);
    bench::make_saved_history(place, name, folder, dir / (std::string(name) + "-git"), count,
                              random, lines);
    fs::remove_all(dir / (std::string(name) + "-git"));
  }
  std::ofstream(dir / "edited.als", std::ios::binary) << edited_set;
  std::printf("%s grown to %.1f MB of XML (%.1f MB gzip), 1,500 WAVs, %zu and 40 saves\n",
              source.filename().c_str(), xml.size() / 1e6, set.size() / 1e6, saves);
  std::fflush(stdout);

  const std::string script = PAGE_REST_SCRIPT;
  const std::string command =
      "DOVREL_CONFIG_DIR='" + place.config.string() + "' DOVREL_STORE='" + place.store.string() +
      "' DOVREL_MACHINE=Bench DOVREL_SUPABASE_URL= DOVREL_HUB= DOVREL_SYNC_URL= "
      "DOVREL_PAGE_SERVER='" PAGE_SERVER_BIN "' DOVREL_BIN='" DOVREL_BIN "' BENCH_DIR='" +
      dir.string() + "' node '" + script + "'";
  const int status = std::system(command.c_str());
  fs::remove_all(dir);
  return status == 0 ? 0 : 1;
}
