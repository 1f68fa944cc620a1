// morse-tone's and morse-script's practice options, measured on the
// programs' own output: long options and their value positions, defaults
// that change nothing, the SNR of the noise, the spread of the jitter, and
// word space, weighting, ramps and 16-bit samples exact to the sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "keyer.h"
#include "run_program.h"

namespace {

std::string body_of(const std::string& script) {
  std::size_t from = script.find('\n') + 1;
  return script.substr(from, script.find('\n', from) - from);
}

// The numbers of a script's body: tones positive, silences negative.
std::vector<long long> durations(const std::string& script) {
  std::vector<long long> numbers;
  std::string body = body_of(script);
  for (std::size_t at = 0; at < body.size();) {
    std::size_t next = body.find_first_of("+-", at + 1);
    numbers.push_back(std::stoll(body.substr(at, next - at)));
    at = next == std::string::npos ? body.size() : next;
  }
  return numbers;
}

std::string words(const char* word, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(word) + " ";
  return text + "\n";
}

TEST(Practice, OptionsAtTheirDefaultsAndUnknownLongOptionsChangeNothing) {
  const std::string text = "cq de me *sk* 73 # e\n";
  std::string tone = run_program(MORSE_TONE, {}, text).out;
  std::string low = run_program(MORSE_TONE, {"-lowrez"}, text).out;
  std::string script = run_program(MORSE_SCRIPT, {}, text).out;
  struct Case {
    std::vector<std::string> args;
    const std::string* same_as;
  } cases[] = {
      {{"--weight", "50", "--word-space", "0", "--jitter", "0", "--seed", "77"}, &tone},
      {{"--ramp=10", "--rate", "44100", "--bits", "8", "--qsb", "0", "--qsb-depth", "30"}, &tone},
      {{"--nonsense", "--snr-db", "5", "--wave"}, &tone},  // not whole names: ignored
      {{"-lowrez", "--rate", "44100"}, &tone},             // the later one wins
      {{"--rate", "44100", "-lowrez"}, &low},
      {{"--rate=8000"}, &low},
      {{"--rate", "100"}, &low},  // clamped to 8000
      {{"--weight", "50", "--word-space=0", "--jitter=0", "--seed", "5"}, &script},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    const char* program = c.same_as == &script ? MORSE_SCRIPT : MORSE_TONE;
    RunResult r = run_program(program, c.args, text);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == *c.same_as);
  }
}

TEST(Practice, LongOptionsKeepValuePositions) {
  // "-w --weight" reads "--weight" as -w's value (5 wpm); "--seed -sx"
  // takes "-sx" as the seed's text, never the preset.
  EXPECT_EQ(run_program(MORSE_SCRIPT, {"-w", "--weight", "30"}, "e").out,
            run_program(MORSE_SCRIPT, {"-w", "5"}, "e").out);
  EXPECT_EQ(run_program(MORSE_SCRIPT, {"--seed", "-sx"}, "e").out,
            run_program(MORSE_SCRIPT, {}, "e").out);
  EXPECT_EQ(run_program(MORSE_SCRIPT, {"--weight"}, "e").out,
            run_program(MORSE_SCRIPT, {}, "e").out);
  // Values are read whole: --rate 192000 is 192000, not five characters.
  RunResult fast = run_program(MORSE_TONE, {"--rate", "192000", "-w", "100"}, "e");
  EXPECT_EQ(fast.out.size(), static_cast<std::size_t>(2304 + 2 + 2304 + 2 * 2304));
}

TEST(Practice, WordSpaceAndWeightingAreExactInMilliseconds) {
  struct Case {
    std::vector<std::string> args;
    const char* text;
    const char* body;
  } cases[] = {
      {{}, "e e\n", "+66-462+66-462"},
      {{"--word-space", "7"}, "e e\n", "+66-924+66-924"},  // 7 x 66 once per run
      {{"--word-space", "2"}, "e  \n\te", "+66-1386+66-198"},  // one run of four bytes
      {{"--word-space", "1.5", "-sm"}, "e e", "+66-1263+66-432"},  // 1.5 x 66 = 99
      {{"--weight", "30"}, "e t\n", "+40-488+172-488"},  // 0.6 and 2.6 units
      {{"--weight", "80"}, "ea", "+106-158+106-26+238-158"},
      {{"--weight=20", "-w", "100"}, "t", "+26-40"},  // 2.4 x 11 = 26.4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(body_of(run_program(MORSE_SCRIPT, c.args, c.text).out), c.body);
  }
}

TEST(Practice, WordSpaceWeightingAndRampsAreExactInSamples) {
  // Hard keying in 16 bits: silence is exactly 0 and a tone starts at
  // sin(0) = 0, so a tone's extent shows in the samples.
  std::vector<std::string> hard = {"--bits", "16", "--ramp", "0"};
  auto run = [&](std::vector<std::string> more, const char* text) {
    std::vector<std::string> args = hard;
    args.insert(args.end(), more.begin(), more.end());
    return samples16(run_program(MORSE_TONE, args, text).out);
  };
  std::vector<int> plain = run({}, "e e\n");
  EXPECT_EQ(plain.size(), 2u * (2942 + 2940 + 5880 + 11760));
  // Word space: 3 dot units (3 x 2940 samples) once per run of white space.
  EXPECT_EQ(run({"--word-space", "3"}, "e e\n").size(), plain.size() + 2 * 3 * 2940);
  EXPECT_EQ(run({"--word-space", "3"}, "e \t\ne").size(),
            run({}, "e \t\ne").size() + 3 * 2940);
  // Weighting: a dot's tone of 2 x 0.3 x 2940 = 1764 samples (+2), its
  // element as long as ever.
  std::vector<int> light = run({"--weight", "30"}, "e");
  ASSERT_EQ(light.size(), 2942u + 2940u + 5880u);
  auto last_sounding = [](const std::vector<int>& s) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i] != 0) last = i;
    return last;
  };
  EXPECT_EQ(last_sounding(light), 1764u + 1);
  // Ramps: none at 0 (the second sample is at full gain, no tail after the
  // tone); 441 samples of tail at 10 ms; 5 ms at 8000/s is 40 samples.
  // (The tail's last samples have a gain too small to show.)
  std::vector<int> soft = samples16(run_program(MORSE_TONE, {"--bits", "16"}, "e").out);
  EXPECT_LT(last_sounding(soft), 2942u + 441);
  EXPECT_GT(last_sounding(soft), 2942u + 441 - 10);
  std::vector<int> short_ramp =
      samples16(run_program(MORSE_TONE, {"--bits", "16", "-lowrez", "--ramp", "5"}, "e").out);
  EXPECT_LT(last_sounding(short_ramp), 535u + 40);
  EXPECT_GT(last_sounding(short_ramp), 535u + 40 - 5);
  EXPECT_EQ(last_sounding(run({}, "e")), 2940u + 1) << "hard keying leaves no tail";
}

// The test's own computation of a 16-bit tone, from the rules: a sine at
// pitch x 6.28 / rate per sample, raised-cosine ramps, volume x 32767 / 100.
std::vector<int> expected_tone16(int pitch, int volume, int rate, int ramp_ms, int count,
                                 int silence) {
  int amplitude = volume * 32767 / 100;
  float ratio = static_cast<float>(pitch) / static_cast<float>(rate);
  int ramp = static_cast<int>(static_cast<float>(static_cast<float>(rate) / 1000.0 *
                                                 static_cast<float>(ramp_ms)));
  auto sample = [&](int n, float env) {
    double s = std::sin(static_cast<double>(static_cast<float>(n)) * 6.28 * ratio);
    float y = static_cast<float>(env * s);
    return static_cast<int>(static_cast<float>(amplitude) * y);
  };
  std::vector<int> out;
  int m = ramp < count ? ramp : count;
  for (int n = 0; n <= count + 1; ++n)
    out.push_back(sample(n, n <= m && ramp > 0
                                ? static_cast<float>(0.5 - 0.5 * std::cos(n * 3.14159 / ramp))
                                : 1.0f));
  for (int k = 0; k < silence; ++k)
    out.push_back(k < ramp ? sample(count + 2 + k,
                                    static_cast<float>(0.5 + 0.5 * std::cos(-k * 3.14159 / ramp)))
                           : 0);
  return out;
}

TEST(Practice, SixteenBitSamplesMatchAnIndependentComputation) {
  struct Case {
    int pitch, volume, rate, ramp_ms;
  } cases[] = {{800, 70, 44100, 10}, {600, 100, 48000, 5}, {1500, 33, 8000, 1},
               {700, 100, 96000, 50}, {440, 5, 22050, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pitch) + " Hz at " + std::to_string(c.rate));
    std::vector<int> got = samples16(
        run_program(MORSE_TONE,
                    {"--bits", "16", "-f", std::to_string(c.pitch), "-v", std::to_string(c.volume),
                     "--rate", std::to_string(c.rate), "--ramp", std::to_string(c.ramp_ms)},
                    "e")
            .out);
    int dot = static_cast<int>(static_cast<float>(c.rate / 1000.0 * 1200.0) / 18.0f);
    std::vector<int> want = expected_tone16(c.pitch, c.volume, c.rate, c.ramp_ms, dot, 3 * dot);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "sample " << i;
  }
}

TEST(Practice, NoiseIsAtTheAskedSnrWithinATenthOfADecibel) {
  // A minute of sound at 30 wpm. The clean signal is the full-scale 16-bit
  // voice scaled to the tone's peak, which leaves room for 4 deviations of
  // noise: peak = 0.7 x full / (1 + 4k), k = sqrt(rate / (10000 x snr)).
  const std::string text = words("paris", 30);
  std::vector<int> clean =
      samples16(run_program(MORSE_TONE, {"--bits", "16", "-v", "100", "-w", "30"}, text).out);
  for (double snr_db : {-10.0, 0.0, 6.0, 15.0, 30.0}) {
    for (int bits : {16, 8}) {
      SCOPED_TRACE(std::to_string(snr_db) + " dB, " + std::to_string(bits) + " bits");
      std::string out = run_program(MORSE_TONE,
                                    {"--bits", std::to_string(bits), "-w", "30", "--snr",
                                     std::to_string(snr_db), "--seed", "11"},
                                    text)
                            .out;
      double k = std::sqrt(44100 / (10000 * std::pow(10.0, snr_db / 10)));
      double full = bits == 16 ? 32767 : 127, centre = bits == 16 ? 0 : 128;
      double peak = 0.7 * full / (1 + 4 * k);
      ASSERT_EQ(out.size(), clean.size() * (bits / 8));
      double power = 0;
      for (std::size_t i = 0; i < clean.size(); ++i) {
        double value = bits == 16 ? static_cast<std::int16_t>(
                                        static_cast<unsigned char>(out[2 * i]) |
                                        static_cast<unsigned char>(out[2 * i + 1]) << 8)
                                  : static_cast<unsigned char>(out[i]);
        double noise = value - centre - clean[i] * peak / 32767;
        power += noise * noise;
      }
      power /= static_cast<double>(clean.size());
      double measured = 10 * std::log10((peak * peak / 2) / (power * 2500 / (44100 / 2.0)));
      EXPECT_NEAR(measured, snr_db, 0.1);
    }
  }
}

TEST(Practice, FadingTakesTheSignalDownByItsDepthAndLeavesTheNoise) {
  // 30 s of dashes: the loudest and the quietest tenth of a second differ by
  // the depth; the noise in the gaps between them does not fade at all.
  const std::string text = std::string(150, 't') + "\n";
  std::vector<int> faded = samples16(
      run_program(MORSE_TONE, {"--bits", "16", "-w", "30", "--qsb", "2", "--qsb-depth", "20"}, text)
          .out);
  std::vector<int> steady = samples16(run_program(MORSE_TONE, {"--bits", "16", "-w", "30"}, text).out);
  ASSERT_EQ(faded.size(), steady.size());
  double loudest = 0, quietest = 1e9;
  const std::size_t window = 4410;
  for (std::size_t from = 0; from + window <= faded.size(); from += window) {
    int peak = 0, steady_peak = 0;
    for (std::size_t i = from; i < from + window; ++i) {
      peak = std::max(peak, std::abs(faded[i]));
      steady_peak = std::max(steady_peak, std::abs(steady[i]));
    }
    if (steady_peak < 20000) continue;  // a window without a whole tone's peak
    loudest = std::max(loudest, static_cast<double>(peak) / steady_peak);
    quietest = std::min(quietest, static_cast<double>(peak) / steady_peak);
  }
  EXPECT_NEAR(20 * std::log10(loudest / quietest), 20.0, 1.0);
  EXPECT_GT(loudest, 0.98);

  // With noise and fading: the noise between the tones keeps its power.
  std::vector<int> noisy = samples16(run_program(MORSE_TONE,
                                                 {"--bits", "16", "-w", "30", "--qsb", "2",
                                                  "--qsb-depth", "20", "--snr", "0"},
                                                 text)
                                         .out);
  std::vector<double> gap_power;
  for (std::size_t from = 0; from + window <= noisy.size(); from += window) {
    double power = 0;
    int count = 0;
    for (std::size_t i = from; i < from + window; ++i)
      if (steady[i] == 0) {
        power += static_cast<double>(noisy[i]) * noisy[i];
        ++count;
      }
    if (count > 1000) gap_power.push_back(power / count);
  }
  ASSERT_GT(gap_power.size(), 50u);
  auto [low, high] = std::minmax_element(gap_power.begin(), gap_power.end());
  EXPECT_LT(10 * std::log10(*high / *low), 1.5) << "the noise must not fade";
}

TEST(Practice, JitterHasTheStatedSpreadAndKeepsTheLength) {
  // 600 words at 10 % jitter: each key-down interval's ratio to its
  // nominal length spreads by 10 % x the truncated deviation (0.880).
  const std::string text = words("paris", 600);
  double stated = 0.10 * morse::truncated_deviation(morse::jitter_limit);
  EXPECT_NEAR(stated, 0.0880, 0.0001);
  std::vector<long long> plain = durations(run_program(MORSE_SCRIPT, {}, text).out);
  std::vector<long long> jittered =
      durations(run_program(MORSE_SCRIPT, {"--jitter", "10", "--seed", "4"}, text).out);
  double sum = 0, squares = 0;
  long long total_plain = 0, total_jittered = 0;
  int tones = 0;
  for (long long d : plain) total_plain += std::llabs(d);
  for (long long d : jittered) {
    total_jittered += std::llabs(d);
    if (d < 0) continue;
    double ratio = static_cast<double>(d) / (d > 132 ? 198.0 : 66.0) - 1;
    sum += ratio;
    squares += ratio * ratio;
    ++tones;
  }
  ASSERT_GT(tones, 8000);
  double mean = sum / tones, deviation = std::sqrt(squares / tones - mean * mean);
  EXPECT_NEAR(deviation, stated, 0.1 * stated);
  EXPECT_NEAR(static_cast<double>(total_jittered), static_cast<double>(total_plain),
              0.01 * static_cast<double>(total_plain));
}

TEST(Practice, JitterTimingIsTheSameInSoundAndScriptAndUnmovedByNoise) {
  const std::string text = words("cq de paris", 8);
  std::vector<std::string> jitter = {"--jitter", "20", "--seed", "9"};
  std::vector<long long> script = durations(run_program(MORSE_SCRIPT, jitter, text).out);
  std::vector<std::string> hard = {"--bits", "16", "--ramp", "0", "--jitter", "20", "--seed", "9"};
  std::string sound = run_program(MORSE_TONE, hard, text).out;
  // Noise and fading draw from streams of their own: the length stays.
  std::vector<std::string> noisy = hard;
  noisy.insert(noisy.end(), {"--snr", "3", "--qsb", "2"});
  EXPECT_EQ(run_program(MORSE_TONE, noisy, text).out.size(), sound.size());
  // Tones in the sound: runs of non-zero samples, each after its first
  // sample (sin 0 = 0); a zero inside a tone is a rare exact crossing.
  std::vector<int> s = samples16(sound);
  std::vector<long long> tones;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == 0) {
      ++i;
      continue;
    }
    std::size_t from = i;
    while (i < s.size() && (s[i] != 0 || (i + 1 < s.size() && s[i + 1] != 0))) ++i;
    tones.push_back(static_cast<long long>(i - from) + 1 - 2);  // the count asked for
  }
  std::vector<long long> script_tones;
  for (long long d : script)
    if (d > 0) script_tones.push_back(d);
  ASSERT_EQ(tones.size(), script_tones.size());
  for (std::size_t i = 0; i < tones.size(); ++i) {
    bool dash = script_tones[i] > 132;
    double sound_ratio = tones[i] / (dash ? 3.0 * 2940 : 2940.0);
    double script_ratio = script_tones[i] / (dash ? 198.0 : 66.0);
    EXPECT_NEAR(sound_ratio, script_ratio, 0.5 / 66 + 0.5 / 2940 + 1e-9) << "tone " << i;
  }
}

}  // namespace
