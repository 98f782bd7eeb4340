/*
 * Checks how a wanted plugin is matched against what a machine has, and how the plugin lists are
 * gathered from disk. Matching is tested on hand-built machine records, so those cases need no
 * files. The scanning tests build small folder trees in temporary folders and compare the sorted,
 * duplicate-free names that come back. Folder choice comes from environment variables, which the
 * tests set through scoped overrides so that nothing leaks into the next test. The cached list
 * changes only when a rescan runs, so a scan, a change on disk and a second scan have to happen in
 * that order.
 */
#include "plugins/plugins.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::plugins {
namespace {

namespace fs = std::filesystem;
using Kind = Availability::Kind;

// File names carry an extension that tells the format, while bare names don't. Leaving the files
// empty and giving only names tests the weaker evidence.
records::Machine machine(std::string os, std::vector<std::string> files,
                         std::vector<std::string> names = {}) {
  records::Machine m;
  m.os = std::move(os);
  m.plugin_files = std::move(files);
  m.plugins = std::move(names);
  return m;
}

TEST(PluginAvailability, ByFormatAndLooseName) {
  struct Case {
    const char* what;
    records::Machine machine;
    std::string name, format;
    // The list holds the formats the plugin was found in instead, and stays empty for Available
    // and Missing.
    Availability answer;
  };
  // Bare names count as a match for whatever format is asked, except AU on Windows, which can't
  // exist there and is Missing. With files, an AU request on Windows that finds VST3, CLAP and DLL
  // files answers VST3 alone, and VST2 when the DLL is all there is. A VST3 request on Linux with
  // Diva.dll, Diva.clap and DIVA.DLL answers CLAP and VST2, sorted, with the two DLLs counted
  // once.
  const Case cases[] = {
      {"AU on Windows found as VST3",
       machine("windows", {"Serum.vst3", "Serum.dll"}),
       "Serum",
       "AU",
       {Kind::OtherFormats, {"VST3"}}},
      {"AU on Windows with only the DLL",
       machine("windows", {"Serum.dll"}),
       "Serum",
       "AU",
       {Kind::OtherFormats, {"VST2"}}},
      {"AU on Windows without plugin_files",
       machine("windows", {}, {"Serum"}),
       "Serum",
       "AU",
       {Kind::Missing, {}}},
      {"AU on a Mac with the component",
       machine("macos", {"Serum.component"}),
       "Serum",
       "AU",
       {Kind::Available, {}}},
      {"AU on Linux is not a Windows rule",
       machine("linux", {"Serum.vst3"}),
       "Serum",
       "AU",
       {Kind::OtherFormats, {"VST3"}}},
      {"VST3 asked, only the DLL",
       machine("windows", {"Serum.dll"}),
       "Serum",
       "VST3",
       {Kind::OtherFormats, {"VST2"}}},
      {"formats distinct and sorted",
       machine("windows", {"Diva.vst3", "Diva.clap", "Diva.dll", "Diva.x64.dll"}),
       "Diva",
       "AU",
       {Kind::OtherFormats, {"VST3"}}},
      {"other formats listed once",
       machine("linux", {"Diva.dll", "Diva.clap", "DIVA.DLL"}),
       "Diva",
       "VST3",
       {Kind::OtherFormats, {"CLAP", "VST2"}}},
      {"names only: Diva (x64)",
       machine("windows", {}, {"Diva"}),
       "Diva (x64)",
       "VST3",
       {Kind::Available, {}}},
      {"Kontakt is not Kontakt 7",
       machine("windows", {"Kontakt 7.vst3"}),
       "Kontakt",
       "VST3",
       {Kind::Missing, {}}},
      {"Serum is not Serum2",
       machine("windows", {"Serum2.vst3"}),
       "Serum",
       "VST3",
       {Kind::Missing, {}}},
      {"short names only when equal",
       machine("windows", {}, {"EQ8"}),
       "EQ",
       "VST3",
       {Kind::Missing, {}}},
      {"names only ignore the format",
       machine("windows", {}, {"FabFilter Pro-Q 3"}),
       "fabfilter proq3",
       "AU",
       {Kind::Missing, {}}},
      {"names only, not a Windows AU",
       machine("macos", {}, {"FabFilter Pro-Q 3"}),
       "fabfilter proq3",
       "AU",
       {Kind::Available, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plugin_availability(c.machine, c.name, c.format), c.answer) << c.what;
  }
}

TEST(PluginAvailability, FormatsAndNames) {
  // Only the last extension counts, so this one is read as gz, which is no plugin format.
  EXPECT_EQ(plugin_format("archive.tar.gz"), "?");
  EXPECT_EQ(plugin_format("Serum.VST3"), "VST3");
  EXPECT_EQ(plugin_format("Tool.DLL"), "VST2");
  EXPECT_EQ(plugin_format("Alchemy.component"), "AU");
  // A bare word without a dot is accepted as the format itself.
  EXPECT_EQ(plugin_format("vst3"), "VST3");
  EXPECT_EQ(normalize_plugin_name("FabFilter Pro-Q 3"), "fabfilterproq3");
  // The candidates are given already normalized. A trailing x64 is ignored as an architecture
  // mark, but the 7 in the next line makes a different product.
  EXPECT_TRUE(plugin_name_matches("Diva", {"divax64"}));
  EXPECT_FALSE(plugin_name_matches("Kontakt", {"kontakt7"}));
}

TEST(PluginFolders, EnvironmentDecidesTheFolders) {
  {
    // An empty value still counts as set, which switches the standard folders off; nullopt removes
    // the variable. With no list of its own either, nothing is left to scan.
    testing::ScopedEnv env({{"DOVREL_PLUGIN_DIRS_ONLY", ""}, {"DOVREL_PLUGIN_DIRS", std::nullopt}});
    EXPECT_TRUE(plugin_folders().empty());
    EXPECT_TRUE(scan_plugins().empty());
  }
  // Semicolons split the list except inside quotes, and empty pieces are dropped, so this text
  // gives /a, /b;c and /d.
  testing::ScopedEnv env({{"DOVREL_PLUGIN_DIRS_ONLY", std::nullopt},
                          {"DOVREL_PLUGIN_DIRS", "/a;\"/b;c\";;/d"},
                          {"ProgramFiles", "/pf"},
                          {"ProgramFiles(x86)", std::nullopt}});
  auto folders = plugin_folders();
  // Eight standard folders come first, then the three from the list, which is why the slice below
  // starts at 8.
  ASSERT_EQ(folders.size(), 11u);
  EXPECT_EQ(folders[0], fs::path("/pf/Common Files/VST3"));
  // ProgramFiles(x86) is unset here, so its usual Windows location stands in.
  EXPECT_EQ(folders[5], fs::path("C:\\Program Files (x86)/VSTPlugins"));
  EXPECT_EQ(std::vector<fs::path>(folders.begin() + 8, folders.end()),
            (std::vector<fs::path>{"/a", "/b;c", "/d"}));
  EXPECT_EQ(split_path_list(""), std::vector<std::string>{});
}

TEST(PluginScan, FindsPluginsWithoutEnteringBundles) {
  testing::TempDir root("plugin-scan");
  testing::TempDir elsewhere("plugin-elsewhere");
  // Serum.vst3 is a folder, so the copy and the DLL inside it must not show up. Tool.DLL lies in
  // two places but is listed once, a bare .dll has no name and is skipped, and Reverb.clap is
  // found five folders below its root.
  testing::make_tree(root.path(), {{"VST3/Serum.vst3/Contents/x86_64-win/Serum.vst3", ""},
                                   {"VST3/Serum.vst3/Contents/x86_64-win/Inner.dll", ""},
                                   {"Steinberg/VSTPlugins/Tool.DLL", ""},
                                   {"Steinberg/VSTPlugins/.dll", ""},
                                   {"Steinberg/VSTPlugins/readme.txt", ""},
                                   {"Other/Tool.DLL", ""},
                                   {"Other/deep/a/b/c/Reverb.clap", ""}});
  testing::make_tree(elsewhere.path(), {{"X.vst3", ""}, {"Big.component/Contents/a.dll", ""}});
  // Links to folders are followed, so X.vst3 and Big.component are reached only through this one.
  fs::create_directory_symlink(elsewhere.path(), root / "Other/linked");
  EXPECT_EQ(
      scan_plugin_folders({root / "VST3", root / "Steinberg", root / "Other", root / "missing"}),
      (std::vector<std::string>{"Big.component", "Reverb.clap", "Serum.vst3", "Tool.DLL",
                                "X.vst3"}));
  // A bundle given as the folder itself is listed, not entered.
  EXPECT_EQ(scan_plugin_folders({root / "VST3/Serum.vst3"}),
            std::vector<std::string>{"Serum.vst3"});
}

// The fault sorts between a.vst3 and z.vst3, so the result also shows that entries are visited in
// name order, whatever order the disk returns.
TEST(PluginScan, AFolderWalkStopsAtItsFirstError) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;  // adds a faulty entry named "m..."
  };
  const Case cases[] = {
      {"dangling link", [](const fs::path& d) { fs::create_symlink(d / "gone", d / "m"); }},
      {"link to a folder above",
       [](const fs::path& d) {
         // The link sits one level down and points back to the start, so following it without a
         // loop check would never end.
         fs::create_directories(d / "m");
         fs::create_directory_symlink(d, d / "m/x");
       }},
      {"link to the folder itself",
       [](const fs::path& d) { fs::create_directory_symlink(d, d / "m"); }},
  };
  for (const auto& c : cases) {
    testing::TempDir dir("plugin-fault");
    testing::make_tree(dir.path(), {{"a.vst3", ""}, {"z.vst3", ""}});
    c.spoil(dir.path());
    testing::TempDir next("plugin-next");
    testing::make_tree(next.path(), {{"n.clap", ""}});
    // Names before the fault are kept, the rest of that folder is not, the next folder is walked.
    EXPECT_EQ(scan_plugin_folders({dir.path(), next.path()}),
              (std::vector<std::string>{"a.vst3", "n.clap"}))
        << c.what;
  }
  // Root can read a folder whatever its permissions, so the locked case would find no error there.
  if (::geteuid() != 0) {
    testing::TempDir dir("plugin-locked");
    testing::make_tree(dir.path(), {{"a.vst3", ""}, {"m/b.vst3", ""}, {"z.vst3", ""}});
    fs::permissions(dir / "m", fs::perms::none);
    EXPECT_EQ(scan_plugin_folders({dir.path()}), std::vector<std::string>{"a.vst3"});
    // Access is given back so that the temporary folder, with the file inside m, can be removed.
    fs::permissions(dir / "m", fs::perms::owner_all);
  }
}

TEST(PluginScan, RescanReplacesTheCachedList) {
  testing::TempDir dir("plugin-cache");
  // Restricting the scan to the temporary folder keeps plugins installed on the test machine out
  // of the counts.
  testing::ScopedEnv env(
      {{"DOVREL_PLUGIN_DIRS_ONLY", ""}, {"DOVREL_PLUGIN_DIRS", dir.path().string()}});
  testing::make_tree(dir.path(), {{"A.vst3", ""}, {"B.clap", ""}});
  EXPECT_EQ(rescan_plugins(), 2u);
  EXPECT_EQ(cached_plugins(), (std::vector<std::string>{"A.vst3", "B.clap"}));
  fs::remove(dir / "A.vst3");
  EXPECT_EQ(cached_plugins().size(), 2u);  // until the next rescan
  EXPECT_EQ(rescan_plugins(), 1u);
  EXPECT_EQ(cached_plugins(), std::vector<std::string>{"B.clap"});
  // The other variable is still set, so with the list gone there are no folders at all and the
  // rescan counts zero.
  env.set("DOVREL_PLUGIN_DIRS", std::nullopt);
  EXPECT_EQ(rescan_plugins(), 0u);
}

}  // namespace
}  // namespace dovrel::plugins
