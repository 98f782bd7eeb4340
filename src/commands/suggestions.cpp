// Commands around suggestions. Saving one and taking one in write a save, so they hold App for
// their whole body; declining and setting the roles write only a record of the exchange place and
// work on a copy of the settings. All of them answer null: the page reads the outcome through
// the state and the project view.
#include "commands/bodies.h"
#include "suggest/suggest.h"
#include "views/views.h"

namespace dovrel::commands {

Status save_suggestion(Frame&, records::Settings& live, std::string name, std::string message) {
  auto saved = suggest::save_as_suggestion(live, name, message);
  if (!saved) return saved.failure();
  return {};
}

Status take_in(Frame&, records::Settings& live, std::string name, std::string head,
               records::Picks picks) {
  auto taken = suggest::take_in_suggestion(live, name, head, picks);
  if (!taken) return taken.failure();
  return {};
}

Status not_this_time(Frame&, records::Settings& copy, std::string name, std::string head,
                     std::string note) {
  return suggest::decline_suggestion(copy, name, head, note);
}

Status set_roles(Frame&, records::Settings& copy, std::string name, bool everyone,
                 std::vector<std::string> suggest, std::uint32_t wait_days) {
  auto stored = suggest::store_suggest_roles(copy, name, everyone, std::move(suggest), wait_days);
  if (!stored) return stored.failure();
  return {};
}

}  // namespace dovrel::commands
