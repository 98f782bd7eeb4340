// The libcurl functions the HTTP client calls, each passed on to libcurl loaded the first time
// one is called: libcurl and the thirty libraries it depends on take longer to load than most
// commands take to run, and most commands never make a request. Without libcurl every call
// fails as libcurl reports a failure, so a request says it couldn't be made.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/shared_library.h"

namespace {

// The table of libcurl's entry points, filled once when the object is built. The wrappers below
// take a null pointer to mean that the function can't be had, and test for it before each call.
struct Curl {
  // Must stay the first member: members are initialised in the order of their declaration, and
  // every pointer below is looked up through this library.
  dovrel::platform::SharedLibrary library{"libcurl.so.4"};
  template <class F>
  F get(const char* name) const {
    return library.function<F>(name);
  }
  CURLcode (*global_init)(long) = get<decltype(global_init)>("curl_global_init");
  CURL* (*easy_init)() = get<decltype(easy_init)>("curl_easy_init");
  void (*easy_cleanup)(CURL*) = get<decltype(easy_cleanup)>("curl_easy_cleanup");
  // The "..." has to stay in the pointer types of variadic functions, since calling one through a
  // pointer of a fixed-argument type is undefined.
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = get<decltype(easy_setopt)>("curl_easy_setopt");
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = get<decltype(easy_getinfo)>("curl_easy_getinfo");
  CURLcode (*easy_perform)(CURL*) = get<decltype(easy_perform)>("curl_easy_perform");
  const char* (*easy_strerror)(CURLcode) = get<decltype(easy_strerror)>("curl_easy_strerror");
  void (*free)(void*) = get<decltype(free)>("curl_free");
  CURLSH* (*share_init)() = get<decltype(share_init)>("curl_share_init");
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption,
                             ...) = get<decltype(share_setopt)>("curl_share_setopt");
  curl_slist* (*slist_append)(curl_slist*,
                              const char*) = get<decltype(slist_append)>("curl_slist_append");
  void (*slist_free_all)(curl_slist*) = get<decltype(slist_free_all)>("curl_slist_free_all");
  CURLU* (*url)() = get<decltype(url)>("curl_url");
  void (*url_cleanup)(CURLU*) = get<decltype(url_cleanup)>("curl_url_cleanup");
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**,
                       unsigned) = get<decltype(url_get)>("curl_url_get");
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*,
                       unsigned) = get<decltype(url_set)>("curl_url_set");
};

// The library is loaded on the first call. Initialisation of a local static is thread-safe, so
// threads making their first requests together share one table.
const Curl& curl() {
  static const Curl loaded;
  return loaded;
}

// The one argument after the option, read as the type libcurl itself reads for that option.
template <class Set>
CURLcode pass_option(Set set, CURL* handle, CURLoption option, va_list& rest) {
  // Option numbers carry their argument type in ranges of 10000, so the tests must run in
  // ascending order. CURLOPT_TIMEOUT (13) is read as a long, CURLOPT_URL (10002) as a pointer,
  // CURLOPT_WRITEFUNCTION (20011) as a function pointer and CURLOPT_INFILESIZE_LARGE (30115) as a
  // curl_off_t.
  if (option < CURLOPTTYPE_OBJECTPOINT) return set(handle, option, va_arg(rest, long));
  if (option < CURLOPTTYPE_FUNCTIONPOINT) return set(handle, option, va_arg(rest, void*));
  if (option < CURLOPTTYPE_OFF_T) return set(handle, option, va_arg(rest, void (*)()));
  if (option < CURLOPTTYPE_BLOB) return set(handle, option, va_arg(rest, curl_off_t));
  return set(handle, option, va_arg(rest, void*));
}

}  // namespace

extern "C" {

// The functions from here on define the names that curl.h declares, so callers use libcurl's
// ordinary interface. Inside them libcurl must be reached through the table: calling
// curl_global_init by name here would recurse.
CURLcode curl_global_init(long flags) {
  return curl().global_init ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  return curl().easy_init ? curl().easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
  if (curl().easy_cleanup) curl().easy_cleanup(handle);
}

// A variadic call can't be forwarded as it stands, so the single argument is taken out with its
// proper type and passed again.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (!curl().easy_setopt) return CURLE_FAILED_INIT;
  va_list rest;
  va_start(rest, option);
  CURLcode code = pass_option(curl().easy_setopt, handle, option, rest);
  va_end(rest);
  return code;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (!curl().easy_getinfo) return CURLE_FAILED_INIT;
  // Every kind of answer is written through a pointer.
  va_list rest;
  va_start(rest, info);
  CURLcode code = curl().easy_getinfo(handle, info, va_arg(rest, void*));
  va_end(rest);
  return code;
}

CURLcode curl_easy_perform(CURL* handle) {
  return curl().easy_perform ? curl().easy_perform(handle) : CURLE_FAILED_INIT;
}

// The fallback has to be a literal, as the words are needed just when libcurl can't supply them.
const char* curl_easy_strerror(CURLcode code) {
  return curl().easy_strerror ? curl().easy_strerror(code)
                              : "the HTTP library (libcurl) is missing";
}

void curl_free(void* p) {
  if (curl().free) curl().free(p);
}

CURLSH* curl_share_init() {
  return curl().share_init ? curl().share_init() : nullptr;
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  // The share functions have their own error enum, so CURLE_FAILED_INIT can't be used here.
  if (!curl().share_setopt) return CURLSHE_NOT_BUILT_IN;
  va_list rest;
  va_start(rest, option);
  CURLSHcode code = CURLSHE_BAD_OPTION;
  // Share option numbers don't encode the argument type as easy options do, so each option is
  // listed with its type. One not listed is refused with CURLSHE_BAD_OPTION and never reaches
  // libcurl; a new option needs a case here.
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      code = curl().share_setopt(share, option, va_arg(rest, int));
      break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
      code = curl().share_setopt(share, option, va_arg(rest, void (*)()));
      break;
    case CURLSHOPT_USERDATA:
      code = curl().share_setopt(share, option, va_arg(rest, void*));
      break;
    default:
      break;
  }
  va_end(rest);
  return code;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return curl().slist_append ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (curl().slist_free_all) curl().slist_free_all(list);
}

CURLU* curl_url() {
  return curl().url ? curl().url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
  if (curl().url_cleanup) curl().url_cleanup(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  // Without the function *part is left as it was, so callers should set it to null first, as
  // parse_url does.
  return curl().url_get ? curl().url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  return curl().url_set ? curl().url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
