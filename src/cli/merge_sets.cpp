// merge-sets: three set files are read whole; with no output file the plan is printed, with one
// the merge is made with the answers from the words after it and written there.
#include "cli/merge_sets.h"

#include <filesystem>

#include "cli/answers.h"
#include "cli/cli.h"
#include "daw/daw.h"
#include "records/json.h"

namespace dovrel::cli {
namespace {

namespace fs = std::filesystem;
namespace live = daw::ableton;

template <class T>
Result<records::JsonValue> value_of(const T& record) {
  auto v = records::to_json_value(record);
  if (!v) return fail(v.error().text());
  return std::move(*v);
}

// The base is read into what the merge needs of it and its text let go of before the other two
// are read, so the command never holds three sets at once. Its reading fault waits until the
// other two files have been read, so a file that can't be read is told first, as before.
struct MergeTexts {
  Result<std::shared_ptr<const live::MergeBase>> base = fail("");
  std::string target, incoming;
};

// The set file named by word i.
Result<std::string> read_word(const std::vector<std::string>& args, std::size_t i) {
  auto word = cli_arg(args, i);
  if (!word) return word.failure();
  return live::read_set_text(*word);
}

// Words 1 to 3, each read as soon as it is taken, so a missing word after an unreadable file
// reports the file.
Result<MergeTexts> read_sets(const std::vector<std::string>& args) {
  MergeTexts texts;
  for (std::size_t i = 0; i < 3; ++i) {
    auto text = read_word(args, i + 1);
    if (!text) return text.failure();
    if (i == 0)
      texts.base = live::read_merge_base(*text, {});
    else
      (i == 1 ? texts.target : texts.incoming) = std::move(text).value();
  }
  if (!texts.base) return texts.base.failure();
  return texts;
}

// The folder that will hold the merged set: empty for a bare file name, "." for a path that has
// no parent at all (a root).
fs::path output_folder(const fs::path& output) {
  if (!output.has_relative_path()) return ".";
  return output.parent_path();
}

}  // namespace

Result<records::JsonValue> merge_sets(records::Settings&, const std::vector<std::string>& args) {
  if (args.size() < 5) {
    std::string texts[3];
    for (std::size_t i = 0; i < 3; ++i) {
      auto text = read_word(args, i + 1);
      if (!text) return text.failure();
      texts[i] = std::move(text).value();
    }
    auto plan = live::plan_merge(texts[0], texts[1], texts[2], {});
    if (!plan) return plan.failure();
    return value_of(*plan);
  }
  auto answers = parse_set_answers(std::vector<std::string>(args.begin() + 5, args.end()));
  if (!answers) return answers.failure();
  const fs::path output = args[4];
  Result<live::MergedSet> merged = fail("");
  {
    auto texts = read_sets(args);
    if (!texts) return texts.failure();
    // The command line has copied no sample files, so no sample path is mapped.
    merged = live::three_way_merge({.target = texts->target,
                                    .incoming = texts->incoming,
                                    .answers = std::move(answers).value(),
                                    .folder = output_folder(output),
                                    .suffix = " (merged)"},
                                   **texts->base);
  }  // only the merged set is needed from here on
  if (!merged) return merged.failure();
  if (live::find_set_fault(merged->text)) {
    // The target is read again only now, to tell what the merge brought from what Live wrote.
    auto target = read_word(args, 2);
    if (!target) return target.failure();
    if (auto fault = live::find_set_fault(merged->text, *target))
      return fail(live::set_fault_sentence(output.filename().string(), "the merge", *fault));
  }
  if (auto st = live::write_set_file(output, merged->text); !st) return st.failure();
  return value_of(merged->report);
}

}  // namespace dovrel::cli
