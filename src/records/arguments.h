// Records the page sends as command arguments. They are outside input: read from the argument's
// JSON value, all or nothing, and never written.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "records/record.h"

namespace dovrel::records {

// A problem report typed into the report form.
struct Input {
  std::string kind;  // "bug", "feedback" or "idea", passed on unchanged
  std::string title;
  std::string body;
  // The tester code typed into the form: a secret, kept out of logs and views.
  std::string token;
  std::optional<std::string> project;  // the report then carries its diagnostics
  std::optional<std::string> last_error;

  bool operator==(const Input&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Input;
    return record<R>("Input", field("kind", &R::kind), field("title", &R::title),
                     field("body", &R::body), field("token", &R::token).defaulted(),
                     field("project", &R::project), field("last_error", &R::last_error));
  }
};

// The answer to one merge question: which side an item is taken from. Read from its name, or
// from an object whose one member is the name with null.
enum class Pick {
  Target,    // keep the item as the side merged into has it
  Incoming,  // take it from the side brought in
  Both,      // keep it from both sides (tracks)
};
constexpr std::array<std::string_view, 3> enum_names(Pick) {
  return {"target", "incoming", "both"};
}

// Answers to merge questions: set path -> question key -> pick.
using Picks = std::map<std::string, std::map<std::string, Pick>>;

}  // namespace dovrel::records
