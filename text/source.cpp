// The source of sound: a WAV header or raw samples, then mono samples.
#include "source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace morse {

namespace {

constexpr int min_rate = 4000, max_rate = 192000;

std::uint32_t le(const unsigned char* at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | at[i];
  return v;
}

}  // namespace

long parse_wav_header(const unsigned char* bytes, std::size_t n, SoundFormat& format,
                      std::uint64_t& data_size, BadInput& bad) {
  constexpr std::size_t longest_header = 1 << 20;
  if (n < 12) return 0;
  if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
    bad.what = "not a WAV file (no RIFF/WAVE header)";
    return -1;
  }
  bool have_format = false;
  for (std::size_t at = 12;;) {
    if (at + 8 > n) {
      if (n >= longest_header) bad.what = "a WAV header longer than 1 MiB";
      return n >= longest_header ? -1 : 0;
    }
    std::uint32_t size = le(bytes + at + 4, 4);
    if (std::memcmp(bytes + at, "data", 4) == 0) {
      if (!have_format) {
        bad.what = "a WAV file whose samples come before their format";
        return -1;
      }
      data_size = size;
      return static_cast<long>(at + 8);
    }
    if (std::memcmp(bytes + at, "fmt ", 4) == 0) {
      if (size < 16) {
        bad.what = "a broken WAV header (format chunk too short)";
        return -1;
      }
      if (at + 8 + size > n) return n >= longest_header ? -1 : 0;
      const unsigned char* f = bytes + at + 8;
      unsigned tag = le(f, 2);
      if (tag == 0xFFFE && size >= 40) tag = le(f + 24, 2);  // extensible: the subformat
      format.channels = static_cast<int>(le(f + 2, 2));
      std::uint32_t rate = le(f + 4, 4);
      format.bits = static_cast<int>(le(f + 14, 2));
      unsigned block = le(f + 12, 2);
      if (tag == 6 || tag == 7) {
        bad.what = std::string(tag == 7 ? "mu-law" : "A-law") +
                   " WAV is not read; convert it to PCM first (sox in.wav -e signed out.wav)";
        return -1;
      }
      if (tag == 2 || tag == 0x11) {
        bad.what = "ADPCM WAV is not read; convert it to PCM first (sox in.wav -e signed out.wav)";
        return -1;
      }
      if (tag != 1 && tag != 3) {
        bad.what = "WAV encoding " + std::to_string(tag) + " is not read (PCM or float only)";
        return -1;
      }
      format.floating = tag == 3;
      if (format.channels < 1 || format.channels > 2) {
        bad.what = format.channels == 0 ? "a WAV file with no channels"
                                        : "a WAV file with more than two channels";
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
                   " WAV is not read";
        return -1;
      }
      if (block != static_cast<unsigned>(format.channels * format.bits / 8)) {
        bad.what = "a broken WAV header (block size)";
        return -1;
      }
      have_format = true;
    }
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
    if (at > longest_header) {
      bad.what = "a WAV header longer than 1 MiB";
      return -1;
    }
  }
}

bool SoundSource::start(const unsigned char* bytes, std::size_t n, std::string& rest,
                        BadInput& bad) {
  std::string first = pending_ + std::string(reinterpret_cast<const char*>(bytes), n);
  if (std::memcmp(first.data(), "RIFF", std::min<std::size_t>(4, first.size())) != 0) {
    pending_.clear();
    std::size_t at_128 = 0, at_0 = 0;
    for (char c : first) {
      at_128 += static_cast<unsigned char>(c) == 0x80;
      at_0 += c == 0;
    }
    int bits = raw_bits_ != 0 ? raw_bits_ : at_0 > at_128 ? 16 : 8;
    known_ = true;
    format_ = SoundFormat{raw_rate_, 1, bits, false};
    data_left_ = ~0ull;
    rest = std::move(first);
    return true;
  }
  pending_.append(reinterpret_cast<const char*>(bytes), n);
  const auto* all = reinterpret_cast<const unsigned char*>(pending_.data());
  long length = parse_wav_header(all, pending_.size(), format_, data_left_, bad);
  if (length < 0) return false;
  if (length == 0) return true;
  known_ = true;
  if (data_left_ == 0xFFFFFFFFu) data_left_ = ~0ull;
  rest = pending_.substr(static_cast<std::size_t>(length));
  pending_.clear();
  return true;
}

double SoundSource::frame_value(const unsigned char* f) const {
  double sum = 0;
  for (int c = 0; c < format_.channels; ++c) {
    const unsigned char* s = f + c * format_.bits / 8;
    double v;
    switch (format_.bits) {
      case 8:
        v = (s[0] - 128) / 128.0;
        break;
      case 16:
        v = static_cast<std::int16_t>(le(s, 2)) / 32768.0;
        break;
      case 24:
        v = static_cast<std::int32_t>(le(s, 3) << 8) / 2147483648.0;
        break;
      default:
        if (format_.floating) {
          float f32;
          std::uint32_t raw = le(s, 4);
          std::memcpy(&f32, &raw, 4);
          v = std::isfinite(f32) ? f32 : 0.0;
        } else {
          v = static_cast<std::int32_t>(le(s, 4)) / 2147483648.0;
        }
    }
    sum += v;
  }
  return sum / format_.channels;
}

void SoundSource::take(const unsigned char* bytes, std::size_t n, std::vector<double>& samples) {
  std::size_t frame = static_cast<std::size_t>(format_.channels * format_.bits / 8);
  std::size_t at = 0;
  // A frame cut by the previous block's end.
  while (!pending_.empty() && at < n && pending_.size() < frame)
    pending_ += static_cast<char>(bytes[at++]);
  if (pending_.size() == frame) {
    if (data_left_ >= frame) {
      samples.push_back(frame_value(reinterpret_cast<const unsigned char*>(pending_.data())));
      data_left_ -= frame;
    }
    pending_.clear();
  }
  // Mono 8-bit and 16-bit samples, the usual input, in a loop of their own
  // with the values frame_value gives (227 s of 22050/s sound: 3.27 to
  // 3.04 G instructions, counted by callgrind).
  if (format_.channels == 1 && (format_.bits == 8 || format_.bits == 16) && !format_.floating) {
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
  if (at < n && data_left_ >= frame)
    pending_.assign(reinterpret_cast<const char*>(bytes + at), n - at);
}

bool SoundSource::finish(BadInput& bad) const {
  if (!known_ && pending_.size() >= 4) {  // fewer: raw samples too few for a tone
    bad.what = "a WAV header cut short";
    return false;
  }
  return true;
}

}  // namespace morse
