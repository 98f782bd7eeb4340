// The wording of argument failures. The page shows these texts, so they stay as they are.
#include <string>

#include "commands/commands.h"
#include "records/reader.h"

namespace dovrel::commands {

// The key comes before the command here, but the two functions below take the command first; all
// are string views, so swapped arguments still compile. Key "name", command "save" and detail "x"
// give "invalid args `name` for command `save`: x".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(detail);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

namespace detail {

// Null means either that the payload is no object or that the key was not found, so a caller
// cannot tell the two apart from the result.
const records::JsonValue* find_argument(const records::JsonValue& payload, std::string_view key) {
  return payload.is_object() ? payload.find(key) : nullptr;
}

Result<std::filesystem::path, std::string> read_path(const records::JsonValue& value) {
  // Only the JSON type is checked: an empty string passes and becomes an empty path, and nothing
  // is looked up on disk.
  if (!value.is_string())
    return fail("invalid type: " + records::describe_found(value) + ", expected path string");
  return std::filesystem::path(value.as_string());
}

}  // namespace detail
}  // namespace dovrel::commands
