// The process-wide application state: one mutex around this computer's settings. Command bodies
// and background threads take it before any other lock of the program; only the turn on the
// project a command changes (app/settings_env.h) comes first, since a command-line run holds that
// turn while it works and App must not wait for it. With the settings a run starts with, the
// links that reach it (app/deep_links.h) and the window's background threads (app/background.h),
// this is the module's interface: other modules include this header only.
#pragma once

#include <mutex>
#include <string>

#include "app/background.h"
#include "app/deep_links.h"
#include "app/settings_env.h"
#include "records/settings.h"

namespace dovrel::app {

class App {
 public:
  // Where the settings come from. Those of settings.json (window mode) are read again from it by
  // each command, as every command-line run reads them, so that a command sees what another
  // process changed meanwhile.
  enum class Source { Memory, SettingsFile };

  explicit App(records::Settings settings = {}, Source source = Source::Memory);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Holds the lock for its lifetime; it stays on the thread that took it.
  class Locked {
   public:
    ~Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    records::Settings& settings() { return app_.settings_; }
    records::Settings& operator*() { return settings(); }
    records::Settings* operator->() { return &settings(); }

   private:
    friend class App;
    // `current`: settings from settings.json are first brought up to what it holds now.
    explicit Locked(App& app, bool current = false);

    App& app_;
    std::unique_lock<std::mutex> lock_;
  };

  // Waits until App is free. Asking again on a thread that holds it would deadlock, so that
  // broken invariant throws std::logic_error instead (the command frame turns it into a
  // sentence and App stays usable).
  Locked lock();
  // Locks App only long enough to copy the settings.
  records::Settings copy_settings();
  // The same two, for a command that starts: settings from settings.json are first brought up to
  // what it holds now.
  Locked lock_current();
  records::Settings copy_current_settings();

  // Whether the calling thread holds App now: native dialogs must never open while it does.
  static bool held_by_this_thread();

 private:
  std::mutex mutex_;
  records::Settings settings_;
  Source source_;
};

// Finishes a browser sign-in on a thread of its own: on success the hosted account is pointed at
// the service while App is held; either way the page hears "signed-in" (the failure's sentence,
// or null) and the window comes forward.
void finish_sign_in_thread(App& app, std::string link, LinkActions actions);
// Asks the sign-in service, once and on a thread of its own, which ways of signing in it offers.
void fetch_sign_in_methods_in_background();

}  // namespace dovrel::app
