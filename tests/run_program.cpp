// Child-process runner for the end-to-end tests, and the samples of 16-bit sound.
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Starts programs with posix_spawn and gathers what they write, in two ways. The one-shot path
// points the child's standard streams at files, waits for it to exit, then reads the files back;
// since no pipe has to be drained meanwhile, large output cannot block the child. The live path
// uses pipes instead, so a caller can exchange data with a running child, and must end by closing
// its input and reaping it. The last two functions convert between raw bytes and 16-bit samples.
extern char** environ;

namespace {

// The file is left in place, empty, because the spawn actions open it without O_CREAT.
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

// The argument vector of `program` run with `args`, for posix_spawn.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
  // The array holds pointers into `program` and `args`, so both must outlive it; the closing null
  // marks its end for posix_spawn.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const RunOptions& options) {
  std::string in_path = options.stdin_path;
  std::string made_in;
  if (in_path.empty()) {
    made_in = in_path = temp_path();
    // The temporary stream is destroyed at the end of this statement, so the input is flushed
    // before the child opens the file.
    std::ofstream(in_path, std::ios::binary) << input;
  }
  bool capture = options.stdout_path.empty() && !options.close_stdout && options.stdout_fd < 0;
  std::string out_path = capture ? temp_path() : options.stdout_path;
  std::string err_path = options.stderr_path.empty() ? temp_path() : options.stderr_path;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY | O_NOCTTY, 0);
  // The path is opened with neither O_CREAT nor O_TRUNC: a caller's file must already exist, and
  // old contents past the new output remain.
  if (options.close_stdout)
    posix_spawn_file_actions_addclose(&actions, 1);
  else if (options.stdout_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                     O_WRONLY | (options.append_stdout ? O_APPEND : 0), 0);
  if (options.close_stderr)
    posix_spawn_file_actions_addclose(&actions, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_NOCTTY, 0);

  std::vector<char*> argv = argv_of(program, args);

  RunResult result;
  pid_t pid = 0;
  // If the spawn fails, the status keeps its initial -1.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A child killed by signal 9 gives 128 + 9 = 137, as a shell reports it.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);

  if (capture) {
    result.out = slurp(out_path);
    std::remove(out_path.c_str());
  }
  if (options.stderr_path.empty()) {
    result.err = slurp(err_path);
    std::remove(err_path.c_str());
  }
  // `made_in` is set only for a file made here, so a caller's own input file is not deleted.
  if (!made_in.empty()) std::remove(made_in.c_str());
  return result;
}

RunResult run_shell(const std::string& command) {
  return run_program("/bin/bash", {"-c", command}, "");
}

LiveProgram start_program(const std::string& program, const std::vector<std::string>& args) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child must not keep the write end of its own input, or it would never see end of file
  // there.
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  std::vector<char*> argv = argv_of(program, args);
  LiveProgram live;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("spawn failed");
  posix_spawn_file_actions_destroy(&actions);
  // Likewise the parent drops the child's ends; holding from_child[1] would keep reads of the
  // output from ever ending.
  close(to_child[0]);
  close(from_child[1]);
  live.pid = pid;
  live.in = to_child[1];
  live.out = from_child[0];
  return live;
}

std::string read_for(int fd, std::size_t count, int seconds) {
  std::string got;
  char bytes[65536];
  while (got.size() < count) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, seconds * 1000) <= 0) break;
    // Asking for no more than is still wanted leaves later bytes in the pipe for the next call.
    ssize_t n = read(fd, bytes, std::min(sizeof bytes, count - got.size()));
    if (n <= 0) break;
    got.append(bytes, static_cast<std::size_t>(n));
  }
  return got;
}

RunResult finish_program(LiveProgram& live) {
  RunResult result;
  close(live.in);
  // The largest size_t stands for no limit on the count, so reading stops at end of stream or
  // after 30 seconds without data.
  result.out = read_for(live.out, static_cast<std::size_t>(-1), 30);
  close(live.out);
  int wstatus = 0;
  waitpid(live.pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

// An odd last byte is dropped. Bytes FE FF combine to 0xFFFE, which the cast to int16_t turns into
// -2.
std::vector<int> samples16(const std::string& bytes) {
  std::vector<int> s(bytes.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  return s;
}

std::string bytes16(const std::vector<int>& samples) {
  std::string bytes;
  bytes.reserve(2 * samples.size());
  // Only the low 16 bits of each value are kept: -2 gives FE FF, and 65536 would give 00 00.
  for (int v : samples) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>((v >> 8) & 0xFF);
  }
  return bytes;
}
