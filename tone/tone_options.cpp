// The option scan of morse-tone: the speed options and its own, in one pass.
#include "tone_options.h"

#include <iterator>

namespace morse {
namespace {

enum ToneOptionId {
  opt_pitch_here = 100,
  opt_pitch,
  opt_volume_here,
  opt_volume,
  opt_debug,
  opt_lowrez
};

// Tested in this order on every argument: "-f:" before "-f" and "-vol:"
// before "-v", so that the forms with a colon take the rest of the same
// argument; "-lowrez" must match all seven characters.
constexpr OptionRule tone_rules[] = {
    speed_preset_rules[0],
    speed_preset_rules[1],
    speed_preset_rules[2],
    speed_preset_rules[3],
    {"-f:", OptionTakes::rest, opt_pitch_here},
    {"-f", OptionTakes::next, opt_pitch},
    {"-vol:", OptionTakes::rest, opt_volume_here},
    {"-v", OptionTakes::next, opt_volume},
    wpm_rule,
    farnsworth_rule,
    {"-d", OptionTakes::nothing, opt_debug},
    {"-lowrez", OptionTakes::nothing, opt_lowrez},
};

}  // namespace

ToneSettings scan_tone_options(int argc, char* const argv[]) {
  ToneSettings tone;
  scan_options(argc, argv, tone_rules, static_cast<int>(std::size(tone_rules)),
               [&](int id, const char* value) {
                 if (apply_speed_option(tone.speed, id, value)) return;
                 switch (id) {
                   case opt_pitch_here:
                   case opt_pitch:
                     tone.pitch = read_option_value(value, min_pitch, max_pitch);
                     break;
                   case opt_volume_here:
                   case opt_volume:
                     tone.volume = read_option_value(value, 0, max_volume);
                     break;
                   case opt_debug:
                     tone.debug = true;
                     break;
                   case opt_lowrez:
                     tone.sample_rate = rate_low;
                     break;
                   default:
                     break;
                 }
               });
  apply_speed_defaults(tone.speed);
  return tone;
}

}  // namespace morse
