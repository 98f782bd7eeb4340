// The credential store on Linux: the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret. A secret is found by two attributes, the service and the account. libsecret is
// loaded when the store is first used, since it and the libraries under it take longer to load
// than most commands take to run.
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/shared_library.h"

namespace dovrel::platform {
namespace {

// The functions of libsecret and of the GLib under it that the store calls.
struct Secret {
  SharedLibrary library{"libsecret-1.so.0"};
  template <class F>
  F get(const char* name) const {
    return library.function<F>(name);
  }
  decltype(&secret_service_get_sync) service_get =
      get<decltype(service_get)>("secret_service_get_sync");
  decltype(&secret_password_store_sync) store = get<decltype(store)>("secret_password_store_sync");
  decltype(&secret_password_lookup_sync) lookup =
      get<decltype(lookup)>("secret_password_lookup_sync");
  decltype(&secret_password_clear_sync) clear = get<decltype(clear)>("secret_password_clear_sync");
  decltype(&secret_password_free) password_free =
      get<decltype(password_free)>("secret_password_free");
  decltype(&g_error_free) error_free = get<decltype(error_free)>("g_error_free");
  decltype(&g_object_unref) object_unref = get<decltype(object_unref)>("g_object_unref");

  bool usable() const {
    return service_get && store && lookup && clear && password_free && error_free && object_unref;
  }
};

const Secret& libsecret() {
  static const Secret loaded;
  return loaded;
}

const SecretSchema* schema() {
  static const SecretSchema s = {"app.dovrel.Credential",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

struct ErrorDeleter {
  void operator()(GError* e) const { libsecret().error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

std::string words_of(const GError* error) {
  return error && error->message ? error->message : "the password store gave no reason";
}

// Whether a Secret Service answers on this session's bus; its words when none does.
std::optional<std::string> service_missing() {
  if (!libsecret().usable()) return "the password store's library (libsecret) is missing";
  GError* raw = nullptr;
  SecretService* service = libsecret().service_get(SECRET_SERVICE_NONE, nullptr, &raw);
  ErrorPtr error(raw);
  if (!service) return words_of(error.get());
  libsecret().object_unref(service);
  return std::nullopt;
}

// Whether a session bus could be found the way libsecret's GLib finds one: its address in the
// environment, one started for an X display, or the socket "bus" in the runtime folder (the
// cache folder standing in when no runtime folder is set). Without any, no Secret Service can
// answer, and reading needs no libsecret: loading it and the libraries under it costs more than
// most commands take to run.
bool session_bus_possible() {
  auto value = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  if (!value("DBUS_SESSION_BUS_ADDRESS").empty() || !value("DISPLAY").empty()) return true;
  std::string folder = value("XDG_RUNTIME_DIR");
  if (folder.empty()) folder = value("XDG_CACHE_HOME");
  if (folder.empty() && !value("HOME").empty()) folder = value("HOME") + "/.cache";
  struct stat info {};
  return !folder.empty() && ::stat((folder + "/bus").c_str(), &info) == 0;
}

class SecretServiceStore final : public CredentialStore {
 public:
  Result<void, CredentialFailure> store(std::string_view service, std::string_view account,
                                        std::string_view secret) override {
    if (auto missing = service_missing()) return fail(CredentialFailure{true, *missing});
    const std::string s(service), a(account), value(secret), label = a + "." + s;
    GError* raw = nullptr;
    gboolean ok =
        libsecret().store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                          nullptr, &raw, "service", s.c_str(), "account", a.c_str(), nullptr);
    ErrorPtr error(raw);
    if (!ok) return fail(CredentialFailure{false, words_of(error.get())});
    return {};
  }

  std::optional<std::string> read(std::string_view service, std::string_view account) override {
    if (!session_bus_possible() || service_missing()) return std::nullopt;
    const std::string s(service), a(account);
    GError* raw = nullptr;
    gchar* found = libsecret().lookup(schema(), nullptr, &raw, "service", s.c_str(), "account",
                                      a.c_str(), nullptr);
    ErrorPtr error(raw);
    if (!found) return std::nullopt;
    std::string value(found);
    libsecret().password_free(found);
    return value;
  }

  void forget(std::string_view service, std::string_view account) override {
    if (!session_bus_possible() || service_missing()) return;
    const std::string s(service), a(account);
    GError* raw = nullptr;
    libsecret().clear(schema(), nullptr, &raw, "service", s.c_str(), "account", a.c_str(), nullptr);
    ErrorPtr error(raw);
  }
};

struct Installed {
  std::mutex mutex;
  CredentialStore* store = nullptr;
};

Installed& installed() {
  static Installed i;
  return i;
}

}  // namespace

CredentialStore& credential_store() {
  static SecretServiceStore system_store;
  std::lock_guard lock(installed().mutex);
  return installed().store ? *installed().store : system_store;
}

namespace detail {
CredentialStore* exchange_credential_store(CredentialStore* store) {
  std::lock_guard lock(installed().mutex);
  std::swap(store, installed().store);
  return store;
}
}  // namespace detail

}  // namespace dovrel::platform
