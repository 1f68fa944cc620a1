// The timing of marks: the units read from a run of marks, shared by the
// first reading of a signal and the checks that follow it.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace morse {

/// Units in samples: a dot, the spacing unit, and how much longer a mark
/// measures than its tone.
struct MarkUnits {
  double dot = 0, gap = 0, offset = 0;
};

/// The units of marks given as (start, end) in samples, at least two of
/// them. `keep` may move the dot and spacing units found (toward given
/// speeds) before the rest is read with them.
MarkUnits units_of_marks(const std::vector<std::pair<long long, long long>>& marks,
                         const std::function<void(double& dot, double& gap)>& keep);

/// The share of marks whose length (less `units.offset`) is a dot or a
/// dash of `units`, within a third of a dot and of a dash.
double share_fitting(const std::vector<std::pair<long long, long long>>& marks, const MarkUnits& units);
/// The samples in those marks.
double time_fitting(const std::vector<std::pair<long long, long long>>& marks, const MarkUnits& units);

/// Where a mark becomes a dash and a silence a letter or a word gap, by
/// how loosely the hand keeps its lengths. A steady hand's lengths spread
/// alike around each unit, and the lines stand at the middles between the
/// lengths (2 dot units for a dash); a loose hand's errors grow with what
/// it sends, so a dash or a letter gap falls short by more than a dot or
/// an element gap runs long, and the lines move toward the middles of the
/// lengths' ratios (the square root of their product: 1.73 dot units for a
/// dash) of the lengths it keys, as they are measured: a weighted hand's
/// dots long and element gaps short, a bug's dots short and dashes long.
/// How loose the hand is comes from the marks decided as dots: how
/// far they stray from their mean, not from the dot, which units read
/// wrong are far from however steady the hand. The dashes tell nothing of
/// it, as noise moves their edges as much as a loose hand does.
class HandLines {
 public:
  /// A mark decided, its length (less what the detector adds) in dots.
  void note(double dots, bool dash);
  /// An element gap decided: its silence beyond a dot, in dots.
  void note_element_gap(double beyond_dots);
  /// The first marks of a signal, read with the units found from them,
  /// before they are decoded: its first words are decided with lines
  /// that already know the hand.
  void read(const std::vector<std::pair<long long, long long>>& marks, const MarkUnits& units);
  void reset() { *this = HandLines{}; }
  /// 0 for a steady hand, 1 for a loose one, between the two in between.
  double looseness() const { return loose_; }
  /// The decided dots' mean length in dots (1 until there are enough).
  double mean_dot() const { return mean_; }
  /// The lines, for `dot` the dot and `gap` the spacing unit: the length
  /// from which a mark is a dash; the silence beyond an element gap (a
  /// letter gap's is 2 `gap`) from which it is a letter gap; and that
  /// silence, counted in letter gaps, from which it is a word gap of
  /// `word` letter gaps (3 and any extra word space).
  double dash_line(double dot) const;
  double letter_line(double dot, double gap) const;
  double word_line(double dot, double gap, double word) const;
  double element_silence(double dot) const;

  // The decided dots' mean stray (|length - mean| over the mean) of a
  // steady and of a loose hand. Read every 16 dots off channels of our own
  // (15 to 30 wpm, 400 to 1000 Hz, three texts each, medians and the
  // tenth to the ninetieth percentile): 10 % jitter 0.08 (0.07 to 0.09)
  // at +10 and 0 dB, 0.08 (0.06 to 0.12) at -10 dB; 15 % 0.11 (0.09 to
  // 0.14); 20 % 0.14 to 0.16 (0.12 to 0.19), 0.12 at -10 dB; 25 % 0.18 to
  // 0.19. Lines from 0.10 to 0.13 gave a 20 % hand at +10 dB 2.7 % CER,
  // from 0.09 to 0.12 2.1 %, with 10 % jitter from +10 to -10 dB the same.
  static constexpr double steady_stray = 0.09, loose_stray = 0.12;
  // The stray is the mean over the last this many dots, and read only once
  // there are that many since the start (seven or so can stray far by
  // chance).
  static constexpr std::size_t dots_read = 16;

 private:
  // The last dots', dashes' lengths and element gaps' silences beyond a
  // dot, in dots, and their means once there are dots_read of them.
  struct Recent {
    std::array<double, dots_read> values{};
    std::size_t count = 0, at = 0;
    double mean = 0;
    void add(double v);
  };
  Recent dots_, dashes_, element_gaps_;
  double mean_ = 1, loose_ = 0;  // read from the dots at each note
};

}  // namespace morse
