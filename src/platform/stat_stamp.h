// A file's stamp from what the system said of it; internal to the platform module.
#pragma once

#include <sys/stat.h>

#include "platform/platform.h"

namespace dovrel::platform {

FileStamp stamp_of(const struct stat& info);

}  // namespace dovrel::platform
