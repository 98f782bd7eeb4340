// The command line's outermost step: a failure or anything thrown below becomes "error: " and a
// sentence with exit code 1, never an abort.
#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/parallel.h"
#include "cli/cli.h"

namespace dovrel::cli {
namespace {

struct Outcome {
  int code;
  std::string err;
};

// Captures the exit code and the printed text together. An exception that exit_code_of let through
// would leave this helper too and fail the test.
Outcome run(const std::function<Status()>& body) {
  std::ostringstream err;
  int code = exit_code_of(body, err);
  return {code, err.str()};
}

TEST(CliBoundary, FailuresAndAnythingThrownBecomeASentence) {
  // Compared as a whole string, so an exception's own text, such as "vector::at" or "index", can't
  // slip into the output.
  const std::string unexpected = "error: Something went wrong inside Dovrel. Try again.\n";
  struct Case {
    const char* what;
    // Lambdas that only throw spell out -> Status, because they would otherwise deduce void and
    // not convert to this type.
    std::function<Status()> body;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"success", [] { return Status{}; }, 0, ""},
      {"a failure", [] { return Status(fail("Nothing changed since the last save.")); }, 1,
       "error: Nothing changed since the last save.\n"},
      {"a standard exception", []() -> Status { throw std::runtime_error("vector::at"); }, 1,
       unexpected},
      {"something that is no exception", []() -> Status { throw 42; }, 1, unexpected},
      {"running out of memory", []() -> Status { throw std::bad_alloc(); }, 1,
       "error: There wasn't enough memory to finish. Close other programs and try again.\n"},
      {"an exception on a helper thread",
       [] {
         // An exception that escapes a std::thread's function ends the process, so this one has to
         // be carried back to the calling thread.
         run_in_parallel(64, 4, [](std::size_t i) -> bool {
           if (i == 63) throw std::out_of_range("index");
           return true;
         });
         // Reached only if the exception got lost; the code would then be 0 and the case fails.
         return Status{};
       },
       1, unexpected},
  };
  for (const auto& c : cases) {
    Outcome o = run(c.body);
    EXPECT_EQ(o.code, c.code) << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
  }
}

}  // namespace
}  // namespace dovrel::cli
