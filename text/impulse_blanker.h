// The noise blanker of the sound path: static crashes (short bursts of
// noise over the whole band) found as the samples come in, and blanked
// where they leave the lookahead for the mixer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <limits>
#include <utility>

namespace morse {

/// Takes the samples at the input rate and finds the bursts among them: a
/// slice of about a millisecond whose broadband part stands far above the
/// broadband noise of the last half second, and is most of the slice's
/// power. The broadband part is the fourth difference of the samples: it
/// passes a tone below a seventh of the rate at least 23 dB weaker than
/// white noise of the same power (a tone at 1000 Hz at 22050/s: 62 dB; at
/// 8000/s: 28 dB), so that the keying of any station leaves it alone
/// while a crash comes through whole.
class ImpulseBlanker {
 public:
  /// From sample 0 on, at `rate` samples a second of `bits` each.
  void start(double rate, int bits) {
    // The broadband noise is never taken below that of the samples' steps
    // (a step squared over 12, through the fourth difference): in quiet
    // 8-bit sound, a flicker of one step in digital silence was a burst,
    // and the marks before it went on through it.
    const double step = std::ldexp(1.0, 1 - bits);
    least_noise_ = white_gain * step * step / 12;
    slice_ = std::max<long long>(least_slice, std::lround(slice_seconds * rate));
    follow_ = static_cast<double>(slice_) / (noise_seconds * rate);
    fall_ = std::exp(-static_cast<double>(slice_) / (loud_seconds * rate));
    before_ = std::lround(before_seconds * rate);
    after_ = std::lround(after_seconds * rate);
    for (float& last : last_) last = 0;
    broad_ = whole_ = 0;
    loud_ = 0;
    fill_ = pushed_ = 0;
    noise_ = -1;
    share_ = 0;
    share_follow_ = static_cast<double>(slice_) / (share_seconds * rate);
    in_burst_ = false;
    rate_ = rate;
    bursts_.clear();
    note_next();
  }
  /// The next `n` samples, taken a few dozen at a time: one at a time,
  /// their sums kept in the members, the blanker cost a tenth of the whole
  /// run (1560 s of 22050/s sound: 1.10 CPU s, 0.99 s without it; medians
  /// of three), so it costs about 6 % (0.96 s to 1.02 s, medians of five).
  void push(const float* x, std::size_t n) {
    float a = last_[0], b = last_[1], c = last_[2], d = last_[3];
    while (n > 0) {
      // The rest of the slice, in pairs: each sum in two halves side by
      // side, as an add waits for the one before it.
      const std::size_t m = std::min(n, static_cast<std::size_t>(slice_ - fill_));
      float broad0 = 0, broad1 = 0, whole0 = 0, whole1 = 0;
      auto take = [&](float e, float& broad, float& whole) {
        const float fourth = e - 4 * a + 6 * b - 4 * c + d;
        broad += fourth * fourth;
        whole += e * e;
        d = c;
        c = b;
        b = a;
        a = e;
      };
      std::size_t i = 0;
      for (; i + 1 < m; i += 2) {
        take(x[i], broad0, whole0);
        take(x[i + 1], broad1, whole1);
      }
      if (i < m) take(x[i], broad0, whole0);
      broad_ += broad0 + broad1;
      whole_ += whole0 + whole1;
      x += m;
      n -= m;
      pushed_ += static_cast<long long>(m);
      fill_ += static_cast<long long>(m);
      if (fill_ == slice_) {
        slice_done(broad_, whole_);
        broad_ = whole_ = 0;
        fill_ = 0;
      }
    }
    last_[0] = a;
    last_[1] = b;
    last_[2] = c;
    last_[3] = d;
  }
  void push(float x) { push(&x, 1); }
  /// The pitch copied: blanking is off where the fourth difference passes
  /// its tone too (near half the rate), for the tone's own keying would be
  /// a burst.
  void set_pitch(double hz) {
    const double gain = std::pow(2 * std::sin(3.141592653589793 * hz / rate_), 8);
    on_ = gain < most_tone_gain;
  }
  /// Whether the sound is read as clean (its marks by their level over
  /// the middle, not against the noise): there a crash weaker than the
  /// tone moves no level across the middle, and blanking it only moves the
  /// edges under it (own clean channels with a crash twice the signal's
  /// peak twice a second, 24 texts: 2.8 % CER, 2.4 % with every crash
  /// blanked, 1.9 % so).
  void read_clean(bool clean) { clean_ = clean; }
  /// Whether sample `index` (counted from the start) lies in a burst, or
  /// in the guard before or after one. Asked in order of the samples.
  bool blanked(long long index) {
    if (index < next_) return false;
    while (!bursts_.empty() && bursts_.front().second <= index) bursts_.pop_front();
    note_next();
    return on_ && index >= next_;
  }
  /// The end of the burst `blanked` last said a sample lies in.
  long long burst_end() const { return bursts_.empty() ? 0 : bursts_.front().second; }

  // Tuning, in seconds and power ratios; each with what chose it.
  /// A slice: the shortest crash fills a few of them. The fourth
  /// difference of white noise holds about 0.38 of the rate's band, some 9
  /// independent values in a slice of 24 samples (at 8000/s a slice of 8
  /// samples reached 6 times its noise once a few seconds).
  static constexpr double slice_seconds = 0.001;
  static constexpr long long least_slice = 24;
  /// The broadband noise follows the slices over this long (clamped to
  /// twice itself, so that a crash lifts it little and a louder noise
  /// floor is taken within about a second).
  static constexpr double noise_seconds = 0.5;
  static constexpr double noise_clamp = 2.0;
  /// A burst's first slice stands this many times over the broadband
  /// noise (white noise's slices reach 4 times their mean about once in 10
  /// s, 6 times about once in hours) ...
  static constexpr double burst_over_noise = 6.0;
  /// ... and its broadband part is this many times its whole power: white
  /// noise's fourth difference has white_gain times its power, a keyed
  /// tone's far less (the edge of a hard keyed mark about 6 times).
  static constexpr double burst_over_whole = 20.0, white_gain = 70.0;
  /// A tone whose fourth difference holds more than this many times its
  /// power turns blanking off (at 8000/s, tones above 1470 Hz).
  static constexpr double most_tone_gain = 2.0;
  /// ... and its later ones this many times, and their broadband power
  /// over the loudest slices of the last second by this much: below that,
  /// the tail of a crash after a strong mark is a small part of what the
  /// mixer reads, and a mark held on through it was a dash.
  static constexpr double burst_hold = 2.0, tail_over_loud = 1.0, loud_seconds = 1.0;
  /// In clean sound a burst starts only this far over the loudest slices.
  static constexpr double clean_over_loud = 1.0;
  /// Bursts in more than this share of the slices of the last share_seconds
  /// are no crashes.
  static constexpr double most_burst_share = 0.5, share_seconds = 0.1;
  /// Blanked around a burst's slices: the rise before, the decaying tail
  /// after.
  static constexpr double before_seconds = 0.0005, after_seconds = 0.002;

 private:
  // A slice's sums of squares, of its fourth difference and of itself.
  void slice_done(float broad_sum, float whole_sum) {
    const double broad = static_cast<double>(broad_sum) / static_cast<double>(slice_);
    const double whole = static_cast<double>(whole_sum) / static_cast<double>(slice_);
    if (noise_ < 0) noise_ = std::max(broad, least_noise_);
    // A burst starts on a slice far over the noise and mostly broadband,
    // and lasts while its slices stand over the noise and over the loudest
    // of late (the tail of a crash).
    const bool burst =
        in_burst_ ? broad > burst_hold * noise_ && broad > white_gain * tail_over_loud * loud_
                  : broad > burst_over_noise * noise_ && broad > burst_over_whole * whole &&
                        (!clean_ || broad > white_gain * clean_over_loud * loud_);
    in_burst_ = burst;
    share_ += ((burst ? 1.0 : 0.0) - share_) * share_follow_;
    if (burst) {
      const long long from = pushed_ - slice_ - before_, to = pushed_ + after_;
      if (!bursts_.empty() && bursts_.back().second >= from)
        bursts_.back().second = to;
      else
        bursts_.emplace_back(from, to);
      note_next();
    }
    if (share_ > most_burst_share) {
      // Bursts most of the time are no crashes but a noise floor risen
      // (another recording, noise after digital silence): the last ones
      // stand as they are, and the noise is taken at once.
      const auto since = pushed_ - std::lround(2 * share_seconds * rate_);
      while (!bursts_.empty() && bursts_.back().second > since) bursts_.pop_back();
      note_next();
      noise_ = std::max(noise_, broad);
    } else {
      noise_ += (std::min(broad, noise_clamp * noise_) - noise_) * follow_;
    }
    noise_ = std::max(noise_, least_noise_);
    loud_ *= fall_;
    if (!burst) loud_ = std::max(loud_, whole);
  }

  long long slice_ = least_slice, before_ = 0, after_ = 0;
  double follow_ = 0, fall_ = 1;
  double loud_ = 0;  // the loudest slice of late, falling
  float last_[4] = {};           // the samples before, newest first
  float broad_ = 0, whole_ = 0;  // a slice's sums
  long long fill_ = 0, pushed_ = 0;
  double noise_ = -1, least_noise_ = 0;
  double share_ = 0, share_follow_ = 0;  // of the slices, bursts of late
  bool on_ = true, clean_ = false;
  bool in_burst_ = false;
  double rate_ = 8000;
  std::deque<std::pair<long long, long long>> bursts_;  // [from, to) in samples
  // The first sample a burst may hold: no sample before it is looked up.
  long long next_ = std::numeric_limits<long long>::max();
  void note_next() {
    next_ = bursts_.empty() ? std::numeric_limits<long long>::max() : bursts_.front().first;
  }
};

}  // namespace morse
