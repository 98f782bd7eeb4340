// Inside the shell: the one window and the web view, shared by its files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "commands/commands.h"

namespace dovrel::shell {

// The page's origin; the window shows its "index.html".
inline constexpr std::string_view kScheme = "dovrel-app";
inline constexpr std::string_view kOrigin = "dovrel-app://main";

struct Window {
  GtkWidget* window = nullptr;  // "main"; null once it closed
  WebKitWebView* view = nullptr;
  std::unique_ptr<commands::Dispatcher> dispatcher;
};

// The one window of the process; it lives until the process ends.
Window& main_window();

// Sends an event to the page; from any thread.
void emit(std::string_view event, std::string_view payload);
// Unminimizes, shows and focuses the window; from any thread.
void focus_main_window();
// Runs fn on the main thread: at once there, else queued to it.
void on_main_thread(std::function<void()> fn);

// Registers the scheme of the page's files and command calls on the web context.
void register_scheme(WebKitWebContext* context);
// The desktop the command bodies use: GTK's native file choosers and the platform's opener.
std::unique_ptr<commands::Desktop> make_desktop();
// Keeps the view on the page's own origin; https links open in the browser.
void guard_navigation(WebKitWebView* view);

}  // namespace dovrel::shell
