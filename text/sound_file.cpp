// Sound files through libsndfile: the route from the first bytes, and the
// reader that hands the library a pipe's first bytes again, through its
// virtual I/O or through a pipe of our own that a thread fills.
#include "sound_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace morse {
namespace {

constexpr int min_rate = 4000, max_rate = 192000;

using namespace std::string_view_literals;

struct Magic {
  std::size_t at;
  std::string_view bytes;
  const char* name;
  bool compressed;
};

// The first bytes of the formats handed to the library ("FORM" before the
// three at byte 8).
constexpr Magic magics[] = {
    {0, "fLaC"sv, "FLAC", true},
    {0, "OggS"sv, "Ogg", true},
    {0, "ID3"sv, "MP3", true},
    {8, "AIFF"sv, "AIFF", false},
    {8, "AIFC"sv, "AIFF-C", false},
    {8, "8SVX"sv, "8SVX", false},
    {0, ".snd"sv, "AU", false},
    {0, "dns."sv, "AU", false},
    {0, "caff"sv, "CAF", false},
    {0, "riff\x2E\x91\xCF\x11"sv, "Wave64", false},
    {0, "NIST_1A"sv, "NIST", false},
    {0, "Creative Voice File"sv, "VOC", false},
    {0, "\x64\xA3\x01\x00"sv, "IRCAM", false},
    {0, "\x00\x01\xA3\x64"sv, "IRCAM", false},
};

// The length in bytes of the MPEG audio frame whose header is at `h`, or 0
// when those four bytes are not a valid frame header.
std::size_t mpeg_frame_length(const unsigned char* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  int version = (h[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
  int layer = 4 - ((h[1] >> 1) & 3);
  int bitrate_index = h[2] >> 4, rate_index = (h[2] >> 2) & 3;
  if (version == 1 || layer == 4 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3)
    return 0;
  static constexpr int kbps[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr int rates[3] = {44100, 48000, 32000};
  bool mpeg1 = version == 3;
  long bitrate = kbps[mpeg1 ? 0 : 1][layer - 1][bitrate_index] * 1000L;
  long rate = rates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  int padding = (h[2] >> 1) & 1;
  if (layer == 1) return static_cast<std::size_t>((12 * bitrate / rate + padding) * 4);
  long per_frame = layer == 3 && !mpeg1 ? 72 : 144;
  return static_cast<std::size_t>(per_frame * bitrate / rate + padding);
}

// Restores standard error on leaving the scope in which the library ran
// with it pointed at /dev/null: its MP3 decoder writes notes there.
class QuietErrors {
 public:
  QuietErrors() {
    saved_ = ::dup(STDERR_FILENO);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
  ~QuietErrors() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Writes all of `bytes` to `fd` unless `stop` becomes readable first.
// Returns 0, or an errno (EPIPE once the library stopped reading).
int write_until_stopped(int fd, int stop, const char* bytes, std::size_t n) {
  while (n > 0) {
    pollfd ready[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (ready[1].revents != 0) return EPIPE;
    ssize_t written = ::write(fd, bytes, n);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno;
    }
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
  return 0;
}

// The feeder: `head`, then the rest of `in`, into `out`; closes `out` at
// the end. Returns the errno of a failed read of `in`, or 0.
int feed(int in, int out, int stop, std::string head, bool at_end) {
  // A write to a pipe the library has closed fails with EPIPE here rather
  // than ending the program.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  int failed = write_until_stopped(out, stop, head.data(), head.size());
  std::vector<char> block(1 << 16);
  while (failed == 0 && !at_end) {
    pollfd ready[2] = {{in, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready[1].revents != 0) break;
    ssize_t n = ::read(in, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      ::close(out);
      return errno;
    }
    failed = write_until_stopped(out, stop, block.data(), static_cast<std::size_t>(n));
  }
  ::close(out);
  return 0;
}

// A file shorter than its header says, which the library reads as far as
// it goes: its log gives the data chunk's size "(should be" the size left).
std::uint64_t missing_data(SNDFILE* file) {
  std::string log(1 << 14, '\0');
  sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  std::size_t at = 0;
  while ((at = log.find("(should be ", at)) != std::string::npos) {
    std::size_t line = log.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    std::string before = log.substr(line, at - line);
    at += 11;
    bool data = before.find("SSND") != std::string::npos ||
                before.find("Data Size") != std::string::npos ||
                before.find("data") != std::string::npos;
    std::size_t colon = before.find(':');
    if (!data || colon == std::string::npos) continue;
    unsigned long long given = std::strtoull(before.c_str() + colon + 1, nullptr, 10);
    unsigned long long left = std::strtoull(log.c_str() + at, nullptr, 10);
    // All ones: a writer to a pipe that could not know the size.
    if (left < given && given != 0xFFFFFFFFull) return given - left;
  }
  return 0;
}

}  // namespace

SoundRoute route_sound(const unsigned char* bytes, std::size_t n, bool at_end, std::string& name,
                       bool& compressed) {
  compressed = false;
  if (n >= 4 && looks_like_wav(bytes, n)) {
    SoundFormat format;
    std::uint64_t data_size = 0;
    BadInput bad;
    long header = parse_wav_header(bytes, n, format, data_size, bad);
    if (header == 0 && !at_end && n < longest_sound_head) return SoundRoute::undecided;
    if (header < 0 && bad.other_reader) {
      name = "WAV";
      return SoundRoute::library;
    }
    return SoundRoute::stream;  // read there, or its fault told there
  }
  for (const Magic& m : magics) {
    std::size_t length = m.bytes.size();
    if (m.at + length > n) {
      if (!at_end) return SoundRoute::undecided;
      continue;
    }
    if (std::memcmp(bytes + m.at, m.bytes.data(), length) != 0) continue;
    if (m.at == 8 && std::memcmp(bytes, "FORM", 4) != 0) continue;
    name = m.name;
    compressed = m.compressed;
    return SoundRoute::library;
  }
  // MPEG audio without a tag: two frame headers in a row.
  if (n >= 4 && mpeg_frame_length(bytes) > 0) {
    std::size_t next = mpeg_frame_length(bytes);
    if (next + 4 > n) return at_end ? SoundRoute::stream : SoundRoute::undecided;
    if (mpeg_frame_length(bytes + next) > 0) {
      name = "MP3";
      compressed = true;
      return SoundRoute::library;
    }
  }
  return SoundRoute::stream;
}

LibrarySound::~LibrarySound() { close(); }

sf_count_t LibrarySound::stream_length(void*) {
  // Not known on a pipe: long enough for any stream.
  return sf_count_t{1} << 50;
}

// Reads up to `most` more bytes of the input into block_; false at its end
// (or a read error, kept for finish).
bool LibrarySound::read_more(std::size_t most) {
  block_.resize(most);
  while (!input_ended_) {
    // The text decoded so far went out after the last samples were taken
    // (not here, where standard error is quiet for the library).
    pollfd ready{fd_, POLLIN, 0};
    ::poll(&ready, 1, -1);
    ssize_t n = ::read(fd_, block_.data(), most);
    if (n > 0) {
      block_.resize(static_cast<std::size_t>(n));
      taken_ += n;
      if (kept_.size() < kept_bytes && static_cast<std::size_t>(taken_ - n) == kept_.size())
        kept_ += block_;
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) read_errno_ = errno;
    input_ended_ = true;
  }
  return false;
}

sf_count_t LibrarySound::stream_read(void* to, sf_count_t n, void* self) {
  auto& s = *static_cast<LibrarySound*>(self);
  auto* out = static_cast<char*>(to);
  sf_count_t done = 0;
  while (done < n) {
    if (s.position_ < static_cast<sf_count_t>(s.kept_.size())) {
      sf_count_t k = std::min(n - done, static_cast<sf_count_t>(s.kept_.size()) - s.position_);
      std::memcpy(out + done, s.kept_.data() + s.position_, static_cast<std::size_t>(k));
      s.position_ += k;
      done += k;
      continue;
    }
    if (s.position_ != s.taken_) break;  // past what was kept: only onward
    if (!s.read_more(static_cast<std::size_t>(std::min<sf_count_t>(n - done, 1 << 16)))) break;
    std::memcpy(out + done, s.block_.data(), s.block_.size());
    s.position_ += static_cast<sf_count_t>(s.block_.size());
    done += static_cast<sf_count_t>(s.block_.size());
  }
  return done;
}

// Back into the bytes kept, or on by reading; never from the end.
sf_count_t LibrarySound::stream_seek(sf_count_t offset, int whence, void* self) {
  auto& s = *static_cast<LibrarySound*>(self);
  if (whence == SEEK_END) return -1;
  sf_count_t to = whence == SEEK_SET ? offset : s.position_ + offset;
  if (to < 0) return -1;
  if (to == s.position_ || to <= static_cast<sf_count_t>(s.kept_.size())) return s.position_ = to;
  if (to < s.taken_) return -1;  // read already, and not kept
  s.position_ = s.taken_;
  while (s.position_ < to &&
         s.read_more(static_cast<std::size_t>(std::min<sf_count_t>(to - s.position_, 1 << 16))))
    s.position_ += static_cast<sf_count_t>(s.block_.size());
  return s.position_ == to ? to : -1;
}

sf_count_t LibrarySound::stream_tell(void* self) {
  return static_cast<LibrarySound*>(self)->position_;
}

void LibrarySound::close() {
  if (file_ != nullptr) {
    QuietErrors quiet;
    sf_close(file_);
    file_ = nullptr;
  }
  if (feeder_.joinable()) {
    if (stop_[1] >= 0) (void)!::write(stop_[1], "", 1);
    feeder_.join();
  }
  for (int* fd : {&stop_[0], &stop_[1], &into_library_})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

bool LibrarySound::open(int fd, const std::string& head, bool at_end, const std::string& name,
                        BadInput& bad) {
  struct stat about {};
  regular_ = ::fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && ::lseek(fd, 0, SEEK_SET) == 0;
  int library_fd = fd;
  if (!regular_ && (name == "MP3" || name == "FLAC")) {
    fd_ = fd;
    kept_ = head;
    taken_ = static_cast<sf_count_t>(head.size());
    input_ended_ = at_end;
    static SF_VIRTUAL_IO stream{stream_length, stream_seek, stream_read, nullptr, stream_tell};
    QuietErrors quiet;
    file_ = sf_open_virtual(&stream, SFM_READ, &info_, this);
  } else if (!regular_) {
    // The library cannot be handed back the bytes read already, so they go
    // into a pipe of our own, then the rest of the input after them.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
      bad.what = std::string("cannot make a pipe: ") + std::strerror(errno);
      return false;
    }
    into_library_ = library_fd = pipe_fds[0];
    int out = pipe_fds[1], stop = stop_[0];
    feeder_ = std::thread(
        [this, fd, out, stop, head, at_end] { read_errno_ = feed(fd, out, stop, head, at_end); });
  }
  if (fd_ < 0) {
    QuietErrors quiet;
    file_ = sf_open_fd(library_fd, SFM_READ, &info_, SF_FALSE);
  }
  if (file_ == nullptr) {
    // The library's reason, unless it is its guess at a file it could not
    // find, which this input is not.
    std::string why = sf_strerror(nullptr);
    if (why.rfind("File does not exist", 0) == 0) why = "broken, or of a kind it does not know";
    bool vowel = std::string("AEIOU8").find(name[0]) != std::string::npos || name == "MP3";
    bad.what =
        std::string(vowel ? "an " : "a ") + name + " file the library does not read (" + why + ")";
    close();
    return false;
  }
  if (info_.samplerate < min_rate || info_.samplerate > max_rate) {
    bad.what =
        "a sample rate of " + std::to_string(info_.samplerate) + " (4000 to 192000 are read)";
    close();
    return false;
  }
  name_ = name;
  if (regular_) data_short_ = missing_data(file_);
  format_.rate = info_.samplerate;
  format_.channels = info_.channels;
  // The width of lossless integer samples, which the exact reading of
  // morse-tone's own voice needs; anything else reads as float.
  switch (info_.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      format_.bits = 8;
      break;
    case SF_FORMAT_PCM_16:
      format_.bits = 16;
      break;
    case SF_FORMAT_PCM_24:
      format_.bits = 24;
      break;
    default:
      format_.bits = 32;
      format_.floating = (info_.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_32;
  }
  return true;
}

long LibrarySound::read(double* out, std::size_t most, BadInput& bad) {
  auto channels = static_cast<std::size_t>(info_.channels);
  frames_.resize(most * channels);
  sf_count_t n;
  {
    QuietErrors quiet;
    n = sf_readf_double(file_, frames_.data(), static_cast<sf_count_t>(most));
  }
  if (n <= 0) {
    if (sf_error(file_) == SF_ERR_NO_ERROR) return 0;
    if (!cut_short(bad)) bad.what = std::string("a broken sound file (") + sf_strerror(file_) + ")";
    return -1;
  }
  for (sf_count_t i = 0; i < n; ++i) {
    const double* f = frames_.data() + static_cast<std::size_t>(i) * channels;
    double sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += std::isfinite(f[c]) ? f[c] : 0.0;
    out[i] = sum / static_cast<double>(channels);
  }
  frames_read_ += static_cast<std::uint64_t>(n);
  return static_cast<long>(n);
}

bool LibrarySound::finish(BadInput& bad, int& read_errno) {
  close();
  if (read_errno_ != 0) {
    read_errno = read_errno_;
    return false;
  }
  return !cut_short(bad);
}

bool LibrarySound::cut_short(BadInput& bad) const {
  if (data_short_ > 0) {
    bad.what = "a sound file cut short (" + std::to_string(data_short_) +
               " bytes of the samples its header gives are missing)";
    return true;
  }
  // Formats whose headers give the number of samples; MP3's and Ogg's
  // counts are the library's estimates, and a pipe's the most there are
  // (a count past 2^40, some 290 days at 44100/s, is no count either).
  int major = info_.format & SF_FORMAT_TYPEMASK;
  bool counted = major != SF_FORMAT_MPEG && major != SF_FORMAT_OGG;
  if (!counted || info_.frames <= 0 || info_.frames >= sf_count_t{1} << 40 ||
      frames_read_ >= static_cast<std::uint64_t>(info_.frames))
    return false;
  if (frames_read_ == 0 && !regular_ && fd_ < 0) {
    bad.what = name_ +
               " from a pipe: the library reads none of its samples there; give the "
               "file's name (morse-text FILE)";
    return true;
  }
  bad.what = "a sound file cut short (" + std::to_string(frames_read_) + " of its " +
             std::to_string(info_.frames) + " samples)";
  return true;
}

}  // namespace morse
