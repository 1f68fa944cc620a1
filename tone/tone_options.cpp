// The option scan of morse-tone: the speed options and its own, in one pass.
#include "tone_options.h"

#include <cmath>
#include <cstdio>

#include "charset.h"

namespace morse {
namespace {

// "-f:" is tried before "-f" and "-vol:" before "-v", so that the forms with
// a colon take the rest of the same argument; "-lowrez" must match all seven
// characters. No other two names share a beginning, so the speed options may
// come first.
void set_pitch(ToneSettings& tone, const char* value) {
  // The range ignores the sample rate; voice_set_frequency caps a pitch at a quarter of the rate,
  // so 3000 at 8000 samples per second becomes 2000.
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

// The practice options: long names, matched whole, values read whole.
constexpr OptionRule<ToneSettings> practice_rules[] = {
    {"--snr", OptionTakes::long_value,
     [](ToneSettings& t, const char* v) {
       // NaN is the fallback because every number from -20 to 60, 0 included, is a valid ratio and
       // could not mark a value that was not taken.
       double snr = read_long_value("--snr", v, -20, 60, std::nan(""));
       // NaN never equals itself, so without a usable number both fields keep what they had.
       if (snr == snr) {  // a number
         t.snr_db = snr;
         t.noise = true;
       }
     },
     "the signal-to-noise ratio"},
    {"--qsb", OptionTakes::long_value,
     [](ToneSettings& t, const char* v) {
       // The present setting is the fallback, so it stays when no new value is taken. 0 is allowed
       // and means no fading.
       t.qsb_seconds = read_long_value("--qsb", v, 0, 600, t.qsb_seconds);
     },
     "the fading period"},
    {"--qsb-depth", OptionTakes::long_value,
     [](ToneSettings& t, const char* v) {
       t.qsb_depth_db = read_long_value("--qsb-depth", v, 0, 60, t.qsb_depth_db);
     },
     "the fading depth"},
    {"--ramp", OptionTakes::long_value,
     [](ToneSettings& t, const char* v) {
       t.ramp_ms = read_long_whole("--ramp", v, 0, max_ramp_ms, t.ramp_ms);
     },
     "the attack and release"},
    {"--rate", OptionTakes::long_value,
     [](ToneSettings& t, const char* v) {
       t.sample_rate = read_long_whole("--rate", v, min_rate, max_rate, t.sample_rate);
       // Kept apart from the rate itself so that long_options_in_force lists --rate 44100 although
       // that is the default.
       t.rate_given = true;
     },
     "the sample rate"},
    {"--bits", OptionTakes::long_value,
     [](ToneSettings& t, const char* v) { t.bits = read_sample_bits(v, t.bits); },
     "the sample width"},
    {"--wav", OptionTakes::long_flag,
     [](ToneSettings& t, const char*) { t.container = SoundContainer::wav; }, "a WAV header"},
    {"--flac", OptionTakes::long_flag,
     [](ToneSettings& t, const char*) { t.container = SoundContainer::flac; }, "FLAC"},
    {"--ogg", OptionTakes::long_flag,
     [](ToneSettings& t, const char*) { t.container = SoundContainer::ogg; }, "Ogg Vorbis"},
    {"--mp3", OptionTakes::long_flag,
     [](ToneSettings& t, const char*) { t.container = SoundContainer::mp3; }, "MP3"},
};

constexpr auto timed_rules = join_rules(speed_rules<ToneSettings>, own_rules);
constexpr auto practice_and_charset = join_rules(practice_rules, charset_rules<ToneSettings>);
constexpr auto long_rules = join_rules(std::to_array(keyer_rules<ToneSettings>), practice_and_charset);
// The order tried is speed, own, keyer, practice, charset. The scan and tone_rules share this
// table, so a rule added to a part reaches both.
constexpr auto all_rules = join_rules(timed_rules, long_rules);

}  // namespace

std::span<const OptionRule<ToneSettings>> tone_rules() { return all_rules; }

// Compares with a default-constructed ToneSettings, so a default changed in the header needs no
// change here. Each piece brings its own leading space unless it is the first.
std::string long_options_in_force(const ToneSettings& tone) {
  const ToneSettings usual;
  std::string out;
  auto add = [&out](const char* name, double value) {
    char number[32];
    // For a double, %g gives at most 13 characters; with the space and the final null, 15 of the
    // 32 are used.
    std::snprintf(number, sizeof number, " %g", value);
    out += std::string(out.empty() ? "" : " ") + name + number;
  };
  const KeyerSettings& k = tone.keyer;
  if (k.word_space_units != usual.keyer.word_space_units) add("--word-space", k.word_space_units);
  // Weight and jitter are held as fractions but listed in percent: 0.55 comes out as 55.
  if (k.weight != usual.keyer.weight) add("--weight", k.weight * 100);
  if (k.jitter != usual.keyer.jitter) add("--jitter", k.jitter * 100);
  if (k.seed != usual.keyer.seed) add("--seed", static_cast<double>(k.seed));
  // Tests the flag, not the value: 0 dB is both the initial snr_db and a ratio one can ask for.
  if (tone.noise) add("--snr", tone.snr_db);
  if (tone.qsb_seconds != usual.qsb_seconds) add("--qsb", tone.qsb_seconds);
  if (tone.qsb_depth_db != usual.qsb_depth_db) add("--qsb-depth", tone.qsb_depth_db);
  if (tone.ramp_ms != usual.ramp_ms) add("--ramp", tone.ramp_ms);
  if (tone.rate_given) add("--rate", tone.sample_rate);
  if (tone.bits != usual.bits) add("--bits", tone.bits);
  if (tone.container != SoundContainer::raw) {
    // The enumerator's value is the index, so the names must keep the order of SoundContainer; the
    // empty one holds the place of raw.
    static constexpr const char* names[] = {"", "--wav", "--flac", "--ogg", "--mp3"};
    out += std::string(out.empty() ? "" : " ") + names[static_cast<int>(tone.container)];
  }
  if (tone.charset != nullptr)
    out += std::string(out.empty() ? "" : " ") + "--charset " + tone.charset;
  return out;
}

ToneSettings scan_tone_options(int argc, char* const argv[]) {
  ToneSettings tone;
  scan_options(argc, argv, all_rules, tone);
  // Runs after the scan, when the speed options have all been read, because they may stand
  // anywhere among the arguments.
  apply_speed_defaults(tone.speed);
  return tone;
}

}  // namespace morse
