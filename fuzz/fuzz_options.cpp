// Fuzzes the option scans of both timed programs with random argument
// lists; every setting must end inside its range.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "morse.h"
#include "script.h"
#include "tone_options.h"

namespace {

// Random bytes become an argument list that is run through the speed, tone and script option scans
// in turn, and any setting outside its range aborts, which the fuzzer reports as a crash.
// check_speed also derives the dot and gap units, on its own copy of the settings, in the
// arithmetic chosen by `single`.
void check_speed(morse::SpeedSettings speed, bool single) {
  auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  if (!in(speed.wpm, 5, 100) || !in(speed.farnsworth, 5, 100)) std::abort();
  // Even at 100 wpm the dot stays positive: 52920 / 100 gives 529 samples, and 1188 / 100 gives 11
  // ms.
  if (single)
    morse::derive_units_single(speed, 44100 / 1000.0 * 1200.0);
  else
    morse::derive_units_integer(speed, 1188);
  // Farnsworth timing only ever stretches the spacing.
  if (speed.dot_unit <= 0 || speed.gap_unit < speed.dot_unit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Arguments are the NUL-separated pieces of the input.
  std::vector<std::string> args{"prog"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  // The last piece has no NUL after it; empty input still yields one empty argument.
  args.push_back(current);
  std::vector<char*> argv;
  // These pointers refer into the strings of `args`, which must not grow or change from here on.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());

  check_speed(morse::scan_speed_options(argc, argv.data()), false);
  morse::ToneSettings tone = morse::scan_tone_options(argc, argv.data());
  check_speed(tone.speed, true);
  if (tone.pitch < 40 || tone.pitch > 3200 || tone.volume < 0 || tone.volume > 100) std::abort();
  if (tone.sample_rate < 8000 || tone.sample_rate > 192000) std::abort();
  // A NaN fails both comparisons, so it aborts as well.
  auto in = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
  const morse::KeyerSettings& k = tone.keyer;
  if (!in(k.weight, 0.2, 0.8) || !in(k.jitter, 0, 0.5) || !in(k.word_space_units, 0, 1000))
    std::abort();
  if (!in(tone.ramp_ms, 0, 50) || (tone.bits != 8 && tone.bits != 16)) std::abort();
  if (tone.noise && !in(tone.snr_db, -20, 60)) std::abort();
  if (!in(tone.qsb_seconds, 0, 600) || !in(tone.qsb_depth_db, 0, 60)) std::abort();
  morse::ScriptSettings script;
  morse::scan_options(argc, argv.data(), morse::script_rules(), script);
  if (!in(script.keyer.weight, 0.2, 0.8) || !in(script.keyer.jitter, 0, 0.5)) std::abort();
  return 0;
}
