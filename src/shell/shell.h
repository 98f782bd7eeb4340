// The desktop window: GTK 3 with a WebKitGTK web view showing the page from the program's own
// files through the "dovrel-app" scheme, which also carries the page's command calls.
#pragma once

#include <string>
#include <vector>

namespace dovrel::shell {

// Window mode: runs until the window closes and answers the exit code. A second launch hands its
// arguments to the window already open and answers 0 at once.
int run_window(const std::vector<std::string>& args);

}  // namespace dovrel::shell
