// The finder of every signal in the band: each tone that keys becomes a
// track from when it starts keying until it has been silent for seconds.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "pitch_tracker.h"

namespace morse {

/// Watches the band through a pitch tracker that lists every keyed tone;
/// a tone that keys away from every track is a new track, a track follows
/// its tone's drift, and a track whose tone has not keyed for
/// drop_seconds ends. A tone that starts again later, at any pitch, is a
/// new track.
class SignalFinder {
 public:
  struct Track {
    long long id = 0;
    double first_hz = 0, hz = 0;  // its pitch when found, and now
    double start_seconds = 0;     // when its tone began to key
    double last_keyed_seconds = 0;
    double end_seconds = -1;   // when its tone last keyed; -1 while it goes on
    std::deque<double> keyed;  // its keyed frames of the last sustain_seconds
  };

  SignalFinder(double rate, double low_hz, double high_hz);
  /// Takes the next sample.
  void push(float x);
  /// The tracks going on, the first found first.
  const std::vector<Track>& tracks() const { return tracks_; }
  /// The tracks found or ended since the last call, in that order (an
  /// ended one with its end_seconds set).
  std::vector<Track> take_news();
  double seconds() const { return tracker_.seconds(); }

  // Tuning, in seconds and Hz; each with what chose it.
  /// A track's tone is the keyed tone nearest it within this: a drift
  /// moves it less between judgements (follow_hz), a neighbour 50 Hz away
  /// is another station.
  static constexpr double match_hz = 20.0;
  /// Two tracks stand at least this far apart: at -10 dB one station's
  /// keying spread peaks 21 Hz either side of it, each made a track of
  /// its own and copied it again; stations 50 Hz apart are still two.
  static constexpr double apart_hz = 35.0;
  /// A track follows its tone this far per judgement (half a second): a
  /// drift of tens of Hz over a QSO is slower; at -8 dB the keyed frames'
  /// peak wandered by 10 to 20 Hz, and a track that followed it ran 20 Hz
  /// off its tone, which became a second track of the same station.
  static constexpr double follow_hz = 2.0;
  /// A track ends after this long without keying: longer than a word gap
  /// at 5 wpm (1.7 s) and the pauses within an over (a receiver started
  /// afresh after each pause learns the speed again; with 3 s, the pauses
  /// of 2 to 6 s between a station's sentences in tests of our own split
  /// it, and the new track's first letters were garbled).
  static constexpr double drop_seconds = 6.0;
  /// A track's tone keys while it keyed in this many frames of the last
  /// sustain_seconds (a sending keys 4 to 22 a second, noise in a pause a
  /// lone one now and then: see PitchTracker::follow_frames).
  static constexpr std::size_t sustain_frames = 3;
  static constexpr double sustain_seconds = 1.0;
  /// Tones are looked for from this much sound on: the levels of fewer
  /// frames spread by chance (see PitchTracker::first_choice_seconds).
  static constexpr double first_seconds = 1.0;
  /// A tone this far under the loudest keyed one is not a station of its
  /// own (see PitchTracker::range_db).
  static constexpr double range_db = PitchTracker::range_db;

 private:
  PitchTracker tracker_;
  std::size_t frames_seen_ = 0, judgements_seen_ = 0;
  long long next_id_ = 1;
  std::vector<Track> tracks_, news_;
  // Tracks ended lately: a new one near their pitch starts after their end
  // (the tracker still holds their keying in its memory).
  std::deque<Track> ended_;
};

}  // namespace morse
