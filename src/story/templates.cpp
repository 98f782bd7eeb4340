// The ready shapes a workflow starts from. Each is a start block, two turns with their checks, a
// loop and a finish; only the texts, days and checks differ.
#include <initializer_list>

#include "story/story.h"

namespace dovrel::story {
namespace {

using records::Item;
using records::Step;

// The lists don't own their items. The arrays behind them live as long as the Shape because it is
// filled directly with braces; a constructor taking the lists would leave them dangling.
struct Shape {
  std::string_view first_turn;
  std::uint32_t first_days;
  std::initializer_list<Item> first_check;
  std::string_view second_turn;
  std::uint32_t second_days;
  std::initializer_list<Item> second_check;  // none: the second turn goes straight to the loop
  std::initializer_list<Item> finish;
};

// The values are matched to the fields of Shape by position, so a new field has to be added at the
// same place in each shape.
const Shape kProducerVocalist{
    "beat and arrangement",
    5,
    {{"bounce-main", "Bounce main, so the vocalist can sing to it"},
     {"message", "Say what you want vocals on"}},
    "vocals, comped and named",
    5,
    {{"bounce-stems", "Bounce the vocal stems"},
     {"names", "Name every take you keep"},
     {"note", "Leave a note on the takes to use"}},
    {{"bounce-main", "Final bounce of main"}, {"bounce-stems", "Stems for mixing"}},
};

const Shape kSendToMix{
    "the finished production",
    7,
    {{"freeze", "Freeze tracks with plugins the mixer doesn't have"},
     {"collect", "Collect All and Save"},
     {"bounce-stems", "Bounce every track as a stem"},
     {"names", "Every track named"}},
    "the mix",
    7,
    {{"bounce-main", "Bounce the mix"}, {"note", "Notes on what you changed"}},
    {{"bounce-main", "Final mix"}, {"custom", "A version for mastering at -6 dB"}},
};

// The empty second check makes this document six steps long; a shape with both checks has seven.
const Shape kRemix{
    "the remix, from the original stems",
    10,
    {{"bounce-main", "Bounce main"}, {"note", "Mark where the remix differs most"}},
    "feedback and approval",
    3,
    {},
    {{"bounce-main", "Final remix"}},
};

// Also what shape_named gives for a name it doesn't know.
const Shape kPingPong{
    "the first idea",
    3,
    {{"bounce-main", "Bounce main, so the others can listen without Live"},
     {"collect", "Collect All and Save"},
     {"message", "Write what you did and what you want them to look at"},
     {"note", "Leave at least one note"}},
    "the next part",
    3,
    {},
    {{"bounce-main", "Final bounce of main"}, {"bounce-stems", "Stems of every track"}},
};

const Shape& shape_named(std::string_view name) {
  // rhythm_of tests for this same text in the document's `template_`, so a new name has to be
  // changed in both places.
  if (name == "producer-vocalist") return kProducerVocalist;
  if (name == "send-to-mix") return kSendToMix;
  if (name == "remix") return kRemix;
  return kPingPong;
}

// `days` is set on every turn made here; overdue_turn_notice passes over turns without it.
Step turn(std::string_view who, std::string_view what, std::uint32_t days) {
  Step s;
  s.kind = "turn";
  s.who = std::string(who);
  s.what = std::string(what);
  s.days = days;
  return s;
}

// Copies the items, so the document doesn't depend on the shape afterwards. "start" and "loop" are
// made without items.
Step block(std::string kind, std::initializer_list<Item> items = {}) {
  Step s;
  s.kind = std::move(kind);
  s.items.assign(items.begin(), items.end());
  return s;
}

}  // namespace

records::Doc workflow_from_template(std::string_view name, std::string_view you,
                                    std::string_view other) {
  const Shape& shape = shape_named(name);
  records::Doc doc;
  // The name as given, not that of the shape found: an unknown name is kept although the steps
  // come from the default shape.
  doc.template_ = std::string(name);
  Step start = block("start");
  start.names = {"DRM", "BAS", "KEY", "VOX", "FX"};
  doc.steps.push_back(std::move(start));
  // `you` and `other` have to be user names as the holder of a turn is named, since
  // overdue_turn_notice compares them exactly.
  doc.steps.push_back(turn(you, shape.first_turn, shape.first_days));
  doc.steps.push_back(block("check", shape.first_check));
  doc.steps.push_back(turn(other, shape.second_turn, shape.second_days));
  // Left out when empty, so that no check without items stands between the second turn and the
  // loop.
  if (shape.second_check.size() != 0) doc.steps.push_back(block("check", shape.second_check));
  doc.steps.push_back(block("loop"));
  doc.steps.push_back(block("finish", shape.finish));
  return doc;
}

}  // namespace dovrel::story
