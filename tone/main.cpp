// morse-tone: writes the sound of standard input sent in Morse code, as raw
// unsigned 8-bit mono samples of a keyed sine tone.
#include <unistd.h>

#include "boundary.h"
#include "hooks.h"
#include "output.h"
#include "reader.h"
#include "tone_options.h"
#include "voice.h"

namespace {

constexpr int silence_level = 128;  // the sample value of silence
constexpr int ramp_ms = 10;         // attack and release

morse::SpeedSettings speed;
int voice = 0;

}  // namespace

namespace morse {

void dit(std::FILE* out) {
  voice_tone(voice, speed.dot_unit, out);
  voice_silence(voice, speed.dot_unit, out);
}
void dah(std::FILE* out) {
  voice_tone(voice, 3 * speed.dot_unit, out);
  voice_silence(voice, speed.dot_unit, out);
}
void letter_gap(std::FILE* out) { voice_silence(voice, 2 * speed.gap_unit, out); }
// Flushed at every word gap, so a listener at the end of a pipe hears each
// word as soon as it is complete rather than when the buffer fills.
void word_gap(std::FILE* out) {
  voice_silence(voice, 4 * speed.gap_unit, out);
  flush_output(out);
}
void err(std::FILE*) {}

}  // namespace morse

namespace {

constexpr const char* usage =
    "Usage: morse-tone [options] < text > sound.raw\n"
    "Writes the sound of the text in Morse code: raw unsigned 8-bit mono samples,\n"
    "44100 per second (8000 with -lowrez), no header.\n" MORSE_SPEED_OPTIONS_HELP
    "  -f N       pitch, 40 to 3200 Hz (default 800); also -f:N\n"
    "  -v N       volume, 0 to 100 percent (default 70); also -vol:N\n"
    "  -lowrez    8000 samples per second (pitch at most 2000 Hz)\n"
    "  -d         show the pitch, volume and speeds on standard error\n" MORSE_INFO_HELP
    "Example: printf 'cq de me\\n' | morse-tone | aplay -f U8 -r 44100 -c 1\n";

}  // namespace

int main(int argc, char* argv[]) {
  morse::program_name = "morse-tone";
  if (int status = morse::answer_info_request(argc, argv, morse::tone_rules(), usage); status >= 0)
    return status;
  morse::ToneSettings tone = morse::scan_tone_options(argc, argv);
  speed = tone.speed;
  morse::derive_units_single(speed, tone.sample_rate / 1000.0 * 1200.0);

  int amplitude = tone.volume * 127 / 100;
  voice = morse::voice_create(tone.pitch, amplitude, silence_level, tone.sample_rate);
  morse::voice_set_attack(voice, ramp_ms);
  morse::voice_set_release(voice, ramp_ms);

  // A line that cannot be written here still makes the exit status 1
  // (finish_run), so lost diagnostics do not pass for success.
  if (tone.debug) {
    std::fprintf(stderr, "Pitch: %d Volume: %d%%\n", tone.pitch, tone.volume);
    std::fprintf(stderr, "WPM: %d Farnsworth: %d\n", speed.wpm, speed.farnsworth);
  }

  // Raw samples are noise to a terminal: refuse, as compressors do, before
  // reading any input.
  if (isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "morse-tone: not writing sound to a terminal; pipe it to a player, e.g. "
                 "morse-tone < text | aplay -f U8 -r %d -c 1\n",
                 tone.sample_rate);
    return 1;
  }
  if (morse::refuse_own_output()) return 1;
  morse::hint_terminal_input();

  int read_errno = morse::read_text(stdin, stdout);
  return morse::finish_run(read_errno);
}
