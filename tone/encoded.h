// morse-tone's compressed practice files (FLAC, Ogg Vorbis, MP3): the
// samples the output path collects are encoded through libsndfile on their
// way to standard output.
#pragma once

namespace morse {

/// The file formats of morse-tone's sound.
enum class SoundContainer { raw, wav, flac, ogg, mp3 };

/// The format's name in messages ("FLAC").
const char* container_name(SoundContainer container);

/// Starts encoding standard output's bytes (unsigned 8-bit or signed 16-bit
/// little-endian mono samples at `rate`) as `container` (flac, ogg or
/// mp3). False, after one line on standard error and with nothing
/// written, when the output or the rate cannot take that format: FLAC
/// needs a regular file, as its header is written last; MP3 holds only
/// its nine rates.
bool encoded_start(SoundContainer container, int rate, int bits);
/// Encodes what is still collected and ends the stream.
void encoded_finish();

}  // namespace morse
