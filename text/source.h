// morse-text's source of sound read as a stream: the bytes of a WAV file
// or of raw samples in, mono samples (-1 to 1) at the input's rate out; the
// format from the header, or for raw input from the options and the
// samples themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "readers.h"

namespace morse {

/// The format of a sound input, from its WAV header or the options.
struct SoundFormat {
  int rate = 44100;       ///< samples per second
  int channels = 1;
  int bits = 8;           ///< 8, 16, 24 or 32 per sample
  bool floating = false;  ///< 32-bit IEEE float
  bool big_endian = false;  ///< samples high byte first (RIFX)
};

/// Whether `bytes` (`n` of them, fewer than four only at the end) may be
/// the start of a WAV file: "RIFF", or "RIFX" (big-endian), or "RF64"
/// (64-bit sizes).
bool looks_like_wav(const unsigned char* bytes, std::size_t n);

/// Reads a WAV header from the start of `bytes`; returns the header's
/// length (the first sample byte) and sets `format` and `data_size` (all
/// ones: to the end), or 0 while more bytes are needed, or -1 with `bad`
/// set for a header that is broken or of a kind not read here (then
/// `bad.other_reader` when the sound-file library may read it).
long parse_wav_header(const unsigned char* bytes, std::size_t n, SoundFormat& format,
                      std::uint64_t& data_size, BadInput& bad);

class SoundSource {
 public:
  /// Raw input (no RIFF header) is read at `raw_rate`, with `raw_bits` 8
  /// or 16 (0: told from the first bytes, see start).
  SoundSource(int raw_rate, int raw_bits) : raw_rate_(raw_rate), raw_bits_(raw_bits) {
    format_.rate = raw_rate;
  }
  /// Reads the format from the first bytes: a WAV header, kept until it is
  /// whole, or else raw samples, unsigned 8-bit (silence 0x80) or signed
  /// 16-bit (silence zero bytes), told apart by which the first bytes hold
  /// more of. Once the format is known, `rest` holds the bytes after the
  /// header. False with `bad` set for a header broken or of a kind not read.
  bool start(const unsigned char* bytes, std::size_t n, std::string& rest, BadInput& bad);
  bool format_known() const { return known_; }
  const SoundFormat& format() const { return format_; }
  /// The samples that the next bytes after the header complete, appended
  /// to `samples`: each the mean of its frame's channels.
  void take(const unsigned char* bytes, std::size_t n, std::vector<double>& samples);
  /// The end of the input: false with `bad` set when a header, or samples
  /// whose number it gives, were cut short.
  bool finish(BadInput& bad) const;

 private:
  double frame_value(const unsigned char* f) const;
  std::size_t take_data(const unsigned char* bytes, std::size_t n, std::vector<double>& samples);
  std::size_t after_data(const unsigned char* bytes, std::size_t n);
  int raw_rate_, raw_bits_;
  SoundFormat format_;
  bool known_ = false;
  // Header bytes, a frame cut by a block's end, or the head of a chunk
  // after the samples.
  std::string pending_;
  std::uint64_t data_size_ = 0, data_left_ = 0;  // of the data chunk (all ones: to the end)
  std::uint64_t skip_left_ = 0;                  // bytes of a chunk after it passed over
};

}  // namespace morse
