// Window mode, in its fixed order: the single-instance guard (unless DOVREL_CONFIG_DIR is set),
// the settings, the application state and the command handler, the built-in configuration on a
// thread with a large stack, then the window, its background threads and GTK's event loop.
#include "shell/window.h"

#include <glib-unix.h>
#include <signal.h>

#include <cstdio>
#include <iostream>

#include "assets/assets.h"
#include "lines/lines.h"
#include "platform/platform.h"
#include "records/json.h"
#include "shell/shell.h"

namespace dovrel::shell {
namespace {

constexpr std::size_t kContextStack = 8u << 20;
constexpr std::size_t kPageFiles = 24;

// What the window is built from; fixed when the program is built.
struct Context {
  const char* title = "Dovrel";
  int width = 1180, height = 820;
  int min_width = 860, min_height = 600;
  std::string entry;
};

std::optional<Context> build_context() {
  if (assets::entries().size() != kPageFiles || !assets::read("/index.html")) return std::nullopt;
  Context context;
  context.entry = std::string(kOrigin) + "/index.html";
  return context;
}

app::App* running_app = nullptr;  // set once, before any link is handled

app::LinkActions link_actions() {
  return {
      emit, focus_main_window, [](std::string link) {
        app::finish_sign_in_thread(*running_app, std::move(link), {emit, focus_main_window, {}});
      }};
}

// Automation only for the window tests: their flag, and the address the driver listens on.
bool automation_wanted() {
  auto flag = platform::env_unicode("DOVREL_AUTOMATION");
  return flag && *flag == "1" && platform::env("WEBKIT_INSPECTOR_SERVER");
}

void allow_automation(WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, "Dovrel");
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer) {
                                        return main_window().view;
                                      }),
                                      nullptr);
                   }),
                   nullptr);
}

WebKitWebView* make_view(WebKitWebContext* context, bool automation) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string bridge(assets::bridge_script());
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content,
                                            "is-controlled-by-automation", automation, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  guard_navigation(view);
  // Closing asks the page first, so that its unload handlers run and store what they keep.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) {
                     if (main_window().window) gtk_widget_destroy(main_window().window);
                   }),
                   nullptr);
  return view;
}

void open_window(const Context& c, bool automation) {
  WebKitWebContext* context = webkit_web_context_get_default();
  register_scheme(context);
  if (automation) allow_automation(context);
  Window& w = main_window();
  w.view = make_view(context, automation);
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(w.window, "main");
  gtk_window_set_title(GTK_WINDOW(w.window), c.title);
  gtk_window_set_icon_name(GTK_WINDOW(w.window), "dovrel");
  gtk_window_set_default_size(GTK_WINDOW(w.window), c.width, c.height);
  GdkGeometry hints{};
  hints.min_width = c.min_width;
  hints.min_height = c.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  g_signal_connect(w.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     webkit_web_view_try_close(main_window().view);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(w.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     main_window().window = nullptr;
                     main_window().view = nullptr;
                     gtk_main_quit();
                   }),
                   nullptr);
  // A desktop session that ends closes the window the way its close button does.
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer) -> gboolean {
        if (main_window().view) webkit_web_view_try_close(main_window().view);
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  webkit_web_view_load_uri(w.view, c.entry.c_str());
  gtk_widget_show_all(w.window);
}

// The guard, unless this run has a configuration folder of its own; none either way when a
// running window took the arguments.
std::optional<std::unique_ptr<platform::SingleInstance>> guard(
    const std::vector<std::string>& args) {
  if (platform::env("DOVREL_CONFIG_DIR")) return std::unique_ptr<platform::SingleInstance>();
  auto folder = platform::instance_folder();
  if (!folder) {
    std::cerr << folder.error() << " Another launch will open a second window.\n";
    return std::unique_ptr<platform::SingleInstance>();
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (platform::SingleInstance::forward(*folder, args)) return std::nullopt;
    auto listening =
        platform::SingleInstance::listen(*folder, [](std::vector<std::string> launch, std::string) {
          on_main_thread(
              [launch = std::move(launch)] { app::on_second_instance(launch, link_actions()); });
        });
    if (listening) return std::move(listening).value();
  }
  return std::unique_ptr<platform::SingleInstance>();
}

}  // namespace

Window& main_window() {
  static Window w;
  return w;
}

void on_main_thread(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      task, +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void emit(std::string_view event, std::string_view payload) {
  std::string script = "window.__DOVREL__ && window.__DOVREL__.emit(" +
                       records::to_compact_json(records::JsonValue(event)).value() + "," +
                       std::string(payload) + ");";
  on_main_thread([script = std::move(script)] {
    if (!main_window().view) return;
    webkit_web_view_evaluate_javascript(main_window().view, script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

void focus_main_window() {
  on_main_thread([] {
    GtkWidget* w = main_window().window;
    if (!w) return;
    gtk_window_deiconify(GTK_WINDOW(w));
    gtk_widget_show(w);
    gtk_window_present(GTK_WINDOW(w));
  });
}

int run_window(const std::vector<std::string>& args) {
  auto instance = guard(args);
  if (!instance) return 0;
  g_set_prgname("dovrel");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "error: Dovrel's window needs a desktop session, and none was found.\n";
    return 1;
  }
  // Everything of window mode lives until the process ends: workers may still be running.
  records::Settings settings = app::load_settings_with_env();
  // Projects still on the shared version move to their user's own line before anything runs.
  lines::start_lines_on_main(settings);
  // Each command reads the settings again, so that the window and a command-line run take turns.
  auto* app = new app::App(std::move(settings), app::App::Source::SettingsFile);
  running_app = app;
  auto* desktop = make_desktop().release();
  main_window().dispatcher = std::make_unique<commands::Dispatcher>(*app, *desktop);
  std::optional<Context> context;
  if (!platform::run_on_thread_with_stack(kContextStack, [&] { context = build_context(); })) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    std::abort();
  }
  if (!context) {
    std::cerr << "error: the generated application context failed during creation\n";
    return 101;
  }
  open_window(*context, automation_wanted());
  const auto links = app::links_in_arguments(args);
  on_main_thread(
      [app, links] { app::setup_app(*app, app::background_hooks(emit), links, link_actions()); });
  gtk_main();
  (void)main_window().dispatcher.release();
  instance->reset();
  return 0;
}

}  // namespace dovrel::shell
