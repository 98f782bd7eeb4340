// Process facts, secure randomness, error texts and the local time zone.
#include <openssl/rand.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/random.h"

namespace dovrel::platform {
namespace {

// strerror_r comes in a GNU form (returns the text) and an XSI form (fills the buffer); these
// overloads take whichever the C library declares.
[[maybe_unused]] const char* error_message(char* result, const char*) {
  return result;
}
[[maybe_unused]] const char* error_message(int rc, const char* buffer) {
  return rc == 0 ? buffer : "Unknown error";
}

}  // namespace

std::uint32_t process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

void secure_random_bytes(std::span<unsigned char> out) {
  if (try_secure_random_bytes(out)) return;
  // Ids and keys must not be guessable; running on without a secure source would be worse than
  // stopping.
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) std::abort();
}

std::string os_error_text(int code) {
  char buffer[256] = {};
  const char* message = error_message(::strerror_r(code, buffer, sizeof buffer), buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(std::error_code ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

std::string_view os_name() {
  return "linux";
}

std::string arch_name() {
  utsname names{};
  if (::uname(&names) != 0) return "unknown";
  return names.machine;
}

int local_offset_seconds(std::chrono::system_clock::time_point at) {
  // localtime_r reads TZ only once unless tzset asks again.
  ::tzset();
  std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

}  // namespace dovrel::platform
