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
    dovrel::Status status = dovrel::cli::run_cli({args.begin() + 2, args.end()});
    if (!status) {
      std::cerr << "error: " << status.error() << '\n';
      return 1;
    }
    return 0;
  }
  std::cout << "Dovrel's window is not part of this build yet; run a command with "
               "./run.sh cli <command> (for example ./run.sh cli state).\n";
  return 0;
}
