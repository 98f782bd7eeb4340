#include "app/app.h"

#include <stdexcept>
#include <utility>

namespace dovrel::app {
namespace {

// There is one App in the program, so "this thread holds App" needs no more than a flag.
thread_local bool t_holds_app = false;

}  // namespace

App::App(records::Settings settings) : settings_(std::move(settings)) {}

App::Locked::Locked(App& app) : app_(app) {
  if (t_holds_app) throw std::logic_error("App locked again by the thread that holds it");
  lock_ = std::unique_lock<std::mutex>(app_.mutex_);
  t_holds_app = true;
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

bool App::held_by_this_thread() {
  return t_holds_app;
}

}  // namespace dovrel::app
