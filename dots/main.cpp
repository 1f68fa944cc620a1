// morse-dots: writes the Morse code of standard input as dots, dashes and
// spaces, "x" for a character that has no code.
#include "dots.h"
#include "morse.h"

namespace {

constexpr const char* usage =
    "Usage: morse-dots < text\n"
    "Writes the Morse code of the text as dots, dashes and spaces; \"x\" marks a\n"
    "character without a code. Takes no options.\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "Example: printf 'cq de me\\n' | morse-dots\n";

}  // namespace

int main(int argc, char* argv[]) {
  morse::program_name = "morse-dots";
  if (int status = morse::answer_info_request(argc, argv, usage); status >= 0) return status;
  // The writer collects its output in large blocks of its own.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  morse::write_dots(stdin, stdout);
  int read_errno = morse::read_error_of(stdin);
  putc_unlocked('\n', stdout);
  return morse::finish_run(read_errno);
}
