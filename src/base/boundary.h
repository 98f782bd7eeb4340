// Where a thread's work or a whole command ends: nothing thrown below may get past it, so the
// person sees a sentence and the program goes on or ends on its own terms.
#pragma once

#include <functional>
#include <new>
#include <string>
#include <string_view>

#include "base/result.h"

namespace dovrel {

// The sentence for a failure that couldn't be put into words where it happened (it threw).
inline constexpr std::string_view kInternalFailure =
    "Something went wrong inside Dovrel. Try again.";
// The sentence for running out of memory, which trying again as it is won't mend.
inline constexpr std::string_view kOutOfMemory =
    "There wasn't enough memory to finish. Close other programs and try again.";

// Runs body; whatever it throws comes back as that sentence.
inline Status catching_everything(const std::function<Status()>& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fail(std::string(kOutOfMemory));
  } catch (...) {
    return fail(std::string(kInternalFailure));
  }
}

}  // namespace dovrel
