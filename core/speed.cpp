// The numeric option reader, the speed options and the dot and spacing units.
#include "speed.h"

#include <cstdlib>
#include <cstring>

#include "exact_float.h"

namespace morse {

int read_option_value(const char* text, int min, int max) {
  // At most five characters are read, so "123456" reads as 12345.
  constexpr std::size_t max_chars = 5;
  char copy[max_chars + 1] = {};
  std::strncpy(copy, text, max_chars);
  int value = std::atoi(copy);
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

void set_wpm(SpeedSettings& speed, const char* value) {
  speed.wpm = read_option_value(value, min_wpm, max_wpm);
  if (speed.farnsworth == 0) speed.farnsworth = speed.wpm;
}

void set_farnsworth(SpeedSettings& speed, const char* value) {
  speed.farnsworth = read_option_value(value, min_wpm, max_wpm);
}

SpeedSettings scan_speed_options(int argc, char* const argv[]) {
  SpeedSettings speed;
  scan_options(argc, argv, speed_rules<SpeedSettings>, speed);
  apply_speed_defaults(speed);
  return speed;
}

void apply_speed_defaults(SpeedSettings& speed) {
  if (speed.farnsworth == 0) speed.farnsworth = default_wpm;
  if (speed.wpm == 0) speed.wpm = default_wpm;
}

int unit_integer(int base, int speed) { return base / speed; }

int unit_single(double base, int speed) {
  float quotient = static_cast<float>(base) / static_cast<float>(speed);
  return static_cast<int>(quotient);
}

namespace {

// Farnsworth spacing: a word is 50 units at the overall speed; 36 of them
// (the elements and the silence ending each) go at the character speed and
// the 14 units of letter and word gaps are stretched to fill the rest.
template <class Unit>
void derive_units(SpeedSettings& speed, Unit unit) {
  speed.dot_unit = unit(speed.farnsworth);
  int wpm = speed.wpm < min_wpm ? min_wpm : speed.wpm;
  if (wpm >= speed.farnsworth)
    speed.gap_unit = speed.dot_unit;
  else
    speed.gap_unit = (unit(wpm) * 50 - speed.dot_unit * 36) / 14;
}

}  // namespace

void derive_units_integer(SpeedSettings& speed, int base) {
  derive_units(speed, [base](int wpm) { return unit_integer(base, wpm); });
}

void derive_units_single(SpeedSettings& speed, double base) {
  derive_units(speed, [base](int wpm) { return unit_single(base, wpm); });
}

}  // namespace morse
