// morse-dots: writes the Morse code of standard input as dots, dashes and
// spaces, "x" for a character that has no code.
#include <span>

#include "boundary.h"
#include "charset.h"
#include "dots.h"
#include "output.h"

namespace {

constexpr const char* usage =
    "Usage: morse-dots [--charset NAME] < text\n"
    "Writes the Morse code of the text as dots, dashes and spaces; \"x\" marks a\n"
    "character without a code.\n" MORSE_CHARSET_HELP MORSE_INFO_HELP
    "Example: printf 'cq de me\\n' | morse-dots\n";

struct DotsSettings {
  const char* charset = nullptr;  // "--charset": the table's name, nullptr for the built-in
};
// morse-dots' one option; every other argument is looked at as one.
constexpr std::span<const morse::OptionRule<DotsSettings>> dots_rules{
    morse::charset_rules<DotsSettings>};

}  // namespace

int main(int argc, char* argv[]) {
  morse::program_name = "morse-dots";
  if (int status = morse::answer_info_request(argc, argv, dots_rules, usage); status >= 0)
    return status;
  DotsSettings settings;
  morse::scan_options(argc, argv, dots_rules, settings);
  if (!morse::choose_charset(settings.charset)) return 1;
  if (morse::refuse_own_output()) return 1;
  morse::hint_terminal_input();
  int read_errno = morse::write_dots(stdin, stdout);
  morse::put_byte(stdout, '\n');
  return morse::finish_run(read_errno);
}
