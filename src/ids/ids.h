// Record ids and the rules for names and stored paths that come from users or other computers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dovrel::ids {

// A draw from this thread's generator, keyed once from the system's secure source: successive
// draws differ and can't be foreseen. No lock.
std::uint64_t random_u64();

// "20240131T154502123-Studio-PC-0a1b2c3d": the UTC time to the millisecond, slug of the machine
// name, and 32 random bits. Ids of one computer sort by time as plain text.
std::string new_save_id(std::string_view name);

// 32 lower-case hex digits from two random draws.
std::string new_id();

// Keeps letters and digits (any script) and turns every other character into "-", then strips
// leading and trailing "-". No lower-casing; runs of "-" stay.
std::string slug(std::string_view name);

// A name that can be one folder name: 1 to 200 characters, not starting or ending with ".", none
// of / \ : * ? < > | " and no control characters.
bool is_plain_name(std::string_view name);

// A relative path that stays inside the folder it is joined to: non-empty, not starting with "/",
// no ":", backslash or control characters, and no empty, "." or ".." component.
bool is_safe_relative_path(std::string_view path);

}  // namespace dovrel::ids
