/*
 * Opens a library once, at construction, and looks names up through the handle it keeps.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace dovrel::platform {

// RTLD_NOW resolves undefined functions here, so a missing one fails the load, not a later call.
SharedLibrary::SharedLibrary(const char* file) : handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {}

void* SharedLibrary::find(const char* name) const {
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace dovrel::platform
