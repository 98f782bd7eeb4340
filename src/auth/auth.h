// Signing in to the hosted service.
#pragma once

#include <optional>
#include <string>

#include "records/sync.h"

namespace dovrel::auth {

// Stand-ins until sign-in arrives: nobody is signed in and no way of signing in is offered.
inline std::optional<std::string> signed_in_email() {
  return std::nullopt;
}
inline records::Methods cached_sign_in_methods() {
  return {};
}

}  // namespace dovrel::auth
