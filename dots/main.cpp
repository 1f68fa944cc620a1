// morse-dots: writes the Morse code of standard input as dots, dashes and
// spaces, "x" for a character that has no code.
#include "dots.h"
#include "morse.h"

int main() {
  morse::program_name = "morse-dots";
  morse::write_dots(stdin, stdout);
  int read_errno = morse::read_error_of(stdin);
  putc_unlocked('\n', stdout);
  return morse::finish_run(read_errno);
}
