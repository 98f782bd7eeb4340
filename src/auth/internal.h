// What the files of the sign-in module share among themselves.
#pragma once

#include <cstddef>
#include <string>

#include "records/json.h"
#include "records/json_value.h"

namespace dovrel::auth {

// The sign-in service's answers are small; anything longer is not one of them.
inline constexpr std::size_t kMaxSignInAnswer = 1u << 20;

// The value as compact JSON text, object keys in byte order.
inline std::string compact(const records::JsonValue& value) {
  auto text = records::to_compact_json(value);
  return text ? std::move(*text) : std::string("null");
}

namespace detail {
void reset_session_state();
void reset_browser_state();
}  // namespace detail

}  // namespace dovrel::auth
