// The keyer's timing: weighting, word space and jitter.
#include "keyer.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace morse {
namespace {

SpeedSettings units;
KeyerSettings keying;
KeyerOutput sink;
std::optional<Random> jitter_random;

// The key-up interval under way: its length as keyed, the factor its
// jitter stretches it by, and how much of it has been written. Silence is
// written as each gap arrives (so sound keeps up with its input), as the
// stretched length so far less what was written.
bool key_up = false;
long long up_length = 0;
double up_factor = 1.0;
long long up_written = 0;
// Inside a run of white space: only its first byte adds the extra space.
bool in_space = false;

double jitter_factor() {
  return 1.0 + keying.jitter * jitter_random->truncated_gaussian(jitter_limit);
}

int stretched(long long length, double factor) {
  double scaled = std::nearbyint(static_cast<double>(length) * factor);
  return scaled < 1.0 ? 1 : static_cast<int>(scaled);
}

void key_down(int count) {
  key_up = false;
  in_space = false;
  sink.tone(keying.jitter == 0.0 ? count : stretched(count, jitter_factor()));
}

void add_silence(long long count) {
  if (keying.jitter == 0.0) {
    sink.silence(static_cast<int>(count));
    return;
  }
  if (!key_up) {
    key_up = true;
    up_length = up_written = 0;
    up_factor = jitter_factor();
  }
  up_length += count;
  long long target = stretched(up_length, up_factor);
  if (target > up_written) sink.silence(static_cast<int>(target - up_written));
  up_written = target > up_written ? target : up_written;
}

// A dot's tone lasts 2w dot units and a dash's 2 + 2w; the element's
// silence takes the rest of its 2 or 4 units, so each element keeps its
// length. At w = 0.5 these are exactly one and three units.
void element(int units_long) {
  int whole = units_long * units.dot_unit;
  int tone = keying.weight == 0.5
                 ? (units_long - 1) * units.dot_unit
                 : static_cast<int>(std::nearbyint((units_long - 2 + 2 * keying.weight) *
                                                   units.dot_unit));
  if (tone < 1) tone = 1;
  key_down(tone);
  add_silence(whole - tone);
}

}  // namespace

void set_seed(KeyerSettings& keyer, const char* value) {
  char* end = nullptr;
  errno = 0;
  unsigned long long seed = std::strtoull(value, &end, 10);
  bool whole = *value >= '0' && *value <= '9' && *end == '\0' && errno == 0;
  if (whole)
    keyer.seed = seed;
  else
    hint_bad_value("--seed", value, "not a whole number from 0 to 18446744073709551615");
}

void keyer_start(const SpeedSettings& speed, const KeyerSettings& settings, KeyerOutput output) {
  units = speed;
  keying = settings;
  sink = output;
  jitter_random.emplace(settings.seed, RandomStream::jitter);
  key_up = false;
  in_space = false;
}

void keyer_dit() { element(2); }
void keyer_dah() { element(4); }

void keyer_letter_gap() {
  in_space = false;
  add_silence(2LL * units.gap_unit);
}

void keyer_word_gap() {
  long long extra = 0;
  if (!in_space && keying.word_space_units != 0.0)
    extra = std::llround(keying.word_space_units * units.dot_unit);
  in_space = true;
  add_silence(4LL * units.gap_unit + extra);
}

}  // namespace morse
