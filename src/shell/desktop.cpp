// The native pickers: GTK's file chooser, shown on the main thread while the calling worker
// waits for the user's answer. Opening files and addresses goes through the platform's opener.
#include <future>
#include <memory>

#include "shell/window.h"

namespace dovrel::shell {
namespace {

namespace fs = std::filesystem;

using Chosen = std::optional<std::vector<fs::path>>;

// Holds its own copies of all texts and paths, because it is handed from the worker to the main
// thread.
struct Pick {
  GtkFileChooserAction action;
  bool several = false;
  std::optional<fs::path> start;
  std::string filter_name;
  std::vector<std::string> extensions;
};

// The caller owns both the list and the GFile objects in it, so both are released at the end. A
// file without a local path gives null and is left out; g_free accepts that null.
Chosen chosen_files(GtkFileChooser* chooser) {
  std::vector<fs::path> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* f = files; f; f = f->next) {
    char* path = g_file_get_path(G_FILE(f->data));
    if (path) paths.emplace_back(path);
    g_free(path);
  }
  g_slist_free_full(files, g_object_unref);
  return paths;
}

// Must run on the main thread. It returns as soon as the dialog is shown; the answer is set later
// by the response handler.
void show_chooser(const Pick& pick, std::shared_ptr<std::promise<Chosen>> answer) {
  GtkWindow* parent = main_window().window ? GTK_WINDOW(main_window().window) : nullptr;
  const bool folder = pick.action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      folder ? "Choose a folder" : "Choose files", parent, pick.action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, pick.several);
  if (pick.start) gtk_file_chooser_set_current_folder(chooser, pick.start->c_str());
  if (!pick.extensions.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, pick.filter_name.c_str());
    // An extension is given without its dot: "wav" becomes the pattern "*.wav".
    for (const auto& e : pick.extensions) gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // Signal data is a bare pointer, so the shared pointer itself is put on the heap. The handler
  // deletes it after setting the promise and also drops the reference to the dialog, which has to
  // live until then.
  auto* held = new std::shared_ptr<std::promise<Chosen>>(std::move(answer));
  g_signal_connect(
      native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        // Any response other than accept, such as cancelling or closing, gives an empty optional,
        // so the waiting worker is released in those cases too.
        auto* promise = static_cast<std::shared_ptr<std::promise<Chosen>>*>(data);
        (*promise)->set_value(
            response == GTK_RESPONSE_ACCEPT ? chosen_files(GTK_FILE_CHOOSER(dialog)) : Chosen{});
        delete promise;
        g_object_unref(dialog);
      }),
      held);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// Runs the chooser on the main thread and waits for it on this worker.
Chosen ask(Pick pick) {
  auto answer = std::make_shared<std::promise<Chosen>>();
  auto future = answer->get_future();
  on_main_thread([pick = std::move(pick), answer] { show_chooser(pick, answer); });
  // Blocks until the user answers. Never call this on the main thread: the wait would stop the
  // loop that has to deliver the response.
  return future.get();
}

class GtkDesktop : public commands::Desktop {
 public:
  std::optional<fs::path> pick_folder(const std::optional<fs::path>& start) override {
    Chosen chosen = ask({GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, start, {}, {}});
    // Cancelling and accepting without a usable local path look the same to the caller.
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen->front();
  }
  std::optional<std::vector<fs::path>> pick_files(
      std::string_view filter_name, const std::vector<std::string>& extensions) override {
    // Several files may be chosen here, and no start folder is set, so GTK picks the one it opens
    // with.
    Chosen chosen = ask(
        {GTK_FILE_CHOOSER_ACTION_OPEN, true, std::nullopt, std::string(filter_name), extensions});
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen;
  }
};

}  // namespace

std::unique_ptr<commands::Desktop> make_desktop() {
  return std::make_unique<GtkDesktop>();
}

}  // namespace dovrel::shell
