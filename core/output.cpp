// The checked output path: one static buffer, written to the sink with
// write(2) so that every failure is seen at the call that met it.
#include "output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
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
int sink = STDOUT_FILENO;
off_t drained = 0;  // bytes already written to the sink
// While a capture runs, its bytes must stay in the buffer: draining is a bug.
bool capturing = false;
OutputEncoder encoder = nullptr;
bool encoding = false;  // the encoder runs: what it writes goes straight to the sink

[[noreturn]] void write_failed(int errnum) {
  report_error("write error", errnum);
  std::_Exit(1);
}

[[noreturn]] void misused(const char* what) {
  std::fprintf(stderr, "%s: internal error: %s\n", program_name, what);
  std::abort();
}

void check_stream(std::FILE* out) {
  if (out != stdout) misused("output to a stream other than standard output");
}

// Waits until a full nonblocking sink takes more.
void wait_writable(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  if (::poll(&ready, 1, -1) < 0 && errno != EINTR) write_failed(errno);
}

// Writes all of `bytes` to the sink. A partial write or an interrupted call
// goes on where it stopped; a nonblocking sink that is full is waited on
// until it takes more, so nothing is dropped; any other failure ends the
// program with that call's errno.
void write_all(const char* bytes, std::size_t n) {
  if (capturing) misused("a capture wrote more than it reserved");
  while (n > 0) {
    ssize_t written = ::write(sink, bytes, n);
    if (written > 0) {
      bytes += written;
      n -= static_cast<std::size_t>(written);
      drained += written;
      continue;
    }
    if (written == 0) write_failed(EIO);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) write_failed(errno);
    wait_writable(sink);
  }
}

// Bytes for the sink: through the encoder when there is one.
void send(const char* bytes, std::size_t n) {
  if (encoder == nullptr) return write_all(bytes, n);
  encoding = true;
  encoder(bytes, n);
  encoding = false;
}

void drain() {
  if (collected_size == 0 || encoding) return;
  send(collected, collected_size);
  collected_size = 0;
}

}  // namespace

void put_bytes(std::FILE* out, const void* bytes, std::size_t n) {
  check_stream(out);
  if (collected_size + n > output_capacity) drain();
  if (n >= output_capacity) return send(static_cast<const char*>(bytes), n);
  std::memcpy(collected + collected_size, bytes, n);
  collected_size += n;
}

void put_byte(std::FILE* out, char c) {
  check_stream(out);
  if (collected_size == output_capacity) drain();
  collected[collected_size++] = c;
}

char* output_room(std::FILE* out, std::size_t n) {
  check_stream(out);
  if (n > output_capacity) misused("output room asked beyond its capacity");
  if (collected_size + n > output_capacity) drain();
  return collected + collected_size;
}

void output_commit(std::FILE* out, const char* end) {
  check_stream(out);
  collected_size = static_cast<std::size_t>(end - collected);
}

void flush_output(std::FILE* out) {
  check_stream(out);
  drain();
}

void set_output_encoder(OutputEncoder encode) {
  drain();
  encoder = encode;
}

void put_encoded(const void* bytes, std::size_t n) {
  write_all(static_cast<const char*>(bytes), n);
}

off_t output_written() { return drained + static_cast<off_t>(collected_size); }

bool output_patchable() {
  struct stat about {};
  if (::fstat(sink, &about) != 0 || !S_ISREG(about.st_mode)) return false;
  int flags = ::fcntl(sink, F_GETFL);
  return flags >= 0 && (flags & O_APPEND) == 0 && ::lseek(sink, 0, SEEK_CUR) >= 0;
}

off_t output_position() {
  off_t at = ::lseek(sink, 0, SEEK_CUR);
  return at < 0 ? -1 : at + static_cast<off_t>(collected_size);
}

void put_at(off_t offset, const void* bytes, std::size_t n) {
  drain();
  const char* at = static_cast<const char*>(bytes);
  while (n > 0) {
    ssize_t written = ::pwrite(sink, at, n, offset);
    if (written > 0) {
      at += written;
      n -= static_cast<std::size_t>(written);
      offset += written;
    } else if (written == 0) {
      write_failed(EIO);
    } else if (errno != EINTR) {
      write_failed(errno);
    }
  }
}

int close_output() {
  drain();
  // Linux closes the descriptor even when close is interrupted.
  if (::close(sink) != 0 && errno != EINTR) return errno;
  return 0;
}

int set_output_sink(int fd) {
  drain();
  int old = sink;
  sink = fd;
  drained = 0;
  return old;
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

}  // namespace morse
