// Where a program meets its process: messages, hints and the exit status.
#include "boundary.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "output.h"

namespace morse {

const char* program_name = "morse";

void report_error(const char* what, int errnum) {
  std::fprintf(stderr, "%s: %s: %s\n", program_name, what, std::strerror(errnum));
}

bool hints_wanted() {
  static const bool terminal = ::isatty(STDERR_FILENO) == 1;
  return terminal;
}

void hint_ignored_argument(const char* arg) {
  if (!hints_wanted()) return;
  if (arg[0] == '-')
    std::fprintf(stderr, "%s: ignoring '%s': no such option (%s --help lists them)\n", program_name,
                 arg, program_name);
  else
    std::fprintf(stderr, "%s: ignoring '%s': the text is read from standard input (%s < %s)\n",
                 program_name, arg, program_name, arg);
}

void hint_glued_value(const char* arg, const char* name) {
  if (!hints_wanted()) return;
  const char* tail = arg + std::strlen(name);
  bool looks_like_value = (*tail >= '0' && *tail <= '9') || *tail == ':' || *tail == '=';
  if (!looks_like_value) return;
  const char* value = *tail == ':' || *tail == '=' ? tail + 1 : tail;
  std::fprintf(stderr,
               "%s: '%s' is read as %s, taking the next argument as its value; write %s %s\n",
               program_name, arg, name, name, value);
}

void hint_terminal_input() {
  if (!hints_wanted() || ::isatty(STDIN_FILENO) != 1) return;
  std::fprintf(stderr, "%s: reading text from the terminal until Ctrl-D\n", program_name);
}

int answer_info(bool help, const char* usage) {
  if (help) {
    put_text(stdout, usage);
  } else {
    put_text(stdout, program_name);
    put_text(stdout, " " MORSE_VERSION "\n");
  }
  return finish_run(0);
}

int read_error_of(std::FILE* in) { return std::ferror(in) ? (errno != 0 ? errno : EIO) : 0; }

int finish_run(int read_errno) {
  int status = 0;
  if (int close_errno = close_output(); close_errno != 0) {
    report_error("write error", close_errno);
    status = 1;
  }
  if (read_errno != 0) {
    report_error("read error", read_errno);
    status = 1;
  }
  return status;
}

}  // namespace morse
