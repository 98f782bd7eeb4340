// Running helper programs. They are found through PATH and given an argument list, never a
// shell command line, so no name or path can be read as shell syntax.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace dovrel::platform {
namespace {

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  void open(int fd, const char* path, int flags) {
    ::posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0);
  }
  void dup2(int from, int to) { ::posix_spawn_file_actions_adddup2(&actions_, from, to); }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Starts program with args (args[0] is the program name); on success pid holds the child.
int spawn(const std::vector<std::string>& args, const FileActions& actions, pid_t& pid) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return ::posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

std::string trim(std::string text) {
  const char* space = " \t\r\n\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> hostname() {
  int fds[2];
  // Close-on-exec, so a program started by another thread meanwhile can't hold the pipe open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);

  FileActions actions;
  actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  actions.dup2(write_end.get(), STDOUT_FILENO);
  actions.open(STDERR_FILENO, "/dev/null", O_WRONLY);
  pid_t pid = 0;
  int rc = spawn({"hostname"}, actions, pid);
  write_end.reset();
  if (rc != 0) return std::nullopt;

  std::string output;
  char buffer[256];
  for (;;) {
    ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = wait_for(pid);
  if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  output = trim(std::move(output));
  if (output.empty()) return std::nullopt;
  return output;
}

Status open_in_default_program(std::string_view path_or_url) {
  // Its output would mix with ours (the command line prints JSON), so it goes nowhere.
  FileActions actions;
  actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  actions.open(STDOUT_FILENO, "/dev/null", O_WRONLY);
  pid_t pid = 0;
  int rc = spawn({"xdg-open", std::string(path_or_url)}, actions, pid);
  if (rc != 0) {
    return fail("Couldn't open " + std::string(path_or_url) + ": " + os_error_text(rc) + ".");
  }
  // xdg-open answers at once when the desktop opens the file, but may instead wait for the
  // program it starts; it is reaped in the background, and its answer is waited for only a
  // moment, so that a failure is told while a program that runs on stays unwaited for.
  auto reaped = std::make_shared<std::promise<int>>();
  std::future<int> status = reaped->get_future();
  try {
    std::thread([pid, reaped] { reaped->set_value(wait_for(pid)); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until we exit; the file still opens.
    return {};
  }
  if (status.wait_for(std::chrono::seconds(3)) != std::future_status::ready) return {};
  const int code = status.get();
  if (code < 0 || (WIFEXITED(code) && WEXITSTATUS(code) == 0)) return {};
  const std::string how = WIFEXITED(code) ? "exit status " + std::to_string(WEXITSTATUS(code))
                                          : "signal " + std::to_string(WTERMSIG(code));
  return fail("Launcher xdg-open " + std::string(path_or_url) + " failed with " + how);
}

std::string run_program_beside_this_one(std::string_view name,
                                        const std::vector<std::string>& args) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return os_error_text(ec);
  std::filesystem::path program = self.parent_path() / std::string(name);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return program.string() + ": " + os_error_text(errno);
}

}  // namespace dovrel::platform
