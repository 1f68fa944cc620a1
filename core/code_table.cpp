// The packed Morse code table and the character encoder.
#include "code_table.h"

#include "hooks.h"

namespace morse {
namespace {

constexpr char builtin_alphabet[] = ".,:?-/=@!0123456789abcdefghijklmnopqrstuvwxyz";

// Length in the top three bits, offset into the pattern in the low five.
// "=" (.-.-.) and "@"/"!" (...-.-) carry the common procedural signals
// instead of their International Morse codes, so each can be typed as one
// character.
constexpr unsigned char builtin_bytes[] = {
    0xCD, 0xD2, 0xC7, 0xD4, 0xC9, 0xB7, 0xAD, 0xCB, 0xCB,              // . , : ? - / = @ !
    0xA5, 0xA4, 0xA3, 0xA2, 0xA1, 0xA0, 0xA9, 0xA8, 0xA7, 0xA6,        // 0 - 9
    0x44, 0x89, 0x8E, 0x69, 0x20, 0x8C, 0x68, 0x80, 0x40, 0x84, 0x6E,  // a - k
    0x99, 0x45, 0x49, 0x65, 0x91, 0x9E, 0x6D, 0x60, 0x25, 0x63, 0x82,  // l - v
    0x64, 0x93, 0x90, 0x88,                                            // w - z
};
static_assert(sizeof builtin_bytes == sizeof builtin_alphabet - 1);

constexpr char builtin_pattern[] = ".....-----....-.-.--..--..-...--.- ";

constexpr unsigned no_code = 0xFF;

// The code byte of every byte value (-1 where there is none): the same
// answer as searching the alphabet, without the search per character.
constexpr auto code_by_byte = [] {
  struct {
    short code[256];
  } t{};
  for (int c = 0; c < 256; ++c) t.code[c] = -1;
  for (int i = 0; builtin_alphabet[i] != '\0'; ++i) {
    auto c = static_cast<unsigned char>(builtin_alphabet[i]);
    if (t.code[c] < 0) t.code[c] = builtin_bytes[i];
  }
  return t;
}();

}  // namespace

const char* const code_alphabet = builtin_alphabet;
const unsigned char* const code_bytes = builtin_bytes;
const char* const code_pattern = builtin_pattern;

int find_char(const char* text, int c) {
  for (int i = 0; text[i] != '\0'; ++i)
    if (static_cast<unsigned char>(text[i]) == static_cast<unsigned char>(c)) return i;
  return -1;
}

int code_for(int c) {
  int pos = find_char(code_alphabet, c);
  return pos < 0 ? -1 : code_bytes[pos];
}

void send_char(int c, std::FILE* out) {
  int code = code_by_byte.code[static_cast<unsigned char>(c)];
  if (code < 0 || static_cast<unsigned>(code) == no_code) {
    err(out);
    return;
  }
  int length = code >> 5;
  const char* element = builtin_pattern + (code & 0x1F);
  for (int i = 0; i < length; ++i) {
    if (element[i] == '.')
      dit(out);
    else if (element[i] == '-')
      dah(out);
  }
}

}  // namespace morse
