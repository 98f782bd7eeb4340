// Listening, as whole `dovrel cli` commands against peers in the same run:
//   peaks:  `peaks` of an attached 60-minute 24-bit stereo WAV at 48 kHz (about 1 GB) against
//           `cat FILE > /dev/null`: the first call with the playable copy already fetched (the
//           levels computed and cached), the first call with nothing local yet (the copy fetched
//           and its hash checked too), and the second call (the levels read from the cache);
//   listen: the listen view of a save with 50 attachments and 2,000 notes, and with twice as
//           many, against Python's json reading the same listen records: the ratio of the two
//           sizes shows whether the view grows in line with them.
// The data lives in memory-backed /dev/shm when it exists (DOVREL_BENCH_DIR picks another
// folder), so both sides read from the page cache. Prints ratios, median and spread; no pass mark.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/record_access.h"
#include "ids/ids.h"
#include "listen/listen.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "support/command_timing.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

std::string quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

void put(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A stereo 24-bit WAV of noise, every block at its own level so the waveform has a shape.
void write_wav(const fs::path& path, std::uint32_t rate, int minutes) {
  const std::uint64_t data = std::uint64_t{rate} * 60 * minutes * 6;
  std::string header = "RIFF";
  put(header, static_cast<std::uint32_t>(data + 36), 4);
  header += "WAVEfmt ";
  put(header, 16, 4);
  put(header, 1, 2);
  put(header, 2, 2);
  put(header, rate, 4);
  put(header, rate * 6, 4);
  put(header, 6, 2);
  put(header, 24, 2);
  header += "data";
  put(header, static_cast<std::uint32_t>(data), 4);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << header;
  std::vector<char> block(6 << 16);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t written = 0, n = 0; written < data; written += block.size(), ++n) {
    const std::uint32_t level = 1 + (n * 37) % 127;  // the top byte's largest value
    for (std::size_t i = 0; i < block.size(); i += 3) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      block[i] = static_cast<char>(x);
      block[i + 1] = static_cast<char>(x >> 8);
      block[i + 2] = static_cast<char>(static_cast<std::int8_t>((x >> 16) % (2 * level) - level));
    }
    out.write(block.data(),
              static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), data - written)));
  }
}

struct World {
  fs::path root;
  records::Settings settings;

  std::string cli(const std::string& words) const {
    return "DOVREL_CONFIG_DIR=" + quoted(root / "config") +
           " DOVREL_STORE=" + quoted(root / "store") + " DOVREL_MACHINE='Ana PC' DOVREL_USER=Ana " +
           quoted(DOVREL_BIN) + " cli " + words;
  }
};

void must(const Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s: %s\n", what, s.error().c_str());
    std::exit(1);
  }
}

std::string put_save(backend::Backend& backend) {
  records::Save s;
  s.id = "20240301T090000000-Ana-PC-0000000a";
  s.branch = "main";
  s.user = "Ana";
  s.machine = "Ana PC";
  s.time = "2024-03-01T10:00:00.123+01:00";
  s.message = "First mix";
  must(store::put_save(backend, s.id, s), "save");
  return s.id;
}

void bench_peaks(const World& w) {
  const fs::path wav = w.root / "Night Drive mix.wav";
  write_wav(wav, 48000, 60);
  auto backend = backend::open_backend(w.settings, "Peaks");
  const std::string save = put_save(*backend);
  auto hashed = platform::hash_file(wav);
  if (!hashed) must(hashed.failure(), "hash");
  must(backend->put_file(wav, hashed->hash, hashed->size), "store");
  listen::ListenRecord record{"Ana PC", "Ana", "ia", {}, {}, {}};
  record.audio.push_back({save, wav.filename().string(), "main", hashed->hash, hashed->size,
                          "2024-03-01T09:00:00.000Z"});
  must(backend::put_record(*backend, "listen", "ia", record), "listen record");
  std::printf("peaks: a WAV of %.0f MB\n", hashed->size / 1e6);
  std::fflush(stdout);

  const std::string ours = w.cli("peaks Peaks " + hashed->hash);
  const std::string peer = "cat " + quoted(wav) + " > /dev/null";
  const fs::path audio = w.root / "config" / "audio";
  auto first = bench::compare_commands(ours, peer, 7,
                                       "rm -f " + quoted(audio / (hashed->hash + ".peaks.json")));
  bench::print_comparison("peaks, first call (copy present)", "cat", first);
  auto cold = bench::compare_commands(ours, peer, 5, "rm -rf " + quoted(audio));
  bench::print_comparison("peaks, first call (nothing local)", "cat", cold);
  bench::run_command(ours);
  auto cached = bench::compare_commands(ours, peer, 9);
  bench::print_comparison("peaks, second call (cached)", "cat", cached);
  // Inside the program the cached call is the reading of the records and the cache file alone,
  // without starting a process: that is what the page waits for.
  ::setenv("DOVREL_CONFIG_DIR", (w.root / "config").c_str(), 1);
  std::vector<double> inside;
  for (int i = 0; i < 21; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!listen::load_peaks(w.settings, "Peaks", hashed->hash)) must(fail("load"), "peaks");
    inside.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  bench::Spread in = bench::spread_of(inside);
  std::printf(
      "peaks, second call inside the program: %.2f%% of cat's time (%.2f-%.2f%%), %.2f ms\n",
      100 * in.median / cached.peer.median, 100 * in.low / cached.peer.median,
      100 * in.high / cached.peer.median, 1000 * in.median);
  std::fflush(stdout);
  fs::remove(wav);
}

// People who each attached their share of the files and wrote their share of the notes; every
// fourth note answers the note before it and every tenth is marked done.
void write_listening(backend::Backend& backend, const std::string& save, int attachments,
                     int notes) {
  constexpr int kPeople = 5;
  for (int p = 0; p < kPeople; ++p) {
    std::string install = "install-" + std::to_string(p);
    listen::ListenRecord r{
        "PC " + std::to_string(p), "User " + std::to_string(p), install, {}, {}, {}};
    for (int i = p; i < attachments; i += kPeople) {
      fs::path file = fs::temp_directory_path() / ("dovrel-listen-bench-" + ids::new_id());
      std::ofstream(file, std::ios::binary) << "take " << i;
      auto hashed = platform::hash_file(file);
      if (!hashed) must(hashed.failure(), "hash");
      must(backend.put_file(file, hashed->hash, hashed->size), "store");
      fs::remove(file);
      r.audio.push_back({save, "take " + std::to_string(i) + ".wav", i % 3 ? "stem" : "main",
                         hashed->hash, hashed->size, "2024-03-01T09:00:00.000Z"});
    }
    for (int i = p; i < notes; i += kPeople) {
      records::Note n;
      n.id = "n" + std::to_string(i);
      n.save = save;
      n.at = (i * 7919) % 3600 + 0.25;
      n.text = "note " + std::to_string(i) + ": the kick is a little loud here";
      if (i % 4 == 3) n.reply_to = "n" + std::to_string(i - 1);
      n.time = "2024-03-01T09:00:00.000Z";
      r.notes.push_back(n);
      if (i % 10 == 0) r.done.push_back({n.id, true, save, n.time});
    }
    must(backend::put_record(backend, "listen", install, r), "listen record");
  }
}

void bench_listen_view(const World& w) {
  double smaller = 0;
  for (int scale : {1, 2}) {
    const std::string project = "Listen " + std::to_string(scale);
    auto backend = backend::open_backend(w.settings, project);
    const std::string save = put_save(*backend);
    write_listening(*backend, save, 50 * scale, 2000 * scale);
    const std::string ours = w.cli("listen '" + project + "' " + save);
    const std::string peer =
        "/usr/bin/python3 -c 'import json, glob, sys; files = glob.glob(sys.argv[1] + "
        "\"/**/*.json\", recursive=True); assert files; [json.load(open(f)) for f in files]' " +
        quoted(w.root / "store" / project / "listen");
    auto c = bench::compare_commands(ours, peer, 9);
    bench::print_comparison("listen view, " + std::to_string(50 * scale) + " files and " +
                                std::to_string(2000 * scale) + " notes",
                            "python json", c);
    if (scale == 1) {
      smaller = c.ours.median;
    } else {
      std::printf("listen view, twice the files and notes: %.2fx the time\n",
                  c.ours.median / smaller);
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("DOVREL_BENCH_DIR");
  fs::path base = dir                      ? fs::path(dir)
                  : fs::exists("/dev/shm") ? fs::path("/dev/shm")
                                           : fs::temp_directory_path();
  World w;
  w.root = base / ("dovrel-listen-bench-" + ids::new_id());
  fs::create_directories(w.root / "config");
  w.settings.user = "Ana";
  w.settings.machine = "Ana PC";
  w.settings.install = "ia";
  w.settings.store_root = w.root / "store";
  std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "peaks") bench_peaks(w);
  if (only.empty() || only == "listen") bench_listen_view(w);
  std::error_code ec;
  fs::remove_all(w.root, ec);
  return 0;
}
