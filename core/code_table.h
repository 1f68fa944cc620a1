// The packed Morse code table and the encoder that keys one character.
#pragma once

#include <cstdio>

namespace morse {

/// The 45 characters that have a code, lower case only, NUL-terminated.
extern const char* const code_alphabet;
/// One packed byte per alphabet position: length in the top 3 bits, offset
/// into `code_pattern` in the low 5 bits; 0xFF means no code.
extern const unsigned char* const code_bytes;
/// The string every code is a substring of ("." dot, "-" dash).
extern const char* const code_pattern;

/// Position of the first `c` (0 to 255) in the NUL-terminated `text`, or -1;
/// a NUL `c` is never found.
int find_char(const char* text, int c);
/// The code byte (0 to 255) of `c`, or -1 when `c` has no table entry.
int code_for(int c);
/// Keys one character (a byte, 0 to 255): a dit or dah hook call per
/// element, or one err call when it has no code.
void send_char(int c, std::FILE* out);

}  // namespace morse
