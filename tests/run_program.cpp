// Child-process runner for the end-to-end tests.
#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

std::string temp_path() {
  char name[] = "/tmp/morse-test-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return name;
}

std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const RunOptions& options) {
  std::string in_path = options.stdin_path;
  std::string made_in;
  if (in_path.empty()) {
    made_in = in_path = temp_path();
    std::ofstream(in_path, std::ios::binary) << input;
  }
  bool capture = options.stdout_path.empty() && !options.close_stdout && options.stdout_fd < 0;
  std::string out_path = capture ? temp_path() : options.stdout_path;
  std::string err_path = temp_path();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  if (options.close_stdout)
    posix_spawn_file_actions_addclose(&actions, 1);
  else if (options.stdout_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY, 0);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  RunResult result;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);

  if (capture) {
    result.out = slurp(out_path);
    std::remove(out_path.c_str());
  }
  result.err = slurp(err_path);
  std::remove(err_path.c_str());
  if (!made_in.empty()) std::remove(made_in.c_str());
  return result;
}

RunResult run_shell(const std::string& command) {
  return run_program("/bin/bash", {"-c", command}, "");
}
