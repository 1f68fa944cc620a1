// morse-tone: writes the sound of standard input sent in Morse code, as raw
// unsigned 8-bit mono samples of a keyed sine tone.
#include "morse.h"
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
  flush_or_exit(out);
}
void err(std::FILE*) {}

}  // namespace morse

int main(int argc, char* argv[]) {
  morse::program_name = "morse-tone";
  // Sound is written in runs of thousands of bytes; a large buffer keeps
  // the writes few (and the output is still flushed at every word gap).
  static char output_buffer[1 << 16];
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  morse::ToneSettings tone = morse::scan_tone_options(argc, argv);
  speed = tone.speed;
  morse::derive_units_single(speed, tone.sample_rate / 1000.0 * 1200.0);

  int amplitude = tone.volume * 127 / 100;
  voice = morse::voice_create(tone.pitch, amplitude, silence_level, tone.sample_rate);
  morse::voice_set_attack(voice, ramp_ms);
  morse::voice_set_release(voice, ramp_ms);

  if (tone.debug) {
    std::fprintf(stderr, "Pitch: %d Volume: %d%%\n", tone.pitch, tone.volume);
    std::fprintf(stderr, "WPM: %d Farnsworth: %d\n", speed.wpm, speed.farnsworth);
  }

  morse::read_text(stdin, stdout);
  return morse::finish_run(morse::read_error_of(stdin));
}
