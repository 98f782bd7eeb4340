// The addresses and key of the outside services. The build's defaults point at hosts under the
// reserved ".invalid" domain, so a build nobody configured can never reach a real deployment.
#include "base/text.h"
#include "net/net.h"
#include "platform/platform.h"
#include "records/json.h"

#ifndef DOVREL_DEFAULT_SUPABASE_URL
#define DOVREL_DEFAULT_SUPABASE_URL "https://sign-in.dovrel.invalid"
#endif
#ifndef DOVREL_DEFAULT_SUPABASE_KEY
#define DOVREL_DEFAULT_SUPABASE_KEY "sb_publishable_dovrel_placeholder_not_a_key_00"
#endif
#ifndef DOVREL_DEFAULT_SYNC_URL
#define DOVREL_DEFAULT_SYNC_URL "https://sync.dovrel.invalid/v1"
#endif
#ifndef DOVREL_DEFAULT_HUB
#define DOVREL_DEFAULT_HUB "https://hub.dovrel.invalid"
#endif

namespace dovrel::net {
namespace {

std::string without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

// The variable's value when it is set and valid UTF-8 (even when empty), else the default.
std::optional<std::string> setting(std::string_view name,
                                   std::optional<std::string_view> fallback) {
  if (auto value = platform::env_unicode(name)) return value;
  if (fallback) return std::string(*fallback);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> env_or_default(std::string_view name,
                                          std::optional<std::string_view> fallback) {
  auto value = setting(name, fallback);
  if (!value) return std::nullopt;
  std::string cleaned = without_trailing_slashes(trim_white_space(*value));
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

std::optional<ServiceConfig> load_service_config() {
  auto supabase_url = env_or_default("DOVREL_SUPABASE_URL", DOVREL_DEFAULT_SUPABASE_URL);
  if (!supabase_url) return std::nullopt;
  auto supabase_key = env_or_default("DOVREL_SUPABASE_KEY", DOVREL_DEFAULT_SUPABASE_KEY);
  if (!supabase_key) return std::nullopt;
  auto sync_url = env_or_default("DOVREL_SYNC_URL", DOVREL_DEFAULT_SYNC_URL);
  if (!sync_url) return std::nullopt;
  return ServiceConfig{std::move(*supabase_url), std::move(*supabase_key), std::move(*sync_url)};
}

bool service_reachable(const ServiceConfig& config) {
  return !reserved_address(config.supabase_url) && !reserved_address(config.sync_url);
}

std::optional<std::string> hub_url() {
  auto value = setting("DOVREL_HUB", DOVREL_DEFAULT_HUB);
  std::string cleaned = without_trailing_slashes(*value);
  // A reserved address is a build nobody gave a report address: no report could ever arrive.
  if (cleaned.empty() || reserved_address(cleaned)) return std::nullopt;
  return cleaned;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

records::JsonValue json_or_null(std::string_view body) {
  auto parsed = records::parse_json(body);
  if (!parsed) return nullptr;
  return std::move(*parsed);
}

}  // namespace dovrel::net
