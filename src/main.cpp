// One executable, two modes: `dovrel cli <command>` runs one command and prints JSON; anything
// else is the desktop window.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "cli/cli.h"
#include "platform/platform.h"
#include "sync/sync.h"
#ifdef DOVREL_WINDOW
#include "shell/shell.h"
#endif

int main(int argc, char** argv) {
  // A view or a save asks about contents in the 256 folders of the store, all held open at once
  // on several threads; the places for them are made while this is the only thread.
  dovrel::platform::make_room_for_open_files(1024);
  dovrel::platform::grow_heaps_in_large_steps();
  std::vector<std::string> args(argv, argv + argc);
  dovrel::sync::install_hosted_backend();
  if (args.size() >= 2 && args[1] == "cli") {
    dovrel::platform::keep_the_heap_in_large_pages();
    dovrel::set_thread_prologue(dovrel::platform::keep_this_threads_heap_in_large_pages);
    // A command shares out work several times over (the folder's listing, the history, the
    // contents), each time to about as many threads as there are cores.
    dovrel::keep_helper_threads(64);
    // Whatever a subcommand throws, on this thread or rethrown from one of its helpers, ends here
    // as a sentence rather than as an abort.
    return dovrel::cli::exit_code_of(
        [&] {
          return dovrel::cli::run_cli({args.begin() + 2, args.end()});
        },
        std::cerr);
  }
#if defined(DOVREL_WINDOW)
  return dovrel::shell::run_window(args);
#elif defined(DOVREL_WINDOW_PROGRAM)
  // The window is a program of its own beside this one, so that a command never waits for GTK and
  // WebKit to load (a tenth of a second and more, far longer than most commands take).
  std::string why = dovrel::platform::run_program_beside_this_one(DOVREL_WINDOW_PROGRAM, args);
  std::cerr << "error: Dovrel's window couldn't be started: " << why << "\n";
  return 1;
#else
  std::cout << "This build of Dovrel has no window (GTK, WebKitGTK or the page's files were "
               "missing when it was built); run a command with ./run.sh cli <command> (for "
               "example ./run.sh cli state).\n";
  return 0;
#endif
}
