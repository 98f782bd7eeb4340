// The declarative description of a record type. A record lists its fields once, in declaration
// order, with each field's options:
//
//   struct FileEntry {
//     std::string path;
//     std::string hash;
//     std::uint64_t size = 0;
//     static constexpr auto describe() {
//       return records::record<FileEntry>("FileEntry", records::field("path", &FileEntry::path),
//                                         records::field("hash", &FileEntry::hash),
//                                         records::field("size", &FileEntry::size));
//     }
//   };
//
// From that, Codec<FileEntry> writes the pretty, compact and value layouts and reads the object
// and array forms from text, bytes and JsonValues. Options:
//   .defaulted()            absent on reading = the member's initial value in a new record
//   .left_out_when_empty()  not written when none, empty, false or zero
//   .left_out_when(pred)    not written when pred(member) holds
//   .may_be_absent()        the object form may leave it out; the array form still needs it
//   .written_only()         written, but never read (ignored like an unknown key)
// A std::optional member is optional: absent or null reads as none.
#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "records/codec.h"

namespace dovrel::records {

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
  constexpr bool required() const { return !write_only && !has_default && !absent_ok && !is_optional<M>::value; }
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
concept Described = requires { T::describe(); };

template <Described R>
struct Codec<R> {
  static constexpr auto desc = R::describe();
  static constexpr std::size_t N = std::tuple_size_v<decltype(desc.fields)>;
  using Indices = std::make_index_sequence<N>;

  template <std::size_t I>
  static constexpr const auto& f() {
    return std::get<I>(desc.fields);
  }

  // Position of field I in the array form, which holds only the fields that are read.
  template <std::size_t I>
  static constexpr std::size_t array_position() {
    return [&]<std::size_t... J>(std::index_sequence<J...>) {
      return ((std::get<J>(desc.fields).write_only ? 0 : 1) + ... + 0);
    }(std::make_index_sequence<I>{});
  }
  static constexpr std::size_t read_count = array_position<N>();

  static std::string expecting() { return "struct " + std::string(desc.name); }
  static std::string array_text() {
    return "struct " + std::string(desc.name) + " with " + std::to_string(read_count) +
           " elements";
  }

  // ---- writing

  static void write(JsonWriter& w, const R& v) {
    w.begin_object();
    write_fields(w, v, Indices{});
    w.end_object();
  }
  template <std::size_t... I>
  static void write_fields(JsonWriter& w, const R& v, std::index_sequence<I...>) {
    (write_field<I>(w, v), ...);
  }
  template <std::size_t I>
  static void write_field(JsonWriter& w, const R& v) {
    constexpr const auto& fd = f<I>();
    using M = typename std::remove_cvref_t<decltype(fd)>::member_type;
    const M& m = v.*(fd.member);
    if (fd.omit && fd.omit(m)) return;
    w.key(fd.name);
    Codec<M>::write(w, m);
  }

  static JsonValue to_value(const R& v) {
    JsonObject o;
    value_fields(o, v, Indices{});
    return JsonValue(std::move(o));
  }
  template <std::size_t... I>
  static void value_fields(JsonObject& o, const R& v, std::index_sequence<I...>) {
    (value_field<I>(o, v), ...);
  }
  template <std::size_t I>
  static void value_field(JsonObject& o, const R& v) {
    constexpr const auto& fd = f<I>();
    using M = typename std::remove_cvref_t<decltype(fd)>::member_type;
    const M& m = v.*(fd.member);
    if (fd.omit && fd.omit(m)) return;
    o.insert_or_assign(std::string(fd.name), Codec<M>::to_value(m));
  }

  // ---- reading from text

  static void read(Reader& r, R& out) {
    int c = r.peek_ws();
    if (c == '{') {
      r.enter();
      r.advance();
      read_object(r, out);
      r.leave();
    } else if (c == '[') {
      r.enter();
      r.advance();
      read_array(r, out, Indices{});
      r.leave();
    } else {
      if (c < 0) r.eof_value();
      r.invalid_type(expecting());
    }
  }

  template <std::size_t... I>
  static int find_field(std::string_view key, std::index_sequence<I...>) {
    int found = -1;
    ((found < 0 && !f<I>().write_only && f<I>().name == key ? (found = int(I), 0) : 0), ...);
    return found;
  }

  template <std::size_t I>
  static void read_member(Reader& r, R& out) {
    using M = typename std::remove_cvref_t<decltype(f<I>())>::member_type;
    Codec<M>::read(r, out.*(f<I>().member));
  }
  template <std::size_t... I>
  static void read_field(int idx, Reader& r, R& out, std::index_sequence<I...>) {
    ((idx == int(I) ? (read_member<I>(r, out), 0) : 0), ...);
  }

  static void read_object(Reader& r, R& out) {
    std::bitset<N == 0 ? 1 : N> seen;
    bool first = true;
    std::string scratch;
    std::string_view key;
    while (r.map_next_key(first, scratch, key)) {
      int idx = find_field(key, Indices{});
      if (idx < 0) {
        r.map_colon();
        r.skip_value();
        continue;
      }
      if (seen[std::size_t(idx)]) {
        std::string message = "duplicate field `" + std::string(key) + "`";
        r.peek_ws();
        r.error(std::move(message));
      }
      seen.set(std::size_t(idx));
      r.map_colon();
      read_field(idx, r, out, Indices{});
    }
    r.map_end();
    check_missing(r, seen, Indices{});
  }
  template <std::size_t... I>
  static void check_missing(Reader& r, const std::bitset<N == 0 ? 1 : N>& seen,
                            std::index_sequence<I...>) {
    ((f<I>().required() && !seen[I]
          ? r.error("missing field `" + std::string(f<I>().name) + "`")
          : void()),
     ...);
  }

  template <std::size_t... I>
  static void read_array(Reader& r, R& out, std::index_sequence<I...>) {
    bool first = true;
    bool ended = false;
    (read_element<I>(r, out, first, ended), ...);
    r.seq_end();
  }
  template <std::size_t I>
  static void read_element(Reader& r, R& out, bool& first, bool& ended) {
    constexpr const auto& fd = f<I>();
    if constexpr (fd.write_only) {
      return;
    } else {
      if (!ended && r.seq_has_next(first)) {
        read_member<I>(r, out);
        return;
      }
      ended = true;
      if (fd.has_default) return;
      r.seq_end();
      r.error("invalid length " + std::to_string(array_position<I>()) + ", expected " +
              array_text());
    }
  }

  // ---- reading from a JsonValue

  static void from_value(const JsonValue& v, R& out) {
    if (v.is_object()) {
      std::bitset<N == 0 ? 1 : N> seen;
      for (const auto& [k, item] : v.as_object()) {
        int idx = find_field(k, Indices{});
        if (idx < 0) continue;
        seen.set(std::size_t(idx));
        value_member_at(idx, item, out, Indices{});
      }
      value_missing(seen, Indices{});
      return;
    }
    if (v.is_array()) {
      const auto& a = v.as_array();
      value_elements(a, out, Indices{});
      if (a.size() > read_count)
        value_error("invalid length " + std::to_string(a.size()) +
                    ", expected fewer elements in array");
      return;
    }
    value_invalid_type(v, expecting());
  }
  template <std::size_t I>
  static void value_member(const JsonValue& item, R& out) {
    using M = typename std::remove_cvref_t<decltype(f<I>())>::member_type;
    Codec<M>::from_value(item, out.*(f<I>().member));
  }
  template <std::size_t... I>
  static void value_member_at(int idx, const JsonValue& item, R& out, std::index_sequence<I...>) {
    ((idx == int(I) ? (value_member<I>(item, out), 0) : 0), ...);
  }
  template <std::size_t... I>
  static void value_missing(const std::bitset<N == 0 ? 1 : N>& seen, std::index_sequence<I...>) {
    ((f<I>().required() && !seen[I]
          ? value_error("missing field `" + std::string(f<I>().name) + "`")
          : void()),
     ...);
  }
  template <std::size_t... I>
  static void value_elements(const JsonArray& a, R& out, std::index_sequence<I...>) {
    (value_element<I>(a, out), ...);
  }
  template <std::size_t I>
  static void value_element(const JsonArray& a, R& out) {
    constexpr const auto& fd = f<I>();
    if constexpr (!fd.write_only) {
      constexpr std::size_t p = array_position<I>();
      if (p < a.size()) {
        value_member<I>(a[p], out);
      } else if (!fd.has_default) {
        value_error("invalid length " + std::to_string(p) + ", expected " + array_text());
      }
    }
  }
};

}  // namespace dovrel::records
