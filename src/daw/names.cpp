// How the adapters show file names: the name of a set without its folders and extension.
#include "daw/adapters.h"

namespace dovrel::daw {

std::string display_stem(std::string_view rel) {
  if (std::size_t slash = rel.rfind('/'); slash != std::string_view::npos)
    rel.remove_prefix(slash + 1);
  if (std::size_t dot = rel.rfind('.'); dot != std::string_view::npos) rel = rel.substr(0, dot);
  return std::string(rel);
}

}  // namespace dovrel::daw
