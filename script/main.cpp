// morse-script: writes the Morse keying of standard input as a Ditalogue
// timing script of tone and silence durations in milliseconds.
#include "morse.h"
#include "reader_url.h"
#include "script.h"

int main(int argc, char* argv[]) {
  morse::program_name = "morse-script";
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
