// Speed options, the numeric option reader and the dot and spacing units.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "morse.h"

namespace morse {

int read_option_value(const char* text, int min, int max) {
  // A scratch copy of at most five characters, so "123456" reads as 12345.
  constexpr std::size_t max_chars = 5;
  auto copy = std::make_unique<char[]>(max_chars + 1);
  std::strncpy(copy.get(), text, max_chars);
  copy[max_chars] = '\0';
  int value = std::atoi(copy.get());
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

const OptionRule* match_option(const char* arg, const OptionRule* rules, int count) {
  for (int i = 0; i < count; ++i)
    if (std::strncmp(arg, rules[i].prefix, std::strlen(rules[i].prefix)) == 0) return &rules[i];
  return nullptr;
}

bool apply_speed_option(SpeedSettings& speed, int id, const char* value) {
  switch (id) {
    case opt_slow:
      speed.wpm = 5;
      speed.farnsworth = 15;
      return true;
    case opt_medium:
      speed.wpm = 12;
      speed.farnsworth = 18;
      return true;
    case opt_fast:
      speed.wpm = 18;
      speed.farnsworth = 18;
      return true;
    case opt_extra:
      speed.wpm = 20;
      speed.farnsworth = 20;
      return true;
    case opt_wpm:
      speed.wpm = read_option_value(value, min_wpm, max_wpm);
      if (speed.farnsworth == 0) speed.farnsworth = speed.wpm;
      return true;
    case opt_farnsworth:
      speed.farnsworth = read_option_value(value, min_wpm, max_wpm);
      return true;
    default:
      return false;
  }
}

SpeedSettings scan_speed_options(int argc, char* const argv[]) {
  static constexpr OptionRule rules[] = {
      speed_preset_rules[0],
      speed_preset_rules[1],
      speed_preset_rules[2],
      speed_preset_rules[3],
      wpm_rule,
      farnsworth_rule,
  };
  SpeedSettings speed;
  scan_options(argc, argv, rules, static_cast<int>(std::size(rules)),
               [&](int id, const char* value) { apply_speed_option(speed, id, value); });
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
