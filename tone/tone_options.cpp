// The option scan of morse-tone: the speed options and its own, in one pass.
#include "tone_options.h"

namespace morse {
namespace {

// "-f:" is tried before "-f" and "-vol:" before "-v", so that the forms with
// a colon take the rest of the same argument; "-lowrez" must match all seven
// characters. No other two names share a beginning, so the speed options may
// come first.
void set_pitch(ToneSettings& tone, const char* value) {
  tone.pitch = read_option_value(value, min_pitch, max_pitch);
}
void set_volume(ToneSettings& tone, const char* value) {
  tone.volume = read_option_value(value, 0, max_volume);
}

constexpr OptionRule<ToneSettings> own_rules[] = {
    {"-f:", OptionTakes::rest, set_pitch, "the pitch"},
    {"-f", OptionTakes::next, set_pitch, "the pitch", "-freq"},
    {"-vol:", OptionTakes::rest, set_volume, "the volume"},
    {"-v", OptionTakes::next, set_volume, "the volume", "-vol"},
    {"-d", OptionTakes::nothing, [](ToneSettings& t, const char*) { t.debug = true; },
     "the diagnostic lines", "-debug"},
    {"-lowrez", OptionTakes::nothing, [](ToneSettings& t, const char*) { t.sample_rate = rate_low; },
     "8000 samples per second"},
};

constexpr auto all_rules = join_rules(speed_rules<ToneSettings>, own_rules);

}  // namespace

std::span<const OptionRule<ToneSettings>> tone_rules() { return all_rules; }

ToneSettings scan_tone_options(int argc, char* const argv[]) {
  ToneSettings tone;
  scan_options(argc, argv, all_rules, tone);
  apply_speed_defaults(tone.speed);
  return tone;
}

}  // namespace morse
