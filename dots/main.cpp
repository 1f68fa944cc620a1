// morse-dots: writes the Morse code of standard input as dots, dashes and
// spaces, "x" for a character that has no code.
#include "morse.h"

namespace morse {

void dit(std::FILE* out) { putc_unlocked('.', out); }
void dah(std::FILE* out) { putc_unlocked('-', out); }
// A letter gap and a word gap look alike: one space each.
void letter_gap(std::FILE* out) { putc_unlocked(' ', out); }
void word_gap(std::FILE* out) { putc_unlocked(' ', out); }
void err(std::FILE* out) { putc_unlocked('x', out); }

}  // namespace morse

int main() {
  morse::program_name = "morse-dots";
  morse::read_text(stdin, stdout);
  int read_errno = morse::read_error_of(stdin);
  putc_unlocked('\n', stdout);
  return morse::finish_run(read_errno);
}
