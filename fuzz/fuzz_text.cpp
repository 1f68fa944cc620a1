// Fuzzes morse-text's readers: the first byte picks dots, a script (with
// or without its units) or sound (a WAV header, or raw samples at one of
// a few rates), the rest is fed in pieces of random sizes. Any bytes must
// be read without fault; the text goes through the output path to
// /dev/null.
#include <fcntl.h>

#include <cstdint>
#include <cstdlib>

#include "output.h"
#include "readers.h"
#include "sound.h"
#include "text_writer.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int sink = morse::set_output_sink(::open("/dev/null", O_WRONLY));
  (void)sink;
  if (size < 2) return 0;
  int kind = data[0] % 4;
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
