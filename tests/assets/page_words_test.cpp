// The words of the native side's sentences that the page acts on, checked against the page's
// scripts as the program embeds them: a sentence changed on either side breaks a test here.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "assets/assets.h"
#include "daw/ableton/merge/merge.h"
#include "naming/naming.h"
#include "views/project_view.h"

namespace dovrel {
namespace {

std::string script(std::string_view path) {
  auto content = assets::read(path);
  EXPECT_TRUE(content) << path;
  return content ? *content : "";
}

// The first group of `declaration` in the script at `path`.
std::string declared(std::string_view path, const std::regex& declaration) {
  std::string text = script(path);
  std::smatch m;
  if (!std::regex_search(text, m, declaration)) {
    ADD_FAILURE() << path << " has no such declaration";
    return "";
  }
  return m[1].str();
}

records::Track track(std::string id, std::string name, bool named = true) {
  records::Track t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.kind = "audio";
  t.named = named;
  return t;
}

// Two sets that give every kind of naming finding under the rules "DRM": a default name, two
// tracks named alike, a recorded take, names without the prefix and more than one set.
daw::SetSummaries badly_named_sets() {
  records::SetSummary first;
  first.tracks = {track("1", "1-Audio", false), track("2", "Kick"), track("3", "kick")};
  records::Clip take;
  take.name = "1-Audio 0003 [2024-05-01 101502]";
  take.kind = "AudioClip";
  first.tracks[1].clips["AudioClip:9"] = take;
  records::SetSummary second;
  second.tracks = {track("4", "DRM Snare")};
  return {{"Song.als", first}, {"Song old.als", second}};
}

TEST(PageWords, ThePageTakesEveryNamingFindingForOneAndNoOtherFinding) {
  std::string source = declared("/names.js", std::regex(R"(const NAME_CHECK = /(.+)/;)"));
  // The page's pattern is an alternation of exactly the native side's words.
  std::set<std::string> page_words;
  for (std::size_t at = 0; at <= source.size();) {
    std::size_t bar = source.find('|', at);
    if (bar == std::string::npos) bar = source.size();
    page_words.insert(source.substr(at, bar - at));
    at = bar + 1;
  }
  std::set<std::string> native_words(naming::kNamingFindingWords.begin(),
                                     naming::kNamingFindingWords.end());
  EXPECT_EQ(page_words, native_words);

  records::Rules rules;
  rules.prefixes = {"DRM"};
  views::FindingFacts facts;
  facts.daw = "Live";
  facts.unsaved = true;
  facts.naming = naming::naming_check(badly_named_sets(), rules);
  facts.rules_differ = {"Ben"};
  facts.dropped = {"20240303T100000000-Ana-PC-0000000c"};
  const std::regex page_pattern(source);
  std::vector<std::string> taken, left;
  for (const records::Check& c : views::general_findings(facts))
    (std::regex_search(c.text, page_pattern) ? taken : left).push_back(c.text);
  // Four findings about the first set, one about there being two, and the differing rules.
  EXPECT_EQ(facts.naming.size(), 5u);
  ASSERT_EQ(taken.size(), facts.naming.size() + 1) << ::testing::PrintToString(taken);
  for (std::string_view word : naming::kNamingFindingWords) {
    bool found = false;
    for (const auto& text : taken) found = found || text.find(word) != std::string::npos;
    EXPECT_TRUE(found) << "no finding holds \"" << word << "\"";
  }
  EXPECT_EQ(left,
            (std::vector<std::string>{"You have changes that aren't saved in Dovrel yet.",
                                      "1 damaged record(s) in the shared folder were ignored: "
                                      "20240303T100000000-Ana-PC-0000000c."}));
}

TEST(PageWords, AnUnansweredMergeIsRefusedWithTheWordTheProjectsPageWaitsFor) {
  std::string word =
      declared("/line.js", std::regex(R"re(refusalText\(refusal\)\.includes\("([^"]+)"\))re"));
  ASSERT_FALSE(word.empty());
  EXPECT_NE(std::string(daw::ableton::kNeedsAnswer).find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace dovrel
