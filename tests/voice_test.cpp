// The voice bank: slot rules, byte counts, and properties of the samples
// that catch wrong sample math.
#include "voice.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

class VoiceBank : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int slot = 1; slot <= morse::voice_slots; ++slot) morse::voice_free(slot);
  }
  void TearDown() override { SetUp(); }
};

// What `write(stdout)` puts through the output path, as the program's bytes.
template <class Write>
Bytes capture(Write write) {
  std::string written = morse::output_of([&] { write(stdout); });
  return Bytes(written.begin(), written.end());
}

Bytes tone(int slot, int count) {
  return capture([&](std::FILE* out) { morse::voice_tone(slot, count, out); });
}
Bytes silence(int slot, int count) {
  return capture([&](std::FILE* out) { morse::voice_silence(slot, count, out); });
}

bool all_silent(const Bytes& b, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  to = std::min(to, b.size());
  return std::all_of(b.begin() + from, b.begin() + to, [](unsigned char x) { return x == 128; });
}

TEST_F(VoiceBank, SlotsAreClaimedLowestFirstAndAtMostThree) {
  EXPECT_EQ(morse::voice_create(800, 88, 128, 44100), 1);
  EXPECT_EQ(morse::voice_allocate(), 2);
  EXPECT_EQ(morse::voice_create(600, 10, 128, 8000), 3);
  EXPECT_EQ(morse::voice_create(700, 20, 128, 8000), 0);
  EXPECT_EQ(morse::voice_allocate(), 0);
  EXPECT_EQ(morse::voice_state(3)->amplitude, 10);
  morse::voice_free(2);
  EXPECT_EQ(morse::voice_is_active(2), 0);
  EXPECT_EQ(morse::voice_create(500, 30, 128, 44100), 2);
  EXPECT_EQ(morse::voice_state(2)->attack, 441);
  EXPECT_EQ(morse::voice_state(3)->release, 80);
}

TEST_F(VoiceBank, OperationsOnMissingOrFreeSlotsDoNothing) {
  ASSERT_EQ(morse::voice_create(800, 88, 128, 44100), 1);
  morse::voice_free(1);  // slot 1 is now free, though its settings remain
  for (int slot : {0, 1, 4, -1}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(morse::voice_is_active(slot), 0);
    EXPECT_EQ(morse::voice_ms_to_samples(slot, 10), 0);
    EXPECT_EQ(morse::voice_set_frequency(slot, 400, 44100), 0);
    EXPECT_EQ(morse::voice_set_amplitude(slot, 5), 0);
    EXPECT_EQ(morse::voice_set_attack(slot, 5), 0);
    EXPECT_EQ(morse::voice_set_release(slot, 5), 0);
    EXPECT_EQ(morse::voice_cycles(slot, 44100), 0);
    EXPECT_TRUE(tone(slot, 100).empty());
    EXPECT_TRUE(silence(slot, 100).empty());
    morse::voice_free(slot);
  }
  EXPECT_EQ(morse::voice_create(900, 1, 2, 8000), 1);
  EXPECT_EQ(morse::voice_state(1)->amplitude, 1);
}

TEST_F(VoiceBank, SettersAndConversions) {
  int slot = morse::voice_create(800, 88, 128, 44100);
  EXPECT_EQ(morse::voice_ms_to_samples(slot, 10), 441);
  EXPECT_EQ(morse::voice_ms_to_samples(slot, 1), 44);
  EXPECT_EQ(morse::voice_ms_to_samples(slot, 0), 0);
  EXPECT_EQ(morse::voice_ms_to_samples(slot, -10), -441);
  // A negative ramp is no ramp: the tone keeps its count + 2 samples.
  EXPECT_EQ(morse::voice_set_attack(slot, -5), slot);
  EXPECT_EQ(morse::voice_state(slot)->attack, 0);
  EXPECT_EQ(tone(slot, 100).size(), 102u);
  EXPECT_EQ(morse::voice_cycles(slot, 44100), 800);
  EXPECT_EQ(morse::voice_cycles(slot, 110), 1);
  EXPECT_EQ(morse::voice_bias(slot), 128);
  EXPECT_EQ(morse::voice_set_attack(slot, 20), slot);
  EXPECT_EQ(morse::voice_state(slot)->attack, 882);
  EXPECT_EQ(morse::voice_set_amplitude(slot, 127), slot);
  EXPECT_EQ(morse::voice_state(slot)->amplitude, 127);
  // No cap within the pitch range at 44100 per second.
  EXPECT_EQ(morse::voice_set_frequency(slot, 3200, 44100), slot);
  EXPECT_EQ(morse::voice_state(slot)->freq_ratio, 3200.0f / 44100.0f);

  int low = morse::voice_create(800, 88, 128, 8000);
  EXPECT_EQ(morse::voice_ms_to_samples(low, 10), 80);
  EXPECT_EQ(morse::voice_set_frequency(low, 3200, 8000), low);
  EXPECT_EQ(morse::voice_state(low)->freq_ratio, 0.25f);
  EXPECT_EQ(morse::voice_state(low)->rate, 8000);
  // The rate passed in sets the ratio; the voice's own rate stays.
  morse::voice_set_frequency(low, 1000, 4000);
  EXPECT_EQ(morse::voice_state(low)->freq_ratio, 0.25f);
  EXPECT_EQ(morse::voice_state(low)->rate, 8000);
}

TEST_F(VoiceBank, ExtremeArgumentsAreHeldInRangeOrRefused) {
  // Run under UndefinedBehaviorSanitizer too: no overflow on the way.
  const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
  int slot = morse::voice_create(big, big, big, big);
  ASSERT_NE(slot, 0);
  EXPECT_EQ(morse::voice_ms_to_samples(slot, big), big);
  EXPECT_EQ(morse::voice_ms_to_samples(slot, small), small);
  EXPECT_EQ(morse::voice_state(slot)->attack, morse::max_ramp_samples);
  EXPECT_EQ(morse::voice_set_release(slot, big), slot);
  EXPECT_EQ(morse::voice_state(slot)->release, morse::max_ramp_samples);
  EXPECT_EQ(morse::voice_set_attack(slot, small), slot);
  EXPECT_EQ(morse::voice_state(slot)->attack, 0);
  EXPECT_EQ(morse::voice_sample(slot, big, 1.0f), big);  // amplitude x y + bias beyond int
  EXPECT_EQ(morse::voice_sample(slot, 0, 0.0f), big);
  morse::voice_set_amplitude(slot, small);
  morse::voice_set_frequency(slot, small, -1);  // a ratio of 2^31
  EXPECT_EQ(morse::voice_cycles(slot, big), big);
  EXPECT_EQ(morse::voice_cycles(slot, small), small);
  EXPECT_GE(morse::voice_sample(slot, big, 1.0f), 0);  // -2^31 x y + 2^31, y in [-1, 1]
  // Tones too long to count are refused; the longest ones have room for
  // their two extra samples and the longest tail.
  for (int count : {big, big - 1, big - 2, morse::max_tone_count + 1})
    EXPECT_TRUE(tone(slot, count).empty());
  EXPECT_TRUE(silence(slot, small).empty());
}

TEST_F(VoiceBank, ToneIsTwoSamplesLongerAndStartsSilent) {
  int slot = morse::voice_create(800, 88, 128, 44100);
  for (int count : {0, 1, 100, 440, 441, 442, 2940, 8820}) {
    SCOPED_TRACE(count);
    Bytes b = tone(slot, count);
    ASSERT_EQ(b.size(), static_cast<std::size_t>(count) + 2);
    EXPECT_EQ(b[0], 128);
  }
}

TEST_F(VoiceBank, ReleaseTailThenSilence) {
  int slot = morse::voice_create(800, 88, 128, 44100);
  Bytes t = tone(slot, 2940);
  Bytes s = silence(slot, 2940);
  ASSERT_EQ(s.size(), 2940u);
  EXPECT_FALSE(all_silent(s, 0, 441)) << "the tail carries the tone";
  EXPECT_NE(s[0], 128);
  EXPECT_TRUE(all_silent(s, 441)) << "2499 bytes of silence after the tail";

  // The tail runs on across short silences exactly as in one long one.
  tone(slot, 2940);
  Bytes split = silence(slot, 100);
  for (int part : {1, 0, -5, 200, 2639}) {
    Bytes more = silence(slot, part);
    split.insert(split.end(), more.begin(), more.end());
  }
  EXPECT_EQ(split, s);
  // A new tone restarts the phase: the same bytes again.
  EXPECT_EQ(tone(slot, 2940), t);
}

TEST_F(VoiceBank, SilenceWithoutToneIsBiasLowByte) {
  int slot = morse::voice_create(800, 88, 0x17F, 44100);
  silence(slot, 441);  // a tail left by an earlier voice in this slot runs out
  EXPECT_EQ(silence(slot, 5), Bytes(5, 0x7F));
}

TEST_F(VoiceBank, AmplitudeZeroIsSilentThroughout) {
  int slot = morse::voice_create(800, 0, 128, 44100);
  Bytes b = tone(slot, 5000);
  Bytes s = silence(slot, 1000);
  EXPECT_TRUE(all_silent(b));
  EXPECT_TRUE(all_silent(s));
}

struct Range {
  int amplitude;
  unsigned char low, high;
};

TEST_F(VoiceBank, LongTonesStayWithinTheirRangeAndReachBothEnds) {
  for (Range r : {Range{127, 1, 255}, Range{88, 40, 216}}) {
    SCOPED_TRACE(r.amplitude);
    int slot = morse::voice_create(800, r.amplitude, 128, 44100);
    Bytes b = tone(slot, 44100);
    EXPECT_EQ(*std::min_element(b.begin(), b.end()), r.low);
    EXPECT_EQ(*std::max_element(b.begin(), b.end()), r.high);
    morse::voice_free(slot);
  }
}

// Counts upward crossings of the middle over a second of sustained tone.
double measured_frequency(int pitch, int rate) {
  int slot = morse::voice_create(pitch, 127, 128, rate);
  Bytes b = tone(slot, rate * 4);
  morse::voice_free(slot);
  int first = -1, last = -1, cycles = -1;
  for (std::size_t i = rate; i + 1 < b.size(); ++i) {
    if (b[i] <= 128 && b[i + 1] > 128) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++cycles;
    }
  }
  return static_cast<double>(cycles) * rate / (last - first);
}

TEST_F(VoiceBank, ToneSoundsAtThePitchTimesSixPointTwoEightOverTwoPi) {
  EXPECT_NEAR(measured_frequency(800, 44100), 799.6, 0.1);
  EXPECT_NEAR(measured_frequency(440, 44100), 440 * 6.28 / 6.283185307, 0.1);
  EXPECT_NEAR(measured_frequency(600, 8000), 600 * 6.28 / 6.283185307, 0.1);
  EXPECT_NEAR(measured_frequency(3200, 8000), 2000 * 6.28 / 6.283185307, 0.1);
}

// The largest deviation from silence in each cycle-long window.
std::vector<int> envelope(const Bytes& b, std::size_t from, std::size_t to, int window) {
  std::vector<int> peaks;
  for (std::size_t i = from; i + window <= to; i += window) {
    int peak = 0;
    for (int k = 0; k < window; ++k) peak = std::max(peak, std::abs(b[i + k] - 128));
    peaks.push_back(peak);
  }
  return peaks;
}

TEST_F(VoiceBank, AttackRisesAndReleaseFallsMonotonically) {
  int slot = morse::voice_create(800, 127, 128, 44100);
  Bytes t = tone(slot, 2940);
  Bytes s = silence(slot, 441);
  const int cycle = 56;  // a little over one period at 799.6 Hz
  auto rise = envelope(t, 0, 441, cycle);
  auto fall = envelope(s, 0, 441, cycle);
  ASSERT_GE(rise.size(), 7u);
  EXPECT_TRUE(std::is_sorted(rise.begin(), rise.end())) << "attack";
  EXPECT_TRUE(std::is_sorted(fall.rbegin(), fall.rend())) << "release";
  EXPECT_LT(rise.front(), 20);
  EXPECT_GT(rise.back(), 110);
  EXPECT_GT(fall.front(), 110);
  EXPECT_LT(fall.back(), 20);
}

}  // namespace

namespace {

// One sample straight from its rules, each step in the precision they name:
// the index to single then double, times 6.28, times the ratio (as double);
// the sine and the gain in double, rounded to single; amplitude x y + bias
// in single; truncated. Written here apart from the bank's own code, so a
// step done in the wrong precision there shows as a wrong byte.
int reference_sample(int n, float env, float freq_ratio, int amplitude, int bias) {
  float n_single = static_cast<float>(n);
  double x = static_cast<double>(n_single) * 6.28;
  x = x * static_cast<double>(freq_ratio);
  double gained = static_cast<double>(env) * std::sin(x);
  float y = static_cast<float>(gained);
  float product = static_cast<float>(amplitude) * y;
  float value = product + static_cast<float>(bias);
  return static_cast<int>(value);
}

float reference_ratio(int pitch, int rate) {
  int f = std::min(pitch, rate / 4);
  return static_cast<float>(f) / static_cast<float>(rate);
}

// The ramp gains, in double and then rounded to single.
float attack_gain(int i, int attack) {
  return static_cast<float>(0.5 - 0.5 * std::cos(i * 3.14159 / attack));
}
float release_gain(int pos, int release) {
  return static_cast<float>(0.5 + 0.5 * std::cos(pos * 3.14159 / release));
}

TEST_F(VoiceBank, EverySampleHasItsRoundingPointsWhereTheRulesPutThem) {
  // Pitches where the last step's precision shows (40 and 700 Hz at most
  // volumes), the default, the limits; every volume; both rates; the gains
  // of both ramps and full gain.
  long checked = 0, wrong = 0;
  for (int rate : {44100, 8000}) {
    for (int pitch : {40, 700, 800, 1234, 2000, 3200}) {
      for (int volume = 0; volume <= 100; ++volume) {
        int amplitude = volume * 127 / 100;
        int slot = morse::voice_create(pitch, amplitude, 128, rate);
        ASSERT_NE(slot, 0);
        float ratio = reference_ratio(pitch, rate);
        ASSERT_EQ(morse::voice_state(slot)->freq_ratio, ratio);
        int ramp = rate / 100;
        for (int n = 0; n < 3 * ramp; ++n) {
          float gains[] = {1.0f, attack_gain(n % (ramp + 1), ramp),
                           release_gain(-(n % ramp), ramp)};
          for (float env : gains) {
            ++checked;
            if (morse::voice_sample(slot, n, env) !=
                reference_sample(n, env, ratio, amplitude, 128))
              ++wrong;
          }
        }
        morse::voice_free(slot);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << checked << " samples";
}

TEST_F(VoiceBank, RampsEndWhereTheRulesSay) {
  // The attack starts at gain 0 and reaches full gain at sample `attack`
  // (3.14159 falls short of pi by less than a float can show); the release
  // starts at full gain where the tone stopped, at phase count + 2.
  int slot = morse::voice_create(700, 127, 128, 44100);
  float ratio = reference_ratio(700, 44100);
  Bytes t = tone(slot, 2940);
  Bytes s = silence(slot, 441);
  EXPECT_EQ(t[0], 128);
  EXPECT_EQ(t[441], reference_sample(441, 1.0f, ratio, 127, 128) & 0xFF);
  EXPECT_EQ(t[2941], reference_sample(2941, 1.0f, ratio, 127, 128) & 0xFF);
  EXPECT_EQ(s[0], reference_sample(2942, 1.0f, ratio, 127, 128) & 0xFF);
  // Half way, half the gain: neither end of either ramp.
  EXPECT_EQ(t[220], reference_sample(220, attack_gain(220, 441), ratio, 127, 128) & 0xFF);
  EXPECT_NE(t[220], reference_sample(220, 1.0f, ratio, 127, 128) & 0xFF);
  EXPECT_EQ(s[220], reference_sample(2942 + 220, release_gain(-220, 441), ratio, 127, 128) & 0xFF);
  EXPECT_NE(s[220], reference_sample(2942 + 220, 1.0f, ratio, 127, 128) & 0xFF);
}

// The voice bank computed sample by sample, straight from its rules, with
// none of the bank's reuse of earlier tones: the reference for the bytes
// the bank writes.
class DirectVoice {
 public:
  // Starts from the slot's settings and whatever tail it still owes.
  explicit DirectVoice(int slot)
      : v_(*morse::voice_state(slot)),
        release_left_(v_.release_left),
        release_pos_(v_.release_pos),
        phase_(v_.phase) {}

  Bytes tone(int count) {
    Bytes b;
    int m = std::min(v_.attack, count);
    for (int i = 0; i <= m; ++i)
      b.push_back(sample(i, v_.attack == 0 ? 1.0f : attack_gain(i, v_.attack)));
    for (int n = m + 1; n <= count + 1; ++n) b.push_back(sample(n, 1.0f));
    release_left_ = v_.release;
    release_pos_ = 0;
    phase_ = count + 2;
    return b;
  }

  Bytes silence(int count) {
    Bytes b;
    for (int i = 0; i < count; ++i) {
      if (release_left_ != 0) {
        b.push_back(sample(phase_, release_gain(release_pos_, v_.release)));
        ++phase_;
        --release_left_;
        --release_pos_;
      } else {
        b.push_back(static_cast<unsigned char>(v_.bias & 0xFF));
      }
    }
    return b;
  }

 private:
  unsigned char sample(int n, float env) const {
    return static_cast<unsigned char>(
        reference_sample(n, env, v_.freq_ratio, v_.amplitude, v_.bias) & 0xFF);
  }

  morse::Voice v_;
  int release_left_, release_pos_, phase_;
};

// Keys "dit dah dit, letter gap, word gap" twice, as the tone program does,
// through the bank and directly; the bytes must agree.
void expect_same_as_direct(int pitch, int volume, int rate, int dot, int gap) {
  int slot = morse::voice_create(pitch, volume * 127 / 100, 128, rate);
  ASSERT_NE(slot, 0);
  morse::voice_set_attack(slot, 10);
  morse::voice_set_release(slot, 10);
  DirectVoice direct(slot);
  Bytes fast, slow;
  auto add = [](Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); };
  for (int round = 0; round < 2; ++round) {
    for (int length : {dot, 3 * dot, dot}) {
      add(fast, tone(slot, length));
      add(slow, direct.tone(length));
      add(fast, silence(slot, dot));
      add(slow, direct.silence(dot));
    }
    add(fast, silence(slot, 2 * gap));
    add(slow, direct.silence(2 * gap));
    add(fast, silence(slot, 4 * gap));
    add(slow, direct.silence(4 * gap));
  }
  EXPECT_TRUE(fast == slow) << "pitch " << pitch << " volume " << volume << " rate " << rate
                            << " dot " << dot;
  morse::voice_free(slot);
}

TEST_F(VoiceBank, ReusedTonesMatchTheDirectComputationAcrossSpeeds) {
  // The dot and spacing units of the speed presets and extremes, both rates.
  struct Units {
    int rate, dot, gap;
  } units[] = {
      {44100, 2940, 2940}, {44100, 3528, 28728}, {44100, 2646, 2646}, {44100, 10584, 10584},
      {44100, 529, 529},   {44100, 2116, 13458}, {8000, 533, 533},    {8000, 640, 5211},
      {8000, 480, 480},    {8000, 1920, 1920},   {8000, 96, 96},      {8000, 384, 2441},
  };
  for (const auto& u : units) expect_same_as_direct(800, 70, u.rate, u.dot, u.gap);
}

TEST_F(VoiceBank, ReusedTonesMatchTheDirectComputationAcrossPitchesAndVolumes) {
  for (int pitch : {40, 440, 800, 1999, 2000, 2001, 3000, 3200})
    for (int rate : {44100, 8000})
      expect_same_as_direct(pitch, 70, rate, rate == 8000 ? 96 : 529, 600);
  for (int volume = 0; volume <= 100; ++volume) expect_same_as_direct(800, volume, 8000, 96, 96);
}

TEST_F(VoiceBank, TonesOfEverChangingLengthMatchTheDirectComputation) {
  // Jittered keying: lengths that rarely repeat, longer and shorter than
  // the last, around and below the ramp; copied from the long tone the
  // slot keeps, they must be exactly the computed ones.
  for (int rate : {44100, 8000}) {
    int slot = morse::voice_create(800, 88, 128, rate);
    int ramp = morse::voice_state(slot)->attack;
    unsigned state = 12345;
    for (int i = 0; i < 60; ++i) {
      state = state * 1103515245u + 12345u;
      int count = static_cast<int>(state >> 8) % (12 * ramp);
      if (i % 10 == 3) count = ramp - 1 + i % 3;  // around the end of the ramp
      SCOPED_TRACE(std::to_string(rate) + " count " + std::to_string(count));
      DirectVoice direct(slot);
      ASSERT_TRUE(tone(slot, count) == direct.tone(count));
      ASSERT_TRUE(silence(slot, ramp + 3) == direct.silence(ramp + 3));
    }
    morse::voice_free(slot);
  }
}

TEST_F(VoiceBank, TonesAndSilencesShorterThanTheRamps) {
  // The attack runs up to and including sample min(attack, count), so a
  // tone shorter than its ramp ends on a partial gain, then one full-gain
  // sample; a silence shorter than the release leaves the rest of the tail
  // for the next silence, and a new tone drops it.
  for (int rate : {44100, 8000}) {
    int slot = morse::voice_create(700, 88, 128, rate);
    int ramp = morse::voice_state(slot)->attack;
    for (int count : {0, 1, 2, 3, ramp / 2, ramp - 2, ramp - 1, ramp, ramp + 1}) {
      SCOPED_TRACE(std::to_string(rate) + " count " + std::to_string(count));
      DirectVoice direct(slot);
      EXPECT_TRUE(tone(slot, count) == direct.tone(count));
      EXPECT_TRUE(silence(slot, count / 2) == direct.silence(count / 2));
      EXPECT_TRUE(silence(slot, 1) == direct.silence(1));
      EXPECT_TRUE(tone(slot, count + 1) == direct.tone(count + 1));
      EXPECT_TRUE(silence(slot, ramp + 5) == direct.silence(ramp + 5));
    }
    morse::voice_free(slot);
  }
}

TEST_F(VoiceBank, ChangedSettingsAndLongTonesAreComputedAfresh) {
  int slot = morse::voice_create(800, 88, 128, 44100);
  DirectVoice before(slot);
  EXPECT_TRUE(tone(slot, 2940) == before.tone(2940));
  // A tail owed when the amplitude changes is made with the new amplitude.
  morse::voice_set_amplitude(slot, 127);
  DirectVoice after(slot);
  after.tone(2940);
  EXPECT_TRUE(silence(slot, 3000) == after.silence(3000));
  // The same length again, after the change, is not the old tone.
  EXPECT_TRUE(tone(slot, 2940) == after.tone(2940));
  morse::voice_set_frequency(slot, 600, 44100);
  DirectVoice lower(slot);
  EXPECT_TRUE(tone(slot, 2940) == lower.tone(2940));
  EXPECT_TRUE(silence(slot, 100) == lower.silence(100));
  // A tail cut short by a shorter ramp, then tones too long to keep, and a
  // ramp longer than any kept tail.
  morse::voice_set_release(slot, 1);
  DirectVoice cut(slot);
  EXPECT_TRUE(silence(slot, 500) == cut.silence(500));
  EXPECT_TRUE(tone(slot, 100000) == cut.tone(100000));
  EXPECT_TRUE(silence(slot, 500) == cut.silence(500));
  morse::voice_set_release(slot, 100);
  morse::voice_set_attack(slot, 0);
  DirectVoice slow_ramp(slot);
  EXPECT_TRUE(tone(slot, 5000) == slow_ramp.tone(5000));
  EXPECT_TRUE(silence(slot, 3000) == slow_ramp.silence(3000));
  EXPECT_TRUE(silence(slot, 3000) == slow_ramp.silence(3000));
}

}  // namespace
