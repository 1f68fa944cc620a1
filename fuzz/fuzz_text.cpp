// Fuzzes morse-text's readers: the first byte picks dots, a script (with
// or without its units), sound (a WAV header, or raw samples at one of a
// few rates), or a voice's own keyed tones with a few samples changed (the
// exact reader and its way back to the envelope); the rest is fed in
// pieces of random sizes. Any bytes must be read without fault; the text
// goes through the output path to /dev/null.
#include <fcntl.h>

#include <cstdint>
#include <cstdlib>
#include <string>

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
  int kind = data[0] % 5;
  std::size_t piece = 1 + data[1] % 61;
  data += 2;
  size -= 2;
  morse::TextWriter writer;
  morse::BadInput bad;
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
  } else if (kind == 4) {
    morse::SoundOptions options;
    options.raw_rate = 8000;
    std::string sound = voice_sound(data, size, options.raw_bits);
    morse::SoundDecoder decoder(writer, options);
    const auto* bytes = reinterpret_cast<const unsigned char*>(sound.data());
    for (std::size_t at = 0; at < sound.size(); at += piece * 64)
      if (!decoder.take(bytes + at, std::min(piece * 64, sound.size() - at), bad)) return 0;
    decoder.finish(bad);
  } else {
    morse::SoundOptions options;
    options.raw_rate = kind == 2 ? 8000 : 4000;
    morse::SoundDecoder decoder(writer, options);
    for (std::size_t at = 0; at < size; at += piece)
      if (!decoder.take(data + at, std::min(piece, size - at), bad)) return 0;
    decoder.finish(bad);
  }
  morse::flush_output(stdout);
  return 0;
}
