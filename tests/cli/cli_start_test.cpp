// A command that makes no request starts without the HTTP library: loading it and the thirty
// libraries under it costs more than most commands take to run.
#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace dovrel::cli {
namespace {

TEST(CliStart, CommandsWithoutRequestsDontLoadTheHttpLibrary) {
  testing::TempDir dir("start");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"cli", "state"}, {"cli", "nosuch"}}) {
    // The dynamic loader names every library it loads on the error output.
    auto r = testing::run_dovrel(args, {{"DOVREL_CONFIG_DIR", (dir.path() / "config").string()},
                                        {"DOVREL_STORE", (dir.path() / "store").string()},
                                        {"LD_DEBUG", "libs"}});
    ASSERT_NE(r.err.find("libc.so"), std::string::npos) << "the loader listed nothing";
    EXPECT_EQ(r.err.find("libcurl"), std::string::npos) << args.back();
  }
}

}  // namespace
}  // namespace dovrel::cli
