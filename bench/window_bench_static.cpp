// The peer of the window benchmark: a plain GTK window of the same size with one web view that
// opens a page from a file:// address at start, in the same web engine and with the same settings
// as Dovrel's window, but without its scheme, bridge or start-up. Usage: window_bench_static
// [--automation] file:///.../index.html. WebKitWebDriver drives it as it drives the real window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

WebKitWebView* g_view = nullptr;

void allow_automation(WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, "Static page");
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     g_signal_connect(
                         session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer) { return g_view; }),
                         nullptr);
                   }),
                   nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const char* page = nullptr;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with("file://")) page = argv[i];
  if (!page || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "usage: window_bench_static file:///path/index.html (with a display)\n");
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  const bool automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automation) allow_automation(context);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "is-controlled-by-automation", automation, nullptr));
  webkit_settings_set_enable_javascript(webkit_web_view_get_settings(g_view), TRUE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 820);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(
      g_view, "close",
      G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }), window);
  webkit_web_view_load_uri(g_view, page);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
