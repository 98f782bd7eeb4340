// File references in both of Live's layouts. Live 10 sets keep a path as a list of folders; a
// reader that only knew the values layout would find no samples in them at all.
#include "daw/ableton/file_refs.h"

#include <vector>

namespace dovrel::daw::ableton {
namespace {

using xml::ElementTree;
using xml::TreeNodeKind;

constexpr std::string_view kFolder = "RelativePathElement";

// What either reader gathers from one reference.
struct Parts {
  // When both layouts seem present, values wins; see paths_of.
  bool values = false;   // the values layout
  bool folders = false;  // the folder layout
  std::optional<std::string> rel_value, path_value;
  bool rel_list = false;     // a "RelativePath" list is there
  bool has_relative = true;  // "HasRelativePath" isn't "false"
  // One flag serves both folder lists, so a single numbered element in either makes the reference
  // NumberedFolders.
  bool numbered = false;     // some folder element has an "Id"
  // An empty entry stands for one step up to the parent folder, not for a missing name.
  std::vector<std::string> rel_dirs, hint_dirs;
  std::optional<std::string> name;
};

// Builds a path with "/" from folders and a file name. An empty folder becomes "..", so {"",
// "Samples"} with "kick.wav" gives "../Samples/kick.wav"; with no folders the result is the name
// alone.
std::string joined(const std::vector<std::string>& dirs, std::string_view name) {
  std::string out;
  for (const std::string& d : dirs) {
    out += d.empty() ? ".." : d;
    out += '/';
  }
  out += name;
  return out;
}

bool is_drive(std::string_view dir) {
  return dir.size() == 2 && dir[1] == ':' &&
         ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z'));
}

// Turns the gathered parts into paths for both readers, so the rules for telling the layouts apart
// and for missing parts are kept in one place.
FileRefPaths paths_of(Parts p) {
  FileRefPaths out;
  // A reference with the marks of neither layout is treated like the values layout, and its paths
  // then stay unset.
  if (p.values || !p.folders) {
    out.rel = std::move(p.rel_value);
    out.path = std::move(p.path_value);
    return out;
  }
  out.layout = p.numbered ? FileRefLayout::NumberedFolders : FileRefLayout::Folders;
  // Without a file name no path can be formed, but the layout is already known and is still
  // reported.
  if (!p.name) return out;
  // An empty list is still a relative path: it puts the file directly in the base folder, and rel
  // is the bare name. A missing list or "HasRelativePath" of "false" leaves rel unset.
  if (p.rel_list && p.has_relative) out.rel = joined(p.rel_dirs, *p.name);
  // {"C:", "Music"} gives "C:/Music/kick.wav", while {"Users", "Music"} gives
  // "/Users/Music/kick.wav".
  if (!p.hint_dirs.empty()) {
    // A Windows path starts at its drive, every other one at the root.
    out.path = (is_drive(p.hint_dirs.front()) ? "" : "/") + joined(p.hint_dirs, *p.name);
  }
  return out;
}

void folders_of(const xml::Document& doc, xml::NodeId list, std::vector<std::string>& out,
                bool& numbered) {
  for (xml::NodeId e = doc.first_element_child(list); e != xml::kNoNode;
       e = doc.next_element_sibling(e)) {
    if (doc.name(e) != kFolder) continue;
    // A folder element without "Dir" is kept as an empty entry, because dropping it would lose a
    // step up to the parent.
    out.emplace_back(doc.attribute_value(e, "Dir").value_or(""));
    numbered = numbered || doc.attribute_value(e, "Id");
  }
}

// The same gathering for an element tree. The list may be null, which is what at() returns when
// the hint is missing.
void folders_of(const ElementTree* list, std::vector<std::string>& out, bool& numbered) {
  if (!list) return;
  for (const auto& c : list->children) {
    if (c.kind != TreeNodeKind::Element || c.element.name != kFolder) continue;
    const std::string* dir = c.element.find_attribute("Dir");
    out.push_back(dir ? *dir : std::string());
    numbered = numbered || c.element.find_attribute("Id");
  }
}

// Parts owns its strings, so the views into the document are copied here.
std::optional<std::string> copy(std::optional<std::string_view> v) {
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

const ElementTree* at(const ElementTree& tree, std::string_view first, std::string_view second) {
  const ElementTree* e = tree.child_element(first);
  return e ? e->child_element(second) : nullptr;
}

// A list element holding one folder element for each folder.
ElementTree folder_list(std::string name, const std::vector<std::string>& dirs, bool ids) {
  ElementTree list;
  list.name = std::move(name);
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    auto& node = list.children.emplace_back();
    node.kind = TreeNodeKind::Element;
    node.element.name = std::string(kFolder);
    // Numbers start at 0 in each list and follow the order of the folders.
    if (ids) node.element.set_attribute("Id", std::to_string(i));
    node.element.set_attribute("Dir", dirs[i]);
  }
  return list;
}

// Overwrites the child of the same name where it stands, so the order of the siblings is kept.
// When there is no such child, nothing is added.
void replace_child(ElementTree& parent, ElementTree replacement) {
  ElementTree* old = parent.child_element(replacement.name);
  if (old) *old = std::move(replacement);
}

// Always returns at least one piece, "" for an empty text, so callers may take back() as the file
// name without a check. "Samples/Drums/kick.wav" gives "Samples", "Drums" and "kick.wav".
std::vector<std::string> split(std::string_view rel) {
  std::vector<std::string> out;
  for (;;) {
    std::size_t slash = rel.find('/');
    out.emplace_back(rel.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    rel.remove_prefix(slash + 1);
  }
}

// The folders of an absolute path from its drive or root down, without the root itself.
std::vector<std::string> folders_of_path(const std::filesystem::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    // Drops the root separator and the empty part that a trailing separator leaves. On Windows the
    // drive is a part of its own and stays in front, where is_drive looks for it: "/Users/Music"
    // gives {"Users", "Music"}.
    if (part.empty() || part == path.root_directory()) continue;
    out.push_back(part.string());
  }
  return out;
}

// Escapes the value but not the name, so the name must already be a valid element name, as the
// literals passed in this file are.
std::string value(std::string_view name, std::string_view v) {
  return "<" + std::string(name) + " Value=\"" + xml::escape_xml(v) + "\" />";
}

// The text form of folder_list; the element name, the numbering from 0 and the order of "Id" and
// "Dir" have to agree between the two.
std::string folder_list_text(std::string_view name, const std::vector<std::string>& dirs,
                             bool ids) {
  std::string out = "<" + std::string(name) + ">";
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    out += "<RelativePathElement ";
    if (ids) out += "Id=\"" + std::to_string(i) + "\" ";
    out += "Dir=\"" + xml::escape_xml(dirs[i]) + "\" />";
  }
  return out + "</" + std::string(name) + ">";
}

}  // namespace

FileRefPaths read_file_ref(const xml::Document& doc, xml::NodeId ref) {
  Parts p;
  xml::NodeId rel = doc.child_element(ref, "RelativePath");
  p.rel_value = copy(doc.attribute_value(rel, "Value"));
  p.path_value = copy(doc.path_value(ref, "Path"));
  // The layouts share the element name "RelativePath". A "Value" on it, or a "Path" element, marks
  // the values layout; without those, the element itself or a "Name" marks the folder layout.
  p.values = p.rel_value || doc.child_element(ref, "Path") != xml::kNoNode;
  p.name = copy(doc.path_value(ref, "Name"));
  p.folders = rel != xml::kNoNode || doc.child_element(ref, "Name") != xml::kNoNode;
  // The remaining parts matter to the folder layout alone, and paths_of ignores them for the
  // others.
  if (p.values || !p.folders) return paths_of(std::move(p));
  p.rel_list = rel != xml::kNoNode;
  // Just the text "false" switches the relative path off; a missing element counts as true.
  p.has_relative =
      doc.path_value(ref, "HasRelativePath") != std::optional<std::string_view>("false");
  folders_of(doc, rel, p.rel_dirs, p.numbered);
  folders_of(doc, doc.child_at_path(ref, "SearchHint/PathHint"), p.hint_dirs, p.numbered);
  return paths_of(std::move(p));
}

// Follows the document reader step by step. A change to the rules of one has to be made in the
// other, or a reference would read differently once it is taken out of its document.
FileRefPaths read_file_ref(const ElementTree& ref) {
  Parts p;
  const ElementTree* rel = ref.child_element("RelativePath");
  if (const std::string* v = rel ? rel->find_attribute("Value") : nullptr) p.rel_value = *v;
  p.path_value = xml::tree_value(ref, "Path");
  p.values = p.rel_value || ref.child_element("Path");
  p.name = xml::tree_value(ref, "Name");
  p.folders = rel || ref.child_element("Name");
  if (p.values || !p.folders) return paths_of(std::move(p));
  p.rel_list = rel != nullptr;
  p.has_relative = xml::tree_value(ref, "HasRelativePath") != std::optional<std::string>("false");
  folders_of(rel, p.rel_dirs, p.numbered);
  folders_of(at(ref, "SearchHint", "PathHint"), p.hint_dirs, p.numbered);
  return paths_of(std::move(p));
}

// The version in the root's "Creator" decides first. If it can't be read, the first file reference
// in the document does, and a set without references counts as the values layout.
FileRefLayout set_file_ref_layout(const xml::Document& doc) {
  if (auto layout =
          creator_file_ref_layout(doc.attribute_value(doc.root(), "Creator").value_or("")))
    return *layout;
  for (xml::NodeId n = doc.root(), end = doc.descendants_end(doc.root()); n < end; ++n) {
    if (doc.is_element(n) && doc.name(n) == "FileRef") return read_file_ref(doc, n).layout;
  }
  return FileRefLayout::Values;
}

void point_file_ref(ElementTree& ref, std::string_view rel, const std::filesystem::path& folder) {
  // The reference keeps the layout it has, so it goes on matching the rest of its set.
  FileRefLayout layout = read_file_ref(ref).layout;
  if (layout == FileRefLayout::Values) {
    xml::set_tree_value(ref, "RelativePath", std::string(rel));
    std::filesystem::path path = folder;
    // Appending piece by piece lets the path use the platform's own separators, whereas rel keeps
    // its "/".
    for (const std::string& piece : split(rel)) path /= piece;
    xml::set_tree_value(ref, "Path", path.string());
    return;
  }
  std::vector<std::string> dirs = split(rel);
  // The last piece is the file name, and what remains are the folders. The folder layout keeps the
  // two in separate elements.
  std::string name = std::move(dirs.back());
  dirs.pop_back();
  // A reference without folder elements keeps to the unnumbered lists every version reads.
  bool ids = layout == FileRefLayout::NumberedFolders;
  replace_child(ref, folder_list("RelativePath", dirs, ids));
  xml::set_tree_value(ref, "Name", name);
  if (ElementTree* hint = ref.child_element("SearchHint")) {
    // The hint is the absolute folder: with the project in "/Music/Song" and rel
    // "Samples/kick.wav" it lists Music, Song and Samples.
    std::vector<std::string> hint_dirs = folders_of_path(folder);
    hint_dirs.insert(hint_dirs.end(), dirs.begin(), dirs.end());
    replace_child(*hint, folder_list("PathHint", hint_dirs, ids));
  }
  // The alias data names the file where it was; Live would find that one first.
  if (ElementTree* data = ref.child_element("Data")) {
    data->children.clear();
    xml::set_tree_value(ref, "Type", "0");
  }
}

// Writes a new reference from nothing, unlike point_file_ref, which edits an existing one.
// source_hint has an effect in the values layout alone.
std::string file_ref_text(FileRefLayout layout, std::string_view rel, std::string_view path,
                          std::uint64_t size, bool source_hint) {
  if (layout == FileRefLayout::Values) {
    return "<FileRef>" + value("RelativePathType", "3") + value("RelativePath", rel) +
           value("Path", path) + value("Type", "2") + value("LivePackName", "") +
           value("LivePackId", "") + value("OriginalFileSize", std::to_string(size)) +
           value("OriginalCrc", "0") + (source_hint ? value("SourceHint", "") : "") + "</FileRef>";
  }
  // In the folder layout the name comes from rel, and path supplies just its parent folders for
  // the hint. Both should therefore name the same file.
  std::vector<std::string> dirs = split(rel);
  std::string name = std::move(dirs.back());
  dirs.pop_back();
  bool ids = layout == FileRefLayout::NumberedFolders;
  return "<FileRef>" + value("HasRelativePath", "true") + value("RelativePathType", "3") +
         folder_list_text("RelativePath", dirs, ids) + value("Name", name) + value("Type", "0") +
         "<Data />" + value("RefersToFolder", "false") + "<SearchHint>" +
         folder_list_text("PathHint", folders_of_path(std::filesystem::path(path).parent_path()),
                          ids) +
         value("FileSize", std::to_string(size)) + value("Crc", "0") + value("MaxCrcSize", "0") +
         value("HasExtendedInfo", "false") + "</SearchHint>" + value("LivePackName", "") +
         value("LivePackId", "") + "</FileRef>";
}

std::optional<FileRefLayout> creator_file_ref_layout(std::string_view creator) {
  constexpr std::string_view kLive = "Ableton Live ";
  if (!creator.starts_with(kLive)) return std::nullopt;
  int major = 0;
  std::size_t i = kLive.size();
  // The bound on major ends the loop after four digits at most, so a long run of digits can't
  // overflow the int.
  for (; i < creator.size() && creator[i] >= '0' && creator[i] <= '9' && major < 1000; ++i)
    major = major * 10 + (creator[i] - '0');
  // No digit after the prefix means the version is unknown, and set_file_ref_layout then looks at
  // the references instead.
  if (i == kLive.size()) return std::nullopt;
  // "Ableton Live 11.0" gives 11 and Values, "Ableton Live 10.1" gives NumberedFolders, and 9 or
  // lower gives Folders.
  return major >= 11   ? FileRefLayout::Values
         : major == 10 ? FileRefLayout::NumberedFolders
                       : FileRefLayout::Folders;
}

// Converts a reference between the values layout and the folder layouts by building its text anew
// and parsing it. Elements not named in the new text are dropped.
void write_file_ref_in_layout(ElementTree& ref, FileRefLayout layout) {
  FileRefPaths paths = read_file_ref(ref);
  // Every Live with folder lists reads them numbered or not.
  if ((paths.layout == FileRefLayout::Values) == (layout == FileRefLayout::Values)) return;
  // Folder lists can't say "no folder": a reference without its file's name is left as it is.
  const std::string rel = paths.rel.value_or(""), path = paths.path.value_or("");
  if (layout != FileRefLayout::Values && rel.empty() && path.empty()) return;
  // Carries a value over from the old reference, or uses the fallback when it has none. This works
  // because ref isn't replaced until the last line.
  auto kept = [&](std::string_view path_in, std::string fallback) {
    return xml::tree_value(ref, path_in).value_or(std::move(fallback));
  };
  const std::string type = kept("RelativePathType", paths.rel ? "3" : "0");
  const std::string pack = kept("LivePackName", ""), pack_id = kept("LivePackId", "");
  std::string text;
  // File size and checksum sit directly in a values reference but under "SearchHint" in a folder
  // one, so each branch reads them from the other layout's place.
  if (layout == FileRefLayout::Values) {
    text = "<FileRef>" + value("RelativePathType", type) + value("RelativePath", rel) +
           value("Path", path) + value("Type", "2") + value("LivePackName", pack) +
           value("LivePackId", pack_id) +
           value("OriginalFileSize", kept("SearchHint/FileSize", "0")) +
           value("OriginalCrc", kept("SearchHint/Crc", "0")) + "</FileRef>";
  } else {
    // Without a relative path the absolute one is split just to get the file name; its folders are
    // cleared again below and reach the hint through path.
    std::vector<std::string> dirs = split(paths.rel ? rel : path);
    std::string name = std::move(dirs.back());
    dirs.pop_back();
    for (std::string& d : dirs) {
      // Undoes what joined does when reading: "../Samples/kick.wav" gives the folders "" and
      // "Samples", where the empty one means the parent.
      if (d == "..") d.clear();
    }
    if (!paths.rel) dirs.clear();
    const bool ids = layout == FileRefLayout::NumberedFolders;
    text = "<FileRef>" + value("HasRelativePath", paths.rel ? "true" : "false") +
           value("RelativePathType", type) + folder_list_text("RelativePath", dirs, ids) +
           value("Name", name) + value("Type", "0") + "<Data />" +
           value("RefersToFolder", "false") + "<SearchHint>" +
           folder_list_text("PathHint", folders_of_path(std::filesystem::path(path).parent_path()),
                            ids) +
           value("FileSize", kept("OriginalFileSize", "0")) +
           value("Crc", kept("OriginalCrc", "0")) + value("MaxCrcSize", "0") +
           value("HasExtendedInfo", "false") + "</SearchHint>" + value("LivePackName", pack) +
           value("LivePackId", pack_id) + "</FileRef>";
  }
  auto tree = xml::parse_element_tree(text);
  // If the text doesn't parse, the reference stays as it was.
  if (tree) ref = std::move(tree).value();
}

}  // namespace dovrel::daw::ableton
