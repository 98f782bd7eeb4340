// Codec<T> knows how one kind of value is written in each layout and read from text or from a
// JsonValue. Record types describe their fields once (see record.h); every kind of member a record
// may hold has a Codec here, and so do described records themselves. A type with unusual rules may
// specialise Codec itself. Only the records module and code with record types of its own include
// this: everyone else calls the readers and writers declared in json_decl.h.
#pragma once

#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/json_value.h"
#include "records/reader.h"
#include "records/record.h"
#include "records/writer.h"

namespace dovrel::records {

// Turns C++ values into JSON and back, with the codec chosen from the type at compile time; a type
// without one does not compile. Each codec has two ways out, write to a JsonWriter and to_value to
// a JsonValue, and two ways in, read from a Reader and from_value from a JsonValue. Optionals,
// lists, maps, pairs and records pass their parts to the parts' own codecs, so one call walks a
// whole tree. The two ways in share largely the same rules and messages, so a change to one
// usually belongs in the other too.
template <class T, class Enable = void>
struct Codec;

// A failure while reading a JsonValue: no position.
[[noreturn]] inline void value_error(std::string message) {
  throw JsonError{std::move(message), 0, 0};
}
// Never returns, which is why callers test the kind and then go straight on to as_string() or
// as_array() without an else. By then the target may already be part filled, since containers and
// records read into it piece by piece.
[[noreturn]] inline void value_invalid_type(const JsonValue& v, std::string_view expected) {
  value_error("invalid type: " + describe_found(v) + ", expected " + std::string(expected));
}

// ---- strings

template <>
struct Codec<std::string> {
  static std::string expecting() { return "a string"; }
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
  static JsonValue to_value(const std::string& v) { return JsonValue(v); }
  static void read(Reader& r, std::string& out) {
    int c = r.peek_ws();
    if (c == '"') {
      r.advance();
      std::string_view s = r.parse_string(out);
      // out is lent to parse_string as working space, so the view that comes back may already be
      // all of out, and then there is nothing to copy. A view of anything else has to be copied,
      // or out would hold the wrong text.
      if (s.data() != out.data() || s.size() != out.size()) out.assign(s);
      return;
    }
    // A negative character means the input ended, which is reported apart from a value of the
    // wrong type. The other readers here make the same distinction.
    if (c < 0) r.eof_value();
    r.invalid_type(expecting());
  }
  static void from_value(const JsonValue& v, std::string& out) {
    if (!v.is_string()) value_invalid_type(v, expecting());
    out = v.as_string();
  }
};

// A path is written as its text; a path that is not valid UTF-8 cannot be written.
template <>
struct Codec<std::filesystem::path> {
  static std::string expecting() { return "a string"; }
  static const std::string& text(const std::filesystem::path& p);
  static void write(JsonWriter& w, const std::filesystem::path& v) { w.string(text(v)); }
  static JsonValue to_value(const std::filesystem::path& v) { return JsonValue(text(v)); }
  static void read(Reader& r, std::filesystem::path& out) {
    std::string s;
    // Goes through the string codec, so a path in the text follows the same rules and gives the
    // same messages as a string.
    Codec<std::string>::read(r, s);
    out = std::filesystem::path(std::move(s));
  }
  static void from_value(const JsonValue& v, std::filesystem::path& out) {
    if (!v.is_string()) value_invalid_type(v, expecting());
    out = std::filesystem::path(v.as_string());
  }
};

// ---- booleans

template <>
struct Codec<bool> {
  static std::string expecting() { return "a boolean"; }
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
  static JsonValue to_value(bool v) { return JsonValue(v); }
  static void read(Reader& r, bool& out) {
    int c = r.peek_ws();
    if (c == 't') {
      r.advance();
      // The first letter chose the branch and has been consumed, so only the rest of the word is
      // left to check.
      r.parse_ident("rue");
      out = true;
      return;
    }
    if (c == 'f') {
      r.advance();
      r.parse_ident("alse");
      out = false;
      return;
    }
    if (c < 0) r.eof_value();
    r.invalid_type(expecting());
  }
  static void from_value(const JsonValue& v, bool& out) {
    if (!v.is_bool()) value_invalid_type(v, expecting());
    out = v.as_bool();
  }
};

// ---- integers

template <class T>
constexpr std::string_view integer_name() {
  // The name comes from sign and width, not from the C++ type, so two different 64-bit signed
  // types are both "i64" in messages.
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 8)
      return "i64";
    else if constexpr (sizeof(T) == 4)
      return "i32";
    else if constexpr (sizeof(T) == 2)
      return "i16";
    else
      return "i8";
  } else {
    if constexpr (sizeof(T) == 8)
      return "u64";
    else if constexpr (sizeof(T) == 4)
      return "u32";
    else if constexpr (sizeof(T) == 2)
      return "u16";
    else
      return "u8";
  }
}

// Stores a read number into an integer of type T, or returns the failure message.
template <class T>
std::string store_integer(const Number& n, T& out) {
  const std::string name(integer_name<T>());
  switch (n.kind) {
    case Number::Kind::UInt:
      // Compared in 64 bits before the cast, so nothing is narrowed unseen: for an 8-bit unsigned
      // T, 255 is stored and 300 gives "invalid value: integer `300`, expected u8".
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(n.u);
        return {};
      }
      return "invalid value: integer `" + std::to_string(n.u) + "`, expected " + name;
    case Number::Kind::Int:
      // Only the lower bound is tested, so this counts on Int carrying negative numbers, with the
      // others arriving as UInt. For an 8-bit signed T, -128 is stored and -129 is refused. An
      // unsigned T has no branch here and goes straight to the message.
      if constexpr (std::is_signed_v<T>) {
        if (n.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
          out = static_cast<T>(n.i);
          return {};
        }
      }
      return "invalid value: integer `" + std::to_string(n.i) + "`, expected " + name;
    case Number::Kind::Float:
      // A Float is refused even when its value is whole; nothing is rounded or cut to fit.
      return "invalid type: floating point `" + format_float(n.f) + "`, expected " + name;
  }
  return {};
}

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::string expecting() { return std::string(integer_name<T>()); }
  static void write(JsonWriter& w, T v) {
    // Widened to 64 bits by sign, so the width of T matters only when the number is read back.
    if constexpr (std::is_signed_v<T>)
      w.i64(v);
    else
      w.u64(v);
  }
  static JsonValue to_value(T v) {
    if constexpr (std::is_signed_v<T>)
      return JsonValue(static_cast<std::int64_t>(v));
    else
      return JsonValue(static_cast<std::uint64_t>(v));
  }
  static void read(Reader& r, T& out) {
    int c = r.peek_ws();
    if (c == '-' || (c >= '0' && c <= '9')) {
      Number n = r.parse_number();
      std::string err = store_integer(n, out);
      if (!err.empty()) r.error(std::move(err));
      return;
    }
    if (c < 0) r.eof_value();
    r.invalid_type(expecting());
  }
  static void from_value(const JsonValue& v, T& out) {
    // The value is repacked as a Number so that store_integer applies the same range checks and
    // messages as for text. The default case throws, so n is filled whenever the switch is left.
    Number n;
    switch (v.kind()) {
      case JsonValue::Kind::UInt:
        n.kind = Number::Kind::UInt;
        n.u = v.as_uint();
        break;
      case JsonValue::Kind::Int:
        n.kind = Number::Kind::Int;
        n.i = v.as_int();
        break;
      case JsonValue::Kind::Float:
        n.kind = Number::Kind::Float;
        n.f = v.as_float();
        break;
      default:
        value_invalid_type(v, expecting());
    }
    std::string err = store_integer(n, out);
    if (!err.empty()) value_error(std::move(err));
  }
};

// ---- floats

template <>
struct Codec<double> {
  static std::string expecting() { return "f64"; }
  static void write(JsonWriter& w, double v) { w.f64(v); }
  // JSON has no spelling for NaN or infinity, so those become null.
  static JsonValue to_value(double v) { return std::isfinite(v) ? JsonValue(v) : JsonValue(); }
  // Integers are accepted where a float is wanted. Beyond 2^53 a double cannot hold every integer,
  // so 9007199254740993 becomes 9007199254740992.
  static double from_number(const Number& n) {
    switch (n.kind) {
      case Number::Kind::UInt:
        return static_cast<double>(n.u);
      case Number::Kind::Int:
        return static_cast<double>(n.i);
      case Number::Kind::Float:
        return n.f;
    }
    return 0;
  }
  static void read(Reader& r, double& out) {
    int c = r.peek_ws();
    if (c == '-' || (c >= '0' && c <= '9')) {
      out = from_number(r.parse_number());
      return;
    }
    if (c < 0) r.eof_value();
    r.invalid_type(expecting());
  }
  static void from_value(const JsonValue& v, double& out) {
    if (!v.is_number()) value_invalid_type(v, expecting());
    out = v.as_number();
  }
};

// ---- the generic value

template <>
struct Codec<JsonValue> {
  static std::string expecting() { return "any valid JSON value"; }
  static void write(JsonWriter& w, const JsonValue& v) { w.value(v); }
  static JsonValue to_value(const JsonValue& v) { return v; }
  static void read(Reader& r, JsonValue& out) { out = r.parse_value(); }
  static void from_value(const JsonValue& v, JsonValue& out) { out = v; }
};

// ---- optional values: null is none

template <class T>
struct Codec<std::optional<T>> {
  // Uses the inner type's wording, so a message does not mention that null would also have been
  // accepted.
  static std::string expecting() { return Codec<T>::expecting(); }
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v)
      Codec<T>::write(w, *v);
    else
      w.null();
  }
  static JsonValue to_value(const std::optional<T>& v) {
    return v ? Codec<T>::to_value(*v) : JsonValue();
  }
  static void read(Reader& r, std::optional<T>& out) {
    // No other JSON value starts with n, so one character is enough to tell null from a value.
    // This test comes before the inner codec, so an optional JsonValue reads null as none, not as
    // a held null.
    if (r.peek_ws() == 'n') {
      r.advance();
      r.parse_ident("ull");
      out.reset();
      return;
    }
    // The value is built first and read in place, so after a failure the optional may hold a
    // part-read value instead of being empty.
    Codec<T>::read(r, out.emplace());
  }
  static void from_value(const JsonValue& v, std::optional<T>& out) {
    if (v.is_null())
      out.reset();
    else
      Codec<T>::from_value(v, out.emplace());
  }
};

// ---- lists (a set is a list kept in order without repeats)

template <class Container, class Elem, class Add>
struct ListCodec {
  static std::string expecting() { return "a sequence"; }
  static void write(JsonWriter& w, const Container& v) {
    w.begin_array();
    for (const auto& e : v) Codec<Elem>::write(w, e);
    w.end_array();
  }
  static JsonValue to_value(const Container& v) {
    JsonArray a;
    a.reserve(v.size());
    for (const auto& e : v) a.push_back(Codec<Elem>::to_value(e));
    return JsonValue(std::move(a));
  }
  static void read(Reader& r, Container& out) {
    // begin pairs with leave at the end, as enter and leave do in the record codec; a path that
    // returned normally without leave would upset the reader's nesting.
    r.begin('[', expecting());
    out.clear();
    bool first = true;
    while (r.seq_has_next(first)) {
      r.count_entry();
      // A new element each time, because a record's codec leaves absent fields as they were; a
      // reused one would carry fields over from the element before. It also means Elem must be
      // default constructible.
      Elem e{};
      Codec<Elem>::read(r, e);
      Add{}(out, std::move(e));
    }
    r.seq_end();
    r.leave();
  }
  static void from_value(const JsonValue& v, Container& out) {
    if (!v.is_array()) value_invalid_type(v, expecting());
    // Whatever the container held before, such as a default, is replaced and not added to.
    out.clear();
    for (const auto& item : v.as_array()) {
      Elem e{};
      Codec<Elem>::from_value(item, e);
      Add{}(out, std::move(e));
    }
  }
};

// Keeps the input's order and its repeats.
struct PushBack {
  template <class C, class E>
  void operator()(C& c, E&& e) const {
    c.push_back(std::forward<E>(e));
  }
};
// A value already in the set is dropped without an error, so [3,1,3] reads as 1 and 3 and is
// written back as [1,3].
struct Insert {
  template <class C, class E>
  void operator()(C& c, E&& e) const {
    c.insert(std::forward<E>(e));
  }
};

template <class T>
struct Codec<std::vector<T>> : ListCodec<std::vector<T>, T, PushBack> {};
template <class T>
struct Codec<std::set<T>> : ListCodec<std::set<T>, T, Insert> {};

// ---- maps from text, keys in byte order; a repeated key keeps the later value

template <class T>
struct Codec<std::map<std::string, T>> {
  using Map = std::map<std::string, T>;
  static std::string expecting() { return "a map"; }
  static void write(JsonWriter& w, const Map& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Codec<T>::write(w, e);
    }
    w.end_object();
  }
  static JsonValue to_value(const Map& v) {
    JsonObject o;
    // The map is walked in key order, so the end is the right place for each new entry and no
    // search is needed.
    for (const auto& [k, e] : v) o.emplace_hint(o.end(), k, Codec<T>::to_value(e));
    return JsonValue(std::move(o));
  }
  static void read(Reader& r, Map& out) {
    r.begin('{', expecting());
    out.clear();
    bool first = true;
    std::string scratch;
    std::string_view key;
    while (r.map_next_key(first, scratch, key)) {
      r.count_entry();
      // The key is a view that may point into scratch, so it is copied before the reader moves on
      // to the value.
      std::string k(key);
      r.map_colon();
      T e{};
      Codec<T>::read(r, e);
      // Given {"a":1,"a":2}, the entry ends as 2. Records differ: there a repeated key in the text
      // is an error.
      out.insert_or_assign(std::move(k), std::move(e));
    }
    r.map_end();
    r.leave();
  }
  static void from_value(const JsonValue& v, Map& out) {
    if (!v.is_object()) value_invalid_type(v, expecting());
    out.clear();
    for (const auto& [k, item] : v.as_object()) {
      T e{};
      Codec<T>::from_value(item, e);
      // The source object's keys are already distinct and in order, so unlike read this needs no
      // overwriting and can add at the end.
      out.emplace_hint(out.end(), k, std::move(e));
    }
  }
};

// ---- pairs: a list of exactly two values

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static std::string expecting() { return "a tuple of size 2"; }
  static void write(JsonWriter& w, const std::pair<A, B>& v) {
    w.begin_array();
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
    w.end_array();
  }
  static JsonValue to_value(const std::pair<A, B>& v) {
    return JsonValue(JsonArray{Codec<A>::to_value(v.first), Codec<B>::to_value(v.second)});
  }
  static void read(Reader& r, std::pair<A, B>& out) {
    r.begin('[', expecting());
    bool first = true;
    if (!r.seq_has_next(first)) {
      // seq_end runs before the length error, so a fault it finds in how the list closes is
      // reported first.
      r.seq_end();
      r.error("invalid length 0, expected " + expecting());
    }
    Codec<A>::read(r, out.first);
    if (!r.seq_has_next(first)) {
      r.seq_end();
      r.error("invalid length 1, expected " + expecting());
    }
    Codec<B>::read(r, out.second);
    // There is no further seq_has_next call, so it falls to seq_end to refuse a third value.
    r.seq_end();
    r.leave();
  }
  static void from_value(const JsonValue& v, std::pair<A, B>& out) {
    if (!v.is_array()) value_invalid_type(v, expecting());
    const auto& a = v.as_array();
    // Must come before the indexing below. The check for too many values waits until both have
    // been read, so a bad first or second value is reported ahead of the excess.
    if (a.size() < 2)
      value_error("invalid length " + std::to_string(a.size()) + ", expected " + expecting());
    Codec<A>::from_value(a[0], out.first);
    Codec<B>::from_value(a[1], out.second);
    if (a.size() > 2)
      value_error("invalid length " + std::to_string(a.size()) +
                  ", expected fewer elements in array");
  }
};

// ---- enumerations: a type E with an `enum_names(E)` found by argument-dependent lookup that
// returns the variants' names in order of their values (0, 1, 2, ...).

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
  // An enum without such a function does not satisfy the concept, so using it in a record stops
  // the build instead of writing bare numbers.
  enum_names(e);
};

// Takes a pointer and a count so that one ordinary function serves name arrays of every length.
std::string expected_variants(const std::string_view* names, std::size_t n);

template <NamedEnum E>
struct Codec<E> {
  // E{} only selects the right enum_names overload; the names are fixed at compile time.
  static constexpr auto names = enum_names(E{});
  static std::string expecting() { return "string or map"; }
  // Indexes with no range check, so v must be a declared variant and the enum must count up from 0
  // without gaps. A variant added in the middle needs its name at the same position, or later ones
  // are written under the wrong name.
  static std::string_view name_of(E v) { return names[static_cast<std::size_t>(v)]; }
  static void write(JsonWriter& w, E v) { w.string(name_of(v)); }
  static JsonValue to_value(E v) { return JsonValue(name_of(v)); }
  // An exact, case-sensitive search whose position is the enum value: for Level, "block" is at
  // index 2 and gives Level::Block. When nothing matches, out is left alone.
  static bool lookup(std::string_view s, E& out) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == s) {
        out = static_cast<E>(i);
        return true;
      }
    }
    return false;
  }
  static std::string unknown(std::string_view s) {
    return "unknown variant `" + std::string(s) + "`, " +
           expected_variants(names.data(), names.size());
  }
  static void read(Reader& r, E& out) {
    int c = r.peek_ws();
    std::string scratch;
    if (c == '"') {
      r.advance();
      std::string_view s = r.parse_string(scratch);
      if (!lookup(s, out)) r.error(unknown(s));
      return;
    }
    // The long form, such as {"fix":null}: exactly one member, whose key is the variant and whose
    // value must be null.
    if (c == '{') {
      r.enter();
      r.advance();
      // An empty object also ends here, since its closing brace is not the start of a key.
      if (r.peek_ws() != '"') r.invalid_type("variant identifier");
      r.advance();
      std::string_view s = r.parse_string(scratch);
      if (!lookup(s, out)) r.error(unknown(s));
      r.map_colon();
      if (r.peek_ws() != 'n') r.invalid_type("unit");
      r.advance();
      r.parse_ident("ull");
      int k = r.peek_ws();
      // Only the closing brace may follow the null. A comma before a second member gives "expected
      // value", and the end of the input has its own message.
      if (k == '}')
        r.advance();
      else if (k >= 0)
        r.error("expected value");
      else
        r.error("EOF while parsing an object");
      r.leave();
      return;
    }
    if (c < 0) r.eof_value();
    r.peek_error("expected value");
  }
  static void from_value(const JsonValue& v, E& out) {
    if (v.is_string()) {
      if (!lookup(v.as_string(), out)) value_error(unknown(v.as_string()));
      return;
    }
    if (v.is_object()) {
      const auto& o = v.as_object();
      // Also turns away an empty object, so begin() below has a member to refer to.
      if (o.size() != 1) value_error("invalid value: map, expected map with a single key");
      const auto& [k, inner] = *o.begin();
      // The name is checked before the inner value, so an unknown variant is reported even when
      // its value is wrong too.
      if (!lookup(k, out)) value_error(unknown(k));
      if (!inner.is_null()) value_invalid_type(inner, "unit");
      return;
    }
    value_invalid_type(v, expecting());
  }
};

// ---- records described by their fields (record.h)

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
    }
    (std::make_index_sequence<I>{});
  }
  static constexpr std::size_t read_count = array_position<N>();

  static std::string expecting() { return "struct " + std::string(desc.name); }
  static std::string array_text() {
    return "struct " + std::string(desc.name) + " with " + std::to_string(read_count) + " elements";
  }

  // ---- writing

  static void write(JsonWriter& w, const R& v) {
    w.begin_object();
    write_fields(w, v, Indices{});
    w.end_object();
  }
  // The comma fold runs left to right, so keys appear in the order describe() lists the fields.
  template <std::size_t... I>
  static void write_fields(JsonWriter& w, const R& v, std::index_sequence<I...>) {
    (write_field<I>(w, v), ...);
  }
  template <std::size_t I>
  static void write_field(JsonWriter& w, const R& v) {
    constexpr const auto& fd = f<I>();
    using M = typename std::remove_cvref_t<decltype(fd)>::member_type;
    const M& m = v.*(fd.member);
    // omit may be null, which means the field is always written. The test has to come before the
    // key, or a key would be left without a value.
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
    // The same omission rule as write_field, so both forms leave out the same keys.
    if (fd.omit && fd.omit(m)) return;
    o.insert_or_assign(std::string(fd.name), Codec<M>::to_value(m));
  }

  // ---- reading from text

  static void read(Reader& r, R& out) {
    // A record is read from an object by key or from an array by position. Fields that are absent
    // and not required keep what out already held, so callers should pass a newly made record.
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

  // Returns the index of the first readable field with that name, or -1. Write-only fields are
  // passed over, so their keys in the input are treated like unknown ones.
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
  // Turns the run-time index into the compile-time one that read_member needs: the fold compares
  // idx with each I, and only the equal one reads.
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
        // The value still has to be consumed, or the reader would stand in the middle of the
        // entry. Skipping it lets a record with extra keys be read.
        r.skip_value();
        continue;
      }
      if (seen[std::size_t(idx)]) {
        // The message is built while the key's view still holds, before the reader moves on.
        std::string message = "duplicate field `" + std::string(key) + "`";
        r.peek_ws();
        r.error(std::move(message));
      }
      seen.set(std::size_t(idx));
      r.map_colon();
      read_field(idx, r, out, Indices{});
    }
    r.map_end();
    // Can only run once the object has ended, since keys may come in any order. The first missing
    // field in describe() order is the one reported.
    check_missing(r, seen, Indices{});
  }
  // required() must be false for a write-only field: find_field never returns one, so it would
  // always count as missing.
  template <std::size_t... I>
  static void check_missing(Reader& r, const std::bitset<N == 0 ? 1 : N>& seen,
                            std::index_sequence<I...>) {
    ((f<I>().required() && !seen[I] ? r.error("missing field `" + std::string(f<I>().name) + "`")
                                    : void()),
     ...);
  }

  template <std::size_t... I>
  static void read_array(Reader& r, R& out, std::index_sequence<I...>) {
    bool first = true;
    // first and ended are shared by all the elements of the fold; once the list has ended, later
    // fields do not ask the reader for more.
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
      // The field keeps the value already in out. What counts here is has_default, not required()
      // as in the object form.
      if (fd.has_default) return;
      r.seq_end();
      // The position equals the number of values read so far. With three readable fields and no
      // defaults, an array of one value fails at the second field with "invalid length 1" and
      // "with 3 elements".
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
        // No check for repeats, because an object's keys are already distinct; seen serves only to
        // find missing fields.
        seen.set(std::size_t(idx));
        value_member_at(idx, item, out, Indices{});
      }
      value_missing(seen, Indices{});
      return;
    }
    if (v.is_array()) {
      const auto& a = v.as_array();
      value_elements(a, out, Indices{});
      // Checked after the elements, so a bad value within the expected length is reported before
      // the excess. Write-only fields do not count towards the limit.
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
      // Indexes by array position and not by I, because a write-only field earlier in the record
      // takes no place in the array.
      constexpr std::size_t p = array_position<I>();
      if (p < a.size()) {
        value_member<I>(a[p], out);
      } else if (!fd.has_default) {
        // p equals the array's length here, since the fields before it were all found or had
        // defaults only if the array was already too short; the fold stops at the first field
        // without a default.
        value_error("invalid length " + std::to_string(p) + ", expected " + array_text());
      }
    }
  }
};

}  // namespace dovrel::records
