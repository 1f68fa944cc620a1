// Where a program meets its streams at the end: write and read errors are
// reported in one line and turned into the exit status.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "morse.h"

namespace morse {

const char* program_name = "morse";

namespace {

void report(const char* what, int errnum) {
  std::fprintf(stderr, "%s: %s: %s\n", program_name, what, std::strerror(errnum));
}

}  // namespace

int answer_info_request(int argc, char* const argv[], const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(usage, stdout);
      return finish_run(0);
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", program_name, MORSE_VERSION);
      return finish_run(0);
    }
  }
  return -1;
}

void flush_or_exit(std::FILE* out) {
  errno = 0;
  if (std::fflush(out) != 0 || std::ferror(out)) {
    report("write error", errno != 0 ? errno : EIO);
    std::_Exit(1);
  }
}

void write_or_exit(const void* bytes, std::size_t n, std::FILE* out) {
  if (std::fwrite(bytes, 1, n, out) != n) {
    report("write error", errno != 0 ? errno : EIO);
    std::_Exit(1);
  }
}

int read_error_of(std::FILE* in) { return std::ferror(in) ? (errno != 0 ? errno : EIO) : 0; }

int finish_run(int read_errno) {
  int status = 0;
  errno = 0;
  bool write_failed = std::fflush(stdout) != 0 || std::ferror(stdout);
  int write_errno = errno;
  if (std::fclose(stdout) != 0 && !write_failed) {
    write_failed = true;
    write_errno = errno;
  }
  if (write_failed) {
    report("write error", write_errno != 0 ? write_errno : EIO);
    status = 1;
  }
  if (read_errno != 0) {
    report("read error", read_errno);
    status = 1;
  }
  return status;
}

}  // namespace morse
