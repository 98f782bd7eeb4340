// The Logic project data reader, the plug-in scan and the naming check against peers in the same
// run, each side a fresh process:
//   project data: read_project_data over a 50 MB ProjectData of 100,000 chunks against
//                 `sha256sum` of the same file (one read of its bytes); the peak memory of a file
//                 of the same size with 10,000 chunks shows it flat in the chunk count;
//   plug-in scan: scan_plugins over 20,000 files, half of them inside one bundle, against
//                 `find ROOT -name '*.vst3' | wc -l`; a tree whose bundle holds three times as
//                 much shows the scan's time doesn't grow with what bundles hold;
//   naming check: 1,000 tracks with 50,000 and with 100,000 clips, time per clip compared.
// Prints ratios (ours / theirs) with their spread; no pass mark.
//
// Run with a mode to be one side of a figure: `adapters_bench project-data FILE`,
// `adapters_bench scan ROOT`, `adapters_bench naming CLIPS`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/daw/logic/project_data_builder.h"
#include "daw/logic/project_data.h"
#include "naming/naming.h"
#include "plugins/plugins.h"
#include "support/command_timing.h"

namespace fs = std::filesystem;
using dovrel::bench::compare_commands;
using dovrel::bench::print_comparison;

namespace {

std::string g_self;

std::string shell_quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

// About 50 MB: 1,000 tracks with a plug-in each, the rest filler chunks of equal size.
void write_project_data(const fs::path& path, std::size_t chunks) {
  dovrel::testing::ProjectDataBuilder b;
  for (std::uint16_t i = 0; i < 1000; ++i) {
    b.strip(i, 0x43).object(std::uint16_t(1000 + i), "Track " + std::to_string(i), i + 1);
    b.track(i, std::uint16_t(1000 + i)).plugin(i, 0, "Plug " + std::to_string(i % 50), "refX");
  }
  std::size_t payload = 50'000'000 / chunks - 36;
  std::string filler(payload, 'f');
  for (std::size_t i = 4000; i < chunks; ++i) b.chunk("qeSM", {}, filler);
  std::ofstream(path, std::ios::binary) << b.bytes();
}

void write_plugin_tree(const fs::path& root, int bundle_files) {
  for (int i = 0; i < 10'000; ++i) {
    fs::path dir = root / ("Vendor " + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(dir);
    const char* ext = i % 3 == 0 ? ".vst3" : i % 3 == 1 ? ".dll" : ".txt";
    std::ofstream(dir / ("Plug " + std::to_string(i) + ext));
  }
  fs::path bundle = root / "Big.vst3/Contents/Resources";
  fs::create_directories(bundle);
  for (int i = 0; i < bundle_files; ++i)
    std::ofstream(bundle / ("preset " + std::to_string(i) + ".vst3"));
}

dovrel::records::Rules drm_rules() {
  dovrel::records::Rules rules;
  rules.prefixes = {"DRM"};
  return rules;
}

int run_mode(const std::string& mode, const std::string& arg) {
  if (mode == "project-data") {
    auto data = dovrel::daw::logic::read_project_data_file(arg);
    if (!data || data->tracks.size() != 1000) return 1;
    return 0;
  }
  if (mode == "scan") return dovrel::plugins::scan_plugin_folders({arg}).empty() ? 1 : 0;
  if (mode == "naming") {
    std::size_t clips = std::stoul(arg);
    dovrel::records::SetSummary s;
    for (int t = 0; t < 1000; ++t) {
      dovrel::records::Track track;
      track.name = "DRM Track " + std::to_string(t % 400);
      track.kind = "audio";
      for (std::size_t c = t; c < clips; c += 1000) {
        std::string name = "1-Audio " + std::to_string(1000 + c % 9000) + " [2024-05-01 101502]";
        track.clips["AudioClip:" + std::to_string(c)].name = name;
      }
      s.tracks.push_back(std::move(track));
    }
    auto start = std::chrono::steady_clock::now();
    auto checks = dovrel::naming::naming_check({{"Song.als", s}}, drm_rules());
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f\n", seconds);
    return checks.empty() ? 1 : 0;
  }
  return 2;
}

double naming_seconds(std::size_t clips) {
  std::string command = shell_quoted(g_self) + " naming " + std::to_string(clips);
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    FILE* p = ::popen(command.c_str(), "r");
    double s = 0;
    if (!p || std::fscanf(p, "%lf", &s) != 1) std::exit(1);
    ::pclose(p);
    best = std::min(best, s);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  g_self = fs::absolute(argv[0]).string();
  if (argc == 3) return run_mode(argv[1], argv[2]);
  fs::path root =
      fs::temp_directory_path() / ("dovrel-adapters-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);

  write_project_data(root / "many", 100'000);
  write_project_data(root / "few", 10'000);
  auto many =
      compare_commands(shell_quoted(g_self) + " project-data " + shell_quoted(root / "many"),
                       "sha256sum " + shell_quoted(root / "many"));
  print_comparison("read_project_data, 50 MB in 100,000 chunks", "sha256sum", many);
  auto few = compare_commands(shell_quoted(g_self) + " project-data " + shell_quoted(root / "few"),
                              "sha256sum " + shell_quoted(root / "few"));
  print_comparison("read_project_data, 50 MB in 10,000 chunks", "sha256sum", few);
  std::printf("peak memory, 100,000 chunks / 10,000 chunks: %.2f\n",
              double(many.ours_peak_kib) / double(std::max(few.ours_peak_kib, 1L)));
  std::fflush(stdout);

  write_plugin_tree(root / "plugins", 10'000);
  write_plugin_tree(root / "plugins-big", 30'000);
  auto scan =
      compare_commands(shell_quoted(g_self) + " scan " + shell_quoted(root / "plugins"),
                       "find " + shell_quoted(root / "plugins") + " -name '*.vst3' | wc -l");
  print_comparison("scan_plugins, 20,000 files with a 10,000-file bundle", "find", scan);
  auto big = compare_commands(shell_quoted(g_self) + " scan " + shell_quoted(root / "plugins-big"),
                              shell_quoted(g_self) + " scan " + shell_quoted(root / "plugins"));
  print_comparison("scan_plugins, bundle of 30,000 files against bundle of 10,000", "smaller", big);

  double small = naming_seconds(50'000), large = naming_seconds(100'000);
  std::printf(
      "naming_check, 1,000 tracks: 50,000 clips %.4f s, 100,000 clips %.4f s, "
      "time per clip 100,000 / 50,000: %.2f\n",
      small, large, (large / 100'000) / (small / 50'000));
  fs::remove_all(root);
  return 0;
}
