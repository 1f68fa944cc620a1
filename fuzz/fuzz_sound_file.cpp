// Fuzzes morse-text's source of sound files: the route from the first
// bytes, and what the sound-file library reads of them, from a file in
// place or through a pipe (the feeder thread), into the receiver for one
// signal or for every signal in the band. The first byte picks the way;
// the rest is the input. Any bytes must be read or refused without fault.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "band.h"
#include "output.h"
#include "sound.h"
#include "sound_file.h"
#include "text_writer.h"

namespace {

// The most samples read of one input: enough for the receivers to find
// and copy a signal, few enough to keep the runs short.
constexpr std::size_t most_samples = 1 << 17;

template <class Decoder>
void read_into(morse::LibrarySound& sound, Decoder& decoder) {
  decoder.start_samples(sound.format());
  std::vector<double> samples(4096);
  morse::BadInput bad;
  std::size_t total = 0;
  long n;
  while (total < most_samples && (n = sound.read(samples.data(), samples.size(), bad)) > 0) {
    decoder.take_samples(samples.data(), static_cast<std::size_t>(n));
    total += static_cast<std::size_t>(n);
  }
  decoder.finish(bad);
  int read_errno = 0;
  sound.finish(bad, read_errno);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int sink = morse::set_output_sink(::open("/dev/null", O_WRONLY));
  (void)sink;
  if (size < 1) return 0;
  bool through_pipe = data[0] & 1, every_signal = data[0] & 2;
  std::size_t head_length = data[0] >> 2;  // bytes read before the library is chosen
  ++data;
  --size;
  std::string name;
  bool compressed = false;
  morse::SoundRoute route = morse::route_sound(data, size, true, name, compressed);
  if (route != morse::SoundRoute::library) return 0;
  // The input as morse-text meets it: a file, or a pipe (the bytes of a
  // small input all in its buffer, then its end).
  int fd = -1;
  if (through_pipe) {
    int ends[2];
    if (size > 60000 || ::pipe(ends) != 0) return 0;
    fd = ends[0];
    std::size_t head = std::min(head_length, size);
    if (::write(ends[1], data + head, size - head) != static_cast<ssize_t>(size - head)) {
      ::close(ends[0]);
      ::close(ends[1]);
      return 0;
    }
    ::close(ends[1]);
    head_length = head;
  } else {
    fd = ::memfd_create("sound", 0);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) {
      if (fd >= 0) ::close(fd);
      return 0;
    }
    head_length = size;
  }
  std::string head(reinterpret_cast<const char*>(data), head_length);
  {
    morse::LibrarySound sound;
    morse::BadInput bad;
    if (sound.open(fd, head, !through_pipe, name, bad)) {
      static const morse::CharacterTable table(nullptr);
      morse::StdoutSink out;
      morse::SoundOptions options;
      if (every_signal) {
        morse::BandDecoder band(table, out, options, 100, 3200);
        read_into(sound, band);
      } else {
        morse::TextWriter writer(table, out);
        morse::SoundDecoder decoder(writer, options);
        read_into(sound, decoder);
      }
    }
  }
  ::close(fd);
  return 0;
}
