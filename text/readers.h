// morse-text's readers of dot-dash text and of Ditalogue scripts: each
// turns its input into runs and gaps for the text writer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "speed.h"
#include "text_writer.h"

namespace morse {

/// A reader's verdict on bad input: the line (1 up) and what is wrong.
struct BadInput {
  long long line = 0;
  std::string what;
  bool other_reader = false;  ///< sound of a kind the sound-file library may still read
};

/// Reads morse-dots output a block at a time. A leading byte-order mark
/// and a CR before a line end are skipped, and a tab is a space.
class DotsReader {
 public:
  explicit DotsReader(TextWriter& writer) : writer_(writer) {}
  /// Takes the next bytes; false (with `bad` set) at a byte that is not
  /// dots input.
  bool take(const unsigned char* bytes, std::size_t n, BadInput& bad);
  /// At the end of the input; dots are never cut short, so always true.
  bool finish(BadInput& bad);

 private:
  void end_spaces();
  void end_output();
  bool not_dots(BadInput& bad);
  TextWriter& writer_;
  int start_ = 0;  // bytes of a leading byte-order mark read; 3 once past it
  bool carriage_return_ = false;  // a CR, which must end its line
  bool in_run_ = false;
  long long spaces_ = 0;
  long long line_ = 1;
};

/// Decodes a timeline of tones (positive) and silences (negative) in one
/// time unit into the writer, as it comes. With the units given it decodes
/// at once; to find them it holds the timeline (up to `hold` entries, a
/// million for a script) and reads the units off all of it, so that a short
/// input reads the same whole or in pieces.
class TimelineDecoder {
 public:
  /// `units`: the dot and spacing units (dot_unit 0: found from the
  /// timeline). `word_space`: dot units of extra silence per run of word
  /// gaps, as the keyer's --word-space adds (negative: found).
  /// `hold`: the most entries held to find the units. `usual`: the units
  /// taken when the timeline has no tone to find them from (the default
  /// speed's).
  TimelineDecoder(TextWriter& writer, const SpeedSettings& units, double word_space,
                  const SpeedSettings& usual, std::size_t hold = longest_hold);
  void push(long long d);
  /// The end of one timeline: decodes what is held and ends the text. The
  /// units found stay for a timeline that follows. `cut`: the input was cut
  /// short, so a character left open ends there.
  void finish(bool cut = false);
  const SpeedSettings& units() const { return units_; }
  /// The time base of the timeline: one dot at 1 wpm in its unit, and
  /// whether its units are derived in whole numbers (scripts) or single
  /// precision (sound); a hand's dot is taken as a whole-wpm speed's where
  /// one is within half a percent.
  void set_speed_base(double base, bool integer) {
    base_ = base;
    integer_base_ = integer;
  }
  /// Tells the writer each element's time: `origin` seconds plus
  /// `seconds_per_unit` for each unit of the timeline before its tone.
  void tell_times(double seconds_per_unit, double origin) {
    seconds_per_unit_ = seconds_per_unit;
    origin_ = origin;
  }
  /// The silence before the first tone is written as nothing: it is the
  /// end of sound read before, whose text ended it.
  void quiet_lead() { quiet_lead_ = true; }

 private:
  long long word_extra(double dot) const;
  void find_units(bool at_end = false);
  void find_hand_units(const std::vector<long long>& timeline);
  long long hand_letter_units(double up) const;
  void decode(long long d);
  void silence(double beyond);
  TextWriter& writer_;
  SpeedSettings units_;
  double word_space_;
  SpeedSettings usual_;
  long long extra_ = 0;  // the word space's extra silence, in the timeline's unit
  bool decided_ = false;
  // A hand's timing: the units found, and where dots end (0: a keyer's).
  double hand_dot_ = 0, hand_gap_ = 0, split_ = 0;
  double hand_stray_ = 0;  // the most a tone strays from its kind's usual length, as a ratio
  double base_ = 0;        // one dot at 1 wpm; 0: unknown
  bool integer_base_ = false;
  static constexpr double snap_to_speed = 0.005;  // a whole-wpm dot this near is taken
  // A tone longer than this share of the tenth longest is a key held
  // down, not a dash: it does not tell the units.
  static constexpr double held_share = 2.5;
  // A silence this near whole letter gaps (in the timeline's unit) is
  // whole: one read roughly by level, after a click, is a sample off.
  static constexpr double rough_off = 2;
  std::vector<long long> held_;
  long long tone_ = 0;  // a tone waiting for the silence after it
  long long tone_at_ = 0, decoded_ = 0;       // where it began; the timeline decoded so far
  double seconds_per_unit_ = 0, origin_ = 0;  // see tell_times; 0: not told
  bool after_run_ = false;
  bool quiet_lead_ = false;
  std::size_t hold_;

 public:
  static constexpr std::size_t longest_hold = std::size_t{1} << 20;
};

/// Reads a Ditalogue script: the header, the body of tone (+) and silence
/// (-) milliseconds, the closing tag and the reader block.
class ScriptReader {
 public:
  /// `speed`: the units when the speed options were given (dot_unit 0:
  /// found from the body); `word_space` as for TimelineDecoder.
  ScriptReader(TextWriter& writer, const SpeedSettings& speed, double word_space = -1);
  bool take(const unsigned char* bytes, std::size_t n, BadInput& bad);
  /// At the end of the input; false (with `bad` set) when the script is
  /// cut short.
  bool finish(BadInput& bad);
  /// The units used (found or given), in milliseconds.
  const SpeedSettings& units() const { return timeline_.units(); }

 private:
  bool line_done(BadInput& bad);
  bool end_number(BadInput& bad);
  bool fail(BadInput& bad, std::string what);
  TimelineDecoder timeline_;
  std::string line_text_;
  long long line_ = 1;
  int part_ = 0;  // 0 header, 1 body, 2 closing tag, 3 reader block, 4 after it
  char sign_ = 0;        // the body's number being read: its sign, 0 for none
  long long number_ = 0;
  bool digits_ = false;
};

}  // namespace morse
