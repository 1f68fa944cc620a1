// Fuzzes morse-script's table-driven writer against the reader driving the
// same program's hooks one call at a time, at one of a few fixed speeds
// chosen by the first byte: the scripts must be identical. The speeds are
// few so that the writer's table, made again for every new speed, is made
// rarely and the time goes to the texts.
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "charset.h"
#include "script_both_ways.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Default, the presets, the extremes and stretched spacing (wpm, farnsworth).
  static constexpr int speeds[][2] = {{18, 18}, {5, 15},    {12, 18}, {20, 20},
                                      {5, 5},   {100, 100}, {10, 25}, {7, 100}};
  if (size < 1) return 0;
  const int* chosen = speeds[data[0] % std::size(speeds)];
  // The first byte's high bits pick the table: the built-in one or UTF-8.
  static const char* const tables[] = {nullptr, "itu", "latin", "greek"};
  const char* table = tables[data[0] >> 6];
  morse::use_charset(table == nullptr ? nullptr : morse::find_charset(table));
  morse::SpeedSettings speed{.wpm = chosen[0], .farnsworth = chosen[1]};
  morse::derive_units_integer(speed, morse::script_base_ms);
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  BothWays both = script_both_ways(speed, text);
  if (both.fast != both.hooks) std::abort();
  return 0;
}
