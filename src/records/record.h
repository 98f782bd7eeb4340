// The declarative description of a record type. A record lists its fields once, in declaration
// order, with each field's options:
//
//   struct FileEntry {
//     std::string path;
//     std::string hash;
//     std::uint64_t size = 0;
//     template <class = void>
//     static constexpr auto describe() {
//       return records::record<FileEntry>("FileEntry", records::field("path", &FileEntry::path),
//                                         records::field("hash", &FileEntry::hash),
//                                         records::field("size", &FileEntry::size));
//     }
//   };
//   DOVREL_EXTERN_RECORD(FileEntry);
//
// From that, Codec<FileEntry> (codec.h) writes the pretty, compact and value layouts and reads the
// object and array forms from text, bytes and JsonValues. Options:
//   .defaulted()            absent on reading = the member's initial value in a new record
//   .left_out_when_empty()  not written when none, empty, false or zero
//   .left_out_when(pred)    not written when pred(member) holds
//   .may_be_absent()        the object form may leave it out; the array form still needs it
//   .written_only()         written, but never read (ignored like an unknown key)
// A std::optional member is optional: absent or null reads as none.
//
// This header is light on purpose, because every file that touches a record includes it. describe()
// is a template so that the description is evaluated only where a codec is compiled, not in every
// file that includes the type; DOVREL_EXTERN_RECORD (json_decl.h) says that the records module
// compiles the type's codec once, so that callers link to it instead of compiling it again.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "records/json_decl.h"

namespace dovrel::records {

// Emptiness, for keys that are left out when empty.
template <class T>
bool is_empty_value(const T& v) {
  if constexpr (requires { v.has_value(); })
    return !v.has_value();
  else if constexpr (requires { v.empty(); })
    return v.empty();
  else if constexpr (std::is_same_v<T, bool>)
    return !v;
  else if constexpr (std::is_arithmetic_v<T>)
    return v == 0;
  else
    static_assert(sizeof(T) == 0, "no emptiness rule for this kind");
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class R, class M>
struct Field {
  using member_type = M;
  std::string_view name;
  M R::*member;
  bool has_default = false;
  bool write_only = false;
  bool absent_ok = false;
  bool (*omit)(const M&) = nullptr;

  constexpr Field defaulted() const {
    Field f = *this;
    f.has_default = true;
    return f;
  }
  constexpr Field left_out_when_empty() const {
    Field f = *this;
    f.omit = &is_empty_value<M>;
    return f;
  }
  constexpr Field left_out_when(bool (*pred)(const M&)) const {
    Field f = *this;
    f.omit = pred;
    return f;
  }
  // The object form may leave the key out (the member keeps its initial value); the array form
  // still needs the element.
  constexpr Field may_be_absent() const {
    Field f = *this;
    f.absent_ok = true;
    return f;
  }
  constexpr Field written_only() const {
    Field f = *this;
    f.write_only = true;
    return f;
  }
  // Absent from an object, this field fails the read.
  constexpr bool required() const {
    return !write_only && !has_default && !absent_ok && !is_optional<M>::value;
  }
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member) {
  return Field<R, M>{name, member};
}

template <class R, class... F>
struct RecordDescription {
  std::string_view name;
  std::tuple<F...> fields;
};

template <class R, class... F>
constexpr RecordDescription<R, F...> record(std::string_view name, F... fields) {
  return RecordDescription<R, F...>{name, std::tuple<F...>{fields...}};
}

template <class T>
concept Described = requires {
  T::describe();
};

}  // namespace dovrel::records
