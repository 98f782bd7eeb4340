// Which Live versions this computer has, from Live's preference folders and its application
// bundles. Whatever can't be listed or read is passed over.
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "daw/ableton/ableton.h"
#include "daw/adapters.h"
#include "daw/daw.h"
#include "platform/platform.h"

namespace dovrel::daw::ableton {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The first white-space-separated word, or none.
std::optional<std::string_view> first_word(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size() && is_space(text[b])) ++b;
  // None instead of an empty view, so a caller that gets a word may read its first character
  // unchecked.
  if (b == text.size()) return std::nullopt;
  std::size_t e = b;
  while (e < text.size() && !is_space(text[e])) ++e;
  return text.substr(b, e - b);
}

// The bare names of a folder's entries, in whatever order the system lists them. A folder that is
// missing or can't be opened gives an empty list, and a listing that fails midway keeps the names
// read so far.
std::vector<std::string> entry_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  return names;
}

// The CFBundleShortVersionString of an Info.plist read as text.
std::optional<std::string> bundle_version(std::string_view plist) {
  constexpr std::string_view key = "<key>CFBundleShortVersionString</key>";
  std::size_t k = plist.find(key);
  if (k == std::string_view::npos) return std::nullopt;
  std::size_t after = k + key.size();
  // A second copy of the key ahead of the first "<string>" means that string belongs to the later
  // key, so the first one has no value and the result is none.
  std::size_t next_key = plist.find(key, after);
  std::size_t open = plist.find("<string>", after);
  if (open == std::string_view::npos || (next_key != std::string_view::npos && open > next_key))
    return std::nullopt;
  std::size_t v = open + 8;
  std::size_t end = plist.find("</string>", v);
  // Without a closing tag the value ends at the next "<string>", the next key or the end of the
  // text, whichever comes first. A failed find gives npos, the largest value, so it never wins the
  // minimum.
  if (end == std::string_view::npos)
    end = std::min({plist.find("<string>", v), plist.find(key, v), plist.size()});
  std::string_view value = plist.substr(v, end - v);
  // "12.1.5 (build)" gives "12.1.5"; a value of nothing but white space is returned unchanged.
  return std::string(first_word(value).value_or(value));
}

// None when the file can't be opened, fails while being read or doesn't pass the UTF-8 check. An
// empty file isn't a failure: it gives an empty text.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = s.str();
  if (!xml::check_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

std::vector<std::string> installed_live_versions() {
  // Sets, so a version found both as a preference folder and in a bundle is listed once.
  std::set<std::string> versions;
  std::set<std::string> editions;

  std::vector<std::filesystem::path> preferences;
  if (auto home = platform::home_dir())
    preferences.push_back(*home / "Library/Preferences/Ableton");
  if (auto appdata = platform::env_unicode("APPDATA"))
    preferences.push_back(std::filesystem::path(*appdata) / "Ableton");
  for (const auto& folder : preferences) {
    for (const std::string& name : entry_names(folder)) {
      if (!name.starts_with("Live ")) continue;
      auto word = first_word(std::string_view(name).substr(5));
      // The digit test keeps "Live 12.1.5" as "12.1.5" and passes over a folder such as "Live
      // Reports".
      if (word && (*word)[0] >= '0' && (*word)[0] <= '9') versions.emplace(*word);
    }
  }

  auto program_data = platform::env_unicode("ProgramData");
  std::vector<std::filesystem::path> applications{
      "/Applications", program_data ? std::filesystem::path(*program_data) / "Ableton"
                                    : std::filesystem::path("Ableton")};
  for (const auto& folder : applications) {
    for (const std::string& name : entry_names(folder)) {
      if (!name.starts_with("Ableton Live") && !name.starts_with("Live ")) continue;
      // Editions are gathered over all the applications and aren't tied to the version of the one
      // they came from.
      for (std::string_view edition : {"Suite", "Standard", "Intro", "Lite", "Beta", "Trial"}) {
        if (name.find(edition) != std::string::npos) editions.emplace(edition);
      }
      // The path is that of a macOS bundle. An application folder without this file can still add
      // its edition, but no version.
      if (auto plist = read_text_file(folder / name / "Contents/Info.plist")) {
        if (auto v = bundle_version(*plist)) versions.insert(*v);
      }
    }
  }

  std::vector<std::string> out(versions.begin(), versions.end());
  // The set is in text order, which puts "9.7" after "12.0", so the list is sorted again by
  // version, newest first. The handover check reads only the front entry and depends on this.
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return daw::compare_versions(a, b) == std::strong_ordering::greater;
  });
  if (!editions.empty()) {
    std::string joined;
    for (const std::string& e : editions) joined += (joined.empty() ? "" : "/") + e;
    // Each version gets the same joined editions: "Lite" and "Suite" make "12.1.5 Lite/Suite". The
    // space lets a reader split the version off again.
    for (std::string& v : out) v += " " + joined;
  }
  return out;
}

// The search runs once, on the first call, and its result is kept until the program ends, so a
// Live installed meanwhile isn't noticed.
const std::vector<std::string>& live_installs() {
  static const std::vector<std::string> installs = [] {
    // When this variable is set it replaces the search entirely, and its whole value becomes the
    // single entry.
    if (auto v = platform::env_unicode("DOVREL_LIVE")) return std::vector<std::string>{*v};
    return installed_live_versions();
  }();
  return installs;
}

}  // namespace dovrel::daw::ableton
