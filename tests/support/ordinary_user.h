// Running a piece of a test as a user without root's right to read everything, for tests of what
// a file or folder that can't be read does: tests run as root, whom no permission stops.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace dovrel::testing {

// What `answer` returns, from a child process that has dropped root (user and group 65534) when
// the tests run as root, else from this process. "couldn't drop root" when that failed.
inline std::string as_ordinary_user(const std::function<std::string()>& answer) {
  if (::geteuid() != 0) return answer();
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string said = "couldn't drop root";
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) said = answer();
    (void)!::write(fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return said;
}

}  // namespace dovrel::testing
