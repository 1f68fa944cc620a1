// morse-script: writes the Morse keying of standard input as a Ditalogue
// timing script of tone and silence durations in milliseconds.
#include "morse.h"
#include "reader_url.h"
#include "script.h"

namespace {

constexpr const char* usage =
    "Usage: morse-script [options] < text\n"
    "Writes the Morse keying of the text as a Ditalogue timing script: tone (+)\n"
    "and silence (-) durations in milliseconds.\n" MORSE_SPEED_OPTIONS_HELP
    "  --help     show this help\n"
    "  --version  show the version\n"
    "Example: printf 'cq de me\\n' | morse-script -sm > cq.dit\n";

}  // namespace

int main(int argc, char* argv[]) {
  morse::program_name = "morse-script";
  if (int status = morse::answer_info_request(argc, argv, usage); status >= 0) return status;
  // The writer collects its output in large blocks of its own.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  morse::SpeedSettings speed = morse::scan_speed_options(argc, argv);
  morse::derive_units_integer(speed, morse::script_base_ms);
  morse::start_body(speed);

  std::fputs("<Ditalogue>vokset-0.96\n", stdout);
  morse::write_body(stdin, stdout);
  int read_errno = morse::read_error_of(stdin);
  morse::finish_body(stdout);
  std::fprintf(stdout, "</Ditalogue>\n<readerURL>\n%s\n</readerURL>\n", reader_url);
  return morse::finish_run(read_errno);
}
