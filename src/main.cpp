// One executable, two modes: `dovrel cli <command>` runs one command and prints JSON; anything
// else is the desktop window.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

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
  std::cout << "Dovrel's window is not part of this build yet; run a command with "
               "./run.sh cli <command> (for example ./run.sh cli state).\n";
  return 0;
}
