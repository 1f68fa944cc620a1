// The sound reader's stages alone, on synthetic signals: the source of
// samples, the pitch tracker and the pieces it is built from, the mixer and
// the window over its blocks, the noise blanker, the soft keyer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "exact_tone.h"
#include "fft.h"
#include "fine_tuning.h"
#include "front_end.h"
#include "impulse_blanker.h"
#include "pitch_tracker.h"
#include "random.h"
#include "signal_finder.h"
#include "sliding_quantile.h"
#include "soft_keyer.h"
#include "source.h"
#include "text_writer.h"
#include "timing.h"
#include "voice.h"

namespace morse {
namespace {

constexpr double rate = 8000;

// Whether a keyer sending "cq" again and again at 20 wpm is down at `t`
// seconds after its start: dah dit dah dit, dah dah dit dah, word gap.
bool keyed_at(double t) {
  static const int pattern[] = {3, -1, 1, -1, 3, -1, 1, -3, 3, -1, 3, -1, 1, -1, 3, -7};
  int total = 0;
  for (int d : pattern) total += std::abs(d);
  double units = std::fmod(t / 0.06, total);
  for (int d : pattern) {
    if (units < std::abs(d)) return d > 0;
    units -= std::abs(d);
  }
  return false;
}

// Feeds `seconds` of noise plus a tone of `hz(t)` keyed by `down(t)` from
// `from` seconds; calls `check(t)` every tenth of a second.
void feed(PitchTracker& tracker, Random& noise, double seconds, double from,
          const std::function<double(double)>& hz, const std::function<bool(double)>& down,
          const std::function<void(double)>& check) {
  double phase = 0;
  for (long i = 0; i < static_cast<long>(seconds * rate); ++i) {
    double t = i / rate;
    double x = 0.05 * noise.gaussian();
    if (t >= from) {
      phase += 6.283185307179586 * hz(t) / rate;
      if (down(t - from)) x += 0.1 * std::sin(phase);
    }
    tracker.push(static_cast<float>(x));
    if (i % 800 == 799) check(t);
  }
}

// A tone at `hz` of peak `amplitude`, keyed by `down(t)`.
struct KeyedTone {
  double hz, amplitude;
  std::function<bool(double)> down;
};

// Feeds `seconds` of noise `deviation` deep plus `tones`, each keeping its
// phase while up; calls `check(t)` every tenth of a second.
void feed_tones(PitchTracker& tracker, Random& noise, double deviation, double seconds,
                const std::vector<KeyedTone>& tones, const std::function<void(double)>& check,
                double at_rate = rate) {
  std::vector<double> phases(tones.size(), 0.0);
  const auto tenth = static_cast<long>(at_rate / 10);
  for (long i = 0; i < static_cast<long>(seconds * at_rate); ++i) {
    double t = static_cast<double>(i) / at_rate;
    double x = deviation * noise.gaussian();
    for (std::size_t k = 0; k < tones.size(); ++k) {
      phases[k] += 6.283185307179586 * tones[k].hz / at_rate;
      if (tones[k].down(t)) x += tones[k].amplitude * std::sin(phases[k]);
    }
    tracker.push(static_cast<float>(x));
    if (i % tenth == tenth - 1) check(t);
  }
}

// The samples a source makes of `bytes` given in pieces of `piece` bytes.
std::vector<double> source_samples(SoundSource& source, const std::string& bytes,
                                   std::size_t piece) {
  std::vector<double> samples;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    std::size_t n = std::min(piece, bytes.size() - at);
    if (source.format_known()) {
      source.take(b, n, samples);
      continue;
    }
    std::string rest;
    BadInput bad;
    EXPECT_TRUE(source.start(b, n, rest, bad)) << bad.what;
    if (source.format_known())
      source.take(reinterpret_cast<const unsigned char*>(rest.data()), rest.size(), samples);
  }
  return samples;
}

std::string le_bytes(std::uint64_t value, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
  return out;
}

TEST(SoundSource, ReadsAWavFileTheSameHoweverItsBytesAreCut) {
  // Stereo 16-bit at 8000/s behind an odd-sized chunk and its pad byte;
  // the data chunk holds three frames and a fourth follows it, not read.
  std::string fmt = "fmt " + le_bytes(16, 4) + le_bytes(1, 2) + le_bytes(2, 2) + le_bytes(8000, 4) +
                    le_bytes(32000, 4) + le_bytes(4, 2) + le_bytes(16, 2);
  std::string list = "LIST" + le_bytes(3, 4) + "abc" + std::string(1, '\0');
  std::string frames = le_bytes(1000, 2) + le_bytes(3000, 2) + le_bytes(0xFFFF, 2) +
                       le_bytes(0xFFFF, 2) + le_bytes(0x8000, 2) + le_bytes(0x7FFF, 2);
  std::string data = "data" + le_bytes(12, 4) + frames + le_bytes(5, 2) + le_bytes(5, 2);
  std::string wav = "RIFF" +
                    le_bytes(static_cast<unsigned>(4 + fmt.size() + list.size() + data.size()), 4) +
                    "WAVE" + fmt + list + data;
  const std::vector<double> want = {2000 / 32768.0, -1 / 32768.0, -0.5 / 32768.0};
  for (std::size_t piece : {wav.size(), std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
    SCOPED_TRACE(piece);
    SoundSource source(44100, 0);
    EXPECT_EQ(source_samples(source, wav, piece), want);
    EXPECT_EQ(source.format().rate, 8000);
    EXPECT_EQ(source.format().channels, 2);
    BadInput bad;
    EXPECT_TRUE(source.finish(bad));
  }
}

TEST(SoundSource, ReadsAStreamedWavFileToItsEnd) {
  // A writer to a pipe cannot know the sizes: 0xFFFFFFFF reads to the end.
  std::string fmt = "fmt " + le_bytes(16, 4) + le_bytes(1, 2) + le_bytes(1, 2) + le_bytes(8000, 4) +
                    le_bytes(8000, 4) + le_bytes(1, 2) + le_bytes(8, 2);
  std::string wav = "RIFF" + le_bytes(0xFFFFFFFF, 4) + "WAVE" + fmt + "data" +
                    le_bytes(0xFFFFFFFF, 4) + std::string(5000, '\xC0');
  SoundSource source(44100, 0);
  EXPECT_EQ(source_samples(source, wav, 4096), std::vector<double>(5000, 0.5));
}

TEST(SoundSource, ReadsTheKindsOfWavHeaderWritersMake) {
  // Mono 16-bit at 8000/s: one sample of 0x4000 (0.5) in each data chunk.
  auto fmt = [](bool big) {
    std::string f = "fmt " + le_bytes(16, 4) + le_bytes(1, 2) + le_bytes(1, 2) + le_bytes(8000, 4) +
                    le_bytes(16000, 4) + le_bytes(2, 2) + le_bytes(16, 2);
    if (!big) return f;
    // Every number high byte first.
    for (auto [at, n] : {std::pair{4, 4}, {8, 2}, {10, 2}, {12, 4}, {16, 4}, {20, 2}, {22, 2}})
      std::reverse(f.begin() + at, f.begin() + at + n);
    return f;
  };
  std::string half = le_bytes(0x4000, 2);
  std::string riff = "RIFF" + le_bytes(0, 4) + "WAVE";
  struct Case {
    const char* what;
    std::string wav;
    std::size_t samples;
  } cases[] = {
      {"big-endian",
       "RIFX" + le_bytes(0, 4) + "WAVE" + fmt(true) + "data" + std::string("\0\0\0\2", 4) +
           std::string("\x40\0", 2),
       1},
      // RF64 gives the data size in its ds64 chunk.
      {"RF64",
       "RF64" + le_bytes(0xFFFFFFFF, 4) + "WAVE" + "ds64" + le_bytes(28, 4) + le_bytes(0, 8) +
           le_bytes(2, 4) + le_bytes(0, 4) + le_bytes(0, 12) + fmt(false) + "data" +
           le_bytes(0xFFFFFFFF, 4) + half + half,
       1},
      {"an odd chunk without its pad byte",
       riff + "LIST" + le_bytes(3, 4) + "abc" + fmt(false) + "data" + le_bytes(2, 4) + half, 1},
      {"a data size of 0, read to the end",
       riff + fmt(false) + "data" + le_bytes(0, 4) + half + half, 2},
      {"a second data chunk after another chunk",
       riff + fmt(false) + "data" + le_bytes(3, 4) + half + "x" + std::string(1, '\0') + "LIST" +
           le_bytes(2, 4) + "ab" + "data" + le_bytes(2, 4) + half,
       2},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {c.wav.size(), std::size_t{1}, std::size_t{5}}) {
      SCOPED_TRACE(std::string(c.what) + ", in pieces of " + std::to_string(piece));
      SoundSource source(44100, 0);
      EXPECT_EQ(source_samples(source, c.wav, piece), std::vector<double>(c.samples, 0.5));
      EXPECT_EQ(source.format().rate, 8000);
      BadInput bad;
      EXPECT_TRUE(source.finish(bad)) << bad.what;
    }
  }
}

TEST(SoundSource, TellsRawWidthsApartAndAHeaderCutShort) {
  // More 0x80 bytes than zero bytes is 8-bit; more zero bytes, 16-bit;
  // a width given holds.
  struct Case {
    std::string bytes;
    int given, bits;
    std::vector<double> samples;
  };
  const Case cases[] = {
      {std::string("\x80\x80\x00\xC0", 4), 0, 8, {0, 0, -1, 0.5}},
      {std::string("\x00\x00\x00\x40", 4), 0, 16, {0, 0.5}},
      {std::string("\x80\x80\x00\xC0", 4), 16, 16, {-0x7F80 / 32768.0, -0x4000 / 32768.0}},
  };
  for (const Case& c : cases) {
    SoundSource source(8000, c.given);
    EXPECT_EQ(source_samples(source, c.bytes, c.bytes.size()), c.samples);
    EXPECT_EQ(source.format().bits, c.bits);
    EXPECT_EQ(source.format().rate, 8000);
  }
  // "RIFF" and no more is a header cut short; two bytes of it, raw
  // samples too few for a tone.
  for (const char* start : {"RIFF\x24\x00\x00\x00WAVEfmt ", "RIFF", "RI"}) {
    SoundSource source(8000, 0);
    source_samples(source, start, 1);
    BadInput bad;
    bool whole = std::string(start).size() > 2;
    EXPECT_EQ(source.finish(bad), !whole);
    EXPECT_EQ(bad.what, whole ? "a WAV header cut short" : "");
  }
}

TEST(PitchTracker, FindsAToneAfterNoiseAndFollowsItsDrift) {
  PitchTracker tracker(rate, 100, 3200);
  Random noise(7, RandomStream::noise);
  // Five seconds of noise, then "cq" at 700 Hz drifting up 30 Hz over
  // its last eight seconds.
  auto hz = [](double t) { return t < 7 ? 700.0 : 700.0 + 30.0 * std::min(1.0, (t - 7) / 8); };
  feed(tracker, noise, 16, 5, hz, keyed_at, [&](double t) {
    if (t < 5) {
      EXPECT_EQ(tracker.pitch_hz(), 0) << "at " << t;
    }
    if (t > 7 && t < 7.5) {
      EXPECT_NEAR(tracker.pitch_hz(), 700, 6) << "at " << t;
    }
    if (t > 15.5) {
      EXPECT_NEAR(tracker.pitch_hz(), 730, 6) << "at " << t;
    }
  });
}

TEST(PitchTracker, TellsTheNoiseSwellingBesideTheToneAndNotItsOwnNorANeighboursKeying) {
  // A keyed tone at 700 Hz and one 3 dB weaker 200 Hz over it: from 8 to 9
  // s the noise alone stands 10 dB louder (a receiver's gain between
  // marks). Or the tone alone 40 dB over the noise at 60 wpm, keyed hard:
  // its clicks spread hundreds of Hz either side, over the noise and its
  // swell, and their keying is no swell.
  struct Case {
    double tone, neighbour, speed, noise;
  };
  for (Case c : {Case{0.1, 0.07, 1, 0.05}, Case{0.5, 0, 3, 0.005}}) {
    PitchTracker tracker(rate, 100, 3200);
    Random noise(9, RandomStream::noise);
    double phase = 0, other = 0;
    auto swelled = [](double t) { return t >= 8 && t < 9; };
    for (long i = 0; i < static_cast<long>(12 * rate); ++i) {
      const double t = static_cast<double>(i) / rate;
      phase += 6.283185307179586 * 700 / rate;
      other += 6.283185307179586 * 900 / rate;
      double x = (swelled(t) ? 3.16 : 1) * c.noise * noise.gaussian();
      if (keyed_at(c.speed * t)) x += c.tone * std::sin(phase);
      if (keyed_at(t + 0.37)) x += c.neighbour * std::sin(other);
      tracker.push(static_cast<float>(x));
      if (i % 400 != 399 || t < 3) continue;
      // Half a second back: a frame well inside memory.
      const double at = t - 0.5;
      const double rise = tracker.noise_rise_db(at);
      if (at > 8.1 && at < 8.9) {
        if (c.neighbour > 0) {
          EXPECT_NEAR(rise, 10, 2.5) << "at " << at;
        }
      } else if (at < 7.9 || at > 9.1) {
        EXPECT_EQ(rise, 0) << c.tone << " at " << at;
      }
    }
    EXPECT_NEAR(tracker.pitch_hz(), 700, 6);
    // Beyond memory, or ahead of the newest frame: nothing known.
    EXPECT_EQ(tracker.noise_rise_db(1), 0);
    EXPECT_EQ(tracker.noise_rise_db(13), 0);
  }
}

TEST(PitchTracker, AnAnswerAtAnotherPitchReadsItsOwnFlanks) {
  // Noise 11 dB louder at 500 Hz than at 2000 Hz (a receiver's slope): a
  // call at 2000 Hz, then an answer at 500 Hz. The frames in memory are
  // read again around the answer's pitch, so the louder noise beside it is
  // its usual level, not a swell.
  PitchTracker tracker(rate, 100, 3200);
  Random noise(4, RandomStream::noise);
  double call = 0, answer = 0, low = 0;
  bool answered = false;
  for (long i = 0; i < static_cast<long>(11 * rate); ++i) {
    const double t = static_cast<double>(i) / rate;
    call += 6.283185307179586 * 2000 / rate;
    answer += 6.283185307179586 * 500 / rate;
    low = 0.9 * low + 0.02 * noise.gaussian();
    double x = low + 0.01 * noise.gaussian();
    if (t < 6 && keyed_at(t)) x += 0.1 * std::sin(call);
    if (t >= 6.5 && keyed_at(t - 6.5)) x += 0.2 * std::sin(answer);
    tracker.push(static_cast<float>(x));
    if (i % 400 != 399) continue;
    answered = answered || std::fabs(tracker.pitch_hz() - 500) < 10;
    if (answered) {
      EXPECT_EQ(tracker.noise_rise_db(t - 0.5), 0) << "at " << t - 0.5;
    }
  }
  EXPECT_TRUE(answered);
}

TEST(PitchTracker, FollowsAFastDrift) {
  // 40 Hz in two seconds or 60 Hz in three, up or down, then steady: the
  // keyed frames of the last second spread over bins, and their mean
  // peaks two bins and more from the bin followed. (60 Hz in two seconds
  // is still lost now and then.)
  struct Case {
    double away, seconds;
  };
  for (Case drift : {Case{40, 2}, Case{-40, 2}, Case{60, 3}, Case{-60, 3}}) {
    for (std::uint64_t seed : {3, 4, 5, 6}) {
      PitchTracker tracker(rate, 100, 3200);
      Random noise(seed, RandomStream::noise);
      auto hz = [drift](double t) {
        return 700.0 + drift.away * std::clamp((t - 4) / drift.seconds, 0.0, 1.0);
      };
      feed(tracker, noise, 12, 0, hz, keyed_at, [&](double t) {
        if (t > 5.5 + drift.seconds) {
          EXPECT_NEAR(tracker.pitch_hz(), 700 + drift.away, 6)
              << drift.away << " Hz in " << drift.seconds << " s, seed " << seed << " at " << t;
        }
      });
    }
  }
}

TEST(PitchTracker, AWeakCallComesBackAfterAFarLouderAnswer) {
  // A weak call at 600 Hz, an answer 100 Hz up and 26 dB louder keyed hard
  // (its edges splash the call's bins), then the call again 1.2 s after the
  // answer's last mark: it is copied again, at its own pitch.
  PitchTracker tracker(rate, 100, 3200);
  Random noise(14, RandomStream::noise);
  feed_tones(tracker, noise, 0.01, 18,
             {{600, 0.05, [](double t) { return (t < 4 || t >= 12.2) && keyed_at(t); }},
              {700, 1.0, [](double t) { return t >= 5 && t < 11 && keyed_at(t - 5); }}},
             [&](double t) {
               if (t > 15) {
                 EXPECT_NEAR(tracker.pitch_hz(), 600, 6) << "at " << t;
               }
             });
}

TEST(PitchTracker, HoldsTheSquelchForTwiceTheWordGapsOfTheSending) {
  // "cq" at 20 wpm: its longer silences are word gaps of 0.42 s.
  PitchTracker tracker(rate, 100, 3200);
  Random noise(12, RandomStream::noise);
  feed(tracker, noise, 10, 0.5, [](double) { return 800.0; }, keyed_at, [&](double t) {
    if (t > 9) {
      EXPECT_GT(tracker.hold_seconds(), 0.8) << "at " << t;
      EXPECT_LT(tracker.hold_seconds(), 1.2) << "at " << t;
    }
  });
}

TEST(PitchTracker, AWeakToneOnceFoundStaysKeyedThroughItsSendingAndPauses) {
  // "cq" at 10 dB under the noise in 2500 Hz, 15 s of sending and 5 s of
  // pause, three times: once found, the chosen tone never goes a hold
  // without a keyed frame while it sends (the squelch would close
  // mid-text), though its keying spread sinks to the noise's own now and
  // then; and its pitch does not wander off with the noise in a pause.
  PitchTracker tracker(rate, 100, 3200);
  Random noise(23, RandomStream::noise);
  auto sending = [](double t) { return t >= 2 && std::fmod(t - 2, 20) < 15; };
  double phase = 0, found = -1;
  for (long i = 0; i < static_cast<long>(62 * rate); ++i) {
    double t = i / rate;
    phase += 6.283185307179586 * 700 / rate;
    double x = 0.05 * noise.gaussian();
    if (sending(t) && keyed_at(t - 2)) x += 0.0177 * std::sin(phase);
    tracker.push(static_cast<float>(x));
    if (i % 80 != 79) continue;
    if (found < 0 && std::fabs(tracker.pitch_hz() - 700) < 10) found = t;
    if (found < 0 || t < found + 1) continue;
    EXPECT_NEAR(tracker.pitch_hz(), 700, 8) << "at " << t;
    if (sending(t) && sending(t - 1.5)) {
      EXPECT_TRUE(tracker.keyed_between(t - tracker.hold_seconds(), t)) << "at " << t;
    }
  }
  EXPECT_GE(found, 2);
  EXPECT_LT(found, 10);
}

TEST(PitchTracker, OversBesideALouderCallOverLouderNoiseAreEachTheirOwn) {
  // A call at 600 Hz for 6 s, 3 s of silence, an answer 50 Hz higher and
  // 10 dB louder for 6 s, the noise 5 dB louder from the answer on; then
  // 3 s of silence and the call again. The call's bins keyed before do not
  // hide the answer's start, the louder noise lifts the call's own bins
  // over their quiet level, and the call's pitch is read from its own
  // keying, not from the answer's splashes still in memory.
  PitchTracker tracker(rate, 100, 3200);
  Random noise(13, RandomStream::noise);
  double call_phase = 0, answer_phase = 0;
  auto calling = [](double t) { return t < 6 || t >= 18; };
  for (long i = 0; i < static_cast<long>(21 * rate); ++i) {
    double t = i / rate;
    call_phase += 6.283185307179586 * 600 / rate;
    answer_phase += 6.283185307179586 * 650 / rate;
    double x = (t < 9 ? 0.03 : 0.053) * noise.gaussian();
    if (calling(t) && keyed_at(t)) x += 0.095 * std::sin(call_phase);
    if (t >= 9 && t < 15 && keyed_at(t - 9)) x += 0.3 * std::sin(answer_phase);
    tracker.push(static_cast<float>(x));
    if (i % 800 != 799) continue;
    if ((t > 3 && t < 9) || t > 20) {
      EXPECT_NEAR(tracker.pitch_hz(), 600, 6) << "at " << t;
    }
    if (t > 11.5 && t < 18) {
      EXPECT_NEAR(tracker.pitch_hz(), 650, 6) << "at " << t;
    }
  }
}

TEST(PitchTracker, AWeakToneBesideALouderOneThatStopsKeepsItsPitch) {
  // A band's receiver of a tone at 780 Hz, 50 Hz from one 10 dB louder
  // that stops after 8 s (each its own sending): the bins between them
  // key for seconds after, and the drift followed is the weak tone's own.
  for (std::uint64_t seed : {1, 2, 3, 4, 5, 6}) {
    PitchTracker tracker(rate, 617, 943, 760, 800);
    Random noise(seed, RandomStream::noise);
    feed_tones(tracker, noise, 0.1, 16,
               {{780.2, 0.06, [](double t) { return keyed_at(t * 0.8 + 0.3); }},
                {730.2, 0.19, [](double t) { return t < 8 && keyed_at(t * 1.3); }}},
               [&](double t) {
                 if (t > 3) {
                   EXPECT_NEAR(tracker.pitch_hz(), 780.2, 3) << "seed " << seed << " at " << t;
                 }
               });
  }
}

TEST(PitchTracker, ALoneKeyedFrameInAPauseStartsNoSending) {
  // "cq" for 6 s at 600 Hz, 4 s of noise, a click of the tone (as noise in
  // a pause keys a frame now and then), 3 s of noise, "cq" again.
  PitchTracker tracker(rate, 100, 3200);
  Random noise(21, RandomStream::noise);
  feed_tones(tracker, noise, 0.05, 16,
             {{600, 0.3,
               [](double t) {
                 bool click = t >= 10 && t < 10.025;
                 return (t < 6 && keyed_at(t)) || click || (t >= 13 && keyed_at(t - 13));
               }}},
             [](double) {});
  ASSERT_NEAR(tracker.pitch_hz(), 600, 6);
  EXPECT_TRUE(tracker.keyed_between(9.9, 10.2));
  EXPECT_FALSE(tracker.sending_between(9.9, 10.2));
  EXPECT_FALSE(tracker.sending_between(7, 12.9));
  EXPECT_TRUE(tracker.sending_between(13, 13.5));
  EXPECT_TRUE(tracker.sending_between(4, 5));
}

TEST(PitchTracker, ASteadyCarrierIsNotAKeyedTone) {
  PitchTracker tracker(rate, 100, 3200);
  Random noise(8, RandomStream::noise);
  feed(tracker, noise, 8, 0, [](double) { return 900.0; }, [](double) { return true; },
       [&](double t) { EXPECT_EQ(tracker.pitch_hz(), 0) << "at " << t; });
}

TEST(PitchTracker, ListsASteadyCarrierBesideTheKeyedToneItChooses) {
  // A carrier five times the keyed tone's amplitude, 60 to 113 Hz above
  // it, at 22050/s and +3 dB in 2500 Hz: its skirt lifted the noise around
  // the tone, which never keyed above it, and the tone was taken 24 Hz
  // toward the carrier, whose main lobe keyed with it.
  const double cd_rate = 22050, deviation = 0.1 * std::sqrt(cd_rate / (4 * 2500 * 2.0));
  for (double carrier_hz : {960.0, 970.0, 1013.4}) {
    SCOPED_TRACE(carrier_hz);
    PitchTracker tracker(cd_rate, 100, 3200);
    Random noise(9, RandomStream::noise);
    const std::vector<KeyedTone> tones = {{900, 0.1, [](double t) { return keyed_at(t); }},
                                          {carrier_hz, 0.5, [](double) { return true; }}};
    feed_tones(
        tracker, noise, deviation, 8, tones,
        [&](double t) {
          if (t < 6) return;
          ASSERT_EQ(tracker.carriers().size(), 1u) << "at " << t;
          EXPECT_NEAR(tracker.carriers()[0], carrier_hz, 1.0) << "at " << t;
          EXPECT_NEAR(tracker.pitch_hz(), 900, 6) << "at " << t;
          EXPECT_TRUE(tracker.sending_between(t - 1, t)) << "at " << t;
        },
        cd_rate);
  }
  // Noise and a keyed tone alone: no carrier.
  PitchTracker tracker(rate, 100, 3200);
  Random noise(10, RandomStream::noise);
  feed_tones(tracker, noise, 0.05, 8, {{900, 0.1, [](double t) { return keyed_at(t); }}},
             [&](double t) { EXPECT_TRUE(tracker.carriers().empty()) << "at " << t; });
}

TEST(PitchTracker, AnAnswerAtAnotherPitchTakesOverAtOnce) {
  PitchTracker tracker(rate, 100, 3200);
  Random noise(9, RandomStream::noise);
  // One station at 600 Hz for 6 s, 3 s of silence, the answer at 750 Hz.
  auto hz = [](double t) { return t < 9 ? 600.0 : 750.0; };
  auto down = [](double t) { return (t < 6 || t >= 9) && keyed_at(t); };
  feed(tracker, noise, 13, 0, hz, down, [&](double t) {
    if (t > 3 && t < 9) {
      EXPECT_NEAR(tracker.pitch_hz(), 600, 6) << "at " << t;
    }
    if (t > 11) {
      EXPECT_NEAR(tracker.pitch_hz(), 750, 6) << "at " << t;
    }
  });
}

TEST(PitchTracker, AKeyHeldDownDoesNotOpenTheSquelch) {
  PitchTracker tracker(rate, 100, 3200);
  Random noise(10, RandomStream::noise);
  // A station at 600 Hz for 6 s, 2 s of silence, then another's 3 s of
  // carrier at 750 Hz, 1.3 s of silence and its call: once held longer
  // than 1.5 s the carrier is no sending, from its first frame to its last
  // (the squelch asks about the mixer's samples, seconds behind; it opened
  // on the carrier's last frames and keyed an "e"); the call is.
  auto hz = [](double t) { return t < 8 ? 600.0 : 750.0; };
  auto down = [](double t) { return (t < 6 && keyed_at(t)) || (t >= 8 && t < 11) || (t >= 12.3 && keyed_at(t)); };
  feed(tracker, noise, 16, 0, hz, down, [&](double t) {
    if (t > 11.6 && t < 12.2) {
      EXPECT_FALSE(tracker.sending_between(9, t)) << "at " << t;
    }
    if (t > 14) {
      EXPECT_NEAR(tracker.pitch_hz(), 750, 6) << "at " << t;
      EXPECT_TRUE(tracker.sending_between(t - 1, t)) << "at " << t;
    }
  });
}

TEST(PitchTracker, AStrongerSignalTakesOverAnOldChoiceAndAWeakerOneNever) {
  // A station at 600 Hz keys throughout; from 2 s one 6 dB weaker at 400
  // Hz, at 7 s a burst of 1.5 s 6 dB stronger at 1000 Hz, from 9 s
  // (the choice long settled) one 6 dB stronger at 800 Hz, all together:
  // the stronger takes over, said to have overtaken a tone still keying;
  // the weaker and the burst never do.
  PitchTracker tracker(rate, 100, 3200);
  Random noise(21, RandomStream::noise);
  double phase[4] = {0, 0, 0, 0};
  const double hz[4] = {600, 400, 800, 1000}, level[4] = {0.05, 0.025, 0.1, 0.1};
  const double from[4] = {0, 2, 9, 7}, to[4] = {99, 99, 99, 8.5};
  int jumps = 0, overtaken = 0;
  for (long i = 0; i < static_cast<long>(16 * rate); ++i) {
    double t = i / rate;
    double x = 0.02 * noise.gaussian();
    for (int s = 0; s < 4; ++s) {
      phase[s] += 6.283185307179586 * hz[s] / rate;
      if (t >= from[s] && t < to[s] && keyed_at(t - from[s] + 0.7 * s))
        x += level[s] * std::sin(phase[s]);
    }
    if (tracker.push(static_cast<float>(x)) && tracker.jumped() && t > 2) {
      ++jumps;
      overtaken += tracker.overtook();
    }
    if (i % 800 != 799) continue;
    if (t > 3 && t < 10) {
      EXPECT_NEAR(tracker.pitch_hz(), 600, 6) << "at " << t;
    }
    if (t > 14) {
      EXPECT_NEAR(tracker.pitch_hz(), 800, 6) << "at " << t;
    }
  }
  EXPECT_EQ(jumps, 1);
  EXPECT_EQ(overtaken, 1);
}

// The real frame's power spectrum agrees with the padded complex
// transform, bin for bin, from the first bin to the top one.
TEST(RealPowerSpectrum, MatchesTheComplexTransform) {
  Random noise(10, RandomStream::noise);
  for (std::size_t size : {4u, 64u, 512u}) {
    std::vector<double> x(size);
    for (double& v : x) v = noise.gaussian();
    std::vector<std::complex<double>> padded(2 * size, {0, 0});
    std::copy(x.begin(), x.end(), padded.begin());
    fft(padded);
    RealPowerSpectrum spectrum(size);
    std::vector<float> power(size + 1);
    spectrum.power(x.data(), 0, size, power.data());
    for (std::size_t k = 0; k <= size; ++k)
      EXPECT_NEAR(power[k], std::norm(padded[k]), 1e-5 * (1 + std::norm(padded[k]))) << size << " bin " << k;
    // A band from the middle lands at the start of the output.
    std::vector<float> band(3);
    spectrum.power(x.data(), size / 4, size / 4 + 2, band.data());
    EXPECT_EQ(band[0], power[size / 4]);
    EXPECT_EQ(band[2], power[size / 4 + 2]);
  }
}

// The sliding quantiles equal those of the window sorted (to within a
// step), as levels come and go and the window's level jumps.
TEST(SlidingQuantiles, FollowTheSortedWindow) {
  Random random(11, RandomStream::noise);
  SlidingQuantiles levels(0.1, 0.9);
  std::deque<float> window;
  for (int i = 0; i < 3000; ++i) {
    float db = static_cast<float>((i / 700 % 2 ? 30.0 : -40.0) + 8 * random.gaussian());
    if (i % 500 == 0) db = 500;  // beyond the top: counted in the last step
    window.push_back(db);
    levels.add(SlidingQuantiles::step_of(db));
    if (window.size() > 200) {
      levels.remove(SlidingQuantiles::step_of(window.front()));
      window.pop_front();
    }
    std::vector<float> sorted(window.begin(), window.end());
    std::sort(sorted.begin(), sorted.end());
    auto at = [&](double q) { return std::min<float>(sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))], SlidingQuantiles::highest_db); };
    ASSERT_NEAR(levels.level(0), at(0.1), SlidingQuantiles::step_db) << "at " << i;
    ASSERT_NEAR(levels.level(1), at(0.9), SlidingQuantiles::step_db) << "at " << i;
  }
}

// A tone at the mixer's pitch comes out as blocks of one phase, summing to
// half its amplitude per sample over 10 ms (where the image at twice the
// pitch cancels); a tone 200 Hz away spins and cancels over as long.
TEST(Mixer, KeepsATonesPhaseAtItsPitchAndSpinsAnother) {
  const double rate = 8000;
  for (double hz : {700.0, 900.0}) {
    Mixer mixer;
    mixer.start(8);  // blocks of 1 ms
    mixer.set_pitch(700, rate);
    std::complex<double> first{0, 0}, last{0, 0};
    int blocks = 0;
    for (long i = 0; i < static_cast<long>(rate); ++i) {
      if (!mixer.push(std::cos(6.283185307179586 * hz * static_cast<double>(i) / rate + 0.3))) continue;
      ++blocks;
      if (blocks <= 10) first += mixer.block();
      if (blocks > 990) last += mixer.block();
    }
    EXPECT_EQ(blocks, 1000);
    if (hz == 700) {
      EXPECT_NEAR(std::abs(first), 40.0, 0.1);
      EXPECT_NEAR(std::abs(last - first), 0.0, 0.1);
    } else {
      EXPECT_LT(std::abs(first), 0.1);
      EXPECT_LT(std::abs(last), 0.1);
    }
  }
}

// Each neighbour's offset is nulled and the tracked tone (0 Hz) passes at
// its own level, one neighbour or three; white noise per block in long
// sums over short ones is what long_over_short says.
TEST(Notches, NullEachNeighbourAndPassTheTrackedTone) {
  const double per_second = 1000;
  for (const std::vector<double>& offsets :
       {std::vector<double>{50}, std::vector<double>{-120, 50, 230}}) {
    Notches notches;
    notches.set(offsets, per_second);
    ASSERT_TRUE(notches.active());
    std::vector<double> at = offsets;
    at.push_back(0);
    for (double hz : at) {
      std::complex<double> out{0, 0};
      for (int k = 0; k < 200; ++k)
        out = notches.push(std::polar(1.0, 6.283185307179586 * hz * k / per_second + 0.4));
      EXPECT_NEAR(std::abs(out), hz == 0 ? 1.0 : 0.0, 1e-9) << hz << " Hz";
    }
  }
  Notches one;
  one.set({50}, per_second);
  // A block 10 earlier added in phase: sums shorter than 10 blocks hold half
  // the noise per block of a long one, and longer ones more.
  EXPECT_NEAR(one.long_over_short(5), 2.0, 1e-9);
  Random random(16, RandomStream::noise);
  std::vector<std::complex<double>> out;
  for (int i = 0; i < 2000000; ++i) out.push_back(one.push({random.gaussian(), random.gaussian()}));
  auto per_block = [&](std::size_t length) {
    double power = 0;
    std::size_t sums = 0;
    for (std::size_t from = 100; from + length <= out.size(); from += length, ++sums) {
      std::complex<double> sum{0, 0};
      for (std::size_t k = from; k < from + length; ++k) sum += out[k];
      power += std::norm(sum) / static_cast<double>(length);
    }
    return power / static_cast<double>(sums);
  };
  for (std::size_t length : {5u, 25u})  // shorter than the delay, and longer
    EXPECT_NEAR(per_block(1000) / per_block(length), one.long_over_short(length), 0.08) << length;
  Notches none;
  none.set({}, per_second);
  EXPECT_FALSE(none.active());
  EXPECT_EQ(none.long_over_short(5), 1.0);
}

// The window's sum is always that of the last blocks of its length, as it
// slides and as its length changes; over a keyed dot, the sum against the
// noise it lets in (the square root of its length) peaks at the dot's
// length.
TEST(BlockWindow, SumsItsLastBlocksAndMatchesADot) {
  Random random(15, RandomStream::noise);
  BlockWindow window;
  window.reset(45, 10);
  std::vector<std::complex<double>> pushed;
  for (int i = 0; i < 400; ++i) {
    if (i % 37 == 0) window.set_length(static_cast<std::size_t>(1 + (i / 37) * 4 % 45));
    std::complex<double> block{random.gaussian(), random.gaussian()};
    pushed.push_back(block);
    window.push(block);
    std::complex<double> sum{0, 0};
    for (std::size_t k = 0; k < window.length() && k < pushed.size(); ++k) sum += pushed[pushed.size() - 1 - k];
    ASSERT_NEAR(std::abs(window.sum() - sum), 0.0, 1e-9) << "at " << i;
  }
  double best = 0;
  std::size_t best_length = 0;
  for (std::size_t length : {10u, 20u, 30u, 40u, 45u}) {
    BlockWindow dot;
    dot.reset(45, length);
    double peak = 0;
    for (int i = 0; i < 120; ++i) {
      dot.push(i >= 20 && i < 50 ? 1.0 : 0.0);  // a dot 30 blocks long
      peak = std::max(peak, std::abs(dot.sum()) / std::sqrt(static_cast<double>(length)));
    }
    if (peak > best) best = peak, best_length = length;
  }
  EXPECT_EQ(best_length, 30u);
}

// A band of stations, each "cq" keyed from `from` to `to` seconds at its
// pitch and level, in noise: every track the finder reports, found or
// ended, the last state of each.
struct Station {
  double hz, from, to, level;
};

std::vector<SignalFinder::Track> find_band(const std::vector<Station>& stations, double seconds,
                                           std::vector<SignalFinder::Track>* going_on = nullptr) {
  SignalFinder finder(rate, 100, 3200);
  Random noise(21, RandomStream::noise);
  std::vector<double> phases(stations.size(), 0.0);
  std::vector<SignalFinder::Track> seen;
  for (long i = 0; i < static_cast<long>(seconds * rate); ++i) {
    double t = i / rate, x = 0.05 * noise.gaussian();
    for (std::size_t s = 0; s < stations.size(); ++s) {
      phases[s] += 6.283185307179586 * stations[s].hz / rate;
      // Each keys from its own point in the pattern, so that no two key alike.
      if (t >= stations[s].from && t < stations[s].to &&
          keyed_at(t - stations[s].from + 0.37 * static_cast<double>(s)))
        x += stations[s].level * std::sin(phases[s]);
    }
    finder.push(static_cast<float>(x));
    for (const auto& news : finder.take_news()) {
      auto same =
          std::find_if(seen.begin(), seen.end(), [&](const auto& t) { return t.id == news.id; });
      if (same == seen.end())
        seen.push_back(news);
      else
        *same = news;
    }
  }
  if (going_on != nullptr) *going_on = finder.tracks();
  return seen;
}

TEST(MarkUnits, TellPlainSpacingFromFarnsworthOnAFewLetterGaps) {
  // "24 bu" at 28 wpm (a dot of 343 samples at 8000/s) as a band's
  // receiver read it, with 10 % jitter: its three letter gaps measured 1.9,
  // 2.8 and 3.1 dot units beyond an element gap, two of them within half
  // again of the shortest.
  const double starts[] = {7.385, 7.465, 7.553,  7.729,  7.893,  8.137,  8.213,  8.293,
                           8.373, 8.465, 8.961,  9.105,  9.189,  9.265,  9.465,  9.549,
                           9.633, 9.929, 10.105, 10.297, 10.645, 10.797, 10.877, 11.049};
  const int lengths_ms[] = {44, 40, 132, 128, 124, 40,  40,  40, 44,  132, 96,  40,
                            36, 52, 44,  40,  144, 144, 152, 44, 120, 36,  136, 36};
  std::vector<std::pair<long long, long long>> plain;
  for (std::size_t i = 0; i < std::size(starts); ++i) {
    auto start = std::lround(starts[i] * 8000);
    plain.emplace_back(start, start + lengths_ms[i] * 8);
  }
  auto none = [](double&, double&) {};
  MarkUnits units = units_of_marks(plain, none);
  EXPECT_NEAR(units.dot, 343, 20);
  EXPECT_EQ(units.gap, units.dot);
  // The same marks with every space beyond an element gap twice as long:
  // spacing of twice the dot.
  std::vector<std::pair<long long, long long>> wide;
  long long shift = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (i > 0) {
      long long space = plain[i].first - plain[i - 1].second;
      if (space > 2 * 343) shift += space - 343;
    }
    wide.emplace_back(plain[i].first + shift, plain[i].second + shift);
  }
  units = units_of_marks(wide, none);
  EXPECT_NEAR(units.dot, 343, 20);
  EXPECT_NEAR(units.gap, 2 * units.dot, 0.25 * units.dot);
  // Farnsworth spacing whose letter gaps are 20 dots beyond an element gap
  // (18 wpm characters at 5 wpm come near it): whole numbers of two dots,
  // as plain spacing's are, but ten of them, where plain spacing's letter
  // gaps are one and its word gaps three. "solar score", keyed exactly.
  std::vector<std::pair<long long, long long>> farnsworth;
  long long at = 0;
  for (char c : std::string("... --- .-.. .- .-.  ... -.-. --- .-. .")) {
    if (c == ' ') {
      at += 20 * 343;  // each space twenty dots more
      continue;
    }
    const long long length = c == '.' ? 343 : 3 * 343;
    farnsworth.emplace_back(at, at + length);
    at += length + 343;
  }
  units = units_of_marks(farnsworth, none);
  EXPECT_NEAR(units.dot, 343, 1);
  EXPECT_NEAR(units.gap, 10 * units.dot, units.dot);
}

TEST(MarkUnits, OneMarkFarTooLongDoesNotMakeTheDashesDots) {
  // A soft keyer's first 24 marks at 34 wpm, -8 dB (a dot of 778 samples
  // at 22050/s, dashes of about 100 ms), as (start s, length ms): the last
  // ran 536 ms long. Its weight in the dashes' mean drew the split between
  // dots and dashes over every dash, and the dot was read as 1429 samples.
  const double read[][2] = {
      {1.90, 108}, {2.04, 99}, {2.17, 108}, {2.38, 30}, {2.44, 36}, {2.58, 33},
      {2.65, 108}, {2.80, 30}, {2.86, 33},  {3.17, 33}, {3.24, 108}, {3.39, 33},
      {3.54, 39},  {3.61, 42}, {3.76, 33},  {3.83, 36}, {3.90, 33},  {3.97, 102},
      {4.18, 36},  {4.31, 42}, {4.39, 90},  {4.51, 39}, {4.81, 36},  {4.89, 536}};
  std::vector<std::pair<long long, long long>> marks;
  for (auto [start, ms] : read) {
    auto from = std::lround(start * 22050);
    marks.emplace_back(from, from + std::lround(ms * 22.05));
  }
  auto none = [](double&, double&) {};
  EXPECT_NEAR(units_of_marks(marks, none).dot, 778, 80);
}

TEST(MarkUnits, AMarkLostInsideALetterIsNoLetterGap) {
  // "solar score" in Farnsworth spacing, characters at 18 wpm (a dot of
  // 1470 samples at 22050/s) and a spacing unit of 14800, the second dash
  // of the "c" lost: the space across it, four dots beyond an element gap
  // and far shorter than every letter gap, was taken for the letter gap,
  // the spacing unit read a seventh of what it is, and each letter came
  // out a word of its own (in sound of our own, 2426 samples for 14800).
  const double dot = 1470, gap = 14800;
  const char* letters[] = {"...", "---", ".-..", ".-", ".-.", "/", "...", "-.-.", "---", ".-.", "."};
  std::vector<std::pair<long long, long long>> marks;
  double at = 0;
  for (const char* code : letters) {
    if (code[0] == '/') {
      at += 4 * gap;  // a word gap is two more letter gaps than a letter gap
      continue;
    }
    for (const char* e = code; *e != '\0'; ++e) {
      double length = (*e == '-' ? 3 : 1) * dot;
      marks.emplace_back(std::lround(at), std::lround(at + length));
      at += length + dot;
    }
    at += 2 * gap;
  }
  marks.erase(marks.begin() + 20);  // the "c": "-.-." as "-." and a space
  marks.resize(24);                 // the first 24, as a reading takes them
  auto none = [](double&, double&) {};
  MarkUnits units = units_of_marks(marks, none);
  EXPECT_NEAR(units.dot, dot, 0.1 * dot);
  EXPECT_NEAR(units.gap, gap, 0.15 * gap);
}

TEST(MarkUnits, FlickersAmongTheFirstMarksAreNotTheDots) {
  // (start, length) in samples at 22050/s, as the level keyer read them.
  using Marks = std::vector<std::pair<long long, long long>>;
  auto marks_of = [](const std::vector<std::pair<long long, long long>>& read) {
    Marks marks;
    for (auto [start, length] : read) marks.emplace_back(start, start + length);
    return marks;
  };
  auto none = [](double&, double&) {};
  // 18 wpm characters at 5 wpm, +20 dB (a dot of 1470): nine flickers
  // keyed in the long letter gaps, read as the dots, gave a dot of 616.
  const Marks farnsworth = marks_of(
      {{235950, 4070}, {256432, 550},  {270996, 1650}, {273988, 4356}, {279664, 1716},
       {314094, 1804}, {317130, 4378}, {353672, 1628}, {356444, 1804}, {387090, 5060},
       {393492, 1760}, {450406, 572},  {489500, 1650}, {497640, 726},  {499598, 198},
       {500236, 264},  {501358, 814},  {502590, 682},  {504834, 572},  {510070, 396},
       {523974, 4752}, {530068, 1650}, {564982, 1804}, {595936, 1716}});
  EXPECT_NEAR(units_of_marks(farnsworth, none).dot, 1470, 150);
  // The same text at 0 dB: twelve flickers, half the marks, so that the
  // lowest quarter is all flickers.
  const Marks half_flickers = marks_of(
      {{235972, 4026}, {242022, 682},  {243760, 1848}, {256432, 550},  {260392, 220},
       {270952, 1650}, {274032, 4312}, {279620, 1738}, {314160, 1606}, {317108, 4334},
       {353650, 1650}, {356466, 1738}, {387156, 4950}, {393492, 1694}, {450340, 528},
       {489522, 1562}, {493086, 418},  {496188, 352},  {497640, 726},  {499598, 198},
       {500236, 264},  {501358, 814},  {502568, 704},  {504834, 572}});
  EXPECT_NEAR(units_of_marks(half_flickers, none).dot, 1470, 150);
  // 20 wpm at -10 dB through a window far too long (a dot of 1323): every
  // mark smeared a dot longer, the shortest half its dots; without them,
  // a reading of twice the dot fitted more of the sound.
  const Marks smeared = marks_of(
      {{88099, 5016},  {93599, 5192},  {100573, 5126}, {107767, 4532}, {113113, 7216},
       {121121, 2354}, {126621, 3696}, {131021, 2354}, {134211, 4268}, {139051, 3124},
       {142681, 1210}, {145585, 946},  {146927, 1804}, {149853, 8316}, {161469, 2002},
       {165297, 8294}, {174427, 1496}, {177023, 5236}, {185141, 1232}, {187209, 1694},
       {189783, 4444}, {197857, 1430}, {202873, 1474}, {205491, 4444}});
  EXPECT_LT(units_of_marks(smeared, none).dot, 1800);
  // 30 wpm at 8000/s (a dot of 320) through a window too long: without
  // its dots, its dashes read as dots of 830 would have element gaps of
  // 0.4 dots between them.
  const Marks fast = marks_of(
      {{4596, 896},   {5772, 928},   {7676, 1064},  {8836, 1160},  {10252, 960},
       {12036, 272},  {12548, 448},  {13228, 1136}, {15148, 808},  {16364, 312},
       {16980, 264},  {17420, 1096}, {18892, 176},  {19348, 344},  {19948, 2824},
       {23196, 1664}, {25268, 600},  {25964, 208},  {26436, 1112}, {27764, 336},
       {28204, 1000}, {29508, 352},  {30628, 1048}, {31804, 1080}});
  EXPECT_LT(units_of_marks(fast, none).dot, 500);
  // A text that opens with digits ("0 9 8 1 0" at 1000 samples a dot): its
  // dots are the lowest quarter, not flickers.
  Marks digits;
  long long at = 0;
  for (const char* code : {"-----", "----.", "---..", ".----", "-----"}) {
    for (const char* e = code; *e != '\0'; ++e) {
      long long length = *e == '-' ? 3000 : 1000;
      digits.emplace_back(at, at + length + (at / 1000) % 3 * 20);
      at += length + 1000;
    }
    at += 2000;
  }
  digits.resize(24);
  EXPECT_NEAR(units_of_marks(digits, none).dot, 1000, 60);
}

TEST(HandLines, ALooseHandsDotsMoveTheLinesToTheRatiosMiddles) {
  // A dot of 100 samples, plain spacing: the middles stand at a 200-sample
  // dash, a letter gap from 100 beyond the element gap, a word gap from two
  // letter gaps; a loose hand's at the ratios' middles, sqrt(3) dots and
  // the square roots of 1 by 3 and of 3 by 7 dot units.
  const double middle[] = {200, 100, 2};
  const double loose[] = {100 * std::sqrt(3.0), 100 * (std::sqrt(3.0) - 1),
                          (std::sqrt(21.0) - 1) / 2};
  struct Case {
    const char* what;
    double stray;  // each dot this far from a dot, short and long in turn
    std::size_t dots;
    bool dash;  // dashes instead, straying as far
    bool reset;
    const double* lines;
  };
  const std::size_t enough = HandLines::dots_read;
  const Case cases[] = {
      {"a steady hand", 0.08, enough, false, false, middle},
      {"a loose hand", 0.2, enough, false, false, loose},
      {"a loose hand, too few dots", 0.2, enough - 1, false, false, middle},
      {"a loose hand, reset", 0.2, enough, false, true, middle},
      {"loose dashes", 0.6, 2 * enough, true, false, middle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HandLines hand;
    for (std::size_t i = 0; i < c.dots; ++i)
      hand.note((c.dash ? 3 : 1) + (i % 2 ? c.stray : -c.stray), c.dash);
    if (c.reset) hand.reset();
    EXPECT_NEAR(hand.dash_line(100), c.lines[0], 1e-9);
    EXPECT_NEAR(hand.letter_line(100, 100), c.lines[1], 1e-9);
    EXPECT_NEAR(hand.word_line(100, 100, 3), c.lines[2], 1e-9);
  }
  // Halfway between the two strays, halfway between the lines.
  HandLines hand;
  const double halfway = (HandLines::steady_stray + HandLines::loose_stray) / 2;
  for (std::size_t i = 0; i < enough; ++i) hand.note(1 + (i % 2 ? halfway : -halfway), false);
  EXPECT_NEAR(hand.dash_line(100), (middle[0] + loose[0]) / 2, 1e-6);
  // A loose hand weighted 65 %: its dots keyed 1.3 dots long, its dashes
  // 3.3, its element gaps 0.7; the lines at the middles of those ratios.
  HandLines weighted;
  for (std::size_t i = 0; i < enough; ++i) weighted.note(1.3 * (1 + (i % 2 ? 0.2 : -0.2)), false);
  EXPECT_NEAR(weighted.dash_line(100), 100 * std::sqrt(1.3 * 3.3), 1e-9);
  EXPECT_NEAR(weighted.letter_line(100, 100), 100 * (std::sqrt(0.7 * 2.7) - 1), 1e-9);
  EXPECT_NEAR(weighted.word_line(100, 100, 3), (std::sqrt(2.7 * 6.7) - 1) / 2, 1e-9);
  // A loose bug: dots keyed short (0.8 dots), dashes long (4.2), element
  // gaps 1.1 dots, as measured; not a light weighting, whose element gaps
  // would be 1.2.
  HandLines bug;
  for (std::size_t i = 0; i < enough; ++i) {
    bug.note(0.8 * (1 + (i % 2 ? 0.2 : -0.2)), false);
    bug.note(4.2, true);
    bug.note_element_gap(0.1);
  }
  EXPECT_NEAR(bug.dash_line(100), 100 * std::sqrt(0.8 * 4.2), 1e-9);
  EXPECT_NEAR(bug.letter_line(100, 100), 100 * (std::sqrt(1.1 * 3.1) - 1), 1e-9);
  EXPECT_NEAR(bug.word_line(100, 100, 3), (std::sqrt(3.1 * 7.1) - 1) / 2, 1e-9);
  // The first marks read in one go give their element gaps too: dots 60
  // samples apart, each measured 30 longer than it is, so 90 of silence.
  HandLines first;
  std::vector<std::pair<long long, long long>> spaced;
  long long at = 0;
  for (std::size_t i = 0; i < enough + 1; ++i) {
    long long end = at + (i % 2 ? 120 : 80) + 30;
    spaced.emplace_back(at, end);
    at = end + 60;
  }
  first.read(spaced, {100, 100, 30});
  EXPECT_NEAR(first.letter_line(100, 100), 100 * (std::sqrt(0.9 * 2.9) - 1), 1e-6);
  // Units read wrong leave a steady hand's dots all as far from the dot:
  // not a loose hand.
  HandLines wrong;
  for (std::size_t i = 0; i < enough; ++i) wrong.note(1.7 + (i % 2 ? 0.05 : -0.05), false);
  EXPECT_EQ(wrong.dash_line(100), 200);
  // The first marks read in one go count as if decoded one by one.
  std::vector<std::pair<long long, long long>> marks;
  for (std::size_t i = 0; i < enough; ++i) marks.emplace_back(1000 * i, 1000 * i + (i % 2 ? 120 : 80) + 30);
  marks.emplace_back(1000 * enough, 1000 * enough + 300 + 30);  // a dash tells nothing
  HandLines read;
  read.read(marks, {100, 100, 30});
  EXPECT_NEAR(read.dash_line(100), loose[0], 1e-9);
}

TEST(SignalFinder, ABandOfKnownTonesComesBackAsThoseTracks) {
  // Five stations 50 to 400 Hz apart, 0 to 9 dB under the loudest.
  const std::vector<Station> band = {{500, 0.5, 20, 0.1},
                                     {650, 2, 20, 0.05},
                                     {700, 1, 20, 0.08},
                                     {1100, 3, 20, 0.035},
                                     {1500, 0.2, 20, 0.1}};
  std::vector<SignalFinder::Track> going_on;
  auto seen = find_band(band, 14, &going_on);
  ASSERT_EQ(seen.size(), band.size());
  EXPECT_EQ(going_on.size(), band.size());
  for (const auto& station : band) {
    auto track = std::find_if(seen.begin(), seen.end(), [&](const auto& t) {
      return std::fabs(t.first_hz - station.hz) < 8;
    });
    ASSERT_NE(track, seen.end()) << station.hz << " Hz";
    EXPECT_EQ(track->end_seconds, -1) << station.hz << " Hz";
    EXPECT_NEAR(track->start_seconds, station.from, 1.5) << station.hz << " Hz";
  }
}

TEST(SignalFinder, AStationThatStopsAndOneThatStartsAreTwoTracks) {
  // At one pitch, then after 9 s of silence at the same pitch again; and
  // one more at another pitch that starts as the first stops.
  auto seen = find_band({{600, 1, 7, 0.1}, {600, 16, 22, 0.1}, {950, 7, 22, 0.1}}, 21);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NEAR(seen[0].first_hz, 600, 8);
  EXPECT_NEAR(seen[0].end_seconds, 7, 0.5);
  EXPECT_NEAR(seen[1].first_hz, 950, 8);
  EXPECT_EQ(seen[1].end_seconds, -1);
  EXPECT_NEAR(seen[2].first_hz, 600, 8);
  EXPECT_NEAR(seen[2].start_seconds, 16, 1.5);
  EXPECT_EQ(seen[2].end_seconds, -1);
  EXPECT_LT(seen[0].id, seen[2].id);
}

// The bytes a voice keys, kept.
std::string voice_bytes;

TEST(ExactTone, LooksForAVoiceOnlyWithTwoSlotsFree) {
  // Several readers in one process share the voices' three slots: a
  // search that found none free read through a voice that was never made.
  voice_set_writer([](std::FILE*, const void* bytes, std::size_t n) {
    voice_bytes.append(static_cast<const char*>(bytes), n);
  });
  voice_bytes.clear();
  int keyer = voice_create(700, 70 * 32767 / 100, 0, 8000);
  voice_set_width(keyer, 2);
  for (int i = 0; i < 6; ++i) {
    voice_tone(keyer, 480 * (i % 2 == 0 ? 1 : 3), nullptr);
    voice_silence(keyer, 480, nullptr);
  }
  voice_silence(keyer, 4000, nullptr);
  voice_free(keyer);
  voice_set_writer(nullptr);
  std::vector<int> first;
  for (std::size_t i = 0; i + 1 < voice_bytes.size(); i += 2)
    first.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(voice_bytes[i]) |
                                              static_cast<unsigned char>(voice_bytes[i + 1]) << 8));
  // As the sound reader gives it: from the first sample that is not
  // silence, after so many that are.
  auto silent =
      std::find_if(first.begin(), first.end(), [](int x) { return x != 0; }) - first.begin();
  first.erase(first.begin(), first.begin() + silent);
  auto push = [](void*, long long) {};
  {
    int held[] = {voice_create(500, 1, 0, 8000), voice_create(500, 1, 0, 8000)};
    ExactTone exact(push, nullptr);
    EXPECT_FALSE(exact.fit(first, silent, 700, 8000, 16));
    for (int slot : held) voice_free(slot);
  }
  ExactTone exact(push, nullptr);
  EXPECT_TRUE(exact.fit(first, silent, 700, 8000, 16));
}

// A writer's text, kept.
struct KeptText : TextSink {
  std::string text;
  void put(std::string_view more) override { text += more; }
  void flush() override {}
};

void key_run(TextWriter& writer, const char* elements) {
  for (const char* c = elements; *c != '\0'; ++c) writer.element(*c);
}

TEST(TextWriter, WritersSideBySideKeepTheirOwnTableSinkAndState) {
  const CharacterTable built_in(nullptr), cyrillic(find_charset("cyrillic"));
  KeptText first_text, second_text;
  TextWriter first(built_in, first_text), second(cyrillic, second_text);
  key_run(first, "-.-.");
  key_run(second, "--.");
  first.gap(1, 0);
  second.gap(1, 1);
  key_run(first, "--.-");
  second.hold();  // the second's held text is dropped, the first's stands
  key_run(second, ".-");
  first.gap(1, 1);
  second.gap(1, 0);
  second.drop();
  key_run(second, "-..");
  key_run(first, "...-.-");
  second.line_end();
  second.release();  // the hold goes on after a drop
  first.finish();
  second.finish();
  EXPECT_EQ(first_text.text, "cq *sk");
  EXPECT_EQ(second_text.text, "\u0433\u0434\n");
}

// The marks the soft keyer finds in "paris paris" keyed as steps of a
// twelfth of a dot (10 samples each), a tone of per-step power `snr`
// times the noise's (its amplitude times `gain`), where `present` says so.
struct Keyed {
  std::vector<SoftKeyer::Mark> truth, found;
};

// + a mark, - a space, in dots: "paris paris" after 20 dots of silence.
const std::vector<int> paris_paris = {
    -20, 1,  -1, 3,  -1, 3,  -1, 1,  -3, 1,  -1, 3,  -3, 1,  -1, 3,  -1, 1,  -3,
    1,   -1, 1,  -3, 1,  -1, 1,  -1, 1,  -7, 1,  -1, 3,  -1, 3,  -1, 1,  -3, 1,
    -1,  3,  -3, 1,  -1, 3,  -1, 1,  -3, 1,  -1, 1,  -3, 1,  -1, 1,  -1, 1,  -30};

Keyed soft_keyed(double snr, std::uint64_t seed, const std::function<bool(long long)>& present,
                 const std::function<double(long long)>& gain = [](long long) { return 1.0; },
                 const std::function<double(long long)>& noise_gain = [](long long) { return 1.0; },
                 const std::vector<int>& pattern = paris_paris) {
  Random noise(seed, RandomStream::noise);
  SoftKeyer keyer;
  keyer.start(0, 10, 120, 120);
  Keyed k;
  long long t = 0;
  const double amplitude = std::sqrt(snr), deviation = std::sqrt(0.5);
  for (int p : pattern) {
    if (p > 0) k.truth.push_back({t, t + 120 * p});
    for (int s = 0; s < 12 * std::abs(p); ++s) {
      std::complex<double> x(deviation * noise.gaussian(), deviation * noise.gaussian());
      x *= noise_gain(t);
      if (p > 0) x += std::polar(amplitude * gain(t), 0.7);
      t += 10;
      keyer.push(x, amplitude, 1.0, present(t), t, k.found);
    }
  }
  keyer.finish(k.found);
  return k;
}

// At three times the noise's power per step (a dot 15 dB over the noise in
// its band, about -6 dB in 2500 Hz at 20 wpm) a level line crossed by the
// smoothed signal flickers; the likeliest sequence finds every mark of the
// text, each edge within a few steps, whichever noise it meets.
// What a blanker says of `seconds` of `sample(t)` at `at_rate`, each
// sample asked for 2 s after it came in (as the lookahead does): the
// blanked samples' times.
std::vector<double> blanked_times(ImpulseBlanker& blanker, double at_rate, double seconds,
                                  const std::function<double(double)>& sample) {
  std::vector<double> out;
  const auto n = static_cast<long long>(seconds * at_rate),
             lag = static_cast<long long>(2 * at_rate);
  for (long long i = 0; i < n + lag; ++i) {
    if (i < n) blanker.push(static_cast<float>(sample(static_cast<double>(i) / at_rate)));
    if (i >= lag && blanker.blanked(i - lag)) out.push_back(static_cast<double>(i - lag) / at_rate);
  }
  return out;
}

// A crash: noise over the whole band `peak` deep, decaying over `tau` s.
double crash_at(double t, double at, double peak, double tau, Random& noise) {
  return t >= at && t < at + 5 * tau ? peak * std::exp(-(t - at) / tau) * noise.gaussian() : 0.0;
}

TEST(ImpulseBlanker, BlanksEachCrashAndNeitherTheKeyingNorTheNoise) {
  // "cq" keyed over noise, and four crashes: each is blanked from its
  // start, and no sample is blanked more than a slice before one or 30 ms
  // after. The keying with 2 ms edges 20 dB over the noise, or hard keyed
  // 40 dB over it (the edges' fourth difference holds 7 times their power).
  struct Case {
    double rate, hz, edge_seconds, noise;
  };
  for (const Case& c : {Case{8000, 700, 0.002, 0.01}, Case{22050, 1200, 0.002, 0.01},
                        Case{44100, 500, 0.002, 0.01}, Case{22050, 1000, 0, 0.001}}) {
    Random noise(3, RandomStream::noise);
    ImpulseBlanker blanker;
    blanker.start(c.rate, 16);
    blanker.set_pitch(c.hz);
    const std::vector<double> crashes = {2.05, 4.5, 7.3, 9.95};
    double phase = 0, gain = 0;
    const double follow = c.edge_seconds > 0 ? 1 / (c.edge_seconds * c.rate) : 1.0;
    std::vector<double> times = blanked_times(blanker, c.rate, 12, [&](double t) {
      phase += 6.283185307179586 * c.hz / c.rate;
      gain += ((keyed_at(t) ? 1.0 : 0.0) - gain) * follow;
      double x = 0.1 * gain * std::sin(phase) + c.noise * noise.gaussian();
      for (double at : crashes) x += crash_at(t, at, 0.3, 0.004, noise);
      return x;
    });
    for (double at : crashes)
      EXPECT_TRUE(std::any_of(times.begin(), times.end(),
                              [&](double t) { return t >= at && t < at + 0.002; }))
          << c.rate << "/s: the crash at " << at << " s";
    for (double t : times)
      EXPECT_TRUE(std::any_of(crashes.begin(), crashes.end(),
                              [&](double at) { return t >= at - 0.004 && t < at + 0.03; }))
          << c.rate << "/s: blanked at " << t << " s";
  }
}

TEST(ImpulseBlanker, ARisingNoiseFloorAndTheStepsOfQuietSoundAreNoBursts) {
  // Digital silence, then noise, then noise 20 dB louder: each is the
  // noise floor from then on, not a burst.
  Random noise(5, RandomStream::noise);
  ImpulseBlanker blanker;
  blanker.start(8000, 16);
  std::vector<double> times = blanked_times(blanker, 8000, 6, [&](double t) {
    return t < 1 ? 0.0 : (t < 3 ? 0.002 : 0.02) * noise.gaussian();
  });
  EXPECT_TRUE(times.empty()) << times.size() << " samples from " << times.front() << " s";
  // Silence in 8 bits where faint noise flickers one step now and then:
  // the steps are the least noise there is.
  ImpulseBlanker quiet;
  quiet.start(8000, 8);
  long long count = 0;
  times = blanked_times(quiet, 8000, 4, [&](double) {
    return ++count % 777 == 0 ? (noise.uniform() < 0.5 ? 1.0 : -1.0) / 128 : 0.0;
  });
  EXPECT_TRUE(times.empty()) << times.size() << " samples from " << times.front() << " s";
}

TEST(ImpulseBlanker, StandsAsideForAToneNearHalfTheRateAndForWeakCrashesOverCleanSound) {
  // A crash at 3000 Hz's pitch at 8000/s is left alone (the tone's own
  // fourth difference is as broad as a crash); in clean sound a crash as
  // weak as a tenth of the tone's power is too, one ten times it is not.
  struct Case {
    double hz;
    bool clean;
    double crash_peak;
    bool blanked;
  };
  for (const Case& c : {Case{700, false, 0.03, true}, Case{3000, false, 0.3, false},
                        Case{700, true, 0.03, false}, Case{700, true, 0.3, true}}) {
    Random noise(9, RandomStream::noise);
    ImpulseBlanker blanker;
    blanker.start(8000, 16);
    blanker.set_pitch(c.hz);
    blanker.read_clean(c.clean);
    double phase = 0;
    std::vector<double> times = blanked_times(blanker, 8000, 4, [&](double t) {
      phase += 6.283185307179586 * c.hz / 8000;
      const double tone = std::fmod(t, 1.0) < 0.5 ? 0.1 * std::sin(phase) : 0.0;
      return tone + 0.001 * noise.gaussian() + crash_at(t, 2.7, c.crash_peak, 0.004, noise);
    });
    EXPECT_EQ(!times.empty(), c.blanked)
        << c.hz << " Hz, clean " << c.clean << ", crash " << c.crash_peak;
  }
}

TEST(SoftKeyer, FindsEachMarkOfAWeakSignalToAFewSteps) {
  for (std::uint64_t seed : {3u, 4u, 5u, 6u}) {
    Keyed k = soft_keyed(3.0, seed, [](long long) { return true; });
    ASSERT_EQ(k.found.size(), k.truth.size()) << "seed " << seed;
    for (std::size_t i = 0; i < k.truth.size(); ++i) {
      EXPECT_NEAR(k.found[i].start, k.truth[i].start, 40) << "seed " << seed << " mark " << i;
      EXPECT_NEAR(k.found[i].end, k.truth[i].end, 40) << "seed " << seed << " mark " << i;
    }
  }
}

// Where no signal is there (the squelch shut) no mark is found, however
// loud the steps: the marks of the second word are not heard.
TEST(SoftKeyer, FindsNoMarkWhereNoSignalIs) {
  const long long second_word = 12 * 10 * 79;
  Keyed k = soft_keyed(8.0, 9, [&](long long t) { return t < second_word; });
  std::size_t first_word = 0;
  for (auto m : k.truth) first_word += m.end <= second_word;
  ASSERT_EQ(k.found.size(), first_word);
  for (auto m : k.found) EXPECT_LE(m.end, second_word);
}

// A fade faster than the levels follow: 16 dB deep and back every 20 dots
// (a second at 20 wpm) from the second word on, a signal 20 dB over the
// noise per step. Its marks stray far from the amplitude held, so fainter
// ones are allowed: of the marks keyed 10 dB and more down after the first
// fade, most are found (with the amplitude held alone, a mark at a third of
// it scores below noise and none is), and no mark is found where none was
// keyed.
TEST(SoftKeyer, FindsMostMarksInTheTroughsOfAFastFade) {
  auto flutter = [](long long t) {
    double dots = std::max(0.0, static_cast<double>(t) / 120 - 40);
    return std::pow(10.0, -16 * 0.5 * (1 - std::cos(6.283185307179586 * dots / 20)) / 20);
  };
  for (std::uint64_t seed : {21u, 22u, 23u, 24u, 25u}) {
    Keyed k = soft_keyed(100.0, seed, [](long long) { return true; }, flutter);
    int faint = 0, faint_found = 0;
    for (auto m : k.truth) {
      if (m.start < 60 * 120 || flutter(m.start) > 0.35) continue;
      ++faint;
      faint_found += std::any_of(k.found.begin(), k.found.end(), [&](const SoftKeyer::Mark& f) {
        return std::llabs(f.start - m.start) < 60 && std::llabs(f.end - m.end) < 60;
      });
    }
    EXPECT_GE(2 * faint_found, faint) << "seed " << seed;
    for (auto f : k.found)
      EXPECT_TRUE(std::any_of(k.truth.begin(), k.truth.end(), [&](const SoftKeyer::Mark& m) {
        return f.start < m.end && m.start < f.end;
      })) << "seed " << seed << ": a mark at " << f.start << " where none was keyed";
  }
}

// Noise in the pauses before and after a weak signal (a dot 12 dB over the
// noise in its band, about -10 dB in 2500 Hz at 20 wpm): a mark out of a pause pays for leaving it,
// so that a flicker of noise there seldom keys a lone dot, while the signal's own first marks are
// still found.
TEST(SoftKeyer, NoiseInAPauseSeldomKeysALoneMark) {
  int stray = 0, first_found = 0;
  const int texts = 40;
  for (std::uint64_t seed = 51; seed < 51 + texts; ++seed) {
    Keyed k = soft_keyed(1.3, seed, [](long long) { return true; });
    for (auto f : k.found)
      stray += std::none_of(k.truth.begin(), k.truth.end(), [&](const SoftKeyer::Mark& m) {
        return f.start < m.end && m.start < f.end;
      });
    const SoftKeyer::Mark& first = k.truth.front();
    first_found += std::any_of(k.found.begin(), k.found.end(), [&](const SoftKeyer::Mark& f) {
      return std::llabs(f.start - first.start) < 60 && std::llabs(f.end - first.end) < 60;
    });
  }
  EXPECT_EQ(stray, 0);
  EXPECT_GE(first_found, texts * 9 / 10);
}

// A flutter 20 dB deep every 8 dots on a signal 30 dB over the noise per
// step: the level moves by 10 dB and more within a dash. Once the swing
// is seen, every mark is found whole, its edges within a few steps: none
// split in two where its level falls, none lost in a trough.
TEST(SoftKeyer, FollowsAFlutterWithinEachDash) {
  auto flutter = [](long long t) {
    double dots = std::max(0.0, static_cast<double>(t) / 120 - 20);
    return std::pow(10.0, -20 * 0.5 * (1 - std::cos(6.283185307179586 * dots / 8)) / 20);
  };
  for (std::uint64_t seed : {41u, 42u, 43u}) {
    Keyed k = soft_keyed(
        1000.0, seed, [](long long) { return true; }, flutter);
    for (auto m : k.truth) {
      if (m.start < 60 * 120) continue;
      EXPECT_TRUE(std::any_of(k.found.begin(), k.found.end(),
                              [&](const SoftKeyer::Mark& f) {
                                return std::llabs(f.start - m.start) < 40 &&
                                       std::llabs(f.end - m.end) < 40;
                              }))
          << "seed " << seed << ": the mark at " << m.start << " is not found whole";
    }
  }
}

// A step 20 dB down (a station that turns its power down, or a fade that
// stays) on a signal 30 dB over the noise per step: the levels follow it
// within a few dots, and every mark after them is found.
TEST(SoftKeyer, FollowsAStepOf20DbWithinAFewDots) {
  const long long step_at = 60 * 120;
  auto step = [&](long long t) { return t < step_at ? 1.0 : 0.1; };
  for (std::uint64_t seed : {31u, 32u, 33u}) {
    Keyed k = soft_keyed(1000.0, seed, [](long long) { return true; }, step);
    for (auto m : k.truth) {
      if (m.start < step_at + 6 * 120) continue;
      EXPECT_TRUE(std::any_of(k.found.begin(), k.found.end(), [&](const SoftKeyer::Mark& f) {
        return std::llabs(f.start - m.start) < 40 && std::llabs(f.end - m.end) < 40;
      })) << "seed " << seed << ": the mark at " << m.start << " is lost";
    }
  }
}

// A receiver's gain falling 20 dB in a pause of 40 dots between two words,
// the signal 20 dB over the noise per step: after it both stand 20 dB
// under the levels held, the loud steps of the second word no clearer of
// the noise held than noise is, and the likeliest sequence is one pause
// with no space to read the noise from. The noise is read from the pause
// itself, and the second word's marks are found but for its first one or
// two, while the step down is read (the noise held, none was: 42 of 42).
TEST(SoftKeyer, ReadsTheNoiseInAPause) {
  std::vector<int> pattern(paris_paris.begin(), paris_paris.begin() + 28);
  pattern.push_back(-40);
  pattern.insert(pattern.end(), paris_paris.begin() + 1, paris_paris.begin() + 28);
  pattern.push_back(-30);
  long long falls_at = 4 * 120;  // 4 dots into the pause
  for (int p : pattern) {
    if (p == -40) break;
    falls_at += 120 * std::abs(p);
  }
  auto gain = [&](long long t) { return t < falls_at ? 1.0 : 0.1; };
  int marks = 0, lost = 0;
  for (std::uint64_t seed : {35u, 36u, 37u}) {
    Keyed k = soft_keyed(100.0, seed, [](long long) { return true; }, gain, gain, pattern);
    for (auto m : k.truth) {
      if (m.start < falls_at) continue;
      ++marks;
      lost += std::none_of(k.found.begin(), k.found.end(), [&](const SoftKeyer::Mark& f) {
        return std::llabs(f.start - m.start) < 40 && std::llabs(f.end - m.end) < 40;
      });
    }
  }
  EXPECT_LE(lost, marks / 7) << lost << " of " << marks << " marks after the fall not found";
}

// A slow fade, 15 dB deep every 60 dots (3.6 s at 20 wpm) from the second
// word on, on a signal 15 dB over the noise per step at its peak: in its
// troughs a dot stands 11 dB over the noise in its band. The amplitude
// held follows the newest marks, not the mean of the last 16 dots, which
// stood 5 dB over a dot as it was scored (and dot, gap and dot came out as
// one dash): over twenty texts nearly every mark is found whole (with the
// mean, 68 of 440 were not).
TEST(SoftKeyer, FollowsASlowFadeAsItsMarksComeIn) {
  auto fade = [](long long t) {
    double dots = std::max(0.0, static_cast<double>(t) / 120 - 40);
    return std::pow(10.0, -15 * 0.5 * (1 - std::cos(6.283185307179586 * dots / 60)) / 20);
  };
  int marks = 0, lost = 0;
  for (std::uint64_t seed = 61; seed < 81; ++seed) {
    Keyed k = soft_keyed(30.0, seed, [](long long) { return true; }, fade);
    for (auto m : k.truth) {
      if (m.start < 40 * 120) continue;
      ++marks;
      lost += std::none_of(k.found.begin(), k.found.end(), [&](const SoftKeyer::Mark& f) {
        return std::llabs(f.start - m.start) < 40 && std::llabs(f.end - m.end) < 40;
      });
    }
  }
  EXPECT_LE(lost, marks / 30) << lost << " of " << marks << " marks not found whole";
}

// A signal under the noise (a dot 10 dB over the noise in its band,
// about -12 dB in 2500 Hz at 20 wpm), eighty texts: a dot lost costs a
// character as surely as a mark keyed by noise, and the two together stay
// few (5.1 % of the marks; taking each mark as no likelier than its
// length's density, 6.3 %, almost all of them dots lost).
TEST(SoftKeyer, LosesFewMarksOfASignalUnderTheNoise) {
  int marks = 0, wrong = 0;
  for (std::uint64_t seed = 101; seed < 181; ++seed) {
    Keyed k = soft_keyed(0.8, seed, [](long long) { return true; });
    auto overlaps = [](const SoftKeyer::Mark& a, const SoftKeyer::Mark& b) {
      return a.start < b.end && b.start < a.end;
    };
    for (auto m : k.truth) {
      ++marks;
      wrong += std::none_of(k.found.begin(), k.found.end(), [&](auto& f) { return overlaps(f, m); });
    }
    for (auto f : k.found)
      wrong += std::none_of(k.truth.begin(), k.truth.end(), [&](auto& m) { return overlaps(f, m); });
  }
  EXPECT_LE(wrong, marks * 55 / 1000) << wrong << " marks lost or keyed by noise of " << marks;
}

// A tone a little off the mixer's pitch turns its phase as it goes: the
// decided marks' turns tell by how much, either way, at a dot 17 dB over
// the noise in its band; each turn is told at the middle of its mark.
TEST(SoftKeyer, TellsHowATonesPhaseTurnsInItsMarks) {
  for (double per_sample : {0.004, -0.004}) {
    for (std::uint64_t seed : {21u, 22u, 23u}) {
      Random noise(seed, RandomStream::noise);
      SoftKeyer keyer;
      keyer.start(0, 10, 120, 120);
      std::vector<SoftKeyer::Mark> found, truth;
      long long t = 0;
      const double amplitude = std::sqrt(5.0), deviation = std::sqrt(0.5);
      for (int p : paris_paris) {
        if (p > 0) truth.push_back({t, t + 120 * p});
        for (int step = 0; step < 12 * std::abs(p); ++step) {
          std::complex<double> x(deviation * noise.gaussian(), deviation * noise.gaussian());
          // The step's sum of ten samples turning at `per_sample`.
          if (p > 0)
            for (int i = 1; i <= 10; ++i)
              x += std::polar(amplitude / 10, 0.7 + per_sample * static_cast<double>(t + i));
          t += 10;
          keyer.push(x, amplitude, 1.0, true, t, found);
        }
      }
      keyer.finish(found);
      ASSERT_GE(keyer.turns().size(), truth.size() - 2) << "seed " << seed;
      std::complex<double> sum{0, 0};
      for (const auto& turn : keyer.turns()) {
        sum += turn.product;
        EXPECT_TRUE(std::any_of(truth.begin(), truth.end(),
                                [&](const SoftKeyer::Mark& m) {
                                  return std::llabs(turn.at - (m.start + m.end) / 2) <= 30;
                                }))
            << "seed " << seed << " turn at " << turn.at;
      }
      const double lag = keyer.turns().front().lag;
      EXPECT_NEAR(std::arg(sum) / lag, per_sample, 0.0006) << "seed " << seed;
    }
  }
}

// A tone `true_hz` heard through a mixer at `pitch`: a decided mark's turn
// at sample `at`, over pieces 20 samples apart at 1000 samples a second.
SoftKeyer::Turn turn_of(long long at, double true_hz, double pitch) {
  return {at, std::polar(1.0, 6.283185307179586 * (true_hz - pitch) * 20 / 1000), 20};
}

// The fine tuning alone, at 1000 samples a second: a mark every 0.3 s of a
// tone at `true_hz`, the tracker reading `tracker(seconds)` every half
// second. It returns the mixer's pitch each second until `seconds`.
std::vector<double> fine_tuned(const std::function<double(double)>& tracker, double seconds,
                               double true_hz = 701.2) {
  FineTuning fine;
  fine.start(1000, 700, 30);
  double pitch = 700;
  std::vector<double> taken;
  for (long long at = 0; at < static_cast<long long>(seconds * 1000); at += 100) {
    if (at % 500 == 0) {
      const bool locked = fine.locked(at, pitch);
      fine.tracker_read(static_cast<double>(at) / 1000, tracker(static_cast<double>(at) / 1000),
                        false);
      if (!locked) {
        fine.follow(pitch, tracker(static_cast<double>(at) / 1000));
        pitch = tracker(static_cast<double>(at) / 1000);
        fine.mixed(at, pitch);
      }
    }
    if (at % 300 == 0 && at >= 1500) {
      // Decided 1.5 s after it was mixed, at the pitch the mixer had then.
      if (auto hz = fine.take(turn_of(at - 1500, true_hz, fine.mixed_at(at - 1500)), at, pitch)) {
        pitch = *hz;
        fine.mixed(at, pitch);
      }
    }
    if (at % 1000 == 0) taken.push_back(pitch);
  }
  return taken;
}

TEST(FineTuning, TakesChargeAtTheMarksPitchWhileTheTrackerAgrees) {
  // The tracker reads 700 Hz, and once in a while 20 Hz off (noise in a
  // pause): after the tracker's steady seconds the pitch is the marks'.
  std::vector<double> pitch = fine_tuned(
      [](double t) { return std::fmod(t, 7) > 3.4 && std::fmod(t, 7) < 3.9 ? 720 : 700; }, 30);
  for (std::size_t second = 0; second < 8; ++second) EXPECT_EQ(pitch[second], 700) << second;
  for (std::size_t second = 12; second < pitch.size(); ++second)
    EXPECT_NEAR(pitch[second], 701.2, 0.01) << second;
}

TEST(FineTuning, LeavesADriftToTheTracker) {
  // The tracker drifts a Hz a second: the marks, decided seconds late, lag
  // it, and the tracker's pitch is followed throughout.
  std::vector<double> pitch = fine_tuned([](double t) { return 700 + t; }, 30);
  for (std::size_t second = 0; second < pitch.size(); ++second)
    EXPECT_NEAR(pitch[second], 700 + static_cast<double>(second), 0.5) << second;
  // A slow drift, a tenth of a Hz a second, leaves it in charge.
  pitch = fine_tuned([](double t) { return 700 + 0.1 * t; }, 30);
  EXPECT_NEAR(pitch.back(), 701.2, 0.3);
  // Marks 5 Hz from where the tracker stays are not the tracker's signal.
  pitch = fine_tuned([](double) { return 700; }, 30, 705);
  for (double hz : pitch) EXPECT_EQ(hz, 700);
}

}  // namespace
}  // namespace morse
