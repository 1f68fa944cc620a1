// The WAV header: written first, patched at the end where it can be.
#include "wav.h"

#include <cstdlib>

#include "boundary.h"
#include "output.h"

namespace morse {
namespace {

// Data sizes up to max_wav_data give a RIFF size of at most 0xFFFFFFFE, so neither reads as this
// mark.
constexpr std::uint32_t unknown_size = 0xFFFFFFFFu;
constexpr int header_size = 44;

off_t header_at = -1;   // where the header starts in a patchable output, else -1
off_t data_from = 0;    // output_written() at the first sample byte
int header_rate = 0, header_bits = 0;
std::uint64_t data_limit = max_wav_data;

// Writes the lowest byte first on any host: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
void put_le(unsigned char* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

void wav_header(unsigned char header[44], int rate, int bits, std::uint32_t data_size) {
  int block = bits / 8;
  // The RIFF size leaves out the first 8 of the 44 header bytes, so 1000 data bytes give 1036. The
  // unknown mark passes unchanged, since adding 36 would wrap it to 35.
  std::uint32_t riff_size = data_size == unknown_size ? unknown_size : 36 + data_size;
  const unsigned char* tags = reinterpret_cast<const unsigned char*>("RIFFWAVEfmt data");
  for (int i = 0; i < 4; ++i) {
    header[i] = tags[i];            // "RIFF"
    header[8 + i] = tags[4 + i];    // "WAVE"
    header[12 + i] = tags[8 + i];   // "fmt "
    header[36 + i] = tags[12 + i];  // "data"
  }
  put_le(header + 4, riff_size, 4);
  put_le(header + 16, 16, 4);  // the format chunk's size
  put_le(header + 20, 1, 2);   // PCM
  put_le(header + 22, 1, 2);   // mono
  put_le(header + 24, static_cast<std::uint32_t>(rate), 4);
  put_le(header + 28, static_cast<std::uint32_t>(rate * block), 4);  // bytes per second
  put_le(header + 32, static_cast<std::uint32_t>(block), 2);
  put_le(header + 34, static_cast<std::uint32_t>(bits), 2);
  put_le(header + 40, data_size, 4);
}

void wav_start(std::FILE* out, int rate, int bits, std::uint64_t max_data) {
  data_limit = max_data;
  header_rate = rate;
  header_bits = bits;
  header_at = -1;
  // The position is taken before the header is written and data_from after it, so the header is
  // not counted as samples.
  if (output_patchable()) header_at = output_position();
  unsigned char header[header_size];
  wav_header(header, rate, bits, unknown_size);
  put_bytes(out, header, sizeof header);
  data_from = output_written();
}

std::uint64_t wav_room() {
  if (header_at < 0) return ~std::uint64_t{0};
  auto written = static_cast<std::uint64_t>(output_written() - data_from);
  // Past the limit this gives 0 instead of wrapping. The result is cut to whole samples: 1001
  // bytes left at 16 bits give 1000.
  std::uint64_t room = written < data_limit ? data_limit - written : 0;
  return room - room % static_cast<std::uint64_t>(header_bits / 8);
}

void wav_stop() {
  wav_finish();
  // _Exit runs no exit handlers and need not flush streams, so patching and flushing come first.
  flush_output(stdout);
  std::fprintf(stderr,
               "%s: stopped at the most a WAV file holds (4 GiB): the file ends at its last whole "
               "sample (write raw samples without --wav, or use a lower --rate)\n",
               program_name);
  std::_Exit(1);
}

void wav_finish() {
  if (header_at < 0) return;
  // The cast keeps the value only while the data stays within 32 bits, which wav_room lets the
  // caller ensure.
  auto data = static_cast<std::uint32_t>(output_written() - data_from);
  unsigned char header[header_size];
  wav_header(header, header_rate, header_bits, data);
  put_at(header_at, header, sizeof header);
}

}  // namespace morse
