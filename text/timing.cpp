// The units of a run of marks.
#include "timing.h"

#include <algorithm>
#include <cmath>

namespace morse {

namespace {

// A mark under this share of the middle one may be a flicker, and a
// reading without the flickers stands only with a dot this many times
// longer (see units_of_marks).
constexpr double flicker_share = 0.5, longer_dot = 1.25, short_spaces_more = 0.1,
                 few_short_spaces = 0.2;

// The units from the first marks: dashes are two dot units longer than
// dots whatever the detector adds; the spacing unit is half the shortest
// space that is more than an element's.
MarkUnits read_units(const std::vector<std::pair<long long, long long>>& marks,
                     const std::function<void(double& dot, double& gap)>& keep) {
  double dot = 0, gap = 0, offset = 0;
  std::vector<double> lengths;
  for (auto [start, end] : marks) lengths.push_back(static_cast<double>(end - start));
  // Dots and dashes as two clusters, from the tenth and ninetieth
  // percentiles on, so that a flicker or two marks run together (noise)
  // do not set the split; the split moves to the middle of the clusters'
  // means, each mark counted there as no longer than twice the ninetieth
  // percentile (a soft keyer's 24 first marks at 34 wpm, one of them 536
  // ms among dashes of 100 ms, drew the dashes' mean over them until every
  // dash fell among the dots: the dot was read as 65 ms, 18 wpm, for 37).
  std::vector<double> sorted = lengths;
  std::sort(sorted.begin(), sorted.end());
  double shortest = sorted[sorted.size() / 10];
  double longest = sorted[sorted.size() * 9 / 10];
  double split = std::sqrt(shortest * longest);
  double dots = 0, dashes = 0;
  int dot_count = 0, dash_count = 0;
  for (int round = 0; round < 8; ++round) {
    dots = dashes = 0;
    double counted_dashes = 0;
    dot_count = dash_count = 0;
    for (double l : lengths) {
      if (l < split) {
        dots += l, ++dot_count;
      } else {
        dashes += l, ++dash_count;
        counted_dashes += std::min(l, 2 * longest);
      }
    }
    if (dot_count == 0 || dash_count == 0) break;
    split = (dots / dot_count + counted_dashes / dash_count) / 2;
  }
  bool both = dot_count > 0 && dash_count > 0 && dashes / dash_count > 2 * dots / dot_count;
  {
    // The middle dot and dash: a dash is two dot units longer than a dot
    // whatever the detector adds to both.
    std::vector<double> dot_lengths, dash_lengths;
    for (double l : lengths) (l < split ? dot_lengths : dash_lengths).push_back(l);
    auto middle = [](std::vector<double>& v) {
      std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
      return v[v.size() / 2];
    };
    dot = both ? (middle(dash_lengths) - middle(dot_lengths)) / 2 : shortest;
    // Refined from start to start inside characters: exactly two dot units
    // after a dot and four after a dash.
    double sum = 0;
    int count = 0;
    for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
      bool dash = lengths[i] >= split && both;
      double whole = static_cast<double>(marks[i + 1].first - marks[i].first);
      double units = dash ? 4 : 2;
      if (whole < (units + 1) * dot) sum += whole / units, ++count;
    }
    if (count > 0) dot = sum / count;
    gap = dot;
    keep(dot, gap);
  }
  offset = both ? dots / dot_count - dot : 0;
  {
    // Spaces beyond the elements: the smallest cluster is a letter gap.
    std::vector<double> beyond;
    for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
      double length = static_cast<double>(marks[i].second - marks[i].first);
      bool dash = length - offset > 2 * dot;
      double b = static_cast<double>(marks[i + 1].first - marks[i].first) - (dash ? 4 : 2) * dot;
      if (b > dot) beyond.push_back(b);
    }
    // The letter gaps are the shortest of these spaces: their middle value,
    // against two dot units, tells Farnsworth spacing from plain. Of an
    // even number the lower: a band's receiver read its first 24 marks'
    // letter gaps as 1.9 and 2.8 dot units, took the longer for Farnsworth
    // spacing, and ran every word into the next.
    if (!beyond.empty()) {
      std::sort(beyond.begin(), beyond.end());
      // The shortest kind begins at the shortest space but one far shorter
      // than the next two, themselves of a kind: a space across a mark lost
      // inside a letter (in Farnsworth spacing at +30 dB, a reading of
      // letter gaps of about 29000 samples took one of 4852 for the letter
      // gap, and each letter came out a word of its own). Not far shorter
      // (a bug's long dashes leave spaces a little beyond an element gap),
      // or with no two spaces after it alike (a letter gap and a word gap
      // in noise), it still tells plain spacing.
      std::size_t first = 0;
      while (first + 2 < beyond.size() && beyond[first + 1] > 3 * beyond[first] &&
             beyond[first + 2] < 1.5 * beyond[first + 1])
        ++first;
      std::vector<double> shortest_kind;
      for (std::size_t i = first; i < beyond.size(); ++i)
        if (beyond[i] < 1.5 * beyond[first]) shortest_kind.push_back(beyond[i]);
      double letter = shortest_kind[(shortest_kind.size() - 1) / 2];
      double in_dots = letter / (2 * dot);
      // Spaces that are all whole numbers of two dot units (as clean plain
      // spacing gives, whatever the text) are read as plain spacing, where
      // the shortest are a letter gap's or a word gap's: Farnsworth spacing
      // of 18 wpm characters at 5 wpm makes letter gaps of 9.9 units, and
      // a few of them came within a tenth of 10 (own texts at +20 dB: each
      // letter of a sentence came out a word of its own).
      bool whole = std::lround(in_dots) <= 3;
      for (double b : beyond) {
        double letters = b / (2 * dot);
        whole = whole && std::fabs(letters - std::round(letters)) < 0.1;
      }
      gap = whole || in_dots < 1.35 ? dot : letter / 2;
    }
    keep(dot, gap);
  }
  return {dot, gap, offset};
}

}  // namespace

// Noise keys flickers, and where they are more than a tenth of the marks
// the two clusters read may be the flickers and the rest, and the dot read
// a flicker's: in the 2 s letter gaps of 18 wpm characters at 5 wpm, +20
// dB, nine flickers of 24 marks gave a dot of 616 samples for 1470, the
// dots were read as dashes and the dashes as nothing. So the marks are
// read again without those under half the middle one; that reading stands
// when its dot is a quarter longer or more (at -10 dB five flickers
// among 24 marks gave a dot of 712 samples for 1323, and a reading
// without them one of 928, short of half again: 37 wpm was read for 20,
// and the first words were lost; on test channels of our own, 60 texts at
// -10 dB, 9.99 to 9.43 % CER, a second set of 48 10.87 to 10.70 %, the
// rest the same), none of the marks dropped is as long as a dot of it (at
// -10 dB those were a reading's dots, smeared by a long window), the marks
// it fits hold more of the sound than those the first
// reading fits (flickers are short: fitting them is worth little), and
// no more of the spaces between the marks it keeps are shorter than half
// its dot, give or take a tenth of them, or a fifth at most (a band's
// receiver, 30 wpm, dropped the dots of a reading whose long marks were
// smeared by its window, and its dashes were read as dots with element
// gaps of 0.4 dots between them: a quarter of its spaces that short, an
// eighth of the first reading's; at -8 dB a reading of 20 wpm, its dot 1279
// samples, had one space in 16 that short where the first, 53 wpm, had
// none, and at -10 dB one of 20 wpm one in 6 where the first, 42 wpm, had
// none: the first sentence was lost; on test channels of our own, 60
// texts at -8 dB: 1.42 to 0.76 % CER; -10 dB, 48 texts, 9.48 to 8.65 %; the
// rest the same).
// A text that opens with digits, mostly dashes, has its dots among those
// dropped, and the reading without them fits less.
MarkUnits units_of_marks(const std::vector<std::pair<long long, long long>>& marks,
                         const std::function<void(double& dot, double& gap)>& keep) {
  MarkUnits first = read_units(marks, keep);
  std::vector<long long> lengths;
  for (auto [start, end] : marks) lengths.push_back(end - start);
  std::nth_element(lengths.begin(), lengths.begin() + static_cast<long>(lengths.size() / 2), lengths.end());
  const double flicker = flicker_share * static_cast<double>(lengths[lengths.size() / 2]);
  std::vector<std::pair<long long, long long>> without;
  double longest_dropped = 0;
  for (auto mark : marks) {
    const auto length = static_cast<double>(mark.second - mark.first);
    if (length >= flicker) without.push_back(mark);
    else longest_dropped = std::max(longest_dropped, length);
  }
  if (without.size() == marks.size() || without.size() < 2) return first;
  MarkUnits again = read_units(without, keep);
  // Of the spaces between two marks a reading keeps, the share shorter
  // than half its dot: a true reading's element gaps are a dot long.
  auto short_spaces = [&](const MarkUnits& units, double least) {
    int pairs = 0, short_ones = 0;
    for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
      if (static_cast<double>(marks[i].second - marks[i].first) < least ||
          static_cast<double>(marks[i + 1].second - marks[i + 1].first) < least)
        continue;
      ++pairs;
      double space = static_cast<double>(marks[i + 1].first - marks[i].second) + units.offset;
      short_ones += space < 0.5 * units.dot;
    }
    return pairs > 0 ? static_cast<double>(short_ones) / pairs : 1.0;
  };
  const double again_short = short_spaces(again, flicker);
  bool flickers = again.dot >= longer_dot * first.dot &&
                  longest_dropped - again.offset < 2.0 / 3 * again.dot &&
                  time_fitting(marks, again) > time_fitting(marks, first) &&
                  (again_short <= short_spaces(first, 0) + short_spaces_more ||
                   again_short <= few_short_spaces);
  return flickers ? again : first;
}

namespace {

bool fits(double length, const MarkUnits& units) {
  double u = (length - units.offset) / units.dot;
  return std::fabs(u - 1) < 1.0 / 3 || std::fabs(u - 3) < 1;
}

}  // namespace

double time_fitting(const std::vector<std::pair<long long, long long>>& marks, const MarkUnits& units) {
  if (marks.empty() || units.dot <= 0) return 0;
  double fitting = 0;
  for (auto [start, end] : marks) {
    const auto length = static_cast<double>(end - start);
    if (fits(length, units)) fitting += length;
  }
  return fitting;
}

double share_fitting(const std::vector<std::pair<long long, long long>>& marks, const MarkUnits& units) {
  if (marks.empty() || units.dot <= 0) return 0;
  double fitting = 0;
  for (auto [start, end] : marks) fitting += fits(static_cast<double>(end - start), units);
  return fitting / static_cast<double>(marks.size());
}

void HandLines::Recent::add(double v) {
  values[at] = v;
  at = (at + 1) % values.size();
  if (++count < values.size()) return;
  double sum = 0;
  for (double x : values) sum += x;
  mean = sum / static_cast<double>(values.size());
}

void HandLines::note_element_gap(double beyond_dots) { element_gaps_.add(beyond_dots); }

void HandLines::note(double dots, bool dash) {
  if (dash) {
    dashes_.add(dots);
    return;
  }
  dots_.add(dots);
  if (dots_.count < dots_read) return;
  mean_ = dots_.mean;
  double stray = 0;
  for (double d : dots_.values) stray += std::fabs(d / mean_ - 1);
  stray /= dots_read;
  loose_ = std::clamp((stray - steady_stray) / (loose_stray - steady_stray), 0.0, 1.0);
}

void HandLines::read(const std::vector<std::pair<long long, long long>>& marks,
                     const MarkUnits& units) {
  if (units.dot <= 0) return;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    double dots = (static_cast<double>(marks[i].second - marks[i].first) - units.offset) / units.dot;
    note(dots, dots > 2);
    if (i + 1 == marks.size()) break;
    // The silence after it beyond a dot, as the decoder reads it: under a
    // dot, an element gap.
    double beyond = (static_cast<double>(marks[i + 1].first - marks[i].second) + units.offset) / units.dot - 1;
    if (beyond < 1) note_element_gap(beyond);
  }
}

// A steady hand's lines are the middles, reckoned as they always were. A
// loose hand's are the ratios' middles of its marks and silences as they
// are keyed, measured: a weighted hand's dots are longer (or shorter) than
// a dot and its element gaps shorter (or longer); a bug's dots are short,
// its dashes long and its element gaps as they come. Until enough dashes
// or element gaps are read, a dash is two dots longer than a dot and an
// element gap as much shorter as the dot is longer (with 20 % jitter and
// 65 % weighting, a dot of 1.3 dots keyed long reached the unweighted
// middle, 1.73; a bug's dots of 0.8 dots with element gaps of a dot, taken
// for light weighting, had their element gaps read as 1.2 and letter gaps
// as element gaps).
namespace {

double clamped_dot(double mean_dot) { return std::clamp(mean_dot, 0.5, 1.5); }

}  // namespace

double HandLines::dash_line(double dot) const {
  const double loose = looseness();
  if (loose == 0) return 2 * dot;
  const double short_one = clamped_dot(mean_dot());
  const double long_one = dashes_.count >= dots_read
                              ? std::clamp(dashes_.mean, short_one + 1, short_one + 4)
                              : short_one + 2;
  return dot * (2 + loose * (std::sqrt(short_one * long_one) - 2));
}

// An element gap's silence, in samples for a dot of `dot`.
double HandLines::element_silence(double dot) const {
  const double element = element_gaps_.count >= dots_read ? 1 + element_gaps_.mean
                                                          : 2 - clamped_dot(mean_dot());
  return dot * std::clamp(element, 0.3, 2.0);
}

// The silences are whole; the lines are given beyond a dot, as the decoder
// reads them.
double HandLines::letter_line(double dot, double gap) const {
  const double loose = looseness();
  if (loose == 0) return gap;
  const double element = element_silence(dot);
  double ratios = std::sqrt(element * (element + 2 * gap)) - dot;
  return gap + loose * (ratios - gap);
}

double HandLines::word_line(double dot, double gap, double word) const {
  const double middle = (1 + word) / 2;
  const double loose = looseness();
  if (loose == 0) return middle;
  const double element = element_silence(dot);
  double letter = element + 2 * gap, whole_word = element + 2 * gap * word;
  double ratios = (std::sqrt(letter * whole_word) - dot) / (2 * gap);
  return middle + loose * (ratios - middle);
}

}  // namespace morse
