// The timing of marks: the units read from a run of marks, shared by the
// first reading of a signal and the checks that follow it.
#pragma once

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

}  // namespace morse
