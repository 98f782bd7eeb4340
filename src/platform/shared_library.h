// Libraries that only a few commands use (the HTTP client, the password store) are loaded the
// first time one of their functions is called, so that a command that never needs them doesn't
// pay for loading them and everything they depend on when it starts.
#pragma once

namespace dovrel::platform {

class SharedLibrary {
 public:
  // Loads the library by its file name; loaded() is false when it can't be.
  explicit SharedLibrary(const char* file);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // The function of that name in the library or the libraries it depends on; null when there is
  // no such function or the library isn't loaded.
  template <class F>
  F function(const char* name) const {
    return reinterpret_cast<F>(find(name));
  }

 private:
  void* find(const char* name) const;
  // Never closed: the functions may be called until the process ends.
  void* handle_ = nullptr;
};

}  // namespace dovrel::platform
