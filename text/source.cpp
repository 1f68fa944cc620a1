// The source of sound: a WAV header or raw samples, then mono samples.
#include "source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace morse {

namespace {

// The bounds a WAV header's rate must keep; a rate from the options does not pass through this
// check.
constexpr int min_rate = 4000, max_rate = 192000;

// Bytes 34 12 give 0x1234 here and 0x3412 in be. Fewer than four bytes leave the high bits zero,
// so a caller that wants a signed sample has to restore its sign itself.
std::uint32_t le(const unsigned char* at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | at[i];
  return v;
}

std::uint32_t be(const unsigned char* at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | at[i];
  return v;
}

// Whether four bytes can name a chunk: printable ASCII.
bool chunk_name(const unsigned char* at) {
  return std::all_of(at, at + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

bool looks_like_wav(const unsigned char* bytes, std::size_t n) {
  // With fewer than four bytes only those present are compared, so "RI", or no bytes at all, still
  // counts as a possible WAV file and start goes on waiting.
  for (const char* name : {"RIFF", "RIFX", "RF64"})
    if (std::memcmp(bytes, name, std::min<std::size_t>(4, n)) == 0) return true;
  return false;
}

// Nothing is remembered between calls: after a 0 the caller passes the same bytes again with more
// behind them, and the walk over the chunks restarts at byte 12. `format` may be partly filled by
// then and holds good only once a length is returned.
long parse_wav_header(const unsigned char* bytes, std::size_t n, SoundFormat& format,
                      std::uint64_t& data_size, BadInput& bad) {
  constexpr std::size_t longest_header = 1 << 20;
  if (n < 12) return 0;
  bool riff = std::memcmp(bytes, "RIFF", 4) == 0, rifx = std::memcmp(bytes, "RIFX", 4) == 0;
  bool rf64 = std::memcmp(bytes, "RF64", 4) == 0;
  if (!(riff || rifx || rf64) || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
    bad.what = "not a WAV file (no RIFF/WAVE header)";
    return -1;
  }
  // Set before any number is read, since every size and field below follows the file's byte order.
  format.big_endian = rifx;
  auto number = [&](const unsigned char* at, int count) {
    return rifx ? be(at, count) : le(at, count);
  };
  bool have_format = false;
  std::uint64_t ds64_data = 0;  // RF64: the data size, which its data chunk leaves to ds64
  bool odd = false;             // the chunk before was of odd size
  for (std::size_t at = 12;;) {
    if (at + 8 > n) return 0;
    // A chunk of odd size is followed by a pad byte, which some writers
    // leave out: a chunk name found one byte earlier is taken.
    if (odd && !chunk_name(bytes + at) && chunk_name(bytes + at - 1)) --at;
    std::uint32_t size = number(bytes + at + 4, 4);
    if (std::memcmp(bytes + at, "data", 4) == 0) {
      // The input is a stream, so samples cannot be put aside until a later format chunk explains
      // them.
      if (!have_format) {
        bad.what = "a WAV file whose samples come before their format";
        return -1;
      }
      data_size = size;
      // RF64 puts all ones in the 32-bit field and the true size in ds64; if that gave none, the
      // samples run to the end.
      if (rf64 && size == 0xFFFFFFFFu) data_size = ds64_data != 0 ? ds64_data : ~0ull;
      // No size (0, or all ones from a writer to a pipe): to the end.
      if (data_size == 0 || data_size == 0xFFFFFFFFu) data_size = ~0ull;
      return static_cast<long>(at + 8);
    }
    if (!chunk_name(bytes + at)) {
      bad.what = "a broken WAV header (no chunk starts at byte " + std::to_string(at) + ")";
      return -1;
    }
    // Tested before waiting for the chunk's bytes, so a huge size fails at once and does not make
    // the caller gather input for it. The sum is taken in 64 bits so that a size near 4 GiB cannot
    // wrap.
    if (at + 8 + static_cast<std::uint64_t>(size) > longest_header) {
      bad.what = "a WAV header longer than 1 MiB (its \"" +
                 std::string(reinterpret_cast<const char*>(bytes + at), 4) + "\" chunk is " +
                 std::to_string(size) + " bytes)";
      return -1;
    }
    // The whole chunk must be present before its fields are read below.
    if (at + 8 + size > n) return 0;
    const unsigned char* f = bytes + at + 8;
    if (rf64 && std::memcmp(bytes + at, "ds64", 4) == 0 && size >= 16)
      ds64_data = static_cast<std::uint64_t>(le(f + 12, 4)) << 32 | le(f + 8, 4);
    if (std::memcmp(bytes + at, "fmt ", 4) == 0) {
      if (size < 16) {
        bad.what = "a broken WAV header (format chunk too short)";
        return -1;
      }
      unsigned tag = number(f, 2);
      // The subformat identifier starts with the plain format tag, so its first two bytes are
      // judged like an ordinary tag.
      if (tag == 0xFFFE && size >= 40) tag = number(f + 24, 2);  // extensible: the subformat
      format.channels = static_cast<int>(number(f + 2, 2));
      std::uint32_t rate = number(f + 4, 4);
      format.bits = static_cast<int>(number(f + 14, 2));
      unsigned block = number(f + 12, 2);
      // 1 is integer PCM and 3 is IEEE float.
      if (tag != 1 && tag != 3) {
        bad.what = "WAV encoding " + std::to_string(tag) + " is not read here";
        bad.other_reader = true;
        return -1;
      }
      format.floating = tag == 3;
      if (format.channels < 1 || format.channels > 2) {
        bad.what = format.channels == 0 ? "a WAV file with no channels"
                                        : "a WAV file with more than two channels";
        bad.other_reader = format.channels > 2;
        return -1;
      }
      if (rate < min_rate || rate > max_rate) {
        bad.what = "a sample rate of " + std::to_string(rate) + " (4000 to 192000 are read)";
        return -1;
      }
      format.rate = static_cast<int>(rate);
      bool bits_ok = format.floating ? format.bits == 32
                                     : (format.bits == 8 || format.bits == 16 ||
                                        format.bits == 24 || format.bits == 32);
      if (!bits_ok) {
        bad.what = std::to_string(format.bits) + "-bit " + (format.floating ? "float" : "PCM") +
                   " WAV is not read here";
        bad.other_reader = true;
        return -1;
      }
      // Later code steps through frames by channels * bits / 8, so samples padded to a wider block
      // would be misread. Stereo 16-bit must give 2 * 16 / 8 = 4.
      if (block != static_cast<unsigned>(format.channels * format.bits / 8)) {
        bad.what = "a broken WAV header (block size)";
        return -1;
      }
      have_format = true;
    }
    // A chunk at byte 12 with 5 bytes of content puts the next at 12 + 8 + 5 + 1 = 26, or at 25 if
    // its pad byte was left out, which the test at the top of the loop looks for.
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
    odd = (size & 1) != 0;
  }
}

bool SoundSource::start(const unsigned char* bytes, std::size_t n, std::string& rest,
                        BadInput& bad) {
  // Bytes held from earlier calls go in front, so input that first looked like a WAV file and then
  // is not loses none of them as raw samples.
  std::string first = pending_ + std::string(reinterpret_cast<const char*>(bytes), n);
  if (!looks_like_wav(reinterpret_cast<const unsigned char*>(first.data()), first.size())) {
    pending_.clear();
    std::size_t at_128 = 0, at_0 = 0;
    for (char c : first) {
      at_128 += static_cast<unsigned char>(c) == 0x80;
      at_0 += c == 0;
    }
    // An option of 8 or 16 wins over the count; equal counts give 8 bits.
    int bits = raw_bits_ != 0 ? raw_bits_ : at_0 > at_128 ? 16 : 8;
    known_ = true;
    format_ = SoundFormat{raw_rate_, 1, bits, false, false};
    data_left_ = data_size_ = ~0ull;
    rest = std::move(first);
    return true;
  }
  pending_.append(reinterpret_cast<const char*>(bytes), n);
  const auto* all = reinterpret_cast<const unsigned char*>(pending_.data());
  long length = parse_wav_header(all, pending_.size(), format_, data_left_, bad);
  if (length < 0) return false;
  // The header is not whole yet: success, but with the format still unknown and `rest` untouched.
  if (length == 0) return true;
  known_ = true;
  // data_left_ counts down from here while data_size_ stays, so that finish can tell how many
  // samples came.
  data_size_ = data_left_;
  // The samples are copied out before pending_ is emptied; it must be empty when take starts, or
  // header bytes would be joined to the first frame.
  rest = pending_.substr(static_cast<std::size_t>(length));
  pending_.clear();
  return true;
}

double SoundSource::frame_value(const unsigned char* f) const {
  auto number = [&](const unsigned char* at, int count) {
    return format_.big_endian ? be(at, count) : le(at, count);
  };
  double sum = 0;
  for (int c = 0; c < format_.channels; ++c) {
    const unsigned char* s = f + c * format_.bits / 8;
    double v;
    switch (format_.bits) {
      case 8:
        // 0 gives -1, 128 gives 0 and 255 about 0.992.
        v = (s[0] - 128) / 128.0;
        break;
      case 16:
        v = static_cast<std::int16_t>(number(s, 2)) / 32768.0;
        break;
      case 24:
        // The shift moves the sample's sign bit to bit 31, so the cast restores the sign: 0x800000
        // becomes -1.
        v = static_cast<std::int32_t>(number(s, 3) << 8) / 2147483648.0;
        break;
      default:
        if (format_.floating) {
          float f32;
          std::uint32_t raw = number(s, 4);
          std::memcpy(&f32, &raw, 4);
          // One infinity or NaN would spoil any sum it enters, so it counts as silence. Finite
          // values are not clamped to -1 to 1.
          v = std::isfinite(f32) ? f32 : 0.0;
        } else {
          v = static_cast<std::int32_t>(number(s, 4)) / 2147483648.0;
        }
    }
    sum += v;
  }
  return sum / format_.channels;
}

// Needs the format known. Blocks may be cut anywhere: pending_, data_left_ and skip_left_ carry
// the place over to the next call.
void SoundSource::take(const unsigned char* bytes, std::size_t n, std::vector<double>& samples) {
  std::size_t at = 0;
  while (at < n) {
    if (data_left_ == 0) {
      at += after_data(bytes + at, n - at);
      continue;
    }
    at += take_data(bytes + at, n - at, samples);
    // The data chunk ends: a part of a frame left in it, and its pad byte,
    // are passed over.
    std::size_t frame = static_cast<std::size_t>(format_.channels * format_.bits / 8);
    // For 16-bit mono and a size of 5, two samples leave 1 byte, so 1 + 1 bytes are skipped.
    // Zeroing data_left_ also keeps the loop moving, as take_data takes nothing when less than a
    // frame is left.
    if (data_left_ < frame && pending_.empty()) {
      skip_left_ = data_left_ + (data_size_ & 1);
      data_left_ = 0;
    }
  }
}

// The bytes after a data chunk: chunks passed over, and the samples of
// another data chunk read as the first one's.
std::size_t SoundSource::after_data(const unsigned char* bytes, std::size_t n) {
  std::size_t at = 0;
  if (skip_left_ > 0) {
    std::size_t skip = static_cast<std::size_t>(std::min<std::uint64_t>(skip_left_, n));
    skip_left_ -= skip;
    return skip;
  }
  while (at < n && pending_.size() < 8) pending_ += static_cast<char>(bytes[at++]);
  if (pending_.size() < 8) return at;
  const auto* head = reinterpret_cast<const unsigned char*>(pending_.data());
  std::uint32_t size = format_.big_endian ? be(head + 4, 4) : le(head + 4, 4);
  if (std::memcmp(head, "data", 4) == 0) {
    // These replace the first chunk's counts, so finish judges the latest data chunk.
    data_size_ = size == 0 || size == 0xFFFFFFFFu ? ~0ull : size;
    data_left_ = data_size_;
  } else {
    skip_left_ = static_cast<std::uint64_t>(size) + (size & 1);
  }
  pending_.clear();
  return at;
}

// Samples of the data chunk, up to its end; returns the bytes taken.
std::size_t SoundSource::take_data(const unsigned char* bytes, std::size_t n,
                                   std::vector<double>& samples) {
  std::size_t frame = static_cast<std::size_t>(format_.channels * format_.bits / 8);
  std::size_t at = 0;
  // A frame cut by the previous block's end.
  while (!pending_.empty() && at < n && pending_.size() < frame)
    pending_ += static_cast<char>(bytes[at++]);
  if (pending_.size() == frame) {
    samples.push_back(frame_value(reinterpret_cast<const unsigned char*>(pending_.data())));
    // A held frame is charged when it is complete, not as its bytes arrive, so data_left_ drops by
    // whole frames.
    data_left_ -= frame;
    pending_.clear();
  }
  if (!pending_.empty()) return at;
  // Mono 8-bit and 16-bit samples, the usual input, in a loop of their own
  // with the values frame_value gives (227 s of 22050/s sound: 3.27 to
  // 3.04 G instructions, counted by callgrind).
  if (format_.channels == 1 && (format_.bits == 8 || format_.bits == 16) && !format_.floating &&
      !format_.big_endian) {
    // The lesser of what the block holds and what the chunk still owes: 5 bytes of 16-bit sound
    // give 2 samples, and the odd byte goes to pending_ below.
    std::size_t whole = std::min<std::uint64_t>((n - at) / frame, data_left_ / frame);
    std::size_t first = samples.size();
    samples.resize(first + whole);
    double* out = samples.data() + first;
    const unsigned char* in = bytes + at;
    if (format_.bits == 8) {
      for (std::size_t i = 0; i < whole; ++i) out[i] = (in[i] - 128) / 128.0;
    } else {
      for (std::size_t i = 0; i < whole; ++i)
        out[i] = static_cast<std::int16_t>(in[2 * i] | in[2 * i + 1] << 8) / 32768.0;
    }
    at += whole * frame;
    data_left_ -= whole * frame;
  }
  for (; at + frame <= n && data_left_ >= frame; at += frame, data_left_ -= frame)
    samples.push_back(frame_value(bytes + at));
  // A cut frame is kept only if the chunk still owes a whole one, so completing it later cannot
  // run past the chunk's end.
  if (at < n && data_left_ >= frame) {
    pending_.assign(reinterpret_cast<const char*>(bytes + at), n - at);
    at = n;
  }
  return at;
}

bool SoundSource::finish(BadInput& bad) const {
  if (!known_ && pending_.size() >= 4) {  // fewer: raw samples too few for a tone
    bad.what = "a WAV header cut short";
    return false;
  }
  std::size_t frame = static_cast<std::size_t>(format_.channels * format_.bits / 8);
  // Only a missing whole frame counts. Of 1000 bytes of 16-bit mono with 400 left, the message
  // says 300 of its 500 samples.
  if (known_ && data_size_ != ~0ull && data_left_ >= frame) {
    bad.what = "a WAV file cut short (" + std::to_string((data_size_ - data_left_) / frame) +
               " of its " + std::to_string(data_size_ / frame) + " samples)";
    return false;
  }
  return true;
}

}  // namespace morse
