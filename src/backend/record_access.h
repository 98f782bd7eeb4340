// Records through a backend: one record type read from and written to the exchange place, in the
// pretty layout. Kept apart from backend.h so that the files that only move bytes don't include
// the records engine.
#pragma once

#include <optional>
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

}  // namespace dovrel::backend
