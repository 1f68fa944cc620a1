// morse-script: writes the Morse keying of standard input as a Ditalogue
// timing script of tone and silence durations in milliseconds.
#include "boundary.h"
#include "charset.h"
#include "output.h"
#include "reader.h"
#include "reader_url.h"
#include "script.h"

namespace {

constexpr const char* usage =
    "Usage: morse-script [options] < text\n"
    "Writes the Morse keying of the text as a Ditalogue timing script: tone (+)\n"
    "and silence (-) durations in milliseconds.\n" MORSE_SPEED_OPTIONS_HELP
    "Practice timing, in milliseconds as in morse-tone:\n" MORSE_KEYER_OPTIONS_HELP
        MORSE_CHARSET_HELP MORSE_INFO_HELP
    "Example: printf 'cq de me\\n' | morse-script -sm > cq.dit\n";

}  // namespace

int main(int argc, char* argv[]) {
  morse::program_name = "morse-script";
  const auto rules = morse::script_rules();
  // Zero is a finished answer too, so only a negative status lets the program go on to read text.
  if (int status = morse::answer_info_request(argc, argv, rules, usage); status >= 0) return status;
  morse::ScriptSettings settings;
  morse::scan_options(argc, argv, rules, settings);
  morse::apply_speed_defaults(settings.speed);
  if (!morse::choose_charset(settings.charset)) return 1;
  morse::SpeedSettings speed = settings.speed;
  // Works on a copy, which start_body then hands to the keyer and the table writer as their units.
  morse::derive_units_integer(speed, morse::script_base_ms);
  // Checked before the first byte of the header goes out.
  if (morse::refuse_own_output()) return 1;
  morse::hint_terminal_input();
  // Has to come after the character table is chosen and the units are derived, and before any
  // keying: it stores the units, clears the silence owed and connects the keyer to the script
  // output.
  morse::start_body(speed, settings.keyer);

  morse::put_text(stdout, "<Ditalogue>vokset-0.96\n");
  // Plain keyer settings allow the replay of captured text per byte; other settings go through the
  // hooks one call at a time. Both leave the last silence owed for finish_body, which must write
  // it before the closing tag.
  int read_errno = settings.keyer.plain() ? morse::write_body(stdin, stdout)
                                          : morse::read_text(stdin, stdout);
  morse::finish_body(stdout);
  morse::put_text(stdout, "</Ditalogue>\n<readerURL>\n");
  morse::put_text(stdout, reader_url);
  morse::put_text(stdout, "\n</readerURL>\n");
  return morse::finish_run(read_errno);
}
