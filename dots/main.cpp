// morse-dots: writes the Morse code of standard input as dots, dashes and
// spaces, "x" for a character that has no code.
#include <span>

#include "boundary.h"
#include "dots.h"
#include "output.h"

namespace {

constexpr const char* usage =
    "Usage: morse-dots < text\n"
    "Writes the Morse code of the text as dots, dashes and spaces; \"x\" marks a\n"
    "character without a code. Takes no options.\n" MORSE_INFO_HELP
    "Example: printf 'cq de me\\n' | morse-dots\n";

struct NoSettings {};
// morse-dots takes no options: every argument is looked at as one.
constexpr std::span<const morse::OptionRule<NoSettings>> no_rules{};

}  // namespace

int main(int argc, char* argv[]) {
  morse::program_name = "morse-dots";
  if (int status = morse::answer_info_request(argc, argv, no_rules, usage); status >= 0)
    return status;
  NoSettings none;
  morse::scan_options(argc, argv, no_rules, none);
  if (morse::refuse_own_output()) return 1;
  morse::hint_terminal_input();
  int read_errno = morse::write_dots(stdin, stdout);
  morse::put_byte(stdout, '\n');
  return morse::finish_run(read_errno);
}
