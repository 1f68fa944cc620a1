// The text reader: the one input loop, turning bytes into hook calls, and
// the block input of the table-driven writers.
#include "reader.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "code_table.h"
#include "hooks.h"
#include "output.h"

namespace morse {

void read_byte(int c, bool& joined, std::FILE* out) {
  if (c == '*') {
    joined = !joined;
    if (!joined) letter_gap(out);
  } else if (std::isspace(c)) {
    word_gap(out);
  } else {
    send_char(static_cast<unsigned char>(std::tolower(c)), out);
    if (!joined) letter_gap(out);
  }
}

void read_text(std::FILE* in, std::FILE* out) {
  bool joined = false;  // inside a "*" group: no letter gaps between characters
  for (int c; (c = getc_unlocked(in)) != EOF;) read_byte(c, joined, out);
}

ssize_t read_block(std::FILE* in, std::FILE* out, const unsigned char** block) {
  // Static, not on the stack: the programs must run with a small stack.
  alignas(64) static unsigned char bytes[input_block_size];
  *block = bytes;
  int fd = fileno(in);
  if (fd < 0) {  // a memory stream: all of it is there already
    std::size_t n = std::fread(bytes, 1, input_block_size, in);
    return n > 0 || !std::ferror(in) ? static_cast<ssize_t>(n) : -EIO;
  }
  pollfd input{fd, POLLIN, 0};
  if (::poll(&input, 1, 0) == 0) flush_output(out);
  for (;;) {
    ssize_t n = ::read(fd, bytes, input_block_size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -errno;
    flush_output(out);
    ::poll(&input, 1, -1);
  }
}

}  // namespace morse
