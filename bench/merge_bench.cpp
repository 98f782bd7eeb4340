// Three-way merges of edited copies of the corpus's largest Live set, against `git merge-file` on
// the same three decompressed texts in the same run. Two cases: the sides edit different tracks
// (git merges cleanly, the plan asks nothing), and both sides edit the same track and the tempo
// (git reports conflicts, the plan asks questions, answered "incoming" for the merge). Ours is
// what a caller does: plan, then merge with the answers. Prints ratios and counts; no pass mark.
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

namespace fs = std::filesystem;
using namespace dovrel;
namespace m = dovrel::daw::ableton;

namespace {

template <class F>
double best_of(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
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

struct Figures {
  double ours = 0, merge_only = 0, git = 0;
  double check = 0;  // the read-back check of the merged set
  std::size_t questions = 0, conflicts = 0;
};

Figures run_case(const std::string& base, const std::string& target, const std::string& incoming) {
  Figures f;
  std::string merged;
  f.ours = best_of(9, [&] {
    auto plan = m::plan_merge(base, target, incoming, {});
    if (!plan) {
      std::fprintf(stderr, "plan failed: %s\n", plan.error().c_str());
      std::exit(1);
    }
    std::map<std::string, records::Pick> answers;
    f.questions = 0;
    for (const auto& row : plan->items) {
      if (row.action != records::Action::Ask) continue;
      ++f.questions;
      answers[row.key] = records::Pick::Incoming;
    }
    auto result = m::three_way_merge({.base = base,
                                      .target = target,
                                      .incoming = incoming,
                                      .answers = answers,
                                      .folder = "/p",
                                      .suffix = " (merged)"});
    if (!result) {
      std::fprintf(stderr, "merge failed: %s\n", result.error().c_str());
      std::exit(1);
    }
    merged = std::move(result->text);
  });
  std::map<std::string, records::Pick> answers;
  if (auto plan = m::plan_merge(base, target, incoming, {})) {
    for (const auto& row : plan->items) {
      if (row.action == records::Action::Ask) answers[row.key] = records::Pick::Incoming;
    }
  }
  f.merge_only = best_of(9, [&] {
    auto result = m::three_way_merge({.base = base,
                                      .target = target,
                                      .incoming = incoming,
                                      .answers = answers,
                                      .folder = "/p",
                                      .suffix = " (merged)"});
    if (!result || result->text != merged) std::exit(1);
  });
  f.check = best_of(9, [&] {
    if (m::find_set_fault(merged)) std::exit(1);
  });
  fs::path dir = fs::temp_directory_path() / "dovrel-merge-bench";
  fs::create_directories(dir);
  for (auto [name, text] : {std::pair{"base", &base}, {"target", &target}, {"incoming", &incoming}})
    std::ofstream(dir / name, std::ios::binary) << *text;
  // git merge-file exits with the number of conflicts; its output goes to a file.
  std::string cmd = "cd '" + dir.string() + "' && git merge-file -p target base incoming > out";
  f.git = best_of(9, [&] {
    if (std::system(cmd.c_str()) == -1) std::exit(1);
  });
  std::ifstream out(dir / "out");
  for (std::string line; std::getline(out, line);) f.conflicts += line.starts_with("<<<<<<<");
  fs::remove_all(dir);
  return f;
}

}  // namespace

int main() {
  // bench/run works from the checkout, which has the corpus beside it.
  const char* env = std::getenv("DOVREL_CORPUS_DIR");
  fs::path corpus = fs::path(env ? env : "../shared/corpus") / "als";
  fs::path largest;
  std::string base;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    auto text = m::read_live_set_text(b.str());
    // A merge copies into a set's pointee counter, which sets of Live 9 and before lack.
    if (text && text->size() > base.size() && text->find("<NextPointeeId") != std::string::npos &&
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
  struct Case {
    const char* what;
    std::string target, incoming;
  };
  const Case cases[] = {
      {"different tracks edited", rename_track(base, false, "Target edit"),
       rename_track(base, true, "Incoming edit")},
      {"same track and tempo edited", set_tempo(rename_track(base, false, "Target edit"), "97"),
       set_tempo(rename_track(base, false, "Incoming edit"), "133")},
  };
  for (const Case& c : cases) {
    Figures f = run_case(base, c.target, c.incoming);
    std::printf(
        "%s: plan + merge %.2fx git merge-file's time (the merge alone %.2fx); questions: %zu, "
        "git conflicts: %zu\n",
        c.what, f.ours / f.git, f.merge_only / f.git, f.questions, f.conflicts);
    std::printf("%s: the check of the merged set before it is written %.0f%% of the merge's time\n",
                c.what, 100 * f.check / f.merge_only);
  }
  return 0;
}
