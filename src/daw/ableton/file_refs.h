// Live's file references ("FileRef") in both of the layouts Live writes, read from a parsed set or
// from an element tree, and written in the layout the set already uses; internal to the Live
// adapter.
//
// Live 11 and later keep the two paths as values: "RelativePath Value=…" and "Path Value=…".
// Live 10 and earlier keep them as lists: "RelativePath" and "SearchHint/PathHint" hold one
// "RelativePathElement" per folder in its "Dir" attribute (an empty Dir is the folder above), and
// the file's name is the "Name" child's value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "xml/xml.h"

namespace dovrel::daw::ableton {

// Live 10 numbers the folder elements of a list ("Id"), Live 9 and earlier don't.
enum class FileRefLayout { Values, Folders, NumberedFolders };

struct FileRefPaths {
  FileRefLayout layout = FileRefLayout::Values;
  std::optional<std::string> rel;   // "/" between folders in the folder layout, ".." for "above"
  std::optional<std::string> path;  // the absolute path
};

FileRefPaths read_file_ref(const xml::Document& doc, xml::NodeId file_ref);
FileRefPaths read_file_ref(const xml::ElementTree& file_ref);

// The layout the set's own Live version writes: folders before Live 11, numbered in Live 10. A
// set whose creator doesn't say takes the layout of its first reference, else the values layout.
FileRefLayout set_file_ref_layout(const xml::Document& doc);

// The layout the Live a "Creator" names writes; none when it names no Live.
std::optional<FileRefLayout> creator_file_ref_layout(std::string_view creator);

// The reference rewritten in that layout, its paths, size and pack kept, when one keeps values
// and the other folder lists. A reference that names no file stays as it is outside the values
// layout, whose empty paths say so.
void write_file_ref_in_layout(xml::ElementTree& ref, FileRefLayout layout);

// Points a reference that has a relative path at rel ("/" between its folders) inside folder, in
// the layout the reference already has.
void point_file_ref(xml::ElementTree& file_ref, std::string_view rel,
                    const std::filesystem::path& folder);

// A whole new "FileRef" element in the given layout, for a file at rel inside the project ("/"
// between folders) and at the absolute path, of that size in bytes; with a "SourceHint" in the
// values layout when source_hint, as later releases of Live 12 write it.
std::string file_ref_text(FileRefLayout layout, std::string_view rel, std::string_view path,
                          std::uint64_t size, bool source_hint);

}  // namespace dovrel::daw::ableton
