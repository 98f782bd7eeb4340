/*
 * Runs a program to its end and returns its exit code with all it printed. `run_dovrel` only fills
 * in the path of the built binary; `run_program` does the work for both. The child writes to two
 * files in a temporary folder, so it can print any amount while the parent just waits, and the
 * files are read once it has ended.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/files.h"
#include "support/temp_dir.h"

extern char** environ;

namespace dovrel::testing {

RunResult run_dovrel(const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& env) {
  return run_program(DOVREL_BINARY, args, env);
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& env) {
  TempDir dir("run");
  fs::path out = dir / "out", err = dir / "err";

  // Variables named in `env` are left out here; only those with a value are added below, so an
  // overridden name appears once.
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    if (!env.count(key)) envs.push_back(kv);
  }
  for (const auto& [k, v] : env)
    if (v) envs.push_back(k + "=" + *v);

  std::vector<std::string> argv_s = {program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // These pointers reach into the strings of `argv_s` and `envs`, so neither vector may grow from
  // here on.
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  RunResult r;
  // When the spawn fails, `exit_code` keeps its -1.
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by signal 9 gives 137, as a shell reports it.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

}  // namespace dovrel::testing
