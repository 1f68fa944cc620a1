// morse-text --all: every signal in the band at once, a receiver for each
// track the finder reports, each word a line "SECONDS HZ WORD".
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signal_finder.h"
#include "sound.h"
#include "source.h"
#include "text_writer.h"

namespace morse {

/// A receiver's text as lines: each word with the time of its first mark
/// and its signal's pitch, the pitch as it was at the signal's first word.
class WordLines : public TextSink {
 public:
  explicit WordLines(TextSink& out) : out_(out) {}
  /// The signal's pitch now.
  void follow(double hz) { hz_ = hz; }
  double hz() const { return hz_; }
  void put(std::string_view text) override;
  void flush() override { end_word(); }
  void mark_at(double seconds) override {
    if (word_start_ < 0) word_start_ = seconds;
  }

 private:
  void end_word();
  TextSink& out_;
  double hz_ = 0;
  long pitch_ = -1;  // Hz, from the first word on
  std::string word_;
  double word_start_ = -1;
};

class BandDecoder {
 public:
  BandDecoder(const CharacterTable& table, TextSink& out, const SoundOptions& options,
              double low_hz, double high_hz);
  bool take(const unsigned char* bytes, std::size_t n, BadInput& bad);
  bool finish(BadInput& bad);
  /// Samples of a format known already (from the sound-file library),
  /// instead of bytes.
  void start_samples(const SoundFormat& format);
  void take_samples(const double* x, std::size_t n) { samples(x, n); }

  /// A receiver hears its signal from this long before the finder saw it
  /// begin to key: its own tracker and levels learn the noise first, as
  /// the plain mode's do from the start (on test channels of our own, 16
  /// texts at -8 dB: 2.6 % CER from 1 s before, 1.9 % from 4 s, and from
  /// 8 s 1.5 %, the plain mode's on the same sound).
  static constexpr double lead_seconds = 8.0;
  /// The samples kept for a new receiver: the lead, and the 1 to 2 s the
  /// finder takes to find a tone after it starts keying.
  static constexpr double history_seconds = 11.0;
  /// A receiver searches this far either side of its track's pitch: a
  /// drift stays within it, a station 50 Hz away is another's.
  static constexpr int reach_hz = 20;

 private:
  struct Receiver {
    SignalFinder::Track track;
    std::unique_ptr<WordLines> lines;
    std::unique_ptr<TextWriter> writer;
    std::unique_ptr<SoundDecoder> decoder;
  };
  void samples(const double* x, std::size_t n);
  void start(const SignalFinder::Track& track, double from_seconds = -1);
  /// The voice read sample for sample is gone from `from_seconds` on: the
  /// tracks keying since are read from then.
  void start_after_voice(double from_seconds);
  void end(Receiver& receiver, double at);
  /// The pitches of the tracks other than `id`'s.
  std::vector<double> neighbours_of(long long id) const;
  /// The receiver reading morse-tone's own voice sample for sample, if any.
  std::vector<Receiver>::iterator exact_receiver();

  const CharacterTable& table_;
  TextSink& out_;
  SoundOptions options_;
  double low_hz_, high_hz_;
  SoundSource source_;
  SoundFormat format_;
  std::optional<SignalFinder> finder_;
  std::deque<double> history_;
  long long taken_ = 0;  // samples so far
  std::vector<Receiver> receivers_;
  std::vector<double> scratch_;
};

}  // namespace morse
