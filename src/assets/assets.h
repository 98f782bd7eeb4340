// The page's files, compiled into the program as Brotli streams, and the script that gives every
// page load its bridge to the commands. The window's scheme and the test page server both serve
// from here.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dovrel::assets {

// One file of the page: its path from the page folder with a leading "/", and its content as one
// Brotli stream.
struct Entry {
  std::string_view path;
  std::span<const unsigned char> brotli;
};

// Every file of the page, in the order the build listed them.
std::span<const Entry> entries();

// The file at `path`, decompressed anew on every call; none when the table has no such path.
std::optional<std::string> read(std::string_view path);

// The content type a file is served with, from its extension.
std::string_view content_type(std::string_view path);

// Runs before the page's own scripts in every page load. It defines window.__DOVREL__ with
// invoke(name, args), a promise of the command's answer that rejects with its refusal sentence,
// and listen(event, handler); the shell delivers events by calling __DOVREL__.emit(name, payload).
// Calls go to POST /ipc/<name> on the page's own origin, with the arguments as JSON, or as raw
// bytes when they are an ArrayBuffer or a typed array.
std::string_view bridge_script();

}  // namespace dovrel::assets
