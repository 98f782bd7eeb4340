// A three-way merge of two edited copies of the corpus's largest Live set, against
// `git merge-file` on the same three decompressed texts in the same run. Prints the ratio of
// times and the number of questions against git's number of conflicts; no pass mark.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/merge.h"

// The corpus lies beside the repository; the benchmark finds it from its own source path.

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

template <class F>
double best_of(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Renames the n-th track (by its EffectiveName, counted from the front or the back).
std::string rename_track(std::string text, bool from_back, const std::string& name) {
  const std::string tag = "<EffectiveName Value=\"";
  std::size_t at = from_back ? text.rfind(tag, text.find("</Tracks>")) : text.find(tag, text.find("<Tracks>"));
  std::size_t v = at + tag.size();
  text.replace(v, text.find('"', v) - v, name);
  return text;
}

}  // namespace

int main() {
  fs::path largest;
  std::string base;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(__FILE__).parent_path() / ".." / ".." / "shared" / "corpus" / "als")) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    auto text = ableton::read_live_set_text(b.str());
    if (text && text->size() > base.size() && daw::ableton::merge::parse_set_xml(*text)) {
      base = std::move(text).value();
      largest = e.path();
    }
  }
  std::string target = rename_track(base, false, "Target edit");
  std::string incoming = rename_track(base, true, "Incoming edit");
  namespace m = daw::ableton::merge;
  std::size_t questions = 0;
  double ours = best_of(5, [&] {
    auto plan = m::plan_merge(base, target, incoming, {});
    auto merged = m::three_way_merge(base, target, incoming, {}, {}, {}, "/p", " (merged)");
    if (!plan || !merged) {
      std::fprintf(stderr, "merge failed: %s\n", plan ? merged.error().c_str() : plan.error().c_str());
      std::exit(1);
    }
    questions = 0;
    for (const auto& row : plan->items) questions += row.action == records::Action::Ask;
  });
  fs::path dir = fs::temp_directory_path() / "dovrel-merge-bench";
  fs::create_directories(dir);
  for (auto [name, text] : {std::pair{"base", &base}, {"target", &target}, {"incoming", &incoming}})
    std::ofstream(dir / name, std::ios::binary) << *text;
  std::string cmd = "cd '" + dir.string() + "' && git merge-file -p target base incoming > out; true";
  double git = best_of(5, [&] { std::system(cmd.c_str()); });
  std::ifstream out(dir / "out");
  std::size_t conflicts = 0;
  for (std::string line; std::getline(out, line);) conflicts += line.starts_with("<<<<<<<");
  fs::remove_all(dir);
  std::printf("set: %s (%zu bytes of XML)\n", largest.filename().string().c_str(), base.size());
  std::printf("plan + merge vs git merge-file: %.2fx git's time\n", ours / git);
  std::printf("questions: %zu, git conflicts: %zu\n", questions, conflicts);
  return 0;
}
