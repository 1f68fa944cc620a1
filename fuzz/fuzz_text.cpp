// Fuzzes morse-text's readers: the first byte picks dots, a script (with
// or without its units, the body after a whole header or not), sound (a
// WAV header, or raw samples at one of a few rates), a voice's own keyed
// tones with a few samples changed (the exact reader, lost and found
// again), or the reader the first bytes choose, sound read for one signal
// or for every signal in the band; the rest is fed in pieces of random
// sizes. Any bytes must be read without fault; the text
// goes through the output path to /dev/null.
#include <fcntl.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "band.h"
#include "detect.h"
#include "output.h"
#include "readers.h"
#include "sound.h"
#include "text_writer.h"
#include "voice.h"

namespace {

std::string rendered;

// Tones and silences of a voice whose settings, counts and changed samples
// come from `data`.
std::string voice_sound(const std::uint8_t* data, std::size_t size, int& bits) {
  auto byte = [&](std::size_t i) { return i < size ? data[i] : 0; };
  bits = byte(0) & 1 ? 16 : 8;
  int frequency = 100 + (byte(1) | byte(2) << 8) % 1901;
  int volume = 1 + byte(3) % 100;
  int ramp = byte(4) % 51;
  int amplitude = volume * (bits == 16 ? 32767 : 127) / 100;
  rendered.clear();
  morse::voice_set_writer([](std::FILE*, const void* bytes, std::size_t n) {
    rendered.append(static_cast<const char*>(bytes), n);
  });
  int slot = morse::voice_create(frequency, amplitude, bits == 16 ? 0 : 128, 8000);
  morse::voice_set_attack(slot, ramp);
  morse::voice_set_release(slot, ramp);
  morse::voice_set_width(slot, bits / 8);
  std::size_t at = 5;
  for (int n = 0; n < 40 && at + 1 < size; ++n, at += 2) {
    morse::voice_tone(slot, 20 + byte(at) * 8, nullptr);
    morse::voice_silence(slot, 20 + byte(at + 1) * 16, nullptr);
  }
  morse::voice_free(slot);
  morse::voice_set_writer(nullptr);
  // The bytes left change samples: a position and a value each.
  for (; at + 2 < size && !rendered.empty(); at += 3)
    rendered[(byte(at) | byte(at + 1) << 8) * 7 % rendered.size()] = static_cast<char>(byte(at + 2));
  return rendered;
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int sink = morse::set_output_sink(::open("/dev/null", O_WRONLY));
  (void)sink;
  if (size < 2) return 0;
  // A script's silence is written as it is read, so one number can keep a
  // run busy for days: numbers here stay below ten million.
  for (std::size_t i = 0, digits = 0; i < size; ++i)
    if ((digits = data[i] >= '0' && data[i] <= '9' ? digits + 1 : 0) > 7) return 0;
  int kind = data[0] % 6;
  bool flag = (data[0] / 8) & 1;
  std::size_t piece = 1 + data[1] % 61;
  data += 2;
  size -= 2;
  static const morse::CharacterTable table(nullptr);
  morse::StdoutSink out;
  morse::TextWriter writer(table, out);
  morse::BadInput bad;
  std::string script;
  if (kind == 1 && flag) {
    // A body after a whole header: the numbers and what follows them.
    script = "<Ditalogue>vokset-0.96\n";
    script.append(reinterpret_cast<const char*>(data), size);
    data = reinterpret_cast<const std::uint8_t*>(script.data());
    size = script.size();
  }
  if (kind == 5) {
    // The form found from the first bytes (a sample rate or width given,
    // or not), then that reader, as the program does.
    std::size_t known = std::min(size, morse::detect_length + piece);
    morse::InputKind found = morse::detect_input(data, known, known == size, flag);
    if (found == morse::InputKind::undecided) {
      if (known == size) __builtin_trap();  // all the input and still no kind
      return 0;
    }
    kind = found == morse::InputKind::dots ? 0 : found == morse::InputKind::script ? 1 : 2;
  }
  if (kind == 0) {
    morse::DotsReader reader(writer);
    for (std::size_t at = 0; at < size; at += piece)
      if (!reader.take(data + at, std::min(piece, size - at), bad)) return 0;
    reader.finish(bad);
  } else if (kind == 1) {
    morse::SpeedSettings units;
    if (size > 0 && data[0] & 1) units = {.wpm = 18, .farnsworth = 18, .dot_unit = 66, .gap_unit = 66};
    morse::ScriptReader reader(writer, units);
    for (std::size_t at = 0; at < size; at += piece)
      if (!reader.take(data + at, std::min(piece, size - at), bad)) return 0;
    reader.finish(bad);
  } else {
    // Sound: a voice's own keyed tones (kind 4) or any bytes, read for one
    // signal or, with the flag, for every signal in the band (--all).
    morse::SoundOptions options;
    options.raw_rate = kind == 3 ? 4000 : 8000;
    std::string sound;
    if (kind == 4) sound = voice_sound(data, size, options.raw_bits);
    else sound.assign(reinterpret_cast<const char*>(data), size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(sound.data());
    const std::size_t step = kind == 4 ? piece * 64 : piece;
    auto feed = [&](auto& decoder) {
      for (std::size_t at = 0; at < sound.size(); at += step)
        if (!decoder.take(bytes + at, std::min(step, sound.size() - at), bad)) return;
      decoder.finish(bad);
    };
    if (flag) {
      morse::BandDecoder band(table, out, options, 100, 3200);
      feed(band);
    } else {
      morse::SoundDecoder decoder(writer, options);
      feed(decoder);
    }
  }
  morse::flush_output(stdout);
  return 0;
}
