// The text reader: the one input loop, turning bytes into hook calls, and
// the block input under it.
#include "reader.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "code_table.h"
#include "hooks.h"
#include "output.h"

namespace morse {

void key_byte(int c, bool& joined, std::FILE* out) {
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

std::string_view keyed_byte(int c, bool joined, std::size_t limit) {
  struct Byte {
    int c;
    bool joined;
  } byte{c, joined};
  return capture_stdout(
      [](void* context) {
        auto* b = static_cast<Byte*>(context);
        key_byte(b->c, b->joined, stdout);
      },
      &byte, limit);
}

int read_text(std::FILE* in, std::FILE* out) {
  bool joined = false;  // inside a "*" group: no letter gaps between characters
  const unsigned char* block = nullptr;
  ssize_t n;
  while ((n = read_block(in, out, &block)) > 0)
    for (ssize_t i = 0; i < n; ++i) key_byte(block[i], joined, out);
  return n < 0 ? static_cast<int>(-n) : 0;
}

ssize_t read_block(std::FILE* in, std::FILE* out, const unsigned char** block) {
  // Static, not on the stack: the programs must run with a small stack.
  alignas(64) static unsigned char bytes[input_block_size];
  *block = bytes;
  int fd = fileno(in);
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
