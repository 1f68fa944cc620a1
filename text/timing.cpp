// The units of a run of marks.
#include "timing.h"

#include <algorithm>
#include <cmath>

namespace morse {

// The units from the first marks: dashes are two dot units longer than
// dots whatever the detector adds; the spacing unit is half the shortest
// space that is more than an element's.
MarkUnits units_of_marks(const std::vector<std::pair<long long, long long>>& marks,
                         const std::function<void(double& dot, double& gap)>& keep) {
  double dot = 0, gap = 0, offset = 0;
  std::vector<double> lengths;
  for (auto [start, end] : marks) lengths.push_back(static_cast<double>(end - start));
  // Dots and dashes as two clusters, from the tenth and ninetieth
  // percentiles on, so that a flicker or two marks run together (noise)
  // do not set the split.
  std::vector<double> sorted = lengths;
  std::sort(sorted.begin(), sorted.end());
  double shortest = sorted[sorted.size() / 10];
  double longest = sorted[sorted.size() * 9 / 10];
  double split = std::sqrt(shortest * longest);
  double dots = 0, dashes = 0;
  int dot_count = 0, dash_count = 0;
  for (int round = 0; round < 8; ++round) {
    dots = dashes = 0;
    dot_count = dash_count = 0;
    for (double l : lengths) {
      if (l < split) dots += l, ++dot_count;
      else dashes += l, ++dash_count;
    }
    if (dot_count == 0 || dash_count == 0) break;
    split = (dots / dot_count + dashes / dash_count) / 2;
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
      std::vector<double> shortest_kind;
      for (double b : beyond)
        if (b < 1.5 * beyond.front()) shortest_kind.push_back(b);
      double letter = shortest_kind[(shortest_kind.size() - 1) / 2];
      double in_dots = letter / (2 * dot);
      // Spaces that are all whole numbers of two dot units (as clean plain
      // spacing gives, whatever the text) are read as plain spacing.
      bool whole = true;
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

double share_fitting(const std::vector<std::pair<long long, long long>>& marks, const MarkUnits& units) {
  if (marks.empty() || units.dot <= 0) return 0;
  double fitting = 0;
  for (auto [start, end] : marks) {
    double u = (static_cast<double>(end - start) - units.offset) / units.dot;
    fitting += std::fabs(u - 1) < 1.0 / 3 || std::fabs(u - 3) < 1;
  }
  return fitting / static_cast<double>(marks.size());
}

void HandLines::note(double dots, bool dash) {
  if (dash) return;
  double stray = std::fabs(dots - 1);
  sum_ += stray - strays_[at_];
  strays_[at_] = stray;
  at_ = (at_ + 1) % dots_read;
  ++count_;
}

void HandLines::read(const std::vector<std::pair<long long, long long>>& marks,
                     const MarkUnits& units) {
  if (units.dot <= 0) return;
  for (auto [start, end] : marks) {
    double dots = (static_cast<double>(end - start) - units.offset) / units.dot;
    note(dots, dots > 2);
  }
}

double HandLines::looseness() const {
  if (count_ < dots_read) return 0;
  double stray = sum_ / dots_read;
  return std::clamp((stray - steady_stray) / (loose_stray - steady_stray), 0.0, 1.0);
}

// A steady hand's lines are the middles, reckoned as they always were.
double HandLines::dash_line(double dot) const {
  const double loose = looseness();
  if (loose == 0) return 2 * dot;
  return dot * (2 + loose * (std::sqrt(3.0) - 2));
}

// The ratios' middles are of whole silences (an element gap is a dot);
// the lines are given beyond the element gap, as the decoder reads them.
double HandLines::letter_line(double dot, double gap) const {
  const double loose = looseness();
  if (loose == 0) return gap;
  double ratios = std::sqrt(dot * (dot + 2 * gap)) - dot;
  return gap + loose * (ratios - gap);
}

double HandLines::word_line(double dot, double gap, double word) const {
  const double middle = (1 + word) / 2;
  const double loose = looseness();
  if (loose == 0) return middle;
  double letter = dot + 2 * gap, whole_word = dot + 2 * gap * word;
  double ratios = (std::sqrt(letter * whole_word) - dot) / (2 * gap);
  return middle + loose * (ratios - middle);
}

}  // namespace morse
