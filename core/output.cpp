// The checked output path: one static buffer for standard output, written
// with write(2) so that every failure is seen at the call that met it.
#include "output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "boundary.h"

namespace morse {
namespace {

// Static, not on the stack: the programs must run with a small stack.
char collected[output_capacity];
std::size_t collected_size = 0;
// While a capture runs, its bytes must stay in the buffer: draining is a bug.
bool capturing = false;

// Room handed out for streams other than standard output (tests, tables).
char scratch[output_capacity];

[[noreturn]] void write_failed(int errnum) {
  report_error("write error", errnum);
  std::_Exit(1);
}

// Writes all of `bytes` to `fd`. A partial write or an interrupted call goes
// on where it stopped; a nonblocking descriptor that is full is waited on
// until it takes more, so nothing is dropped; any other failure ends the
// program with that call's errno.
void write_all(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t written = ::write(fd, bytes, n);
    if (written > 0) {
      bytes += written;
      n -= static_cast<std::size_t>(written);
      continue;
    }
    if (written == 0) write_failed(EIO);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) write_failed(errno);
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) write_failed(errno);
  }
}

[[noreturn]] void misused(const char* what) {
  std::fprintf(stderr, "%s: internal error: %s\n", program_name, what);
  std::abort();
}

void drain() {
  if (collected_size == 0) return;
  if (capturing) misused("a capture wrote more than it reserved");
  write_all(STDOUT_FILENO, collected, collected_size);
  collected_size = 0;
}

void put_elsewhere(std::FILE* out, const void* bytes, std::size_t n) {
  errno = 0;
  if (std::fwrite(bytes, 1, n, out) != n) write_failed(errno != 0 ? errno : EIO);
}

}  // namespace

void put_bytes(std::FILE* out, const void* bytes, std::size_t n) {
  if (out != stdout) return put_elsewhere(out, bytes, n);
  if (collected_size + n > output_capacity) drain();
  if (n >= output_capacity) {  // too large to collect: straight through
    if (capturing) misused("a capture wrote more than it reserved");
    return write_all(STDOUT_FILENO, static_cast<const char*>(bytes), n);
  }
  std::memcpy(collected + collected_size, bytes, n);
  collected_size += n;
}

void put_byte(std::FILE* out, char c) {
  if (out != stdout) return put_elsewhere(out, &c, 1);
  if (collected_size == output_capacity) drain();
  collected[collected_size++] = c;
}

char* output_room(std::FILE* out, std::size_t n) {
  if (n > output_capacity) misused("output room asked beyond its capacity");
  if (out != stdout) return scratch;
  if (collected_size + n > output_capacity) drain();
  return collected + collected_size;
}

void output_commit(std::FILE* out, const char* end) {
  if (out != stdout) return put_elsewhere(out, scratch, static_cast<std::size_t>(end - scratch));
  collected_size = static_cast<std::size_t>(end - collected);
}

std::string_view capture_stdout(void (*keying)(void* context), void* context, std::size_t limit) {
  if (capturing) misused("captures do not nest");
  output_room(stdout, limit);
  std::size_t mark = collected_size;
  capturing = true;
  keying(context);
  capturing = false;
  if (collected_size - mark > limit) misused("a capture wrote more than it reserved");
  std::string_view taken(collected + mark, collected_size - mark);
  collected_size = mark;
  return taken;
}

void flush_output(std::FILE* out) {
  if (out == stdout) return drain();
  errno = 0;
  if (std::fflush(out) != 0) write_failed(errno != 0 ? errno : EIO);
}

int close_output() {
  drain();
  // Linux closes the descriptor even when close is interrupted.
  if (::close(STDOUT_FILENO) != 0 && errno != EINTR) return errno;
  return 0;
}

}  // namespace morse
