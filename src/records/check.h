// One finding shown to the user: about a project as a whole, or about handing it to a computer.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "records/record.h"

namespace dovrel::records {

// How serious a finding is: advice only, something to change, or a problem in the way.
enum class Level { Info, Fix, Block };
constexpr std::array<std::string_view, 3> enum_names(Level) {
  return {"info", "fix", "block"};
}

struct Check {
  Level level = Level::Info;
  std::string text;  // what was found
  std::string fix;   // what to do about it

  bool operator==(const Check&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Check;
    return record<R>("Check", field("level", &R::level), field("text", &R::text),
                     field("fix", &R::fix));
  }
};

}  // namespace dovrel::records
