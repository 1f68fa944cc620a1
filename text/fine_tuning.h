// Fine tuning: the mixer's pitch read from the phase of the decided marks,
// finer than the tracker's spectrum shows, while the tracker agrees.
#pragma once

#include <complex>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "soft_keyer.h"

namespace morse {

/// The tracker reads the pitch from bins 10 Hz wide and is a Hz or so off,
/// and a weak signal's marks lose much by that (on test channels of our
/// own at -10 dB, 40 texts mixed at the true pitch: 10.95 % CER to 8.60 %;
/// 1.5 Hz off, 12.75 %). A decided mark's phase turns at the offset
/// (SoftKeyer::Turn); the turns of the last turn_seconds, each taken at
/// the pitch its mark was mixed at, give the pitch, which is in charge
/// once least_marks marks have given it, while the tracker agrees: its
/// readings of the last steady_seconds (each the middle of three, so that
/// a reading of noise in a pause is outvoted) within agree_hz of it and
/// drifting no more than steady_drift a second. The marks are decided
/// seconds after they are mixed, so a drift is the tracker's to follow.
/// On test channels of our own: -10 dB 9.43 to 8.44 % CER (60 texts) and
/// 10.45 to 9.48 % (48); 15 dB fades at +3 dB 11.77 to 11.16 %; pitches
/// drifting 80 Hz across a text and swinging 20 Hz, at -6 dB, the same; a
/// pitch moving 30 Hz across a text at 0 dB 0.00 to 0.18 % (agreeing with
/// drifts of 0.1 Hz a second at most, 0.09 %, but -10 dB 8.72 %; 0.2,
/// 0.53 and 8.32 %); the rest the same. In charge whatever the tracker
/// read, the fine pitch lagged such drifts by Hz: 5 to 60 % CER where the
/// tracker gives 1 to 6 %.
class FineTuning {
 public:
  /// Samples at `rate`, the mixer at `hz` from sample 0; the mixer's
  /// pitches kept for `keep_seconds` (as long as blocks mixed at them may
  /// be read again).
  void start(double rate, double hz, double keep_seconds);
  /// Begins again from sample `at`: the turns gathered so far are let go.
  void reset(long long at);
  /// The mixer's pitch from sample `at` on.
  void mixed(long long at, double hz);
  /// The pitch the mixer had at `sample`.
  double mixed_at(long long sample) const;
  /// A pitch the tracker read at `seconds`; a jump to another signal
  /// begins its readings again.
  void tracker_read(double seconds, double hz, bool jump);
  /// Whether a fine pitch `hz` is in charge at sample `now`.
  bool locked(long long now, double hz) const;
  /// The tracker moves the mixer from `from` to `to` Hz while no fine
  /// pitch is in charge: the turns gathered so far hold at the new pitch.
  void follow(double from, double to);
  /// Takes a decided mark's turn at sample `now`, the mixer at `pitch`:
  /// the fine pitch, when it is in charge.
  std::optional<double> take(const SoftKeyer::Turn& turn, long long now, double pitch);
  /// The middle of the newest mark taken (samples).
  long long newest() const { return until_; }

  static constexpr double turn_seconds = 4, least_marks = 8;
  /// With no mark decided this long the tracker's pitch is followed.
  static constexpr double lost_seconds = 3;
  static constexpr double agree_hz = 3, steady_seconds = 8, steady_drift = 0.15;

 private:
  bool agrees(long long now, double hz, const std::vector<double>& read) const;
  bool locked(long long now, double hz, const std::vector<double>& read) const;
  std::vector<double> readings() const;
  double drift(const std::vector<double>& read) const;

  double rate_ = 1, keep_seconds_ = 0;
  std::complex<double> turn_{0, 0};
  double lag_ = 0, marks_ = 0;
  long long until_ = 0;
  std::deque<std::pair<double, double>> tracked_;   // the tracker's readings: seconds, Hz
  std::deque<std::pair<long long, double>> mixed_;  // from which sample, at which Hz
};

}  // namespace morse
