// The records engine's interface: the three layouts and the three readers of every record type.
//
//   to_pretty_json    records in an exchange place and settings.json (two-space indent)
//   to_compact_json   answers to the page, caches, the journal (no whitespace)
//   to_json_value     the command line's output, printed with print_json_value (keys sorted)
//   from_json_text    UTF-8 text; failures carry line and column
//   from_json_bytes   bytes that may not be UTF-8: strings are checked too
//   from_json_value   a page argument already parsed; failures carry no position
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "records/codec.h"
#include "records/json_decl.h"
#include "records/json_value.h"

namespace dovrel::records {

template <class T>
Result<std::string, JsonError> to_pretty_json(const T& v) {
  try {
    JsonWriter w(Layout::Pretty);
    Codec<T>::write(w, v);
    return w.take();
  } catch (JsonError& e) {
    return fail(std::move(e));
  }
}

template <class T>
Result<std::string, JsonError> to_compact_json(const T& v, std::size_t room) {
  try {
    JsonWriter w(Layout::Compact, room);
    Codec<T>::write(w, v);
    return w.take();
  } catch (JsonError& e) {
    return fail(std::move(e));
  }
}

template <class T>
Result<JsonValue, JsonError> to_json_value(const T& v) {
  try {
    return Codec<T>::to_value(v);
  } catch (JsonError& e) {
    return fail(std::move(e));
  }
}

// The value in the pretty layout and one newline: what the command line prints.
std::string print_json_value(const JsonValue& v);

namespace detail {
template <class T>
Result<T, JsonError> read_text(std::string_view text, bool check_utf8,
                               std::size_t max_entries = SIZE_MAX) {
  try {
    Reader r(text, check_utf8);
    r.limit_entries(max_entries);
    T out{};
    Codec<T>::read(r, out);
    r.end();
    return out;
  } catch (JsonError& e) {
    return fail(std::move(e));
  }
}
}  // namespace detail

template <class T>
Result<T, JsonError> from_json_text(std::string_view text) {
  return detail::read_text<T>(text, false);
}

template <class T>
Result<T, JsonError> from_json_bytes(std::string_view bytes) {
  return detail::read_text<T>(bytes, true);
}

template <class T>
Result<T, JsonError> from_json_value(const JsonValue& v) {
  try {
    T out{};
    Codec<T>::from_value(v, out);
    return out;
  } catch (JsonError& e) {
    return fail(std::move(e));
  }
}

// Any JSON text as a generic value.
inline Result<JsonValue, JsonError> parse_json(std::string_view text) {
  return from_json_text<JsonValue>(text);
}

}  // namespace dovrel::records
