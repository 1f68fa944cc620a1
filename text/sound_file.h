// morse-text's sound files read through libsndfile (FLAC, Ogg Vorbis and
// Opus, MP3, AIFF, AU, WAV the stream reader leaves, and the rest): found
// from the first bytes, read a piece at a time from a file or a pipe.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "readers.h"
#include "source.h"

namespace morse {

/// How a sound input is read, from its first bytes.
enum class SoundRoute {
  undecided,  ///< more bytes are needed
  stream,     ///< WAV or raw samples, by SoundSource
  library,    ///< a sound file for libsndfile
};

/// The route for an input that starts with `bytes` (`n` of them; `at_end`:
/// that is all of it). `name` is set to the format's name for the library
/// route ("FLAC"), and `compressed` when it is a compressed format (never
/// read as raw samples, whatever the library says of it).
SoundRoute route_sound(const unsigned char* bytes, std::size_t n, bool at_end, std::string& name,
                       bool& compressed);

/// The most bytes route_sound may ask for before it decides.
inline constexpr std::size_t longest_sound_head = (1 << 20) + 16;

/// A sound file read through the library, as mono samples (each the mean
/// of its frame's channels). A regular file is read in place. From a pipe
/// the bytes read already must reach the library first: MP3 and FLAC are
/// read through the library's virtual I/O, which replays them (its pipe
/// mode reads a byte before its own buffer on MP3 and does not read FLAC);
/// the rest go to its pipe mode through a pipe of our own, which a thread
/// fills with those bytes and then the rest of the input (its virtual I/O
/// would seek to their end).
class LibrarySound {
 public:
  LibrarySound() = default;
  LibrarySound(const LibrarySound&) = delete;
  LibrarySound& operator=(const LibrarySound&) = delete;
  ~LibrarySound();
  /// Opens input `fd`, whose first bytes `head` were read already (all of
  /// it when `at_end`); `name` is its format's name. False with `bad` set
  /// when the library does not open it.
  bool open(int fd, const std::string& head, bool at_end, const std::string& name, BadInput& bad);
  const SoundFormat& format() const { return format_; }
  /// Reads up to `most` samples into `out`: their number, 0 at the end, or
  /// -1 with `bad` set when the library fails.
  long read(double* out, std::size_t most, BadInput& bad);
  /// The end: false with `bad` set when the file says it holds more
  /// samples than were read, or the input could not be read (`read_errno`
  /// set then).
  bool finish(BadInput& bad, int& read_errno);

 private:
  void close();
  /// True, with `bad` set, when fewer samples were read than the header
  /// gives.
  bool cut_short(BadInput& bad) const;
  // The input as the library's virtual I/O sees it: the first bytes kept
  // so that it can go back to them, then the rest read as asked for.
  static sf_count_t stream_length(void* self);
  static sf_count_t stream_seek(sf_count_t offset, int whence, void* self);
  static sf_count_t stream_read(void* to, sf_count_t n, void* self);
  static sf_count_t stream_tell(void* self);
  bool read_more(std::size_t most);
  std::string name_;              // the format's name
  std::uint64_t data_short_ = 0;  // bytes of samples a regular file lacks, by its header
  int fd_ = -1;
  bool input_ended_ = false;
  std::string kept_;                     // the input's first bytes, up to kept_bytes
  sf_count_t position_ = 0, taken_ = 0;  // where the library reads; bytes of the input read
  std::string block_;
  static constexpr std::size_t kept_bytes = std::size_t{1} << 20;
  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
  SoundFormat format_;
  bool regular_ = false;
  std::uint64_t frames_read_ = 0;
  std::vector<double> frames_;
  // The pipe into the library, the thread that fills it, and the pipe that
  // tells the thread to stop.
  int into_library_ = -1, stop_[2] = {-1, -1};
  std::thread feeder_;
  int read_errno_ = 0;  // of the input, read by the feeder or the virtual I/O
};

}  // namespace morse
