// Three-way merges of edited copies of the corpus's largest Live set that a merge can write into,
// against `git merge-file` on the same three decompressed texts. Three cases: the sides edit
// different tracks (git merges cleanly, the plan asks nothing), both sides edit the same track
// and the tempo (git reports conflicts, the plan asks questions, answered "incoming"), and the
// set grown to 50 MB of XML by copying its tracks, a third of them edited on each side. Ours
// is what a caller does, as a whole process that reads the three texts and writes the merged one:
// plan, then merge with the answers; and the merge alone. Runs interleave with git's; prints the
// ratios of medians with their spread, and ours' peak memory against one set's text. The merge
// as a musician runs it, `dovrel cli merge-sets` on the three sets saved as Live saves them
// (gzip), is timed against the same peer, with its peak memory run by run. No pass mark.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/merge.h"
#include "daw/daw.h"
#include "support/command_timing.h"

namespace fs = std::filesystem;
using namespace dovrel;
namespace m = dovrel::daw::ableton;

namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

// Renames the first or the last track (its EffectiveName inside Tracks).
std::string rename_track(std::string text, bool last, const std::string& name) {
  const std::string tag = "<EffectiveName Value=\"";
  std::size_t at =
      last ? text.rfind(tag, text.find("</Tracks>")) : text.find(tag, text.find("<Tracks>"));
  std::size_t v = at + tag.size();
  text.replace(v, text.find('"', v) - v, name);
  return text;
}

// Sets the main track's tempo text.
std::string set_tempo(std::string text, const std::string& tempo) {
  auto doc = m::parse_set_xml(text);
  auto models = m::prepare_set_models(*doc, *doc, *doc, {});
  if (!models || !models->target.main) return text;
  m::Node manual =
      doc->child_at_path(models->target.main->element, "DeviceChain/Mixer/Tempo/Manual");
  auto value = doc->attribute(manual, "Value");
  if (!value) return text;
  std::size_t begin = value->value_range.begin, size = value->value_range.size();
  text.replace(begin, size, tempo);
  return text;
}

// The set grown to at least `size` bytes of XML by copying all its tracks into itself, as a set
// that many tracks were added to would be.
std::string grow_set(std::string text, std::size_t size) {
  while (text.size() < size) {
    auto doc = m::parse_set_xml(text);
    if (!doc) return text;
    auto tracks = m::find_tracks(*doc);
    std::vector<std::string> ids;
    for (m::Node t = doc->first_element_child(*tracks); t != dovrel::xml::kNoNode;
         t = doc->next_element_sibling(t)) {
      if (m::is_copyable_kind(doc->name(t))) ids.emplace_back(*doc->attribute_value(t, "Id"));
    }
    auto copied = m::copy_tracks_into_set(text, text, ids, {}, "/p", std::string(" (copy)"));
    if (!copied) return text;
    text = std::move(copied->text);
  }
  return text;
}

// Every third track, counting from `first`, renamed: a side that worked on a third of the set.
std::string change_third(const std::string& text, std::size_t first, const std::string& mark) {
  auto doc = m::parse_set_xml(text);
  if (!doc) return text;
  auto tracks = m::find_tracks(*doc);
  std::vector<m::TextEdit> edits;
  std::size_t i = 0;
  for (m::Node t = doc->first_element_child(*tracks); t != dovrel::xml::kNoNode;
       t = doc->next_element_sibling(t), ++i) {
    if (i % 3 != first || !m::is_copyable_kind(doc->name(t))) continue;
    auto name = doc->attribute(doc->child_at_path(t, "Name/EffectiveName"), "Value");
    if (name) edits.push_back({name->value_range.end, name->value_range.end, mark});
  }
  auto changed = m::splice_edits(text, std::move(edits));
  return changed ? std::move(changed).value() : text;
}

// GNU time around the program alone, appending its peak memory (KiB) to `file`, one run a line:
// the shell that starts a run is forked from this process, which holds the cases' texts, and a
// forked process counts the memory of the one it copies in its own peak.
std::string peak_into(const fs::path& file) {
  return "/usr/bin/time -a -o '" + file.string() + "' -f %M ";
}

// The runs' peaks against one set's text, and the file emptied for the next command.
bench::Spread peaks_against(const fs::path& file, std::size_t set_size) {
  std::vector<double> ratios;
  std::ifstream in(file);
  for (double kib = 0; in >> kib;) ratios.push_back(kib * 1024 / double(set_size));
  fs::remove(file);
  if (ratios.empty()) return {};
  return bench::spread_of(ratios);
}

void print_peak(const char* what, const bench::Spread& s) {
  std::printf("  %s peaks at %.2fx one set's XML (%.2f-%.2f)\n", what, s.median, s.low, s.high);
  std::fflush(stdout);
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// One merge as a process: reads base, target and incoming from the folder, writes "out". With
// `plan`, it first plans (as a caller asking the questions does) and answers every question
// "incoming"; without, the answers come from the folder's "answers" file, one key a line.
int run_merge(const fs::path& dir, bool plan) {
  const std::string base = read_all(dir / "base"), target = read_all(dir / "target"),
                    incoming = read_all(dir / "incoming");
  std::map<std::string, records::Pick> answers;
  std::optional<m::MergedSet> merged;
  if (plan) {
    auto sets = m::read_merge_sets(base, target, incoming, {});
    if (!sets) die("read failed: " + sets.error());
    auto p = m::plan_merge(*sets, {});
    if (!p) die("plan failed: " + p.error());
    for (const auto& row : p->items) {
      if (row.action == records::Action::Ask) answers[row.key] = records::Pick::Incoming;
    }
    auto result = m::three_way_merge({.base = base,
                                      .target = target,
                                      .incoming = incoming,
                                      .answers = answers,
                                      .folder = "/p",
                                      .suffix = " (merged)"},
                                     std::move(sets).value());
    if (!result) die("merge failed: " + result.error());
    merged = std::move(result).value();
  } else {
    std::ifstream keys(dir / "answers");
    for (std::string key; std::getline(keys, key);) answers[key] = records::Pick::Incoming;
    auto result = m::three_way_merge({.base = base,
                                      .target = target,
                                      .incoming = incoming,
                                      .answers = answers,
                                      .folder = "/p",
                                      .suffix = " (merged)"});
    if (!result) die("merge failed: " + result.error());
    merged = std::move(result).value();
  }
  std::ofstream(dir / "out", std::ios::binary) << merged->text;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--plan-and-merge") return run_merge(argv[2], true);
  if (argc == 3 && std::string(argv[1]) == "--merge") return run_merge(argv[2], false);
  // bench/run works from the checkout, which has the corpus beside it.
  const char* env = std::getenv("DOVREL_CORPUS_DIR");
  fs::path corpus = fs::path(env ? env : "../shared/corpus") / "als";
  fs::path largest;
  std::string base;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    if (!e.is_regular_file()) continue;
    auto text = m::read_live_set_text(read_all(e.path()));
    // Sets without a NextPointeeId (Live 9 and older) take no merge.
    if (text && text->size() > base.size() && text->find("<NextPointeeId ") != std::string::npos &&
        m::parse_set_xml(*text)) {
      base = std::move(text).value();
      largest = e.path();
    }
  }
  if (base.empty()) {
    std::printf("no corpus sets under %s\n", corpus.c_str());
    return 1;
  }
  std::printf("set: %s (%zu bytes of XML)\n", largest.filename().string().c_str(), base.size());
  // The runs are forked: nothing may wait in the buffer to be written twice.
  std::fflush(stdout);
  struct Case {
    const char* what;
    std::string base, target, incoming;
  };
  std::vector<Case> cases = {
      {"different tracks edited", base, rename_track(base, false, "Target edit"),
       rename_track(base, true, "Incoming edit")},
      {"same track and tempo edited", base,
       set_tempo(rename_track(base, false, "Target edit"), "97"),
       set_tempo(rename_track(base, false, "Incoming edit"), "133")},
  };
  // A set of the size Live sets reach, a third of its tracks worked on on each side: what a
  // merge holds beyond the parsed sets grows with the tracks it takes over.
  std::string grown = grow_set(base, std::size_t(50) << 20);
  cases.push_back({"a third of the tracks of a grown set edited on each side", grown,
                   change_third(grown, 0, " (target)"), change_third(grown, 1, " (incoming)")});
  const fs::path dir = fs::temp_directory_path() / "dovrel-merge-bench";
  const std::string self = fs::canonical("/proc/self/exe").string();
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (auto [name, text] : {std::pair<const char*, const std::string*>{"base", &c.base},
                              {"target", &c.target},
                              {"incoming", &c.incoming}})
      std::ofstream(dir / name, std::ios::binary) << *text;
    std::size_t questions = 0;
    {
      auto plan = m::plan_merge(c.base, c.target, c.incoming, {});
      if (!plan) die("plan failed: " + plan.error());
      std::ofstream answers(dir / "answers");
      for (const auto& row : plan->items) {
        if (row.action != records::Action::Ask) continue;
        ++questions;
        answers << row.key << "\n";
      }
    }
    const std::string in_dir = "cd '" + dir.string() + "' && ";
    const fs::path peaks = dir / "peaks";
    // The peer runs under the same wrapper, its figure dropped.
    const std::string git =
        in_dir + peak_into("/dev/null") + "git merge-file -p target base incoming > out; true";
    auto both = bench::compare_commands(
        in_dir + peak_into(peaks) + "'" + self + "' --plan-and-merge .", git, 9);
    const bench::Spread both_peak = peaks_against(peaks, c.base.size());
    bench::run_command(git);
    std::size_t conflicts = 0;
    std::ifstream out(dir / "out");
    for (std::string line; std::getline(out, line);) conflicts += line.starts_with("<<<<<<<");
    auto alone =
        bench::compare_commands(in_dir + peak_into(peaks) + "'" + self + "' --merge .", git, 9);
    const bench::Spread alone_peak = peaks_against(peaks, c.base.size());
    for (const char* name : {"base", "target", "incoming"})
      bench::run_command("gzip -6 -c '" + (dir / name).string() + "' > '" + (dir / name).string() +
                         ".als'");
    std::string words = " cli merge-sets base.als target.als incoming.als out.als";
    std::ifstream keys(dir / "answers");
    for (std::string key; std::getline(keys, key);) words += " '" + key + "=incoming'";
    const char* bin = std::getenv("DOVREL_BENCH_BIN");  // another build to measure instead
    const std::string cli = in_dir + "DOVREL_CONFIG_DIR=config DOVREL_STORE=store " +
                            peak_into(peaks) + "'" + (bin && *bin ? bin : DOVREL_BIN) + "'" +
                            words + " > /dev/null";
    auto command = bench::compare_commands(cli, git, 9);
    const bench::Spread command_peak = peaks_against(peaks, c.base.size());
    std::printf("%s, %zu bytes of XML (questions: %zu, git conflicts: %zu)\n", c.what,
                c.base.size(), questions, conflicts);
    bench::print_comparison("  plan + merge", "git merge-file", both);
    print_peak("plan + merge", both_peak);
    bench::print_comparison("  the merge alone", "git merge-file", alone);
    print_peak("the merge alone", alone_peak);
    bench::print_comparison("  dovrel cli merge-sets", "git merge-file", command);
    print_peak("dovrel cli merge-sets", command_peak);
    // The check every written set gets before it replaces anything, on this merge's result.
    bench::run_command(in_dir + "'" + self + "' --merge .");
    const std::string merged = read_all(dir / "out");
    std::vector<double> checks;
    for (int i = 0; i < 9; ++i) {
      auto start = std::chrono::steady_clock::now();
      if (auto fault = m::find_set_fault(merged)) die("the merged set is at fault: " + *fault);
      checks.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("  the check of the merged set takes %.1f%% of the merge alone's time\n",
                100 * bench::spread_of(checks).median / alone.ours.median);
    std::fflush(stdout);
  }
  fs::remove_all(dir);
  return 0;
}
