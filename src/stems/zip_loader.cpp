// The libzip functions the package writer calls, each passed on to libzip loaded the first time
// one is called: only a stem package is a ZIP archive, and libzip with the libraries it depends
// on (OpenSSL's among them) takes longer to load than most commands take to run. Without libzip
// an archive can't be opened, and the failure's text says the library is missing.
#include <zip.h>

#include <cstdarg>
#include <cstring>

#include "platform/shared_library.h"

namespace {

// The text both zip_error_strerror() and zip_strerror() give when their libzip function couldn't
// be found.
constexpr const char* kMissing = "the ZIP library (libzip) is missing";

// One pointer per libzip function, looked up by name when the struct is built. Each pointer's type
// must match the function's declaration in zip.h, since a lookup by name can't check it. The
// functions below test their pointer before calling through it.
struct Zip {
  // Has to stay the first member: members are initialised in the order they are declared, and each
  // pointer below is looked up through it. It also lives as long as the pointers into the library
  // do.
  dovrel::platform::SharedLibrary library{"libzip.so.4"};
  template <class F>
  F get(const char* name) const {
    return library.function<F>(name);
  }
  // decltype takes the type from the member being declared, so the signature is written once and
  // the lookup can't drift from it.
  int (*close)(zip_t*) = get<decltype(close)>("zip_close");
  void (*discard)(zip_t*) = get<decltype(discard)>("zip_discard");
  void (*error_fini)(zip_error_t*) = get<decltype(error_fini)>("zip_error_fini");
  void (*error_init)(zip_error_t*) = get<decltype(error_init)>("zip_error_init");
  void (*error_set)(zip_error_t*, int, int) = get<decltype(error_set)>("zip_error_set");
  const char* (*error_strerror)(zip_error_t*) = get<decltype(error_strerror)>("zip_error_strerror");
  zip_int64_t (*error_to_data)(const zip_error_t*, void*,
                               zip_uint64_t) = get<decltype(error_to_data)>("zip_error_to_data");
  zip_int64_t (*file_add)(zip_t*, const char*, zip_source_t*,
                          zip_flags_t) = get<decltype(file_add)>("zip_file_add");
  int (*file_set_dostime)(zip_t*, zip_uint64_t, zip_uint16_t, zip_uint16_t,
                          zip_flags_t) = get<decltype(file_set_dostime)>("zip_file_set_dostime");
  int (*file_set_external_attributes)(zip_t*, zip_uint64_t, zip_flags_t, zip_uint8_t,
                                      zip_uint32_t) =
      get<decltype(file_set_external_attributes)>("zip_file_set_external_attributes");
  zip_t* (*open_from_source)(zip_source_t*, int, zip_error_t*) =
      get<decltype(open_from_source)>("zip_open_from_source");
  int (*set_file_compression)(zip_t*, zip_uint64_t, zip_int32_t, zip_uint32_t) =
      get<decltype(set_file_compression)>("zip_set_file_compression");
  zip_source_t* (*source_buffer)(zip_t*, const void*, zip_uint64_t,
                                 int) = get<decltype(source_buffer)>("zip_source_buffer");
  void (*source_free)(zip_source_t*) = get<decltype(source_free)>("zip_source_free");
  zip_source_t* (*source_function)(zip_t*, zip_source_callback,
                                   void*) = get<decltype(source_function)>("zip_source_function");
  zip_source_t* (*source_function_create)(zip_source_callback, void*, zip_error_t*) =
      get<decltype(source_function_create)>("zip_source_function_create");
  void (*stat_init)(zip_stat_t*) = get<decltype(stat_init)>("zip_stat_init");
  const char* (*strerror)(zip_t*) = get<decltype(strerror)>("zip_strerror");
};

const Zip& libzip() {
  // A local static is built on the first call, once even when several threads arrive together. A
  // library that didn't load is therefore not tried again in this process.
  static const Zip loaded;
  return loaded;
}

}  // namespace

extern "C" {

// This and the functions after it carry libzip's own names and C linkage, so code written against
// zip.h calls them unchanged. Where the library is missing they answer with libzip's usual failure
// value, here -1.
int zip_close(zip_t* archive) {
  return libzip().close ? libzip().close(archive) : -1;
}

void zip_discard(zip_t* archive) {
  // Without the library no archive was ever opened, so there is nothing to discard.
  if (libzip().discard) libzip().discard(archive);
}

void zip_error_fini(zip_error_t* error) {
  // The fallback of zip_error_init() only zeroes the struct and allocates nothing, so nothing
  // needs releasing.
  if (libzip().error_fini) libzip().error_fini(error);
}

void zip_error_init(zip_error_t* error) {
  if (libzip().error_init) {
    libzip().error_init(error);
  } else {
    // Callers hand over an uninitialised struct, so it must be filled even without the library;
    // all zeros means no error and no message text.
    std::memset(error, 0, sizeof *error);
  }
}

void zip_error_set(zip_error_t* error, int zip_code, int system_code) {
  if (libzip().error_set) {
    // libzip's own function gets the pointer as it is; only the fallback below checks for null,
    // because it writes the fields itself.
    libzip().error_set(error, zip_code, system_code);
  } else if (error) {
    error->zip_err = zip_code;
    error->sys_err = system_code;
  }
}

const char* zip_error_strerror(zip_error_t* error) {
  // The fallback doesn't look at the error's code, so the text names the missing library whatever
  // was stored there.
  return libzip().error_strerror ? libzip().error_strerror(error) : kMissing;
}

zip_int64_t zip_error_to_data(const zip_error_t* error, void* data, zip_uint64_t length) {
  return libzip().error_to_data ? libzip().error_to_data(error, data, length) : -1;
}

zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source,
                         zip_flags_t flags) {
  return libzip().file_add ? libzip().file_add(archive, name, source, flags) : -1;
}

int zip_file_set_dostime(zip_t* archive, zip_uint64_t index, zip_uint16_t time, zip_uint16_t date,
                         zip_flags_t flags) {
  return libzip().file_set_dostime ? libzip().file_set_dostime(archive, index, time, date, flags)
                                   : -1;
}

int zip_file_set_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags,
                                     zip_uint8_t system, zip_uint32_t attributes) {
  return libzip().file_set_external_attributes
             ? libzip().file_set_external_attributes(archive, index, flags, system, attributes)
             : -1;
}

zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
  // The fallback writes nothing to the error; a caller that asks for its text still hears that the
  // library is missing, as zip_error_strerror() ignores the code then.
  return libzip().open_from_source ? libzip().open_from_source(source, flags, error) : nullptr;
}

int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method,
                             zip_uint32_t level) {
  return libzip().set_file_compression
             ? libzip().set_file_compression(archive, index, method, level)
             : -1;
}

zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t length,
                                int free_when_done) {
  return libzip().source_buffer ? libzip().source_buffer(archive, data, length, free_when_done)
                                : nullptr;
}

void zip_source_free(zip_source_t* source) {
  // Sources come only from the library's own functions, so without it there is none to free.
  if (libzip().source_free) libzip().source_free(source);
}

zip_source_t* zip_source_function(zip_t* archive, zip_source_callback callback, void* user) {
  return libzip().source_function ? libzip().source_function(archive, callback, user) : nullptr;
}

zip_source_t* zip_source_function_create(zip_source_callback callback, void* user,
                                         zip_error_t* error) {
  if (libzip().source_function_create)
    return libzip().source_function_create(callback, user, error);
  // Calls the function defined above, which works without the library and accepts a null error, so
  // the caller gets a code along with the null source.
  zip_error_set(error, ZIP_ER_INTERNAL, 0);
  return nullptr;
}

// The bitmap of the commands given, up to the -1 that ends the list; it needs nothing of the
// library.
zip_int64_t zip_source_make_command_bitmap(zip_source_cmd_t command, ...) {
  // The first command is a named parameter and not part of the variable arguments, so it goes in
  // before the loop. Each command sets the bit of its number: open (0), read (1) and close (2)
  // give 1 + 2 + 4 = 7.
  zip_int64_t bitmap = ZIP_SOURCE_MAKE_COMMAND_BITMASK(command);
  va_list rest;
  va_start(rest, command);
  // The arguments are read as int so that the closing -1 shows as negative. The list must end with
  // it, or va_arg would read past the arguments given.
  for (int next; (next = va_arg(rest, int)) >= 0;) bitmap |= ZIP_SOURCE_MAKE_COMMAND_BITMASK(next);
  va_end(rest);
  return bitmap;
}

void zip_stat_init(zip_stat_t* stat) {
  if (libzip().stat_init) {
    libzip().stat_init(stat);
  } else {
    // Zeroing also clears the valid field, whose bits say which of the others are filled in, so
    // the struct reads as holding nothing yet.
    std::memset(stat, 0, sizeof *stat);
  }
}

const char* zip_strerror(zip_t* archive) {
  // The archive isn't touched in the fallback, so the null that a failed open returned can be
  // passed here when the library is missing.
  return libzip().strerror ? libzip().strerror(archive) : kMissing;
}

}  // extern "C"
