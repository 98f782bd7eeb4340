// Records through a backend: one record type read from and written to the exchange place, in the
// pretty layout. Kept apart from backend.h so that the files that only move bytes don't include
// the records engine.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "records/json.h"

namespace dovrel::backend {

template <class T>
Status put_record(Backend& backend, std::string_view kind, std::string_view name, const T& record) {
  auto bytes = records::to_pretty_json(record);
  if (!bytes) return fail(bytes.error().text());
  return backend.write_record(kind, name, *bytes);
}

// None when the record is missing or doesn't read as a T.
template <class T>
std::optional<T> get_record(Backend& backend, std::string_view kind, std::string_view name) {
  auto bytes = backend.read_record(kind, name);
  if (!bytes) return std::nullopt;
  auto parsed = records::from_json_bytes<T>(*bytes);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The records of the kind that read as a T, in the backend's order; the others are skipped.
template <class T>
std::vector<T> list_records(Backend& backend, std::string_view kind) {
  std::vector<T> out;
  for (const std::string& bytes : backend.read_record_data(kind)) {
    auto parsed = records::from_json_bytes<T>(bytes);
    if (parsed) out.push_back(std::move(*parsed));
  }
  return out;
}

// The file a record lies in, as the musician finds it in the shared folder.
inline std::string record_file_name(std::string_view kind, std::string_view name) {
  return (kind.empty() ? std::string() : std::string(kind) + "/") + std::string(name) + ".json";
}

// The records of a kind each installation keeps one of, that read as a T and lie under the name
// their writer keeps them under (installation_name of their install id and machine), in the
// backend's order. A sync client's copy of one ("<name> (conflicted copy).json") speaks for
// nobody and is skipped; when its writer's own record isn't there either, its file is named in
// `strays` so that someone can remove it. `complete`, when given, reads what the type's reader
// leaves out (its written-only fields) from each record's bytes.
template <class T>
std::vector<T> own_named_records(
    Backend& backend, std::string_view kind, std::vector<std::string>* strays = nullptr,
    const std::function<void(T&, const std::string& bytes)>& complete = {}) {
  std::vector<NamedRecord> stored = backend.read_records(kind);
  std::vector<std::pair<std::string, T>> read;
  for (NamedRecord& record : stored) {
    auto parsed = records::from_json_bytes<T>(record.content);
    if (!parsed) continue;
    if (complete) complete(*parsed, record.content);
    read.emplace_back(record.name, std::move(*parsed));
  }
  auto stored_under = [&](const std::string& name) {
    return std::any_of(stored.begin(), stored.end(),
                       [&](const NamedRecord& r) { return r.name == name; });
  };
  std::vector<T> out;
  for (auto& [name, record] : read) {
    const std::string own = installation_name(record.install, record.machine);
    if (name == own) {
      out.push_back(std::move(record));
    } else if (strays && !stored_under(own)) {
      strays->push_back(record_file_name(kind, name));
    }
  }
  return out;
}

}  // namespace dovrel::backend
