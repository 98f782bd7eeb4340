// The readers and writers of records, declared without the codecs behind them (json.h explains
// the layouts and defines them). A record type's header names the type with DOVREL_EXTERN_RECORD,
// and one file of the records module compiles its codec with DOVREL_COMPILE_RECORD; every other
// file that reads or writes the type then links to that copy instead of compiling its own.
// A type the program only writes (a view, a report) is named with the _WRITTEN_ forms instead:
// its readers, which cost most of the compile, are then compiled only where something reads it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/json_value.h"

namespace dovrel::records {

template <class T>
Result<std::string, JsonError> to_pretty_json(const T& v);
// `room`, when known, is the size the text is expected to reach, so that it is laid out in one
// piece of memory rather than in growing ones.
template <class T>
Result<std::string, JsonError> to_compact_json(const T& v, std::size_t room = 128);
template <class T>
Result<JsonValue, JsonError> to_json_value(const T& v);
template <class T>
Result<T, JsonError> from_json_text(std::string_view text);
template <class T>
Result<T, JsonError> from_json_bytes(std::string_view bytes);
template <class T>
Result<T, JsonError> from_json_value(const JsonValue& v);

}  // namespace dovrel::records

// The six readers and writers of a type (the type may hold commas: `std::map<std::string, X>`),
// declared as compiled elsewhere; used inside namespace dovrel::records, after the type.
#define DOVREL_EXTERN_RECORD(...)                                                                 \
  extern template Result<std::string, JsonError> to_pretty_json<__VA_ARGS__>(const __VA_ARGS__&); \
  extern template Result<std::string, JsonError> to_compact_json<__VA_ARGS__>(const __VA_ARGS__&, \
                                                                              std::size_t);       \
  extern template Result<JsonValue, JsonError> to_json_value<__VA_ARGS__>(const __VA_ARGS__&);    \
  extern template Result<__VA_ARGS__, JsonError> from_json_text<__VA_ARGS__>(std::string_view);   \
  extern template Result<__VA_ARGS__, JsonError> from_json_bytes<__VA_ARGS__>(std::string_view);  \
  extern template Result<__VA_ARGS__, JsonError> from_json_value<__VA_ARGS__>(const JsonValue&)

// The same six compiled here; used once per type, in a records/*.cpp that includes json.h.
#define DOVREL_COMPILE_RECORD(...)                                                         \
  template Result<std::string, JsonError> to_pretty_json<__VA_ARGS__>(const __VA_ARGS__&); \
  template Result<std::string, JsonError> to_compact_json<__VA_ARGS__>(const __VA_ARGS__&, \
                                                                       std::size_t);       \
  template Result<JsonValue, JsonError> to_json_value<__VA_ARGS__>(const __VA_ARGS__&);    \
  template Result<__VA_ARGS__, JsonError> from_json_text<__VA_ARGS__>(std::string_view);   \
  template Result<__VA_ARGS__, JsonError> from_json_bytes<__VA_ARGS__>(std::string_view);  \
  template Result<__VA_ARGS__, JsonError> from_json_value<__VA_ARGS__>(const JsonValue&)

namespace dovrel::records {
// Compiled once, in json.cpp.
DOVREL_EXTERN_RECORD(JsonValue);
}  // namespace dovrel::records

// The three writers alone, for a type the program only writes.
#define DOVREL_EXTERN_WRITTEN_RECORD(...)                                                         \
  extern template Result<std::string, JsonError> to_pretty_json<__VA_ARGS__>(const __VA_ARGS__&); \
  extern template Result<std::string, JsonError> to_compact_json<__VA_ARGS__>(const __VA_ARGS__&, \
                                                                              std::size_t);       \
  extern template Result<JsonValue, JsonError> to_json_value<__VA_ARGS__>(const __VA_ARGS__&)

#define DOVREL_COMPILE_WRITTEN_RECORD(...)                                                 \
  template Result<std::string, JsonError> to_pretty_json<__VA_ARGS__>(const __VA_ARGS__&); \
  template Result<std::string, JsonError> to_compact_json<__VA_ARGS__>(const __VA_ARGS__&, \
                                                                       std::size_t);       \
  template Result<JsonValue, JsonError> to_json_value<__VA_ARGS__>(const __VA_ARGS__&)
