// morse-tone: writes the sound of standard input sent in Morse code, as raw
// unsigned 8-bit mono samples of a keyed sine tone (or, by choice, 16-bit
// samples, a WAV header, and the noise, fading and fist of the air).
#include <unistd.h>

#include "boundary.h"
#include "channel.h"
#include "charset.h"
#include "encoded.h"
#include "hooks.h"
#include "keyer.h"
#include "output.h"
#include "reader.h"
#include "tone_options.h"
#include "voice.h"
#include "wav.h"

namespace {

constexpr int silence_level = 128;  // the sample value of silence in 8 bits

int voice = 0;
bool wav = false;

void key_down(int count) { morse::voice_tone(voice, count, stdout); }
void key_up(int count) { morse::voice_silence(voice, count, stdout); }

// With --wav on a file, each piece of sound is checked against what a WAV
// file can hold before it goes out: the samples that fit are written, and
// the file ends there with its sizes true.
morse::SampleWriter sound_writer = morse::put_bytes;
std::size_t voice_bytes = 1, sample_bytes = 1;  // per sample, into and out of sound_writer
void checked_write(std::FILE* out, const void* bytes, std::size_t n) {
  std::uint64_t room = morse::wav_room() / sample_bytes;
  if (n / voice_bytes <= room) {
    sound_writer(out, bytes, n);
    return;
  }
  sound_writer(out, bytes, static_cast<std::size_t>(room) * voice_bytes);
  morse::wav_stop();
}

}  // namespace

namespace morse {

void dit(std::FILE*) { keyer_dit(); }
void dah(std::FILE*) { keyer_dah(); }
void letter_gap(std::FILE*) { keyer_letter_gap(); }
// Flushed at every word gap, so a listener at the end of a pipe hears each
// word as soon as it is complete rather than when the buffer fills.
void word_gap(std::FILE* out) {
  keyer_word_gap();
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
    "  -d         show the pitch, volume, speeds and long options on standard error\n"
    "Practice conditions and formats:\n"
    "  --snr DB        white noise at this signal-to-noise ratio in 2500 Hz,\n"
    "                  -20 to 60 dB\n"
    "  --qsb S         fading of the signal, a cycle every S seconds or so\n"
    "  --qsb-depth DB  how deep the fading goes, 0 to 60 dB (default 15)\n" MORSE_KEYER_OPTIONS_HELP
    "  --ramp MS       attack and release, 0 (hard keying) to 50 ms (default 10)\n"
    "  --rate N        samples per second, 8000 to 192000 (default 44100)\n"
    "  --bits 16       signed 16-bit little-endian samples instead of unsigned 8-bit\n"
    "  --wav           a WAV header first, so that any player opens the file\n"
    "  --flac, --ogg, --mp3  FLAC (to a file only), Ogg Vorbis or MP3 instead;\n"
    "                  the last format option given wins\n" MORSE_CHARSET_HELP MORSE_INFO_HELP
    "Example: printf 'cq de me\\n' | morse-tone | aplay -f U8 -r 44100 -c 1\n"
    "         morse-tone --wav --snr 6 --jitter 10 < text > practice.wav\n";

}  // namespace

int main(int argc, char* argv[]) {
  morse::program_name = "morse-tone";
  if (int status = morse::answer_info_request(argc, argv, morse::tone_rules(), usage); status >= 0)
    return status;
  morse::ToneSettings tone = morse::scan_tone_options(argc, argv);
  if (!morse::choose_charset(tone.charset)) return 1;
  morse::SpeedSettings speed = tone.speed;
  morse::derive_units_single(speed, morse::tone_base(tone.sample_rate));

  // The voice writes the output's own samples, except through the channel,
  // which takes a full-scale 16-bit voice and makes the output from it.
  bool wide = tone.bits == 16;
  int amplitude = tone.volume * morse::full_scale(tone.bits) / 100;
  if (tone.channel()) amplitude = morse::channel_voice_amplitude;
  int bias = wide || tone.channel() ? 0 : silence_level;
  voice = morse::voice_create(tone.pitch, amplitude, bias, tone.sample_rate);
  morse::voice_set_attack(voice, tone.ramp_ms);
  morse::voice_set_release(voice, tone.ramp_ms);
  morse::voice_set_width(voice, wide || tone.channel() ? 2 : 1);
  if (tone.channel()) {
    morse::ChannelSettings channel{.rate = tone.sample_rate,
                                   .bits = tone.bits,
                                   .level = tone.volume / 100.0,
                                   .noise = tone.noise,
                                   .snr_db = tone.snr_db,
                                   .qsb_seconds = tone.qsb_seconds,
                                   .qsb_depth_db = tone.qsb_depth_db,
                                   .seed = tone.keyer.seed};
    morse::channel_start(channel);
    sound_writer = morse::channel_write;
  }
  if (tone.container == morse::SoundContainer::wav) {
    wav = true;
    voice_bytes = wide || tone.channel() ? 2 : 1;
    sample_bytes = static_cast<std::size_t>(tone.bits / 8);
    morse::voice_set_writer(checked_write);
  } else {
    morse::voice_set_writer(sound_writer);
  }

  // A line that cannot be written here still makes the exit status 1
  // (finish_run), so lost diagnostics do not pass for success.
  if (tone.debug) {
    std::fprintf(stderr, "Pitch: %d Volume: %d%%\n", tone.pitch, tone.volume);
    std::fprintf(stderr, "WPM: %d Farnsworth: %d\n", speed.wpm, speed.farnsworth);
    if (std::string in_force = morse::long_options_in_force(tone); !in_force.empty())
      std::fprintf(stderr, "Long options: %s\n", in_force.c_str());
  }

  // Raw samples are noise to a terminal: refuse, as compressors do, before
  // reading any input.
  if (isatty(STDOUT_FILENO)) {
    if (tone.container != morse::SoundContainer::raw)
      std::fprintf(stderr,
                   "morse-tone: not writing sound to a terminal; pipe it to a player, e.g. "
                   "morse-tone --wav < text | aplay\n");
    else
      std::fprintf(stderr,
                   "morse-tone: not writing sound to a terminal; pipe it to a player, e.g. "
                   "morse-tone < text | aplay -f %s -r %d -c 1\n",
                   wide ? "S16_LE" : "U8", tone.sample_rate);
    return 1;
  }
  if (morse::refuse_own_output()) return 1;
  morse::hint_terminal_input();

  bool encoded = tone.container != morse::SoundContainer::raw && !wav;
  if (encoded && !morse::encoded_start(tone.container, tone.sample_rate, tone.bits)) return 1;
  if (wav) morse::wav_start(stdout, tone.sample_rate, tone.bits);
  morse::keyer_start(speed, tone.keyer, {key_down, key_up});
  int read_errno = morse::read_text(stdin, stdout);
  if (wav) morse::wav_finish();
  if (encoded) morse::encoded_finish();
  return morse::finish_run(read_errno);
}
