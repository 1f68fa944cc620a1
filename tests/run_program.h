// Runs a built program as a child process with given input, capturing its
// standard output, standard error and exit status; and the samples of the
// 16-bit sound it writes.
#pragma once

#include <string>
#include <vector>

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  ///< exit status, or 128 + signal number
};

struct RunOptions {
  std::string stdin_path;     ///< read standard input from here instead of `input`
  std::string stdout_path;    ///< write standard output here instead of capturing it
  bool close_stdout = false;  ///< start the program with standard output closed
  int stdout_fd = -1;         ///< give the program this descriptor as standard output
  std::string stderr_path;    ///< write standard error here instead of capturing it
  int stdin_fd = -1;          ///< give the program this descriptor as standard input
  bool append_stdout = false;  ///< open stdout_path for appending, not truncated
  bool close_stderr = false;   ///< start the program with standard error closed
};

/// Runs `program` with `args`, `input` as its standard input.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const RunOptions& options = {});

/// Runs `command` through bash -c with empty input.
RunResult run_shell(const std::string& command);

/// A program left running with pipes to its standard input and output.
struct LiveProgram {
  int pid = -1;
  int in = -1;   ///< write end of its standard input
  int out = -1;  ///< read end of its standard output
};

/// Starts `program` with `args`; standard error is discarded.
LiveProgram start_program(const std::string& program, const std::vector<std::string>& args);

/// Reads from `fd` until `count` bytes have arrived, the stream ends or
/// `seconds` pass; returns what arrived.
std::string read_for(int fd, std::size_t count, int seconds);

/// Closes the program's input, reads the rest of its output and waits for
/// it; returns that output and its status.
RunResult finish_program(LiveProgram& live);

/// The samples of 16-bit sound (signed, low byte first), as morse-tone
/// --bits 16 writes it.
std::vector<int> samples16(const std::string& bytes);
/// ... and back to bytes.
std::string bytes16(const std::vector<int>& samples);
