// The text reader: the one input loop, turning bytes into hook calls.
#include <cctype>

#include "morse.h"

namespace morse {

void read_text(std::FILE* in, std::FILE* out) {
  bool joined = false;  // inside a "*" group: no letter gaps between characters
  for (int c; (c = getc_unlocked(in)) != EOF;) {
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
}

}  // namespace morse
