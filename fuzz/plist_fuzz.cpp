// libFuzzer target for the property-list reader (XML and binary), which reads the packages of
// Logic and GarageBand projects from other computers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "daw/logic/plist.h"

namespace {

std::size_t walk(const dovrel::daw::logic::PlistValue& v) {
  std::size_t n = 1;
  for (const auto& value : v.values) n += walk(value);
  for (const auto& item : v.items) n += walk(item);
  (void)v.as_number();
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto plist =
      dovrel::daw::logic::read_plist(std::string_view(reinterpret_cast<const char*>(data), size));
  if (plist) (void)walk(*plist);
  return 0;
}
