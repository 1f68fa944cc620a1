// morse-script: writes the Morse keying of standard input as a Ditalogue
// timing script of tone and silence durations in milliseconds.
#include <cinttypes>
#include <cstdint>

#include "morse.h"
#include "reader_url.h"

namespace {

// One dot at 1 wpm, in milliseconds: 1188, about 1 % shorter than the 1200
// of the PARIS standard, kept deliberately so that scripts stay comparable.
constexpr int script_base_ms = 1188;

morse::SpeedSettings speed;

// Silence owed but not yet written, in milliseconds. 64 bits, so that any
// run of white space merges into one exact number.
std::int64_t pending_silence = 0;

void write_pending_silence(std::FILE* out) {
  if (pending_silence > 0) {
    std::fprintf(out, "%+" PRId64, -pending_silence);
    pending_silence = 0;
  }
}

void emit_tone(std::FILE* out, int ms) {
  write_pending_silence(out);
  std::fprintf(out, "%+d", ms);
}

void finish_body(std::FILE* out) {
  write_pending_silence(out);
  putc_unlocked('\n', out);
  morse::flush_or_exit(out);
}

}  // namespace

namespace morse {

void dit(std::FILE* out) {
  emit_tone(out, speed.dot_unit);
  pending_silence += speed.dot_unit;
}
void dah(std::FILE* out) {
  emit_tone(out, 3 * speed.dot_unit);
  pending_silence += speed.dot_unit;
}
void letter_gap(std::FILE*) { pending_silence += 2 * speed.gap_unit; }
void word_gap(std::FILE*) { pending_silence += 4 * speed.gap_unit; }
void err(std::FILE*) {}

}  // namespace morse

int main(int argc, char* argv[]) {
  morse::program_name = "morse-script";
  speed = morse::scan_speed_options(argc, argv);
  morse::derive_units_integer(speed, script_base_ms);

  std::fputs("<Ditalogue>vokset-0.96\n", stdout);
  morse::read_text(stdin, stdout);
  int read_errno = morse::read_error_of(stdin);
  finish_body(stdout);
  std::fprintf(stdout, "</Ditalogue>\n<readerURL>\n%s\n</readerURL>\n", reader_url);
  return morse::finish_run(read_errno);
}
