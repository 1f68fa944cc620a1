// The WAV (RIFF) header of morse-tone's --wav: written first with its sizes
// unknown, then patched with the true sizes where the output allows it.
#pragma once

#include <cstdint>
#include <cstdio>

namespace morse {

/// The most sample bytes one WAV file can describe: the RIFF size field
/// (36 + data) must fit in 32 bits and not read as "unknown" (0xFFFFFFFF).
inline constexpr std::uint64_t max_wav_data = 0xFFFFFFFEull - 36;

/// The 44-byte header of mono PCM at `rate` samples per second and `bits`
/// (8 unsigned or 16 signed) per sample, with both size fields `data_size`
/// (0xFFFFFFFF for unknown, as sox and ffmpeg take it on a pipe).
void wav_header(unsigned char header[44], int rate, int bits, std::uint32_t data_size);

/// Writes the header with unknown sizes to `out` (standard output) and
/// notes where it starts; `max_data` is the most sample bytes a patchable
/// output may take (tests lower it).
void wav_start(std::FILE* out, int rate, int bits, std::uint64_t max_data = max_wav_data);
/// The sample bytes (whole samples) a patchable output may still take
/// before its sizes would not fit (max_data in all); unlimited (all ones)
/// elsewhere.
std::uint64_t wav_room();
/// Patches the sizes of what was written, says in one line that the sound
/// was stopped there, and ends the program with status 1.
[[noreturn]] void wav_stop();
/// Patches the true sizes into the header when the output is a seekable
/// file not opened for appending; elsewhere leaves them unknown.
void wav_finish();

}  // namespace morse
