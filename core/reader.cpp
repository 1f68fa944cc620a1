// The text reader: the one input loop, turning bytes into hook calls, and
// the block input under it.
#include "reader.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "charset.h"
#include "code_table.h"
#include "hooks.h"
#include "output.h"
#include "utf8.h"

namespace morse {

// Each block of input takes one of two paths, chosen by current_charset(): with none set, every
// byte goes to key_byte; otherwise a Utf8Decoder assembles code points for key_char. Both end in
// the hooks, which write to out. The caller owns `joined`, so a "*" group can span calls and
// blocks. For table-driven writers, keyed_byte captures what one byte produces, while
// table_run_end and key_through_decoder split a block between table and decoder; finish_decoder
// belongs after the last block.
void key_byte(int c, bool& joined, std::FILE* out) {
  if (c == '*') {
    joined = !joined;
    // Closing a group supplies the one gap held back inside it: "*ab*" sends a and b with nothing
    // between them, then a single letter gap.
    if (!joined) letter_gap(out);
  } else if (std::isspace(c)) {
    word_gap(out);
  } else {
    send_char(static_cast<unsigned char>(std::tolower(c)), out);
    if (!joined) letter_gap(out);
  }
}

namespace {

// White space beyond ASCII (Unicode's White_Space property): no-break and
// the typographic spaces are word gaps too.
bool unicode_space(char32_t c) {
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Combining marks: a decomposed letter is sent as its base letter.
bool combining(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x483 && c <= 0x489) ||
         (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

}  // namespace

void send_code(const char* code, std::FILE* out) {
  if (code == nullptr) return err(out);
  for (; *code != '\0'; ++code) {
    if (*code == '.')
      dit(out);
    else
      dah(out);
  }
}

void key_char(char32_t c, bool& joined, std::FILE* out) {
  if (c == '*') {
    joined = !joined;
    if (!joined) letter_gap(out);
  } else if (c < 0x80 ? std::isspace(static_cast<int>(c)) != 0 : unicode_space(c)) {
    word_gap(out);
  } else if (!combining(c)) {
    send_code(charset_code(*current_charset(), c), out);
    if (!joined) letter_gap(out);
  }
}

// The captured call flips only the copy of `joined` in Byte, so after a "*" the caller has to
// change its own group state.
std::string_view keyed_byte(int c, bool joined, std::size_t limit) {
  struct Byte {
    int c;
    bool joined;
  } byte{c, joined};
  return capture_stdout(
      [](void* context) {
        auto* b = static_cast<Byte*>(context);
        if (current_charset() == nullptr)
          key_byte(b->c, b->joined, stdout);
        else
          key_char(static_cast<char32_t>(b->c), b->joined, stdout);
      },
      &byte, limit);
}

const unsigned char* table_run_end(const unsigned char* bytes, const unsigned char* end,
                                   const Utf8Decoder& decoder) {
  if (current_charset() == nullptr) return end;
  // With a sequence open even an ASCII byte belongs to the decoder, which must first emit U+FFFD
  // for the broken sequence.
  if (!decoder.idle()) return bytes;
  // Eight bytes at a time while none has its top bit set.
  constexpr std::uint64_t top_bits = 0x8080808080808080ull;
  while (end - bytes >= 8) {
    std::uint64_t word;
    // memcpy allows a load from any alignment, and the mask test gives the same answer in either
    // byte order.
    std::memcpy(&word, bytes, sizeof word);
    if ((word & top_bits) != 0) break;
    bytes += 8;
  }
  while (bytes < end && *bytes < 0x80) ++bytes;
  return bytes;
}

// C3 A9 61 stops at 61, since A9 closed the sequence; in C3 61 the 61 is consumed too, keyed after
// a U+FFFD.
const unsigned char* key_through_decoder(const unsigned char* bytes, const unsigned char* end,
                                         Utf8Decoder& decoder, bool& joined, std::FILE* out) {
  auto key = [&](char32_t c) { key_char(c, joined, out); };
  while (bytes < end && (!decoder.idle() || *bytes >= 0x80)) decoder.feed(*bytes++, key);
  return bytes;
}

void finish_decoder(Utf8Decoder& decoder, bool& joined, std::FILE* out) {
  decoder.finish([&](char32_t c) { key_char(c, joined, out); });
}

int read_text(std::FILE* in, std::FILE* out) {
  bool joined = false;  // inside a "*" group: no letter gaps between characters
  const unsigned char* block = nullptr;
  ssize_t n;
  if (current_charset() == nullptr) {
    while ((n = read_block(in, out, &block)) > 0)
      for (ssize_t i = 0; i < n; ++i) key_byte(block[i], joined, out);
  } else {
    Utf8Decoder decoder;
    auto key = [&](char32_t c) { key_char(c, joined, out); };
    while ((n = read_block(in, out, &block)) > 0)
      for (ssize_t i = 0; i < n; ++i) decoder.feed(block[i], key);
    decoder.finish(key);
  }
  return n < 0 ? static_cast<int>(-n) : 0;
}

ssize_t read_block(std::FILE* in, std::FILE* out, const unsigned char** block) {
  // Static, not on the stack: the programs must run with a small stack.
  alignas(64) static unsigned char bytes[input_block_size];
  *block = bytes;
  int fd = fileno(in);
  pollfd input{fd, POLLIN, 0};
  // A zero timeout only asks whether input is waiting; if not, the read below may block, so
  // pending output goes out first.
  if (::poll(&input, 1, 0) == 0) flush_output(out);
  for (;;) {
    ssize_t n = ::read(fd, bytes, input_block_size);
    if (n >= 0) return n;
    // A signal interrupted the read before any data arrived, so it is simply repeated.
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -errno;
    flush_output(out);
    ::poll(&input, 1, -1);
  }
}

}  // namespace morse
