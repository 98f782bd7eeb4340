// A merge of a line into the shared version as the musician runs it: `dovrel cli merge` of a line's
// head into "main" over three Live sets of about 30 MB of XML each (the corpus's largest set with
// its tracks repeated to size), the base, the shared version's edit of one track and the line's
// edit of another; it reads, merges, packs, hashes and stores the merged set. The peer does the
// same text work: `git merge-file` on the three unpacked texts and `gzip -6` of the result. Whole
// commands, interleaved, the store put back as it was before each run; prints the ratio of
// medians with its spread, no pass mark. DOVREL_BENCH_SET_MB changes the size, DOVREL_BENCH_DIR
// the folder the data is made in, DOVREL_BENCH_RUNS how many runs of each.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/merge.h"
#include "store/store.h"
#include "support/bench_files.h"
#include "support/command_timing.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The unpacked text of the corpus's largest Live set.
std::string largest_corpus_set(fs::path& found) {
  std::string best;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(DOVREL_CORPUS_DIR) / "als")) {
    if (!e.is_regular_file() || e.path().extension() != ".als") continue;
    auto text = daw::ableton::read_live_set_text(read_all(e.path()));
    if (text && text->size() > best.size() && daw::ableton::parse_set_xml(*text)) {
      best = std::move(text).value();
      found = e.path();
    }
  }
  return best;
}

// Where each audio and MIDI track element of the set's <Tracks> begins and ends.
struct Span {
  std::size_t begin, end;
};
std::vector<Span> plain_tracks(const std::string& xml) {
  std::vector<Span> spans;
  const std::size_t stop = xml.find("</Tracks>");
  for (const char* kind : {"AudioTrack", "MidiTrack"}) {
    const std::string open = std::string("<") + kind + " ", close = std::string("</") + kind + ">";
    for (std::size_t at = xml.find(open, xml.find("<Tracks>")); at < stop;
         at = xml.find(open, at + 1)) {
      spans.push_back({at, xml.find(close, at) + close.size()});
    }
  }
  std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.begin < b.begin; });
  return spans;
}

// Every number that follows `key`, moved up by `offset`.
std::string shift_numbers(const std::string& text, const std::string& key, std::uint64_t offset) {
  std::string out;
  out.reserve(text.size() + text.size() / 64);
  std::size_t from = 0;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const std::size_t digits = at + key.size();
    std::size_t end = digits;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end == digits) continue;
    out.append(text, from, digits - from);
    out += std::to_string(std::strtoull(text.c_str() + digits, nullptr, 10) + offset);
    from = end;
  }
  out.append(text, from);
  return out;
}

// The largest number that follows `key` anywhere in the text.
std::uint64_t largest_number(const std::string& text, const std::string& key) {
  std::uint64_t largest = 0;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    largest = std::max<std::uint64_t>(largest,
                                      std::strtoull(text.c_str() + at + key.size(), nullptr, 10));
  }
  return largest;
}

// The set with copies of its audio and MIDI tracks after the last of them until its text holds
// `bytes`; every id of a copy moves up past every id the set has, so no two clash, and the set's
// next free id moves past the copies.
std::string grown_set(std::string xml, std::uint64_t bytes) {
  const std::string next_key = "<NextPointeeId Value=\"";
  const std::uint64_t step =
      std::max(largest_number(xml, " Id=\""), largest_number(xml, next_key)) + 1000;
  const std::vector<Span> spans = plain_tracks(xml);
  const std::size_t insert_at = spans.back().end;
  std::string copies;
  std::uint64_t round = 0;
  while (xml.size() + copies.size() < bytes) {
    ++round;
    for (const Span& s : spans) {
      if (xml.size() + copies.size() >= bytes) break;
      std::string track =
          shift_numbers(xml.substr(s.begin, s.end - s.begin), " Id=\"", round * step);
      copies += shift_numbers(track, "<PointeeId Value=\"", round * step);
    }
  }
  xml.insert(insert_at, copies);
  const std::string next = std::to_string((round + 1) * step);
  if (const std::size_t key_at = xml.find(next_key); key_at != std::string::npos) {
    const std::size_t next_at = key_at + next_key.size();
    xml.replace(next_at, xml.find('"', next_at) - next_at, next);
  } else {
    // A set of Live 9 or older has no counter; Live 10 adds one on opening it, and a merge
    // draws the ids of the tracks it copies from it.
    const std::size_t live_set = xml.find('>', xml.find("<LiveSet")) + 1;
    xml.insert(live_set, "\n\t\t" + next_key + next + "\" />");
  }
  return xml;
}

// Renames the n-th audio or MIDI track.
std::string rename_track(std::string xml, std::size_t n, const std::string& name) {
  const Span s = plain_tracks(xml).at(n);
  for (const std::string tag : {"<EffectiveName Value=\"", "<UserName Value=\""}) {
    const std::size_t v = xml.find(tag, s.begin) + tag.size();
    xml.replace(v, xml.find('"', v) - v, name);
  }
  return xml;
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct Place {
  fs::path config, store;
  std::string env() const {
    return "DOVREL_CONFIG_DIR='" + config.string() + "' DOVREL_STORE='" + store.string() +
           "' DOVREL_MACHINE=Bench DOVREL_USER=Ana ";
  }
};

// Packs the text as the folder's set, as Live would save it.
void put_in_folder(const fs::path& root, const fs::path& xml, const fs::path& folder) {
  bench::run_or_exit("gzip -6 -c '" + (root / xml).string() + "' > '" +
                     (folder / "Song.als").string() + "'");
}

// The project: the base on the shared version, the line's edit on top of it on Ben's line, and
// the shared version's edit on top of it on main. This computer works on a line of its own, so
// the merge into main writes no folder. Answers the line head's id.
std::string make_project(const Place& place, const fs::path& root) {
  const fs::path folder = root / "Song";
  fs::create_directories(folder);
  put_in_folder(root, "base.xml", folder);
  bench::run_or_exit(place.env() + "'" DOVREL_BIN "' cli add Song '" + folder.string() +
                     "' >/dev/null");
  ::setenv("DOVREL_CONFIG_DIR", place.config.c_str(), 1);
  ::setenv("DOVREL_STORE", place.store.c_str(), 1);
  ::setenv("DOVREL_MACHINE", "Bench", 1);
  records::Settings settings = store::load_settings();
  const std::string first = *settings.projects.at("Song").base;
  auto save = [&](const char* xml, const char* message, const char* branch) {
    put_in_folder(root, xml, folder);
    settings.projects.at("Song").base = first;
    settings.projects.at("Song").branch = branch;
    auto saved = store::save_version(settings, "Song", message, std::string(branch), true);
    if (!saved) {
      std::fprintf(stderr, "setting up failed: %s\n", saved.error().c_str());
      std::exit(1);
    }
    return saved->id;
  };
  const std::string theirs = save("theirs.xml", "Strings renamed", "Ben's line");
  const std::string ours = save("ours.xml", "Drums renamed", "main");
  records::LocalProject& entry = settings.projects.at("Song");
  entry.branch = "Ana's line";
  entry.own_line = true;
  if (!store::save_settings(settings)) std::exit(1);
  return theirs;
}

}  // namespace

int main() {
  const char* dir = std::getenv("DOVREL_BENCH_DIR");
  const fs::path root =
      fs::path(dir ? dir : fs::temp_directory_path().c_str()) / "dovrel-merge-into-bench";
  fs::remove_all(root);
  fs::create_directories(root);
  const std::uint64_t mb = bench::size_from_env("DOVREL_BENCH_SET_MB", 30);
  const int runs = int(bench::size_from_env("DOVREL_BENCH_RUNS", 7));

  fs::path source;
  const std::string corpus = largest_corpus_set(source);
  if (corpus.empty()) {
    std::fprintf(stderr, "no readable set under %s\n", DOVREL_CORPUS_DIR);
    return 1;
  }
  const std::string base = grown_set(corpus, mb * 1000000);
  const std::size_t tracks = plain_tracks(base).size();
  write_text(root / "base.xml", base);
  write_text(root / "ours.xml", rename_track(base, 0, "Drums (ours)"));
  write_text(root / "theirs.xml", rename_track(base, tracks - 1, "Strings (theirs)"));

  Place place{root / "config", root / "store"};
  fs::create_directories(place.store);
  const std::string theirs = make_project(place, root);
  // Everything a run adds to the store (the merged save and set) goes again before the next run.
  write_text(root / "marker", "");
  const std::string reset = "find '" + place.store.string() + "' -type f -newer '" +
                            (root / "marker").string() + "' -delete";
  const std::string ours =
      place.env() + "'" DOVREL_BIN "' cli merge Song " + theirs + " --into main";
  const std::string peer = "cd '" + root.string() +
                           "' && git merge-file -p ours.xml base.xml theirs.xml | gzip -6 > "
                           "merged.xml.gz";
  std::printf("sets: %s grown to %zu tracks, %.1f MB of XML each\n", source.filename().c_str(),
              tracks, double(base.size()) / 1e6);
  std::fflush(stdout);
  bench::print_comparison("merge into main, three sets", "git merge-file + gzip -6",
                          bench::compare_commands(ours, peer, runs, reset));
  if (!std::getenv("DOVREL_BENCH_KEEP")) fs::remove_all(root);
  return 0;
}
