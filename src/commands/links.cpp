// The join link waiting for the page: taken once, then gone.
#include "app/app.h"
#include "commands/bodies.h"

namespace dovrel::commands {

Result<std::optional<std::string>> take_join_link(Frame&) {
  return app::take_join_link();
}

}  // namespace dovrel::commands
