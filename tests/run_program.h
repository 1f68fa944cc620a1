// Runs a built program as a child process with given input, capturing its
// standard output, standard error and exit status.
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
};

/// Runs `program` with `args`, `input` as its standard input.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const RunOptions& options = {});

/// Runs `command` through bash -c with empty input.
RunResult run_shell(const std::string& command);
