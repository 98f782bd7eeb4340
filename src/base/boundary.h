// Where a thread's work or a whole command ends: nothing thrown below may get past it, so the
// person sees a sentence and the program goes on or ends on its own terms.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace dovrel {

// The sentence for a failure that couldn't be put into words where it happened (it threw).
inline constexpr std::string_view kInternalFailure =
    "Something went wrong inside Dovrel. Try again.";

// Runs body; whatever it throws comes back as that sentence.
inline Status catching_everything(const std::function<Status()>& body) {
  try {
    return body();
  } catch (...) {
    return fail(std::string(kInternalFailure));
  }
}

}  // namespace dovrel
