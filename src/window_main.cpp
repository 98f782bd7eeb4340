// The desktop window as a program of its own, so that a command-line run of dovrel never loads
// the window's libraries; dovrel replaces itself with this program for anything but `cli`.
#include <string>
#include <vector>

#include "shell/shell.h"

int main(int argc, char** argv) {
  return dovrel::shell::run_window(std::vector<std::string>(argv, argv + argc));
}
