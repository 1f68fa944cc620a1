// Compressed sound through libsndfile: an output encoder that turns the
// collected samples into the format's bytes, written back through the
// checked output path by the library's virtual I/O.
#include "encoded.h"

#include <sndfile.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "boundary.h"
#include "output.h"

namespace morse {
namespace {

SNDFILE* file = nullptr;
int sample_bits = 8;
bool odd_byte = false;  // a 16-bit sample's low byte, waiting for its high one
unsigned char low_byte = 0;
std::vector<short> shorts;

// The stream as the library sees it: where it writes next and how long it
// is; `base` is the sink's offset of its first byte (when patchable).
sf_count_t position = 0, length = 0;
off_t base = 0;
bool patchable = false;

sf_count_t stream_length(void*) { return length; }

sf_count_t stream_seek(sf_count_t offset, int whence, void*) {
  sf_count_t to = whence == SEEK_SET   ? offset
                  : whence == SEEK_CUR ? position + offset
                                       : length + offset;
  if (to >= 0) position = to;
  return position;
}

sf_count_t stream_read(void*, sf_count_t, void*) { return 0; }

// Bytes at the end go out as every other byte; bytes that change what was
// written (a header completed last) are written in place where the output
// is a regular file. In a pipe they are dropped: FLAC, whose header needs
// them, is written to files only, and the MP3 encoder's one such write
// fills in its first frame's summary (the frame count), which a stream
// does without.
sf_count_t stream_write(const void* bytes, sf_count_t n, void*) {
  const auto* at = static_cast<const char*>(bytes);
  sf_count_t left = n;
  if (position < length) {
    sf_count_t inside = std::min(left, length - position);
    if (patchable) put_at(base + position, at, static_cast<std::size_t>(inside));
    position += inside;
    at += inside;
    left -= inside;
  }
  if (left > 0) {
    put_encoded(at, static_cast<std::size_t>(left));
    position += left;
    length = position;
  }
  return n;
}

sf_count_t stream_tell(void*) { return position; }

// The output encoder: the collected samples as 16-bit values, to the
// library (which scales them to 8 bits for an 8-bit FLAC exactly).
void encode(const char* bytes, std::size_t n) {
  shorts.clear();
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
  if (sample_bits == 8) {
    for (; i < n; ++i) shorts.push_back(static_cast<short>((b[i] - 128) * 256));
  } else {
    if (odd_byte && n > 0) {
      shorts.push_back(static_cast<short>(low_byte | b[0] << 8));
      odd_byte = false;
      i = 1;
    }
    for (; i + 1 < n; i += 2) shorts.push_back(static_cast<short>(b[i] | b[i + 1] << 8));
    if (i < n) {
      odd_byte = true;
      low_byte = b[i];
    }
  }
  sf_write_short(file, shorts.data(), static_cast<sf_count_t>(shorts.size()));
}

// The library's compression levels (0 the best sound, 1 the smallest).
// MP3 at 0.7 is 24 kbit/s at 8000/s, 56 at 22050/s and 112 at 44100/s;
// Ogg Vorbis at 0.5 makes 8000/s sound 21 kbit/s. A practice text at
// +10 dB reads back whole at each (0.9 lost the first letters at 8000/s).
constexpr double mp3_level = 0.7, ogg_level = 0.5;

bool mp3_rate(int rate) {
  for (int r : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
    if (rate == r) return true;
  return false;
}

}  // namespace

const char* container_name(SoundContainer container) {
  switch (container) {
    case SoundContainer::raw:
      return "raw";
    case SoundContainer::wav:
      return "WAV";
    case SoundContainer::flac:
      return "FLAC";
    case SoundContainer::ogg:
      return "Ogg Vorbis";
    case SoundContainer::mp3:
      return "MP3";
  }
  return "";
}

bool encoded_start(SoundContainer container, int rate, int bits) {
  patchable = output_patchable();
  if (container == SoundContainer::flac && !patchable) {
    std::fprintf(stderr,
                 "%s: FLAC is written to a regular file only, not appended to, as its header "
                 "comes last (%s --flac < text > practice.flac)\n",
                 program_name, program_name);
    return false;
  }
  if (container == SoundContainer::mp3 && !mp3_rate(rate)) {
    std::fprintf(stderr,
                 "%s: MP3 holds 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 "
                 "samples per second, not %d\n",
                 program_name, rate);
    return false;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = container == SoundContainer::flac
                    ? SF_FORMAT_FLAC | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_S8)
                : container == SoundContainer::ogg ? SF_FORMAT_OGG | SF_FORMAT_VORBIS
                                                   : SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  base = patchable ? output_position() : 0;
  static SF_VIRTUAL_IO stream{stream_length, stream_seek, stream_read, stream_write, stream_tell};
  file = sf_open_virtual(&stream, SFM_WRITE, &info, nullptr);
  if (file == nullptr) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program_name, container_name(container),
                 sf_strerror(nullptr));
    return false;
  }
  if (container == SoundContainer::mp3) {
    // A constant bit rate, so that a stream cut anywhere decodes whole.
    int mode = SF_BITRATE_MODE_CONSTANT;
    sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
  }
  if (container != SoundContainer::flac) {
    double level = container == SoundContainer::mp3 ? mp3_level : ogg_level;
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
  sample_bits = bits;
  set_output_encoder(encode);
  return true;
}

void encoded_finish() {
  if (file == nullptr) return;
  flush_output(stdout);  // the samples still collected, through the encoder
  sf_close(file);        // the stream's last bytes (and a FLAC header, in place)
  file = nullptr;
  set_output_encoder(nullptr);
}

}  // namespace morse
