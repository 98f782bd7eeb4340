#include "app/app.h"

#include <stdexcept>
#include <utility>

namespace dovrel::app {
namespace {

// There is one App in the program, so "this thread holds App" needs no more than a flag.
thread_local bool t_holds_app = false;

}  // namespace

App::App(records::Settings settings, Source source)
    : settings_(std::move(settings)), source_(source) {}

App::Locked::Locked(App& app, bool current) : app_(app) {
  if (t_holds_app) throw std::logic_error("App locked again by the thread that holds it");
  lock_ = std::unique_lock<std::mutex>(app_.mutex_);
  t_holds_app = true;
  if (!current || app_.source_ != Source::SettingsFile) return;
  // Read under App, so that no save of another of our commands falls between the read and the
  // merge.
  try {
    reread_settings_with_env(app_.settings_);
  } catch (...) {
    t_holds_app = false;
    throw;
  }
}

App::Locked::~Locked() {
  t_holds_app = false;
}

App::Locked App::lock() {
  return Locked(*this);
}

records::Settings App::copy_settings() {
  Locked held = lock();
  return held.settings();
}

App::Locked App::lock_current() {
  return Locked(*this, true);
}

records::Settings App::copy_current_settings() {
  Locked held = lock_current();
  return held.settings();
}

bool App::held_by_this_thread() {
  return t_holds_app;
}

}  // namespace dovrel::app
