// Telling whether another computer has a plug-in, from the file names or names in its record.
// Names compare loosely, so "Diva" finds "Diva (x64)" but "Serum" never finds "Serum2".
#include <algorithm>

#include "plugins/plugins.h"

namespace dovrel::plugins {
namespace {

// Decides whether a computer's record shows a plug-in in the wanted format, in other formats only,
// or not at all. The file list comes first: file_lookup compares each file's stem with the name
// and takes the format from the extension. When that list is empty, bare names are compared
// instead, except for an AU plug-in asked of a Windows computer. Both ways go through
// plugin_name_matches, which normalizes its name itself but expects keys that are already
// normalized.
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string stem_of(std::string_view file) {
  // Cuts at the last dot only, so "Synth 1.2.dll" keeps the stem "Synth 1.2".
  auto dot = file.rfind('.');
  return std::string(dot == std::string_view::npos ? file : file.substr(0, dot));
}

Availability file_lookup(std::string_view name, std::string_view format,
                         const std::vector<std::string>& files) {
  std::vector<std::string> formats;
  bool found = false;
  for (const auto& file : files) {
    if (!plugin_name_matches(stem_of(file), {normalize_plugin_name(name)})) continue;
    found = true;
    formats.push_back(plugin_format(file));
  }
  if (!found) return {Availability::Kind::Missing, {}};
  // One matching file in the wanted format settles the answer, whatever other formats were met.
  if (std::find(formats.begin(), formats.end(), format) != formats.end())
    return {Availability::Kind::Available, {}};
  std::sort(formats.begin(), formats.end());
  // unique drops only neighbouring repeats, so it depends on the sort before it.
  formats.erase(std::unique(formats.begin(), formats.end()), formats.end());
  return {Availability::Kind::OtherFormats, std::move(formats)};
}

}  // namespace

std::string plugin_format(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  std::string ext(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  if (ext == "component") return "AU";
  if (ext == "vst3") return "VST3";
  if (ext == "clap") return "CLAP";
  if (ext == "vst" || ext == "dll") return "VST2";
  return "?";
}

std::string normalize_plugin_name(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z')
      key += char(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || is_ascii_digit(c))
      key += c;
  }
  return key;
}

bool plugin_name_matches(std::string_view name, const std::vector<std::string>& keys) {
  std::string key = normalize_plugin_name(name);
  for (const auto& k : keys) {
    if (k == key) return true;
    std::string_view shorter = k.size() < key.size() ? k : key;
    std::string_view longer = k.size() < key.size() ? key : k;
    // Equal names have already returned, so a prefix found here is strictly shorter and the index
    // stays inside longer. "Pro-Q 3" becomes "proq3", and the key "proq" is refused because a 3
    // follows it.
    if (shorter.size() >= 4 && longer.starts_with(shorter) &&
        !is_ascii_digit(longer[shorter.size()]))
      return true;
  }
  return false;
}

Availability plugin_availability(const records::Machine& machine, std::string_view name,
                                 std::string_view format) {
  if (format == "AU" && machine.os == "windows") {
    Availability vst3 = file_lookup(name, "VST3", machine.plugin_files);
    // A VST3 copy is reported as another format, because AU was asked for; any other answer passes
    // through as file_lookup gave it.
    if (vst3.kind == Availability::Kind::Available)
      return {Availability::Kind::OtherFormats, {"VST3"}};
    return vst3;
  }
  if (!machine.plugin_files.empty()) return file_lookup(name, format, machine.plugin_files);
  std::vector<std::string> keys;
  keys.reserve(machine.plugins.size());
  for (const auto& p : machine.plugins) keys.push_back(normalize_plugin_name(p));
  // Bare names carry no format, so a match counts as Available whatever format was asked.
  return plugin_name_matches(name, keys) ? Availability{Availability::Kind::Available, {}}
                                         : Availability{Availability::Kind::Missing, {}};
}

}  // namespace dovrel::plugins
