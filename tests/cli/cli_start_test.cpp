// A command that makes no request starts without the HTTP library, and one on a computer with no
// session bus without the password store's library: loading either and the libraries under it
// costs more than most commands take to run.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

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

// With no way to reach a session bus no Secret Service can hold a sign-in, so nothing is asked;
// an address of a bus, even one that isn't there, still has the store asked (and it answers
// that nobody is signed in, as before).
TEST(CliStart, ThePasswordStoreIsLoadedOnlyWhenASessionBusCouldAnswer) {
  testing::TempDir dir("start");
  const std::string runtime = (dir.path() / "runtime").string();
  std::filesystem::create_directories(runtime);
  struct Case {
    std::optional<std::string> bus_address;
    bool loaded;
  };
  for (const Case& c : {Case{std::nullopt, false}, Case{"unix:path=" + runtime + "/none", true}}) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"cli", "state"}, {"cli", "view", "Nope"}}) {
      auto r = testing::run_dovrel(args, {{"DOVREL_CONFIG_DIR", (dir.path() / "config").string()},
                                          {"DOVREL_STORE", (dir.path() / "store").string()},
                                          {"DBUS_SESSION_BUS_ADDRESS", c.bus_address},
                                          // A copy without the sign-in service asks no store.
                                          {"DOVREL_SUPABASE_URL", std::nullopt},
                                          {"DISPLAY", std::nullopt},
                                          {"XDG_RUNTIME_DIR", runtime},
                                          {"LD_DEBUG", "libs"}});
      ASSERT_NE(r.err.find("libc.so"), std::string::npos) << "the loader listed nothing";
      EXPECT_EQ(r.err.find("libsecret") != std::string::npos, c.loaded)
          << args[1] << " with bus " << c.bus_address.value_or("(none)");
    }
  }
}

}  // namespace
}  // namespace dovrel::cli
