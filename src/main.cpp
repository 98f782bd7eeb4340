// Two modes: `dovrel cli <command>` runs one command and prints JSON; anything else is the
// desktop window, a program of its own beside this one (dovrel-window), so that a command never
// pays for loading the window's libraries.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() >= 2 && args[1] == "cli") {
    // Whatever a subcommand throws, on this thread or rethrown from one of its helpers, ends here
    // as a sentence rather than as an abort.
    return dovrel::cli::exit_code_of(
        [&] {
          return dovrel::cli::run_cli({args.begin() + 2, args.end()});
        },
        std::cerr);
  }
#ifdef DOVREL_WINDOW
  const auto failed = dovrel::platform::replace_with_sibling_program("dovrel-window", argv);
  if (failed.error == std::errc::no_such_file_or_directory) {
    std::cerr << "error: Dovrel's window can't open because its program " << failed.program.string()
              << " is missing; build or install Dovrel again.\n";
  } else {
    std::cerr << "error: Dovrel's window couldn't be started ("
              << dovrel::platform::os_error_text(failed.error) << ").\n";
  }
  return 1;
#else
  std::cout << "This build of Dovrel has no window (GTK, WebKitGTK or the page's files were "
               "missing when it was built); run a command with ./run.sh cli <command> (for "
               "example ./run.sh cli state).\n";
  return 0;
#endif
}
