// morse-text against the three writers: for random texts T and a table of
// option sets, P OPTS < T | morse-text SPEED | P OPTS gives the bytes of
// P OPTS < T; and its bad input, one line and status 1 with the text so far.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "random.h"
#include "random_text.h"
#include "run_program.h"

namespace {

std::string base_name(const char* path) {
  std::string p = path;
  return p.substr(p.rfind('/') + 1);
}

struct OptionSet {
  std::vector<std::string> writer;  ///< OPTS
  std::vector<std::string> speed;   ///< SPEED: what morse-text is told
};

void expect_round_trip(const char* program, const OptionSet& set, const std::string& text) {
  RunResult direct = run_program(program, set.writer, text);
  ASSERT_EQ(direct.status, 0);
  RunResult decoded = run_program(MORSE_TEXT, set.speed, direct.out);
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  RunResult again = run_program(program, set.writer, decoded.out);
  ASSERT_TRUE(again.out == direct.out) << "decoded as: " << decoded.out.substr(0, 200);
}

TEST(MorseText, DotsAndScriptsComeBackExactly) {
  const OptionSet sets[] = {
      {{}, {}},
      {{"-ss"}, {"-ss"}},
      {{"-sm"}, {"-sm"}},
      {{"-w", "5"}, {"-w", "5"}},
      {{"-w", "100"}, {"-w", "100"}},
      {{"-w", "10", "-F", "25"}, {"-w", "10", "-F", "25"}},
      {{"--weight", "25"}, {}},
      {{"--weight", "80", "-sx"}, {"-sx"}},
      {{"--word-space", "7", "-w", "25"}, {"--word-space", "7"}},
      {{"--word-space", "2", "--weight", "40"}, {"--word-space", "2"}},
      {{"--word-space", "15", "-w", "14", "-F", "67"}, {"--word-space", "15", "-w", "14", "-F", "67"}},
      {{"--charset", "latin"}, {"--charset", "latin"}},
      {{"--charset", "cyrillic", "-w", "30"}, {"--charset", "cyrillic", "-w", "30"}},
  };
  for (const char* program : {MORSE_DOTS, MORSE_SCRIPT}) {
    for (const auto& set : sets) {
      std::string trace = base_name(program);
      for (const auto& a : set.writer) trace += " " + a;
      SCOPED_TRACE(trace);
      for (const auto& text : random_texts(25, 120, 0x7e57)) {
        SCOPED_TRACE(text);
        expect_round_trip(program, set, text);
      }
    }
  }
}

TEST(MorseText, RunsLongerThanTheWriterHoldsComeBackExactly) {
  // A group of 5000 characters (keyed with no gap) is written in parts.
  std::string group(5001, 'e');
  group[0] = '*';
  std::vector<std::string> cases{group};
  cases.push_back(group + "* ab");
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.size());
    expect_round_trip(MORSE_DOTS, {{}, {}}, text);
  }
}

TEST(MorseText, CleanSoundComesBackExactly) {
  const OptionSet sets[] = {
      {{}, {}},
      {{"-sm"}, {"-sm"}},
      {{"-ss", "-f", "200"}, {"-ss"}},
      {{"-w", "5"}, {"-w", "5"}},
      {{"-w", "100"}, {"-w", "100"}},
      {{"-w", "40", "-lowrez", "-f", "2000"}, {"-w", "40", "-lowrez"}},
      {{"-f", "3000", "-v", "5"}, {}},
      {{"-f", "100", "-v", "5"}, {}},
      {{"--weight", "30"}, {}},
      {{"--weight", "75", "--ramp", "1"}, {}},
      {{"--ramp", "30"}, {}},
      // Tails longer than the gaps, and a quiet low tone whose zero
      // crossings are longer than a gap: read sample for sample.
      {{"--ramp", "50", "-w", "100"}, {}},
      {{"--ramp", "50", "-w", "60", "-f", "100", "-v", "5"}, {"-w", "60"}},
      {{"-f", "100", "-v", "5", "-w", "100"}, {}},
      {{"--ramp", "0", "-w", "80", "--bits", "16"}, {}},
      {{"--word-space", "3", "-w", "30"}, {"--word-space", "3"}},
      {{"--rate", "192000", "-w", "30"}, {"--rate", "192000", "-w", "30"}},
      {{"--rate", "11025"}, {"--rate", "11025"}},
      {{"--bits", "16", "-v", "100"}, {}},
      {{"--wav", "--bits", "16", "--rate", "48000"}, {}},
      {{"--wav", "-F", "30", "-w", "10"}, {"-F", "30", "-w", "10"}},
      {{"--charset", "greek", "--wav"}, {"--charset", "greek"}},
  };
  for (const auto& set : sets) {
    std::string trace = "morse-tone";
    for (const auto& a : set.writer) trace += " " + a;
    SCOPED_TRACE(trace);
    for (const auto& text : random_texts(6, 60, 0x50d)) {
      SCOPED_TRACE(text);
      expect_round_trip(MORSE_TONE, set, text);
    }
  }
}

TEST(MorseText, AQuietDotUnderLongRampsComesBackExactly) {
  // The lone dot rounds alike under several ramps; the tail after it
  // tells the voice that made it from the others. At 96000/s and more its
  // few samples leave the search for the voice little work to spend.
  const std::vector<OptionSet> sets = {
      {{"-f", "100", "-v", "5", "--ramp", "50", "-w", "100"}, {"-w", "100"}},
      {{"--rate", "96000", "-f", "100", "-v", "5", "--ramp", "40", "-w", "60"},
       {"--rate", "96000", "-w", "60"}},
      {{"--rate", "96000", "-f", "150", "-v", "5", "--ramp", "40", "-w", "100"},
       {"--rate", "96000", "-w", "100"}},
      {{"--rate", "192000", "-f", "150", "-v", "5", "--ramp", "40", "-w", "60"},
       {"--rate", "192000", "-w", "60"}},
  };
  for (const auto& set : sets) {
    std::string trace = "morse-tone";
    for (const auto& a : set.writer) trace += " " + a;
    for (const char* text : {"e\n", "t\n", "5 h\n"}) {
      SCOPED_TRACE(trace + ": " + text);
      expect_round_trip(MORSE_TONE, set, text);
    }
  }
}

TEST(MorseText, WithoutSpeedWhereTheInputFixesIt) {
  // Long enough to show its dots, dashes and letter gaps: the units are
  // found, and the text comes back.
  const std::string text = "the quick brown fox jumps over the lazy dog, 0123456789\n";
  for (const char* program : {MORSE_DOTS, MORSE_SCRIPT, MORSE_TONE}) {
    for (std::vector<std::string> speed :
         {std::vector<std::string>{}, {"-sm"}, {"-w", "35"}, {"-w", "12", "-F", "20"}}) {
      SCOPED_TRACE(base_name(program) + (speed.empty() ? "" : " " + speed[0]));
      RunResult direct = run_program(program, speed, text);
      RunResult decoded = run_program(MORSE_TEXT, {}, direct.out);
      EXPECT_EQ(decoded.out, text);
    }
  }
  // The extra word space of a script is found too where it is not a whole
  // number of letter gaps, with a "*" group holding word gaps; an odd
  // number of dot units is never taken as a letter gap more, every word
  // gap inside a group.
  for (const char* extra : {"7", "2.5", "13", "3", "1"}) {
    for (const std::string text : {"cq cq  de *sk bk* k\n", "cq cq de dl1abc\n"}) {
      SCOPED_TRACE(std::string(extra) + " " + text);
      RunResult direct = run_program(MORSE_SCRIPT, {"-w", "25", "--word-space", extra}, text);
      EXPECT_EQ(run_program(MORSE_TEXT, {}, direct.out).out, text);
    }
  }
  // A whole number of letter gaps is given, and then read as word gaps, not
  // as as many characters without a code.
  for (auto [extra, text] : {std::pair{"2", "cq cq  de *sk bk* k\n"},
                              {"4", "cq cq  de *sk bk* k\n"}, {"1", "cq # cq de\n"}}) {
    SCOPED_TRACE(std::string(extra) + " " + text);
    RunResult direct = run_program(MORSE_SCRIPT, {"--word-space", extra}, text);
    EXPECT_EQ(run_program(MORSE_TEXT, {"--word-space", extra}, direct.out).out, text);
  }
  // Texts that key no tone, or one length of tone only: the default speed.
  for (const char* text : {"   ", "#  #\n", "t", "tt t"}) {
    SCOPED_TRACE(text);
    expect_round_trip(MORSE_SCRIPT, {{}, {}}, text);
  }
  // A short input can fit two speeds: "t###" at 36 wpm and "e" at 12 give
  // the same script, read as the simpler one without the speed.
  std::string script = run_program(MORSE_SCRIPT, {"-w", "36"}, "t###").out;
  EXPECT_EQ(script, run_program(MORSE_SCRIPT, {"-w", "12"}, "e").out);
  EXPECT_EQ(run_program(MORSE_TEXT, {}, script).out, "e");
  // With the speed, a text that keys the same: "t" and three letter gaps,
  // as "t#" and a word gap (four spacing units) are.
  std::string at_36 = run_program(MORSE_TEXT, {"-w", "36"}, script).out;
  EXPECT_EQ(at_36, "t#\n");
  EXPECT_EQ(run_program(MORSE_SCRIPT, {"-w", "36"}, at_36).out, script);
}

// White space runs as one space: what a listener copies.
std::string words_of(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The speed of the first units -d reports ("Dot: N samples (W wpm) ..."),
// or -1 if it reports none.
double first_reading_wpm(const std::string& debug) {
  std::size_t at = debug.find("Dot: ");
  if (at == std::string::npos) return -1;
  std::size_t open = debug.find('(', at);
  return open == std::string::npos ? -1 : std::stod(debug.substr(open + 1));
}

// The lines of `text` that hold words, each as its words.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!words_of(line).empty()) lines.push_back(words_of(line));
  return lines;
}

// Words of letters and figures from a fixed seed.
std::string random_words(TextRandom& random, int count) {
  const char symbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  for (int word = 0; word < count; ++word) {
    int letters = 1 + static_cast<int>(random.next() % 7);
    for (int i = 0; i < letters; ++i) text += symbols[random.next() % (sizeof symbols - 1)];
    text += word + 1 < count ? " " : "\n";
  }
  return text;
}

TEST(MorseText, AHandsTimingComesBackWordForWord) {
  // Clean sound keyed with jitter on every element and gap, up to the 20 %
  // where the stretched lengths of dots and dashes (and of the gaps) meet:
  // the tones are read exactly, their lengths no longer two.
  TextRandom random{0x4a17};
  for (const char* jitter : {"10", "20"})
    for (const char* wpm : {"5", "20", "40"})
      for (int text_number = 0; text_number < 4; ++text_number) {
        std::string text = random_words(random, 40);
        std::string seed = std::to_string(text_number + 1);
        SCOPED_TRACE(std::string(wpm) + " wpm, jitter " + jitter + ", seed " + seed + ": " + text);
        RunResult sound =
            run_program(MORSE_TONE, {"-w", wpm, "--jitter", jitter, "--seed", seed}, text);
        EXPECT_EQ(words_of(run_program(MORSE_TEXT, {}, sound.out).out), words_of(text));
      }
}

TEST(MorseText, RandomVoicesAcrossThePromisedRangesComeBack) {
  // Pitch 100 to 3200 Hz (below a fifth of the rate), volume 5 to 100 %,
  // ramps 1 to 50 ms, 5 to 100 wpm, every rate and width, with and without
  // a hand's jitter (up to 20 %): the bytes again, or with jitter the words.
  TextRandom random{0x9a11};
  const int rates[] = {8000, 11025, 22050, 44100, 48000, 96000};
  const int speeds[] = {5, 10, 18, 25, 40, 60, 80, 100};
  for (int n = 0; n < 32; ++n) {
    int rate = rates[random.next() % 6];
    int top = std::min(3200, rate / 5);
    std::vector<std::string> writer = {
        "--rate", std::to_string(rate), "--bits", random.next() % 2 ? "16" : "8",
        "-f", std::to_string(100 + static_cast<int>(random.next() % static_cast<unsigned>(top - 99))),
        "-v", std::to_string(5 + static_cast<int>(random.next() % 96)),
        "--ramp", std::to_string(1 + static_cast<int>(random.next() % 50)),
        "-w", std::to_string(speeds[random.next() % 8])};
    bool hand = n % 2 == 1;
    if (hand) {
      writer.insert(writer.end(), {"--jitter", std::to_string(1 + random.next() % 20), "--seed",
                                   std::to_string(n)});
    }
    std::string text = random_words(random, 12);
    std::string trace;
    for (const auto& a : writer) trace += " " + a;
    SCOPED_TRACE("morse-tone" + trace + ": " + text);
    std::vector<std::string> reader = {writer[0], writer[1], writer[2], writer[3]};
    if (hand) {
      RunResult sound = run_program(MORSE_TONE, writer, text);
      EXPECT_EQ(words_of(run_program(MORSE_TEXT, reader, sound.out).out), words_of(text));
    } else {
      expect_round_trip(MORSE_TONE, {writer, reader}, text);
    }
  }
}

// morse-text's reading (with `args`) of morse-tone's sound of `text` (made
// with `tone`).
RunResult heard(const std::vector<std::string>& tone, const std::string& text,
                const std::vector<std::string>& args = {}) {
  return run_program(MORSE_TEXT, args, run_program(MORSE_TONE, tone, text).out);
}

// Edits (insertions, deletions, substitutions) from `a` to `b`: of
// characters for strings, of words for lists of them.
template <class Sequence>
std::size_t edits(const Sequence& a, const Sequence& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// Words of `got` that differ from `want`'s: the word-level edit distance.
std::size_t words_differing(const std::string& want, const std::string& got) {
  auto split = [](const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : words_of(text) + " ")
      if (c == ' ') words.push_back(word), word.clear();
      else word += c;
    return words;
  };
  return edits(split(want), split(got));
}

TEST(MorseText, AClickInCleanSoundCostsAtMostTheWordAroundIt) {
  // Samples the voice cannot have made: one step in a silence, a full-scale
  // spike, a burst of random bytes, in a tone or a gap. The words around
  // each are read by level; exact reading goes on at the next tone.
  TextRandom random{0xc11c};
  for (int text_number = 0; text_number < 4; ++text_number) {
    std::string text = random_words(random, 60);
    SCOPED_TRACE(text);
    // Long ramps at speed: sound the envelope alone reads badly.
    std::string sound = run_program(MORSE_TONE, {"-w", "100", "--ramp", "50"}, text).out;
    ASSERT_GT(sound.size(), 200000u);
    std::string hurt = sound;
    int faults = 0;
    for (std::size_t at = 50000 + 37 * static_cast<std::size_t>(text_number);
         at + 300 < hurt.size(); at += 50001, ++faults) {
      switch (faults % 3) {
        case 0: hurt[at] = static_cast<char>(hurt[at] + 1); break;
        case 1: hurt[at] = '\xff'; break;
        default:
          for (std::size_t i = 0; i < 200; ++i) hurt[at + i] = static_cast<char>(random.next());
      }
    }
    std::string decoded = run_program(MORSE_TEXT, {}, hurt).out;
    EXPECT_LE(words_differing(text, decoded), static_cast<std::size_t>(2 * faults)) << decoded;
  }
  // One step in a word gap twelve seconds in: the rest once read as "t# h#".
  std::string text;
  for (int i = 0; i < 20; ++i) text += "the quick brown fox jumps over the lazy dog ";
  std::string sound = run_program(MORSE_TONE, {}, text + "\n").out;
  sound[545557] = '\x81';
  EXPECT_LE(words_differing(text, run_program(MORSE_TEXT, {}, sound).out), 1u);
  // A click in the first tone after the first word gap: the gap, read by
  // level, came out a sample long, and every gap of the text was read as
  // Farnsworth spacing ("cq cq##de##dl1abc##").
  std::string call = run_program(MORSE_TONE, {"-f", "650"}, "cq cq de dl1abc pse k\n").out;
  call[107927] = static_cast<char>(call[107927] + 127);
  EXPECT_EQ(run_program(MORSE_TEXT, {}, call).out, "cq cq de dl1abc pse k\n");
  // A click 1.2 s into a tone of 1.7 s (a hand's 50 % jitter at 5 wpm),
  // with the rest of the tone, without it, and with 6 s of silence after
  // it: its first second after the voice was lost fits the voice, but no
  // tone of it was placed, so it is no other voice's, which would be read
  // again where the voice's own reading began (and again, for good).
  std::string held =
      run_program(MORSE_TONE,
                  {"--rate", "8000", "-w", "5", "--weight", "80", "--jitter", "50", "--seed", "18"},
                  "t\n")
          .out;
  const std::size_t first = held.find_first_not_of('\x80');
  ASSERT_LT(first + 12000, held.size());
  held[first + 9600] = static_cast<char>(held[first + 9600] + 60);
  for (const std::string& sound :
       {held, held.substr(0, first + 12000), held + std::string(48000, '\x80')})
    EXPECT_EQ(words_of(run_program(MORSE_TEXT, {"--rate", "8000"}, sound).out), "t");
}

TEST(MorseText, AHandsTimingKeepsItsLeadingSpaceAndShrugsOffAClick) {
  // The silence before a hand's first tone is whole word gaps: it came
  // back as "#  " (a letter gap and two word gaps) as often as not.
  const std::string text = "   cq cq de dl1abc pse k\n";
  for (const char* program : {MORSE_SCRIPT, MORSE_TONE})
    for (const char* seed : {"1", "3", "4", "5"}) {
      std::string timed = run_program(program, {"--jitter", "10", "--seed", seed}, text).out;
      EXPECT_EQ(run_program(MORSE_TEXT, {}, timed).out, text) << program << ", seed " << seed;
    }
  // A 3 ms click or a key held down for 3 s in the middle of a letter gap
  // of a script, with and without jitter: the click set the dot, and every
  // word came out as "*ot**ot*" did for "cq"; the held key every dash a
  // dot ("*5565555555h").
  for (const char* tone : {"3", "3000"})
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--jitter", "10", "--seed", "3"}}) {
      std::string script = run_program(MORSE_SCRIPT, args, "cq cq de dl1abc pse k\n").out;
      std::size_t silence = script.find('\n');
      for (int n = 0; n < 10; ++n) silence = script.find('-', silence + 1);
      std::size_t end = script.find_first_of("+\n", silence);
      long long length = std::stoll(script.substr(silence + 1, end - silence - 1));
      std::ostringstream split;
      split << '-' << length / 2 << '+' << tone << '-' << length - length / 2;
      script.replace(silence, end - silence, split.str());
      EXPECT_LE(words_differing(text, run_program(MORSE_TEXT, {}, script).out), 1u) << script;
    }
}

TEST(MorseText, CleanSoundOutsideThePromiseIsReadAsAnyRecording) {
  // Voices too quiet or too low to be told exactly from their samples:
  // read as any sound (the exact reading may still fit), never garbage.
  const std::vector<std::string> sets[] = {
      {"-v", "1"}, {"-v", "2", "-f", "500"}, {"-f", "60"}, {"-f", "45", "-v", "3"}};
  std::string text = "cq de me paris 73 the quick brown fox\n";
  for (const auto& set : sets) {
    SCOPED_TRACE(set[0] + " " + set[1]);
    RunResult decoded = run_program(MORSE_TEXT, {}, run_program(MORSE_TONE, set, text).out);
    EXPECT_EQ(decoded.status, 0);
    EXPECT_LE(words_differing(text, decoded.out), 1u) << decoded.out.substr(0, 300);
  }
}

TEST(MorseText, CleanSoundFromElsewhereComesBackAtSlowSpeeds) {
  // morse-tone's sound made 10 % quieter (as a recording program might),
  // so that it is not read sample for sample: digital silence between the
  // tones. Dashes had been split in two ("spring" as "spris5") and the
  // keying's splatter, 60 dB and more under the tone, taken for stations.
  std::string text = "power spring wind es festival spring rig bug\n";
  for (const char* wpm : {"5", "10"}) {
    std::vector<int> samples = samples16(
        run_program(MORSE_TONE, {"-w", wpm, "-f", "628", "--rate", "8000", "--bits", "16"}, text)
            .out);
    std::string quieter(2 * samples.size(), '\0');
    for (std::size_t i = 0; i < samples.size(); ++i) {
      int v = samples[i] * 9 / 10;
      quieter[2 * i] = static_cast<char>(v & 0xFF);
      quieter[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    EXPECT_EQ(run_program(MORSE_TEXT, {"--rate", "8000", "--bits", "16"}, quieter).out, text)
        << wpm << " wpm";
  }
}

TEST(MorseText, AStrongSignalInNoiseComesBackWordForWord) {
  // +10 dB in 2500 Hz, a hand's timing, pitch and speed not given: the
  // envelope path, to the last word (no stray character in the silence
  // after it).
  TextRandom random{0x5e11};
  const char* pitches[] = {"450", "700", "950"};
  for (int n = 0; n < 3; ++n) {
    std::string text = random_words(random, 30);
    std::string seed = std::to_string(n + 1);
    SCOPED_TRACE(std::string("seed ") + seed + ": " + text);
    RunResult sound = run_program(
        MORSE_TONE, {"-f", pitches[n], "--snr", "10", "--jitter", "10", "--seed", seed}, text);
    EXPECT_EQ(words_of(run_program(MORSE_TEXT, {}, sound.out).out), words_of(text));
  }
}

TEST(MorseText, AGivenSpeedStillReadsNoisySoundAsNoisy) {
  // -8 dB: the speed given sets where the timing starts, and the sound is
  // still read as noise needs (a given speed once skipped the look at the
  // noise, and the clean-sound reading lost a word in three).
  const std::string text = "cq cq de dl1 abc paris the quick brown fox jumps over the lazy dog 73 k\n";
  for (const char* seed : {"1", "2", "3"}) {
    SCOPED_TRACE(std::string("seed ") + seed);
    std::string decoded =
        heard({"--snr", "-8", "--jitter", "10", "--seed", seed}, text, {"-w", "20"}).out;
    EXPECT_LE(words_differing(text, decoded), 1u) << decoded;
  }
}

TEST(MorseText, ALooseHandsShortDashesAndLetterGapsAreReadAsSuch) {
  // 20 % jitter at +10 dB: a hand's errors grow with what it sends, so its
  // dashes and letter gaps fall below the middles between the lengths (2
  // and 5 dot units) often; read there, "brown fox" came out "brgwn fkx",
  // "jumps" "ju*qn*s", and 35 words of these eight texts were wrong.
  const std::string text =
      "the quick brown fox jumps over the lazy dog and then sends his call sign twice\n";
  std::size_t wrong = 0;
  for (int seed = 1; seed <= 8; ++seed) {
    std::string decoded = heard({"-w", "20", "--jitter", "20", "--snr", "10", "--seed",
                                 std::to_string(seed)},
                                text)
                              .out;
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + decoded);
    std::size_t differing = words_differing(text, decoded);
    EXPECT_LE(differing, 8u);  // half the text: no lock-up
    wrong += differing;
  }
  EXPECT_LE(wrong, 14u);
  // Weighted 65 %, its dots as long as an unweighted hand's shortest
  // dashes (read at the unweighted ratios' middles, 28 words of these four
  // texts were wrong; at the middles of the lengths, 25).
  wrong = 0;
  for (int seed = 1; seed <= 4; ++seed) {
    std::string decoded = heard({"-w", "20", "--jitter", "20", "--weight", "65", "--snr", "10",
                                 "--seed", std::to_string(seed)},
                                text)
                              .out;
    SCOPED_TRACE("weighted, seed " + std::to_string(seed) + ": " + decoded);
    wrong += words_differing(text, decoded);
  }
  EXPECT_LE(wrong, 8u);
}

// 16-bit sound at 22050/s of tones (+ms) and silences (-ms) at `hz`
// (drifting by `drift` Hz a second), with 5 ms raised-cosine edges, under
// white noise at `snr_db` in 2500 Hz.
std::string keyed16(const std::vector<int>& durations, double hz, double snr_db, std::uint64_t seed,
                    double drift = 0) {
  const double rate = 22050, peak = 8000;
  const double sigma = peak * std::sqrt(rate / (4 * 2500 * std::pow(10.0, snr_db / 10)));
  morse::Random noise(seed, morse::RandomStream::noise);
  std::string out;
  double phase = 0;
  const int ramp = static_cast<int>(0.005 * rate);
  for (int d : durations) {
    const int n = static_cast<int>(std::abs(d) * rate / 1000);
    for (int i = 0; i < n; ++i) {
      phase +=
          2 * 3.14159265358979 * (hz + drift * static_cast<double>(out.size() / 2) / rate) / rate;
      double gain = 0;
      if (d > 0) {
        const int edge = std::min(i, n - 1 - i);
        gain = edge >= ramp ? 1.0 : 0.5 - 0.5 * std::cos(3.14159265358979 * edge / ramp);
      }
      auto v = static_cast<int>(std::lround(peak * gain * std::sin(phase) + sigma * noise.gaussian()));
      v = std::clamp(v, -32768, 32767);
      out += static_cast<char>(v & 0xFF);
      out += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  return out;
}

// The tones (+ms) and silences (-ms) of morse-script's timing of `text`.
std::vector<int> script_durations(const std::vector<std::string>& args, const std::string& text) {
  std::string script = run_program(MORSE_SCRIPT, args, text).out;
  std::string line = script.substr(script.find('\n') + 1);
  line = line.substr(0, line.find('\n'));
  std::vector<int> durations;
  for (std::size_t at = 0; at < line.size();) {
    std::size_t next = line.find_first_of("+-", at + 1);
    durations.push_back(
        std::stoi(line.substr(at, next == std::string::npos ? std::string::npos : next - at)));
    at = next == std::string::npos ? line.size() : next;
  }
  return durations;
}

TEST(MorseText, ABugsShortDotsAndLongDashesAreReadAsSuch) {
  // A semi-automatic key at 22 wpm: its dots short (0.8 of a dot), its
  // dashes long (1.4 of three), its gaps as a hand keys them (8 %
  // jitter), at +6 dB. Its short dots are no light weighting: the element
  // gaps are measured, not taken as long as the dots are short (so read,
  // 22 words of these four texts were wrong; 16 now, most in the first
  // words and at word gaps: the units read from its marks take a dash to
  // be two dots longer than a dot, which a bug's is not).
  const std::string text = "paddle solar coast market vote south doctor festival energy crop school court rescue evening final\n";
  std::size_t wrong = 0;
  for (int seed = 1; seed <= 4; ++seed) {
    std::vector<int> durations{-1500};
    const double dot = 1200.0 / 22;
    for (int d :
         script_durations({"-w", "22", "--jitter", "8", "--seed", std::to_string(seed)}, text))
      durations.push_back(d > 0 ? static_cast<int>(std::lround(d * (d > 2 * dot ? 1.4 : 0.8))) : d);
    durations.push_back(-1500);
    std::string decoded =
        run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, keyed16(durations, 700, 6, static_cast<std::uint64_t>(seed))).out;
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + decoded);
    wrong += words_differing(text, decoded);
  }
  EXPECT_LE(wrong, 18u);
}

TEST(MorseText, InDeepNoiseTheUnitsAreReadAgainFromTheSoftKeyersMarks) {
  // -10 dB, 18 wpm: the level keyer's first marks set the units up to 7 %
  // off; the soft keyer's first marks read them again, within 2 %.
  const std::string text =
      "cq cq de dl1 abc paris the quick brown fox jumps over the lazy dog 73 k\n";
  for (const char* seed : {"1", "2", "5"}) {
    SCOPED_TRACE(std::string("seed ") + seed);
    std::string debug = heard({"--snr", "-10", "--seed", seed}, text, {"-d"}).err;
    std::size_t last = debug.rfind("Dot: ");
    ASSERT_NE(last, std::string::npos) << debug;
    std::size_t wpm = debug.find('(', last);
    ASSERT_NE(wpm, std::string::npos) << debug;
    EXPECT_NEAR(std::stod(debug.substr(wpm + 1)), 18.0, 0.4) << debug;
  }
}

TEST(MorseText, ANoisyTextShorterThanTheFirstMarksIsCopied) {
  // Fewer marks than the units are first read from: the units are found
  // at the end of the input, and the soft keyer reads the blocks heard
  // then (the text came out as nothing), plain and with --all.
  for (const char* text : {"cq de me", "73", "tu", "dl1abc"}) {
    for (const char* snr : {"10", "-6"}) {
      SCOPED_TRACE(std::string(text) + " at " + snr + " dB");
      std::string sound = run_program(MORSE_TONE, {"--snr", snr}, std::string(text) + "\n").out;
      EXPECT_EQ(run_program(MORSE_TEXT, {}, sound).out, std::string(text) + "\n");
      std::vector<std::string> words;
      for (const std::string& line : lines_of(run_program(MORSE_TEXT, {"--all"}, sound).out))
        words.push_back(line.substr(line.rfind(' ') + 1));
      std::string all;
      for (const std::string& w : words) all += (all.empty() ? "" : " ") + w;
      EXPECT_EQ(all, text);
    }
  }
}

TEST(MorseText, InNoiseTheFirstLetterIsCopiedWhole) {
  // -6 dB: the level keyer, its levels still being learnt, finds the first
  // mark a dot or two late; the soft keyer reads from well before it, and
  // the first h keeps its four dots.
  const std::string text = "hello hello de paris the quick brown fox 73\n";
  for (const char* seed : {"2", "4", "15"}) {
    SCOPED_TRACE(std::string("seed ") + seed);
    std::string decoded = heard({"--snr", "-6", "--jitter", "10", "--seed", seed}, text).out;
    EXPECT_EQ(decoded.substr(0, 6), "hello ") << decoded;
  }
}

TEST(MorseText, AFirstDashAfterNoiseIsMixedWhole) {
  // +10 dB after seconds of noise: the tracker chose the tone while the
  // levels of its memory were still the noise's, before its first frames
  // counted as keyed, and the squelch opened inside the first dash
  // ("doctor" came out "ioctor", "soctor", "octor"). Its first frames are
  // judged again while the mixer is still behind them.
  struct Case {
    std::size_t lead;
    const char* seed;
  };
  for (const Case& c : {Case{8, "25"}, Case{16, "6"}, Case{16, "25"}, Case{20, "25"}}) {
    SCOPED_TRACE(std::to_string(c.lead) + " spaces, seed " + c.seed);
    std::string sound = run_program(MORSE_TONE,
                                    {"--rate", "22050", "--bits", "16", "-w", "20", "-f", "600",
                                     "--jitter", "10", "--snr", "10", "--seed", c.seed},
                                    std::string(c.lead, ' ') + "doctor city qsl\n")
                            .out;
    EXPECT_EQ(words_of(run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, sound).out),
              "doctor city qsl");
  }
}

TEST(MorseText, TheFirstWordAfterAPauseIsCopied) {
  // Overs 19 s apart at +3 dB: the tracker tells the tone's first frames
  // keyed only a second into each over, and the squelch must open before
  // them. A deep flutter: the squelch shuts in a fade or a pause and opens
  // again within a second; the soft keyer goes on with the levels it has
  // (started afresh, it took the level keyer's, and garbled the word). And
  // 2.5 s pauses at +10 dB: the few steps of noise heard since the squelch
  // opened are not a signal stepped down (m came out u, mo as 0). A pause
  // of 3.5 s, at +10 dB and in the flutter: the soft keyer starts again
  // with the levels it read before the pause, not the level keyer's (which
  // had learnt the squelch's silence as the noise), and the first steps of
  // a mark are not a signal stepped down ("village" came out "willage",
  // and in the flutter "ti dlage", "uillage").
  const std::string pause(40, ' '), gap(8, ' '), brief(6, ' '), longer(10, ' ');
  struct Case {
    std::string text;
    std::vector<std::string> options;
    std::vector<const char*> seeds;
    std::vector<std::string> after_pauses;  // as copied, lines joined
  };
  const Case cases[] = {
      {"cq cq de dl1abc k" + pause + "dl1abc de f5xyz ur 599" + pause + "r r tnx 73 sk",
       {"--snr", "3", "-f", "650"},
       {"1", "2", "4"},
       {"dl1abc de f5xyz", " r r tnx"}},
      {gap + "cq cq de dl1abc paris the quick brown fox" + gap + "jumps over the lazy dog 73 k" +
           gap + "dl1abc de f5xyz ur 599 599 tnx",
       {"-w", "20", "--snr", "10", "--qsb", "1", "--qsb-depth", "20"},
       {"3", "6", "15", "18"},
       {" jumps ", "dl1abc de "}},
      {"cq cq de dl1abc paris the quick brown fox" + brief +
           "morning jumps over the lazy dog 73 k" + brief +
           "morning dl1abc de f5xyz ur 599 599 tnx",
       {"-w", "20", "--snr", "10"},
       {"1", "4", "6", "12"},
       {"fox morning jumps", " morning dl1abc"}},
      {"cq cq de dl1abc paris the quick brown fox" + gap + "village jumps over the lazy dog 73 k",
       {"-w", "20", "--snr", "10"},
       {"25", "31", "36"},
       {"fox village jumps"}},
      {"cq cq de dl1abc paris the quick brown fox" + longer +
           "village jumps over the lazy dog 73 k",
       {"-w", "20", "--snr", "10", "--qsb", "1", "--qsb-depth", "20"},
       {"6", "9", "16", "26"},
       {" village jumps"}},
  };
  for (const Case& c : cases) {
    for (const char* seed : c.seeds) {
      std::vector<std::string> options = c.options;
      options.insert(options.end(), {"--jitter", "10", "--seed", seed});
      SCOPED_TRACE(c.text + " seed " + seed);
      std::string decoded = heard(options, c.text + "\n").out;
      std::replace(decoded.begin(), decoded.end(), '\n', ' ');
      for (const std::string& words : c.after_pauses)
        EXPECT_NE(decoded.find(words), std::string::npos) << decoded;
    }
  }
}

TEST(MorseText, AWordGapAtPlus20dBIsNotASignalSteppedDown) {
  // Over the last 8 dots, a word gap and the first steps of the next mark:
  // their loudest tenth stood clear of the noise and far under the
  // amplitude held, and was taken for the signal stepped down ("yl east"
  // came out "yl kst"). A step down needs every step under half the
  // amplitude held.
  const std::string text = "48 island team summer match city station coal" + std::string(14, ' ') +
                           "100 9 yl east vote cheese 12 24";
  std::string sound = run_program(MORSE_TONE,
                                  {"--rate", "22050", "--bits", "16", "-w", "20", "-f", "840",
                                   "--seed", "295183", "-v", "40", "--jitter", "10", "--snr", "20"},
                                  std::string(21, ' ') + text + "\n")
                          .out;
  EXPECT_EQ(words_of(run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, sound).out),
            words_of(text));
}

TEST(MorseText, AStrongSignalInFarnsworthSpacingIsReadAsWords) {
  // 5 wpm with characters at 18, +30 dB, after 10 to 50 s of noise and
  // with a pause: its marks key about a tenth of the tracker's memory, and
  // its skirt 30 to 54 Hz off was taken for an answer in a letter gap; the
  // units were read afresh, and each letter came out a word of its own ("m
  // a r k e t"): 199 edits in 557 characters; 85 now, 99 when a tone with
  // no run of keyed frames of its own may still take over. (Most of the
  // rest are noise beside the tone taken for a stronger signal, and a
  // text whose first dashes were mixed 9 Hz off.) The edits pooled over
  // six texts of our own that went wrong so.
  struct Case {
    const char* hz;
    const char* seed;
    int lead;  // word gaps of noise first
    std::string first, second;
  };
  const Case cases[] = {
      {"895", "728464", 10, "minister winter team power morning milk energy",
       "court coast wx fb crop election budget antenna"},
      {"915", "186063", 9, "market team river minister season yl es garden",
       "price coach om om budget village doctor es 9"},
      {"711", "875594", 12, "school budget budget budget price weather om",
       "rescue minister report festival yl antenna island"},
      {"829", "100070", 11, "7 cheese weather om fire garden coach rig coast",
       "hospital hospital signal contest evening 9 gas"},
      {"459", "616796", 6, "paddle weather qsl hospital wx nurse power om",
       "price 100 rig garden school cheese school 2025"},
      {"818", "706852", 3, "election gas summer police court bug solar nurse",
       "bug coast market team village 7 summer train"},
  };
  std::size_t wrong = 0, characters = 0;
  for (const Case& c : cases) {
    const std::string text =
        std::string(static_cast<std::size_t>(c.lead), ' ') + c.first + "  " + c.second + "\n";
    std::string sound = run_program(MORSE_TONE,
                                    {"--rate", "22050", "--bits", "16", "-w", "5", "-F", "18", "-f",
                                     c.hz, "-v", "40", "--jitter", "5", "--snr", "30", "--seed",
                                     c.seed},
                                    text)
                            .out;
    std::string decoded = run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, sound).out;
    wrong += edits(words_of(c.first + " " + c.second), words_of(decoded));
    characters += c.first.size() + 1 + c.second.size();
  }
  EXPECT_LE(wrong, characters / 6) << wrong << " edits in " << characters << " characters";
}

TEST(MorseText, AFarnsworthLetterAfterAWordGapOfSecondsIsCopied) {
  // 5 wpm with characters at 25, 0 dB: a word gap is 4.4 s and a letter
  // gap 1.5 s, so a word's first letter or two sound after seconds in
  // which the tone keyed no frame of the tracker's memory, and its loud
  // level had sunk to the noise's: "team" came out "am" or "eam", "eel"
  // "el", in each of these seeds.
  const std::string text = "paris team summer river east team island eel team";
  for (const char* seed : {"1", "2", "4", "8"}) {
    std::string sound = run_program(MORSE_TONE,
                                    {"--rate", "8000", "--bits", "16", "-w", "5", "-F", "25", "-f",
                                     "700", "--snr", "0", "--seed", seed},
                                    "    " + text + "\n")
                            .out;
    EXPECT_EQ(words_of(run_program(MORSE_TEXT, {"--rate", "8000", "--bits", "16"}, sound).out),
              words_of(text))
        << "seed " << seed;
  }
}

TEST(MorseText, OneKeyedFrameBesideAStrongSignalIsNoAnswer) {
  // 5 wpm with characters at 18, +20 dB: in the silence after "qth" one
  // frame keyed 38 Hz under the tone, where its splatter reaches; it was
  // taken for an answer, the copy moved to 862 Hz, and the rest of the
  // text came out as runs of dots ("*55555s**5555*...").
  const std::string text = std::string(4, ' ') +
                           "east antenna contest antenna police winter farm  festival nurse qth "
                           "2025 mountain key 100 storm\n";
  RunResult decoded = run_program(
      MORSE_TEXT, {"--rate", "22050", "--bits", "16", "-d"},
      run_program(MORSE_TONE, {"--rate", "22050", "--bits", "16", "-w", "5", "-F", "18", "-f",
                               "889", "--seed", "512787", "-v", "40", "--jitter", "5", "--snr",
                               "20"},
                  text)
          .out);
  EXPECT_EQ(decoded.err.find("Signal: 861"), std::string::npos) << decoded.err;
  EXPECT_LE(words_differing(text, decoded.out), 3u) << decoded.out;
}

TEST(MorseText, AFastSignalAfterNoiseKeepsTheDotItsFirstMarksShow) {
  // 34 wpm at -8 dB after 2.5 s of noise: the first marks, read through a
  // window guessed in the noise, showed the dot right, and the start was
  // read again through a window of that dot, but with the levels learnt
  // once from the noise before it rather than afresh where the signal
  // began, as the first reading had: its first marks ran together, the dot
  // was read as 15 to 18 wpm, and the first words came out as garbage
  // (198 edits in 320 characters; 38 now).
  const std::string words =
      "cheese morning oil energy bug village bug milk city score qth island 9 yl spring";
  std::size_t wrong = 0, characters = 0;
  for (const char* seed : {"3", "4", "15", "20"}) {
    SCOPED_TRACE(std::string("seed ") + seed);
    RunResult decoded =
        heard({"--wav", "--rate", "22050", "--bits", "16", "-w", "34", "-f", "750", "--seed", seed,
               "-v", "40", "--jitter", "10", "--snr", "-8"},
              std::string(12, ' ') + words + "\n", {"-d"});
    EXPECT_NEAR(first_reading_wpm(decoded.err), 34, 5) << decoded.err;
    wrong += edits(words, words_of(decoded.out));
    characters += words.size();
  }
  EXPECT_LE(wrong, characters / 5) << wrong << " edits in " << characters << " characters";
}

TEST(MorseText, MarksRunTogetherThroughAWiderWindowDoNotSetTheDot) {
  // 20 wpm at -10 dB after 3 s of noise: the first marks, read through a
  // window of 30 ms, gave a dot near 60 ms; read again through one of 45,
  // gaps were smeared shut, marks ran together (58 and 67 ms longer than
  // their tones, more than the window smears), and the dot was read as 10
  // wpm: the first words came out as garbage (53 edits in 94 characters;
  // 20 now).
  struct Case {
    const char* hz;
    const char* seed;
    std::size_t lead;  // word gaps of noise first
    std::string words;
  };
  const Case cases[] = {
      {"744", "864098", 9, "0 nurse garden court 2025 2025 river spring garden"},
      {"539", "262312", 8, "12 100 doctor summer milk autumn 24 price 48"},
  };
  std::size_t wrong = 0, characters = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    RunResult decoded = run_program(
        MORSE_TEXT, {"--rate", "22050", "--bits", "16", "-d"},
        run_program(MORSE_TONE,
                    {"--rate", "22050", "--bits", "16", "-w", "20", "-f", c.hz, "--seed", c.seed,
                     "-v", "40", "--jitter", "10", "--snr", "-10"},
                    std::string(c.lead, ' ') + c.words + "\n")
            .out);
    EXPECT_NEAR(first_reading_wpm(decoded.err), 20, 5) << decoded.err;
    wrong += edits(c.words, words_of(decoded.out));
    characters += c.words.size();
  }
  EXPECT_LE(wrong, characters / 3) << wrong << " edits in " << characters << " characters";
}

TEST(MorseText, FlickersAmongTheFirstMarksAtMinus10DbDoNotHalveTheDot) {
  // 20 wpm at -10 dB: five flickers among the level keyer's first 24
  // marks gave a dot of 32 ms, and the reading without them one of 42, too
  // little longer to stand; 37 wpm was read, and the first four words came
  // out as a string of e's and t's.
  const std::string words = "festival radio report hospital rig 100 winter";
  RunResult decoded = run_program(
      MORSE_TEXT, {"--rate", "22050", "--bits", "16", "-d"},
      run_program(MORSE_TONE,
                  {"--rate", "22050", "--bits", "16", "-w", "20", "-f", "438", "--seed", "659692",
                   "-v", "40", "--jitter", "10", "--snr", "-10"},
                  " " + words + "\n")
          .out);
  EXPECT_NEAR(first_reading_wpm(decoded.err), 20, 4) << decoded.err;
  EXPECT_LE(words_differing(words, decoded.out), 3u) << decoded.out;
}

// A hand's timing of `text` at 20 wpm with 10 % jitter (seed `seed`),
// after 3 s of silence and before 2 s more.
std::vector<int> hand_keyed(const std::string& text, int seed) {
  std::vector<int> durations{-3000};
  for (int d :
       script_durations({"-w", "20", "--jitter", "10", "--seed", std::to_string(seed)}, text))
    durations.push_back(d);
  durations.push_back(-2000);
  return durations;
}

// The pitches "Fine pitch: HZ" that -d reports (as a fine tuning begins
// and as it ends).
std::vector<double> fine_pitches(const std::string& debug) {
  std::vector<double> hz;
  for (std::size_t at = debug.find("Fine pitch: "); at != std::string::npos;
       at = debug.find("Fine pitch: ", at + 1))
    hz.push_back(std::stod(debug.substr(at + 12)));
  return hz;
}

TEST(MorseText, AWeakSteadySignalIsTunedFinerThanItsSpectrumShows) {
  // At -10 dB the tracker reads the pitch from bins 10 Hz wide, a Hz or
  // so off, and a weak signal's marks lose much by that; the decided
  // marks' phase tells the pitch to a tenth or two.
  const std::string text =
      "qsl 7 hr energy west qsl fb west west bug 9 7 autumn rig weather market "
      "report wind paddle 0 score festival harvest tu log budget hr\n";
  for (int seed = 1; seed <= 3; ++seed) {
    const std::vector<int> durations = hand_keyed(text, seed);
    RunResult decoded = run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16", "-d"},
                                    keyed16(durations, 611, -10, static_cast<std::uint64_t>(seed)));
    std::vector<double> fine = fine_pitches(decoded.err);
    ASSERT_FALSE(fine.empty()) << decoded.err;
    EXPECT_NEAR(fine.back(), 611, 0.5) << decoded.err;
  }
}

TEST(MorseText, APitchDriftingAHertzASecondIsFollowed) {
  // The marks are decided seconds after they are mixed: a pitch that
  // drifts is the tracker's to follow, not the fine tuning's, which would
  // lag it by Hz.
  const std::string text =
      "court nurse train radio antenna island autumn match garden election "
      "village evening cheese antenna weather es wx rescue bug wind\n";
  std::size_t wrong = 0;
  for (int seed = 1; seed <= 3; ++seed) {
    const std::vector<int> durations = hand_keyed(text, seed);
    std::string decoded = run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"},
                                      keyed16(durations, 640, -6, static_cast<std::uint64_t>(seed),
                                              seed % 2 ? 1.0 : -1.0))
                              .out;
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + decoded);
    wrong += edits(words_of(text), words_of(decoded));
  }
  EXPECT_LE(wrong, 12u);
}

TEST(MorseText, AFewShortSpacesAmongTheFirstMarksDoNotKeepTheFlickersDot) {
  // 20 wpm: flickers among the first marks gave a dot of 451 samples at -8
  // dB (628 at -10), the reading without them one of 1279 (1238), with one
  // space in 16 (one in 6) shorter than half its dot where the first
  // reading had none; it was refused, 53 wpm (42) was read, and the first
  // words came out as t's, e's and m's.
  struct Case {
    const char *snr, *pitch, *seed;
    int lead;
    std::string words;
  };
  const Case cases[] = {
      {"-8", "490", "813154", 9, "cheese east west coal 9 2025 antenna 2025 12"},
      {"-10", "613", "850383", 8, "gas school fb fire rig contest power train storm"},
  };
  for (const Case& c : cases) {
    RunResult decoded =
        run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16", "-d"},
                    run_program(MORSE_TONE,
                                {"--rate", "22050", "--bits", "16", "-w", "20", "-f", c.pitch,
                                 "--seed", c.seed, "-v", "40", "--jitter", "10", "--snr", c.snr},
                                std::string(static_cast<std::size_t>(c.lead), ' ') + c.words + "\n")
                        .out);
    EXPECT_NEAR(first_reading_wpm(decoded.err), 20, 3) << c.snr << " dB: " << decoded.err;
    EXPECT_LE(words_differing(c.words, decoded.out), 3u) << c.snr << " dB: " << decoded.out;
  }
}

TEST(MorseText, AnOverAtTheSamePitchAndAnotherSpeedIsReadAtItsOwn) {
  // A QSO on one frequency: a station at 30 wpm, a pause of seconds, the
  // answer 5 Hz away at 15 wpm. Read with the first one's units, half the
  // answer came out as garbage ("j ze etmntu tg tj k e ec tten atu*xt*z
  // ur 599"); after a pause that long its units are found afresh. (Its
  // first letter, mixed before the tracker follows the 5 Hz, may still be
  // lost.)
  std::string call = "   cq cq de dl1abc dl1abc k", answer(8, ' ');
  call.append(10, ' ');
  answer += "dl1abc de f5xyz ur 599 qth paris k";
  for (int seed : {1, 3, 5, 6}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto over = [&](const char* wpm, const char* hz, int over_seed, const std::string& text) {
      return run_program(MORSE_TONE,
                         {"-w", wpm, "-f", hz, "--snr", "6", "--jitter", "10", "--seed",
                          std::to_string(over_seed)},
                         text + "\n")
          .out;
    };
    std::string decoded =
        run_program(MORSE_TEXT, {},
                    over("30", "600", seed, call) + over("15", "605", seed + 100, answer))
            .out;
    EXPECT_NE(decoded.find("cq cq de dl1abc dl1abc k\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("l1abc de f5xyz ur 599 qth paris k\n"), std::string::npos) << decoded;
  }
}

TEST(MorseText, InAFastFadeTheFirstWordIsCopied) {
  // A 20 dB flutter every second at +10 dB: the first letters are read
  // again once the fade is told from the envelope's swing.
  const std::string text = "        cq cq de dl1abc paris the quick brown fox\n";
  for (const char* seed : {"1", "4", "5", "11", "12"}) {
    SCOPED_TRACE(std::string("seed ") + seed);
    std::string decoded = heard({"-w", "20", "--snr", "10", "--qsb", "1", "--qsb-depth", "20",
                                 "--jitter", "10", "--seed", seed},
                                text)
                              .out;
    EXPECT_EQ(decoded.substr(0, 3), "cq ") << decoded;
  }
}

TEST(MorseText, AFlutterOnceASecondLosesFewCharacters) {
  // A 20 dB flutter about once a second at +10 dB: in each trough a dot
  // stands under 12 dB over the noise in its band, and the first faint dots
  // there are found only with the amplitude read from the loudest dot
  // within a dot of each step (within 1.5 dots, the dash before them still
  // held it up, and 288 edits of 3947 characters came out here where 262
  // do now; within 2 dots, 288 too). Forty texts, the edits pooled.
  TextRandom random{0xf1a7};
  std::size_t wrong = 0, characters = 0;
  for (int seed = 1; seed <= 40; ++seed) {
    std::string text = random_words(random, 20);
    std::string decoded = heard({"-w", "20", "--snr", "10", "--qsb", "1", "--qsb-depth", "20",
                                 "--jitter", "10", "--seed", std::to_string(seed)},
                                text)
                              .out;
    wrong += edits(words_of(text), words_of(decoded));
    characters += words_of(text).size();
  }
  EXPECT_LE(wrong, characters * 68 / 1000) << wrong << " edits in " << characters << " characters";
}

TEST(MorseText, AnOverAfterAPauseInAFlutterKeepsTheUnitsItsPiecesFitWorse) {
  // A 20 dB flutter about once a second at +10 dB, and a pause of five
  // seconds before the last sentence: the new over's first marks came in
  // pieces of fades, their units were read as 69 wpm, and the sentence
  // came out as a string of e's and t's. The units of the over before fit
  // those marks better, and stand.
  const std::string words = "cheese village 100 north city morning village";
  const std::string text = std::string(11, ' ') + "evening island wind wind hr cheese autumn coal" +
                           std::string(10, ' ') +
                           "season river school police doctor gas 5nn budget" +
                           std::string(13, ' ') + words + "\n";
  RunResult decoded = run_program(
      MORSE_TEXT, {"--rate", "22050", "--bits", "16", "-d"},
      run_program(MORSE_TONE, {"--rate", "22050",  "--bits", "16", "-w",          "20",       "-f",
                               "984",    "--seed", "855353", "-v", "40",          "--jitter", "10",
                               "--snr",  "10",     "--qsb",  "1",  "--qsb-depth", "20"},
                  text)
          .out);
  for (std::size_t at = decoded.err.find("Dot: "); at != std::string::npos;
       at = decoded.err.find("Dot: ", at + 1))
    EXPECT_NEAR(first_reading_wpm(decoded.err.substr(at)), 20, 3) << decoded.err;
  std::vector<std::string> lines = lines_of(decoded.out);
  ASSERT_FALSE(lines.empty()) << decoded.out;
  EXPECT_LE(words_differing(words, lines.back()), 1u) << decoded.out;
}

TEST(MorseText, TwoDashesRunTogetherAmongTheFirstMarksDoNotSetTheDot) {
  // -7 dB: the level keyer's first marks, read again through a window of
  // the dot guessed, held two dashes run together into one of 486 ms; the
  // mean of the dashes' cluster took it in, the split between dots and
  // dashes rose over the dashes, and the dot was read as 13.3 wpm for 20.
  const std::string text = std::string(5, ' ') +
                           "west cheese bug village hospital solar vote west" +
                           std::string(12, ' ') + "evening coach\n";
  RunResult decoded = heard({"--wav", "--rate", "22050", "--bits", "16", "-w", "20", "-f", "981",
                             "--seed", "42", "-v", "40", "--jitter", "10", "--snr", "-7"},
                            text, {"-d"});
  EXPECT_NEAR(first_reading_wpm(decoded.err), 20, 2) << decoded.err;
  EXPECT_LE(words_differing(text, decoded.out), 2u) << decoded.out;
}

TEST(MorseText, AStrongSignalFadingEverySecondIsCopied) {
  // No noise to speak of, a hand's timing, and fades 10 and 16 dB deep
  // about once a second: the key follows the level as fast as it moves,
  // and the faded marks are not taken for noise.
  const std::string text =
      "cq cq de dl1 abc paris the quick brown fox jumps over the lazy dog 73 k\n";
  for (const char* depth : {"10", "16"}) {
    for (const char* seed : {"1", "2", "4"}) {
      SCOPED_TRACE(std::string("depth ") + depth + " seed " + seed);
      std::string decoded =
          heard({"--qsb", "1", "--qsb-depth", depth, "--jitter", "10", "--seed", seed}, text).out;
      EXPECT_LE(words_differing(text, decoded), std::string(depth) == "10" ? 0u : 1u) << decoded;
    }
  }
}

TEST(MorseText, AStrongSignalFadingEverySecondInNoiseIsReadAsNoisy) {
  // Fades 20 dB deep about once a second over noise 20 dB down: the first
  // second's quiet levels stand far below the loud ones, but the marks'
  // levels swing; read by their level over the middle, every mark in a
  // deep fade broke up ("tt*5e*tt m s tsh" for "cq cq de").
  const std::string text =
      "cq cq de dl1 abc paris the quick brown fox jumps over the lazy dog 73 k\n";
  for (const char* seed : {"1", "2", "4", "5", "7"}) {
    std::string decoded =
        heard({"--snr", "20", "--qsb", "1", "--qsb-depth", "20", "--jitter", "10", "--seed", seed},
              text)
            .out;
    EXPECT_LE(words_differing(text, decoded), 1u) << "seed " << seed << ": " << decoded;
  }
}

TEST(MorseText, AStrongSignalFadingSlowlyAfterNoiseKeepsTheMarksInItsTroughs) {
  // 15 dB fades every 3 s at +60 dB, after a few seconds of noise, so read
  // as noisy sound: the levels read from the decided marks lag them by 16
  // dots, and the marks deep in a fade were lost ("cq cx de dr1" for "cq
  // cq de dl1"); that far over the noise the envelope is the level.
  const std::string text =
      "      cq cq de dl1 abc paris the quick brown fox jumps over the lazy dog 73 k\n";
  for (const char* seed : {"2", "3", "4"}) {
    std::string decoded =
        heard({"--rate", "22050", "--bits", "16", "-v", "40", "--snr", "60", "--qsb", "3",
               "--qsb-depth", "15", "--jitter", "10", "--seed", seed},
              text, {"--rate", "22050", "--bits", "16"})
            .out;
    EXPECT_LE(words_differing(text, decoded), 1u) << "seed " << seed << ": " << decoded;
  }
}

TEST(MorseText, ASignalAfterNoiseAndAnAnswerAtAnotherPitchAreCopied) {
  // The pitch is looked for all the time: a station after up to 3.4 s of
  // noise (before, the first second's pitch was kept and the text lost),
  // and a second one answering 200 Hz higher after a pause of 3 s.
  TextRandom random{0x1ead};
  for (int spaces : {1, 5, 8}) {
    std::string text = random_words(random, 20);
    std::string seed = std::to_string(spaces);
    SCOPED_TRACE(std::to_string(spaces) + " word gaps of noise first: " + text);
    RunResult sound = run_program(MORSE_TONE, {"-f", "650", "--snr", "10", "--seed", seed},
                                  std::string(static_cast<std::size_t>(spaces), ' ') + text);
    EXPECT_EQ(words_of(run_program(MORSE_TEXT, {}, sound.out).out), words_of(text));
  }
  // The answer after 3 s, and after 0.8 s (while the call's keying still
  // fills the tracker's memory, and its last letter is still in the mixer;
  // the last pair turned back to the silent call once).
  std::string calls[] = {random_words(random, 12), random_words(random, 12),
                         "ehyqk tpf6htg qp8l 5 x3nt zjpa 9y\n"};
  std::string answers[] = {random_words(random, 12), random_words(random, 12), "bsfg fa 32dnod0\n"};
  const char* pauses[] = {"       ", "  ", "  "};
  for (int n = 0; n < 3; ++n) {
    std::string call = calls[n], answer = answers[n], pause = pauses[n];
    call.back() = ' ';
    std::string sound =
        run_program(MORSE_TONE, {"-f", "600", "--snr", "10", "--seed", "1"}, call + pause).out +
        run_program(MORSE_TONE, {"-f", "800", "--snr", "10", "--seed", "2"}, answer).out;
    SCOPED_TRACE(call + "/ " + answer);
    EXPECT_EQ(words_of(run_program(MORSE_TEXT, {}, sound).out), words_of(call + answer));
  }
}

TEST(MorseText, AStrongerSignalStartingSecondsAfterAWeakerOneIsTheOneCopied) {
  // The weaker station (6.8 dB down, 150 Hz away) starts 1.3 to 4.7 s
  // first and keys on: the text of the first seconds waits, and the
  // stronger one, which takes over in them, is copied from its first word
  // (the weaker one's first letters were written before it, and with the
  // speed given, its first words).
  struct Case {
    int lead;  // word spaces before the stronger one
    const char* weak_wpm;
    std::vector<std::string> reader;
  };
  const Case cases[] = {{5, "20", {}}, {10, "30", {}}, {18, "30", {"-w", "20"}}};
  TextRandom random{0x5ec0};
  for (const Case& c : cases) {
    std::string strong = random_words(random, 16), weak = random_words(random, 30);
    // 5 % beside 40 % lowered under the noise to 10.9 %.
    std::vector<int> a =
        samples16(run_program(MORSE_TONE,
                            {"--bits", "16", "-f", "650", "-v", "40", "--snr", "10", "--jitter",
                             "5", "--seed", "1"},
                            std::string(static_cast<std::size_t>(c.lead), ' ') + strong)
                    .out);
    std::vector<int> b = samples16(run_program(MORSE_TONE,
                                             {"--bits", "16", "-f", "500", "-v", "5", "-w",
                                              c.weak_wpm, "--jitter", "5", "--seed", "2"},
                                             weak)
                                     .out);
    std::string sound(2 * a.size(), '\0');
    for (std::size_t i = 0; i < a.size(); ++i) {
      int v = std::clamp(a[i] + (i < b.size() ? b[i] : 0), -32768, 32767);
      sound[2 * i] = static_cast<char>(v & 0xFF);
      sound[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    std::vector<std::string> reader = c.reader;
    reader.insert(reader.end(), {"--bits", "16"});
    SCOPED_TRACE(std::to_string(c.lead) + " spaces first: " + strong + " over " + weak);
    EXPECT_EQ(words_of(run_program(MORSE_TEXT, reader, sound).out), words_of(strong));
  }
}

// The lines of `all` (morse-text --all) whose pitch is `hz`.
std::vector<std::string> lines_at(const std::string& all, const std::string& hz) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(all)) {
    std::istringstream fields(line);
    std::string seconds, pitch;
    fields >> seconds >> pitch;
    if (pitch == hz) out.push_back(line);
  }
  return out;
}

// Whether two runs of --all wrote the same words at the same pitches, each
// at the same time within 50 ms.
void expect_same_lines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    std::istringstream a(got[i]), b(want[i]);
    double at_a = 0, at_b = 0;
    std::string rest_a, rest_b;
    a >> at_a;
    b >> at_b;
    std::getline(a, rest_a);
    std::getline(b, rest_b);
    EXPECT_EQ(rest_a, rest_b) << got[i] << " / " << want[i];
    EXPECT_NEAR(at_a, at_b, 0.05) << got[i] << " / " << want[i];
  }
}

// 16-bit sounds added sample by sample, as one band.
std::string mix16(const std::vector<std::string>& sounds) {
  std::vector<std::vector<int>> samples;
  std::size_t longest = 0;
  for (const std::string& sound : sounds) {
    samples.push_back(samples16(sound));
    longest = std::max(longest, samples.back().size());
  }
  std::string band(2 * longest, '\0');
  for (std::size_t i = 0; i < longest; ++i) {
    int v = 0;
    for (const auto& s : samples) v += i < s.size() ? s[i] : 0;
    v = std::clamp(v, -32768, 32767);
    band[2 * i] = static_cast<char>(v & 0xFF);
    band[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  return band;
}

TEST(MorseText, ACarrierBeforeTheCallIsNoMark) {
  // A station tunes up, 3 s of carrier at its pitch, then calls 1.3 s
  // later over the same noise: the tracker took the carrier for the first
  // mark of the sending, and it came out as an "o" or a "t" before the call
  // ("o gq cq de ...").
  const std::string call = "cq cq de dl1abc dl1abc k";
  std::string carrier(2 * 3 * 22050, '\0');
  for (std::size_t i = 0; i < carrier.size() / 2; ++i) {
    auto v = static_cast<int>(std::lround(7864 * std::sin(2 * 3.14159265358979 * 700 * static_cast<double>(i) / 22050)));
    carrier[2 * i] = static_cast<char>(v & 0xFF);
    carrier[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  for (const char* snr : {"0", "10"}) {
    SCOPED_TRACE(std::string(snr) + " dB");
    std::string sound = run_program(MORSE_TONE, {"--rate", "22050", "--bits", "16", "-f", "700", "--snr", snr},
                                    std::string(16, ' ') + call + "\n")
                            .out;
    std::string out = run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, mix16({sound, carrier})).out;
    EXPECT_EQ(out, call + "\n");
  }
}

TEST(MorseText, ACarrierBeforeAnAnswerAtAnotherPitchIsNoMark) {
  // A call; 2.5 s later the answering station tunes up at its pitch, 3 s
  // of carrier, and answers 1.3 s after it. The tracker chose the
  // carrier a second and more into it, past the start it skips: its rest
  // was read as a mark (and the soft keyer's pieces of it as a "0"), its
  // length set the answer's units, and the soft keyer learnt the noise
  // from its steps ("dl1abc de f5xyz" came out "0", "*0t* nl1abc", a
  // string of 5s and hs); the carrier's last frames, within the hold of
  // those before them, opened the squelch and keyed an "e"; and once the
  // carrier was no mark, the silence told when the tracker changed to it
  // was too short for a pause, and the two overs came out on one line
  // (737 and 851 Hz, -3 dB, seed 5).
  const std::string call = "cq cq de dl1abc dl1abc k", answer = "dl1abc de f5xyz f5xyz k";
  const double rate = 22050;
  const std::pair<const char*, int> pitches[] = {{"600", 750}, {"568", 456}, {"737", 851}};
  for (auto [call_hz, answer_hz] : pitches) {
   for (const char* snr : {"-3", "0", "10"}) {
    for (const char* seed : {"1", "2", "3", "5"}) {
      SCOPED_TRACE(std::string(call_hz) + " Hz, " + snr + " dB, seed " + seed);
      std::vector<std::string> opts = {"--rate", "22050", "--bits", "16", "--seed", seed};
      auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), opts.begin(), opts.end());
        return more;
      };
      const std::size_t call_samples =
          run_program(MORSE_TONE, with({"-f", call_hz}), call + "\n").out.size() / 2;
      const double carrier_from = static_cast<double>(call_samples) / rate + 2.5;
      // The answer's first mark 1.3 s after the carrier's end; the noise
      // goes on past the answer (each space of the noisy track's silence
      // lasts more than 0.2 s).
      const double answer_from = carrier_from + 3 + 1.3;
      std::string noisy =
          run_program(MORSE_TONE, with({"-f", call_hz, "--snr", snr}),
                      call + std::string(static_cast<std::size_t>((answer_from + 12) / 0.2), ' ') + "\n")
              .out;
      std::string answered =
          std::string(2 * static_cast<std::size_t>(answer_from * rate), '\0') +
          run_program(MORSE_TONE, with({"-f", std::to_string(answer_hz), "-w", "22", "--jitter", "10"}), answer + "\n").out;
      int peak = 0;
      for (int v : samples16(answered)) peak = std::max(peak, std::abs(v));
      std::string carrier(2 * static_cast<std::size_t>((carrier_from + 3) * rate), '\0');
      for (auto i = static_cast<std::size_t>(carrier_from * rate); i < carrier.size() / 2; ++i) {
        auto v = static_cast<int>(std::lround(peak * std::sin(2 * 3.14159265358979 * answer_hz * static_cast<double>(i) / rate)));
        carrier[2 * i] = static_cast<char>(v & 0xFF);
        carrier[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
      }
      // The noise in the first track is scaled to its tone; the answer and
      // the carrier are added at that tone's level.
      std::string out = run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"},
                                    mix16({noisy, answered, carrier})).out;
      EXPECT_EQ(out, call + "\n" + answer + "\n");
    }
   }
  }
}

// 16-bit samples, as many as `like` holds, of a carrier at `hz` of peak
// `peak` from sample `from` to `to` (silence elsewhere).
std::string carrier16(const std::string& like, double hz, double peak, std::size_t from = 0,
                      std::size_t to = std::string::npos) {
  std::string carrier(like.size(), '\0');
  for (std::size_t i = from; i < std::min(to, carrier.size() / 2); ++i) {
    auto v = static_cast<int>(
        std::lround(peak * std::sin(2 * 3.14159265358979 * hz * static_cast<double>(i) / 22050)));
    carrier[2 * i] = static_cast<char>(v & 0xFF);
    carrier[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  return carrier;
}

// The peak of morse-tone's tone at 22050/s under noise at `snr` dB: it
// lowers a noisy tone's peak by 1 + 4k, k the noise's deviation over it.
double noisy_peak(double snr) {
  int clean_peak = 0;
  for (int v : samples16(
           run_program(MORSE_TONE, {"--rate", "22050", "--bits", "16", "-f", "700"}, "e\n").out))
    clean_peak = std::max(clean_peak, std::abs(v));
  return clean_peak / (1 + 4 * std::sqrt(22050 / (4 * 2500 * std::pow(10.0, snr / 10))));
}

// morse-text's copy of a call at 700 Hz, at 0 and +6 dB and three seeds,
// with each carrier `carriers` gives for its sound (the carrier's peak five
// times the tone's) added: each must be the call.
void expect_call_through_carriers(
    const std::function<std::vector<std::pair<std::string, std::string>>(
        const char* snr, const std::string& sound, double peak)>& carriers) {
  const std::string text = "cq cq de dl1abc dl1abc pse k";
  for (const char* snr : {"0", "6"}) {
    const double carrier_peak = 5 * noisy_peak(std::atof(snr));
    for (const char* seed : {"1", "2", "3"}) {
      const std::string sound = run_program(MORSE_TONE,
                                            {"--rate", "22050", "--bits", "16", "-f", "700",
                                             "--snr", snr, "--seed", seed},
                                            std::string(8, ' ') + text + "\n")
                                    .out;
      for (const auto& [what, carrier] : carriers(snr, sound, carrier_peak)) {
        SCOPED_TRACE(std::string(snr) + " dB, seed " + seed + ", " + what);
        EXPECT_EQ(
            run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, mix16({sound, carrier}))
                .out,
            text + "\n");
      }
    }
  }
}

TEST(MorseText, ASteadyCarrierBesideTheSignalIsTakenOut) {
  // A carrier all through (a heterodyne, a station tuning up), 60 to 150
  // Hz from the signal and five times its amplitude: it filled every
  // step's noise, the tracker's floor around the signal stood at the
  // carrier's skirt, and the text was lost whole or in part.
  expect_call_through_carriers([](const char* snr, const std::string& sound, double peak) {
    // Nearer, at 0 dB: 60 and 70 Hz off.
    std::vector<double> offsets = {100.0, -100.0, 150.0};
    if (std::string(snr) == "0") offsets.insert(offsets.end(), {70.0, -60.0});
    std::vector<std::pair<std::string, std::string>> carriers;
    for (double offset : offsets)
      carriers.emplace_back("carrier " + std::to_string(offset) + " Hz off",
                            carrier16(sound, 700 + offset, peak));
    return carriers;
  });
}

TEST(MorseText, AFaintCarrierInTheSignalsOwnBinLeavesItToBeCopied) {
  // A steady tone 5 to 8 Hz from the signal and 13 dB under it (a hum's
  // harmonic, a birdie), heard alone through 8 s of noise first: its
  // bin's quiet frames stood over the noise, so the bin was a carrier's
  // and the signal in it was kept out of the choice: nothing was written.
  const std::string text = "cq cq de dl1abc dl1abc pse k";
  for (const char* seed : {"1", "2", "3"}) {
    const std::string sound = run_program(MORSE_TONE,
                                          {"--rate", "22050", "--bits", "16", "-f", "700", "-v",
                                           "40", "--snr", "3", "--jitter", "10", "--seed", seed},
                                          std::string(20, ' ') + text + "\n")
                                  .out;
    for (double away : {5.0, 8.0}) {
      const double peak = 0.4 / 0.7 * noisy_peak(3) * std::pow(10.0, -13.0 / 20);
      const std::string carrier = carrier16(sound, 700 + away, peak);
      EXPECT_EQ(
          run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, mix16({sound, carrier})).out,
          text + "\n")
          << "seed " << seed << ", " << away << " Hz off";
    }
  }
}

TEST(MorseText, ACarrierThatComesOrGoesMidTextIsTakenOutWhileItSounds) {
  // The carrier of the test above, 100 Hz off, for the first half of the
  // sound or the second. Gone, it was still notched out of the two
  // seconds of it the mixer had yet to read; come on (in a pause between
  // words, as an answer would), it was chosen and kept, its keying's skirt
  // hiding the signal beside it, and the text after it was lost.
  expect_call_through_carriers([](const char*, const std::string& sound, double peak) {
    const std::size_t half = sound.size() / 4;
    return std::vector<std::pair<std::string, std::string>>{
        {"first half", carrier16(sound, 800, peak, 0, half)},
        {"second half", carrier16(sound, 800, peak, half)}};
  });
}

TEST(MorseText, AStrongSignalWhoseNoiseSwingsWithItIsCopied) {
  // A receiver's gain swinging signal and noise together: the sound at +40
  // dB, after 5 s of its noise and with a pause between two sentences,
  // falls to 30 % and back every 3.3 s. Each mark was scored with the
  // noise read as its last step was, which moved by a quarter within a
  // dash, and a dash's pieces scored more apart than whole ("grid" came
  // out "ghid", "doctor" "doctol", "summer" "summc"): six texts, 43 edits
  // in 702 characters; 11 now, at most a letter or two a text.
  const std::string first = "score 48 wx grid goal 7 doctor nurse 100 museum",
                    second = "winter coal autumn minister hr radio om court wind summer budget team";
  std::size_t wrong = 0, characters = 0;
  for (const char* seed : {"1", "2", "3", "4", "5", "6"}) {
    std::string sound = run_program(MORSE_TONE,
                                    {"--rate", "22050", "--bits", "16", "--snr", "40", "--jitter", "10",
                                     "--seed", seed, "-f", "650", "-v", "40"},
                                    std::string(20, ' ') + first + std::string(12, ' ') + second + "\n")
                            .out;
    std::vector<int> x = samples16(sound);
    for (std::size_t i = 0; i < x.size(); ++i) {
      double gain = 1 - 0.35 * (1 - std::sin(2 * 3.14159265358979 * 0.3 * static_cast<double>(i) / 22050));
      int v = static_cast<int>(std::lround(x[i] * gain));
      sound[2 * i] = static_cast<char>(v & 0xFF);
      sound[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    std::string copy = words_of(run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, sound).out);
    wrong += edits(first + " " + second, copy);
    characters += first.size() + 1 + second.size();
  }
  EXPECT_LE(wrong * 50, characters) << wrong << " edits in " << characters << " characters";
}

TEST(MorseText, AllCopiesEachSignalOfABandAsTheLinesItGetsAlone) {
  // Two stations mixed, 300 Hz and 4 dB apart, at two speeds, the second
  // starting a second later: each word a line "SECONDS HZ WORD", and each
  // station's lines those it gets alone (the same words, each within 50 ms
  // of the same time).
  std::string call =
      run_program(MORSE_TONE,
                  {"--bits", "16", "-f", "600", "-v", "40", "--snr", "10", "--seed", "1"},
                  "cq cq de dl1abc k\n")
          .out;
  std::string answer =
      run_program(MORSE_TONE, {"--bits", "16", "-f", "900", "-v", "25", "-w", "25"},
                  "     qrz de f5xyz k\n")
          .out;
  std::string band = mix16({call, answer});
  const std::vector<std::string> all = {"--all", "--bits", "16"};
  RunResult both = run_program(MORSE_TEXT, all, band);
  EXPECT_EQ(both.status, 0);
  const std::regex line(R"([0-9]+\.[0-9]{2} [0-9]+ [^ ]+)");
  for (const std::string& l : lines_of(both.out)) EXPECT_TRUE(std::regex_match(l, line)) << l;
  std::vector<std::string> alone_call = lines_at(run_program(MORSE_TEXT, all, call).out, "600");
  std::vector<std::string> alone_answer = lines_at(run_program(MORSE_TEXT, all, answer).out, "900");
  expect_same_lines(lines_at(both.out, "600"), alone_call);
  expect_same_lines(lines_at(both.out, "900"), alone_answer);
  EXPECT_EQ(lines_of(both.out).size(), alone_call.size() + alone_answer.size());
  std::string call_words, answer_words;
  for (const auto& l : alone_call) call_words += l.substr(l.rfind(' '));
  for (const auto& l : alone_answer) answer_words += l.substr(l.rfind(' '));
  EXPECT_EQ(call_words, " cq cq de dl1abc k");
  EXPECT_EQ(answer_words, " qrz de f5xyz k");
  // A range that holds the answer only: its lines alone, and in the plain
  // mode its text, not the louder call's.
  expect_same_lines(
      lines_of(run_program(MORSE_TEXT, {"--all", "--bits", "16", "--pitch-range", "800:1000"}, band)
                   .out),
      alone_answer);
  EXPECT_EQ(words_of(run_program(MORSE_TEXT, {"--bits", "16", "--pitch-range=800:1000"}, band).out),
            "qrz de f5xyz k");
  // The answer starts with five word gaps at 25 wpm: 1.0 s in.
  ASSERT_FALSE(alone_answer.empty());
  EXPECT_NEAR(std::stod(alone_answer[0]), 0.96, 0.05);
  // Noise alone is nothing; dots hold one signal, written as plain text.
  EXPECT_EQ(
      run_program(MORSE_TEXT, {"--all"},
                  run_program(MORSE_TONE, {"--snr", "0", "--seed", "4"}, std::string(40, ' ')).out)
          .out,
      "");
  EXPECT_EQ(run_program(MORSE_TEXT, {"--all"}, run_program(MORSE_DOTS, {}, "cq de\n").out).out,
            "cq de\n");
}

TEST(MorseText, AllCopiesStationsFiftyHzApart) {
  // A station 50 Hz above another and 6 dB louder, at another speed, in
  // noise: its keying filled the steps of the weaker one's spaces, read
  // there as noise, and the weaker one was lost; in the stronger one's
  // spaces the weaker one's keying was read as marks. Each signal's
  // neighbours are notched out of its receiver: both come back whole.
  const std::vector<std::string> tone = {"--rate", "8000", "--bits", "16"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), tone.begin(), tone.end());
    return more;
  };
  std::string band = mix16(
      {run_program(MORSE_TONE, with({"-f", "600", "-v", "30"}), "cq cq de dl1abc k\n").out,
       run_program(MORSE_TONE, with({"-f", "650", "-v", "60", "-w", "25"}),
                   "  qrz de f5xyz pse k\n")
           .out,
       run_program(MORSE_TONE, with({"--snr", "0", "--seed", "4"}), std::string(44, ' ') + "\n")
           .out});
  RunResult all = run_program(MORSE_TEXT, {"--all", "--rate", "8000", "--bits", "16"}, band);
  EXPECT_EQ(all.status, 0);
  std::string low, high;  // the words of the lines nearer each pitch
  for (const std::string& line : lines_of(all.out)) {
    std::istringstream fields(line);
    double seconds = 0, hz = 0;
    std::string word;
    fields >> seconds >> hz >> word;
    (hz < 625 ? low : high) += (hz < 625 ? low : high).empty() ? word : " " + word;
  }
  EXPECT_EQ(low, "cq cq de dl1abc k") << all.out;
  EXPECT_EQ(high, "qrz de f5xyz pse k") << all.out;
}

TEST(MorseText, AllReadsCleanSoundExactlyWithItsTimes) {
  // morse-tone's own sound, read sample for sample as in the plain mode:
  // "power" keys 51 units and a word gap 7, so "spring" starts 58 dots in.
  struct Case {
    const char* wpm;
    const char* lines;
  };
  for (const Case& c : {Case{"5", "0.00 628 power\n13.92 628 spring\n"},
                        Case{"20", "0.00 628 power\n3.48 628 spring\n"}}) {
    std::string sound =
        run_program(MORSE_TONE, {"-w", c.wpm, "-f", "628", "--rate", "8000", "--bits", "16"},
                    "power spring\n")
            .out;
    EXPECT_EQ(run_program(MORSE_TEXT, {"--all", "--rate", "8000", "--bits", "16"}, sound).out,
              c.lines)
        << c.wpm << " wpm";
  }
}

TEST(MorseText, AllReadsOneCleanVoiceOnceAtItsPitch) {
  // Its third harmonic (2970 Hz, at 11025/s) keyed a track of its own, and
  // each read the voice sample for sample: the text came twice. Several
  // receivers looking for the voice at once ran out of voices and crashed.
  const std::string text =
      "train coal milk key coast evening tu 7 match yl paddle goal garden season 599";
  std::string sound =
      run_program(MORSE_TONE,
                  {"-v", "40", "-w", "8", "-f", "990", "--rate", "11025", "--bits", "16"},
                  "      train coal milk key coast       evening tu 7 match yl paddle      goal "
                  "garden season 599\n")
          .out;
  RunResult all = run_program(MORSE_TEXT, {"--all", "--rate", "11025", "--bits", "16"}, sound);
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(lines_at(all.out, "990").size(), lines_of(all.out).size()) << all.out;
  std::string words;
  for (const std::string& line : lines_of(all.out)) {
    if (!words.empty()) words += ' ';
    words.append(line, line.rfind(' ') + 1);
  }
  EXPECT_EQ(words, text);
}

TEST(MorseText, AllCopiesAWeakStationAsOneSignal) {
  // At -10 dB a station's keying spreads peaks 20 Hz either side of it,
  // and its keyed frames' peak wanders: neither is a station of its own
  // (one text of these was copied three times, at 442, 463 and 484 Hz).
  for (int seed = 4; seed <= 9; ++seed) {
    std::string sound =
        run_program(MORSE_TONE,
                    {"-v", "40", "--rate", "22050", "--bits", "16", "--snr", "-10", "--jitter",
                     "10", "--seed", std::to_string(seed), "-f", std::to_string(440 + 3 * seed)},
                    "  north coach autumn milk wind school fire police farm crop rescue\n")
            .out;
    std::string out =
        run_program(MORSE_TEXT, {"--all", "--rate", "22050", "--bits", "16"}, sound).out;
    std::vector<std::string> pitches;
    for (const std::string& line : lines_of(out)) {
      std::istringstream fields(line);
      std::string seconds, hz;
      fields >> seconds >> hz;
      if (std::find(pitches.begin(), pitches.end(), hz) == pitches.end()) pitches.push_back(hz);
    }
    EXPECT_EQ(pitches.size(), 1u) << "seed " << seed << ":\n" << out;
  }
}

TEST(MorseText, TheOversOfAQsoAreLinesEachReadAtItsOwnSpeed) {
  // A call at 15 wpm, 3 s of noise, an answer at 30 wpm 150 Hz higher and
  // 6 dB weaker, 3 s of noise, the call again: each over is one line (the
  // noise between them keys nothing), and the answer is read with units of
  // its own, not the call's.
  TextRandom random{0x9502};
  std::string overs[] = {random_words(random, 8), random_words(random, 8), random_words(random, 8)};
  std::string sound;
  for (int n = 0; n < 3; ++n) {
    std::string over = overs[n];
    over.back() = ' ';
    bool answer = n == 1;
    std::string seed = std::to_string(n + 1);
    sound += run_program(MORSE_TONE,
                         {"-f", answer ? "750" : "600", "-w", answer ? "30" : "15", "-v", answer ? "35" : "70",
                          "--snr", answer ? "4" : "10", "--jitter", "5", "--seed", seed},
                         over + std::string(answer ? 15 : 8, ' ')).out;
  }
  std::string out = run_program(MORSE_TEXT, {}, sound).out;
  SCOPED_TRACE(out);
  std::vector<std::string> lines = lines_of(out);
  ASSERT_EQ(lines.size(), 3u);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(lines[static_cast<std::size_t>(n)], words_of(overs[n]));
}

TEST(MorseText, CleanSoundOfOtherVoicesJoinedOnIsReadVoiceByVoice) {
  // morse-tone's sound at another pitch, speed or volume after the first
  // voice's ("cat a.raw b.raw"): each voice is read exactly, its text a
  // line, whether the input ends within seconds of its start or not. The
  // first voice's reading went astray at the second ("dl1abc d*et"), and
  // with --all each voice after the first came out at the first one's
  // pitch, its words twice, or not at all.
  struct Voice {
    std::vector<std::string> args;
    std::string text;
  };
  const Voice voices[] = {{{"-f", "650"}, "cq cq de dl1abc pse k"},
                          {{"-f", "800", "-w", "25"}, "dl1abc de w1aw ge om"},
                          {{"-f", "650", "-v", "30"}, "r tu"}};
  for (const std::vector<int>& order : {std::vector<int>{0, 1, 2}, std::vector<int>{2, 1, 0}}) {
    std::string sound, plain, all;
    for (int v : order) {
      std::vector<std::string> args = voices[v].args;
      const double start = static_cast<double>(sound.size()) / 44100;
      sound += run_program(MORSE_TONE, args, voices[v].text + "\n").out;
      plain += voices[v].text + "\n";
      // The first word's line: its start, the voice's pitch, the word.
      char line[64];
      std::snprintf(line, sizeof line, "%.2f %s ", start, voices[v].args[1].c_str());
      all += line + voices[v].text.substr(0, voices[v].text.find(' ')) + "\n";
    }
    EXPECT_EQ(run_program(MORSE_TEXT, {}, sound).out, plain);
    std::vector<std::string> lines = lines_of(run_program(MORSE_TEXT, {"--all"}, sound).out);
    std::string words, firsts;
    for (const std::string& line : lines) {
      std::istringstream fields(line);
      std::string seconds, hz, word;
      fields >> seconds >> hz >> word;
      words += (words.empty() ? "" : " ") + word;
    }
    EXPECT_EQ(words, words_of(plain));
    // Each voice's first word, at its own pitch, where it begins (within
    // 20 ms: the first mark's ramp).
    std::istringstream want(all);
    for (std::string want_line; std::getline(want, want_line);) {
      std::istringstream fields(want_line);
      double seconds = 0;
      std::string hz, word;
      fields >> seconds >> hz >> word;
      bool found = false;
      for (const std::string& line : lines) {
        std::istringstream got(line);
        double got_seconds = 0;
        std::string got_hz, got_word;
        got >> got_seconds >> got_hz >> got_word;
        found =
            found || (got_hz == hz && got_word == word && std::fabs(got_seconds - seconds) < 0.02);
      }
      EXPECT_TRUE(found) << want_line;
    }
  }
}

TEST(MorseText, SilenceBeforeCleanSoundIsWhiteSpace) {
  // Silence of any length before morse-tone's sound (sound joined on after
  // silence of its own) is no character and leaves the spacing as it is:
  // 0.15 s of it gave a leading "#", 0.37 s "cq##cq##de##".
  const std::string text = "cq cq de dl1abc pse k";
  const std::string sound = run_program(MORSE_TONE, {"--rate", "8000"}, text + "\n").out;
  for (int milliseconds : {150, 370, 1000, 2268}) {
    std::string padded(static_cast<std::size_t>(8 * milliseconds), '\x80');
    std::string out = run_program(MORSE_TEXT, {"--rate", "8000"}, padded + sound).out;
    EXPECT_EQ(out.substr(out.find_first_not_of(' ')), text + "\n") << milliseconds << " ms";
  }
}

TEST(MorseText, AnAnswerHalfASecondAfterTheCallIsCopiedAndTheCallsLastLetterToo) {
  // A call at 600 Hz and at once (its last letter gap and word gap later)
  // an answer at 700 Hz, 7 dB weaker, both at +10 dB. The call's last
  // letter was cut short ("pse d", "pse n") or lost: its last blocks were
  // still waiting to be judged when the mixer turned to the answer, the
  // answer's first frames were taken from the call's last letter on, and
  // the two texts ran together ("pse kr r"); then the call, silent for
  // seconds, took the copy back, its pitch keying a lone frame of noise a
  // second, and the answer's first word was lost.
  for (int seed : {1, 2, 3, 4}) {
    const std::vector<std::string> both = {"--rate", "22050", "--bits",   "16",
                                           "--snr",  "10",    "--jitter", "10"};
    auto with = [&](std::vector<std::string> more) {
      more.insert(more.begin(), both.begin(), both.end());
      return more;
    };
    std::string sound =
        run_program(MORSE_TONE, with({"-f", "600", "--seed", std::to_string(seed)}),
                    "cq cq de dl1abc pse k\n")
            .out +
        run_program(
            MORSE_TONE,
            with({"-f", "700", "-v", "30", "-w", "22", "--seed", std::to_string(seed + 10)}),
            "r r tu 73 es gl sk\n")
            .out;
    EXPECT_EQ(words_of(run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, sound).out),
              "cq cq de dl1abc pse k r r tu 73 es gl sk")
        << "seed " << seed;
  }
}

TEST(MorseText, AWeakAnswerToACleanCallIsReadAsNoisySound) {
  // A call 20 dB over the noise, read as clean sound, and 3 s later an
  // answer 100 Hz higher at about 0 dB, over the same noise: the answer is
  // read as the noisy sound it is, its flickers of noise not marks ("dl1abc"
  // came out "*6b1*abc" and "dl*1u*bc"), and the noise after it keys
  // nothing (it keyed an "e" after the last "k" in five texts of eight).
  const std::string call = "cq cq de dl1abc dl1abc k", answer = "dl1abc de f5xyz ur rst 599 in paris spring k";
  std::size_t whole = 0;
  for (int seed = 1; seed <= 8; ++seed) {
    std::string overs =
        run_program(MORSE_TONE, {"--bits", "16", "-f", "600", "-w", "20", "-v", "10", "--jitter", "5",
                                 "--seed", std::to_string(seed)},
                    call + std::string(8, ' ') + "\n")
            .out +
        run_program(MORSE_TONE, {"--bits", "16", "-f", "700", "-w", "18", "-v", "1", "--jitter", "5",
                                 "--seed", std::to_string(seed + 10)},
                    answer + std::string(8, ' ') + "\n")
            .out;
    // Noise of 2 % of full scale, the answer's peak 1 %.
    std::string noise = run_program(MORSE_TONE, {"--bits", "16", "-v", "9", "--snr", "0", "--seed",
                                                 std::to_string(seed + 20)},
                                    std::string(overs.size() / 20000 + 2, ' ') + "\n")
                            .out;
    ASSERT_GE(noise.size(), overs.size());
    noise.resize(overs.size());
    std::string out = run_program(MORSE_TEXT, {"--bits", "16"}, mix16({overs, noise})).out;
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + out);
    EXPECT_EQ(out.substr(0, call.size()), call);
    const std::string rest = answer.substr(answer.find(' ')) + "\n";
    ASSERT_GE(out.size(), rest.size());
    EXPECT_EQ(out.substr(out.size() - rest.size()), rest);
    whole += out.find("\n" + answer + "\n") != std::string::npos;
  }
  // Its first word is lost when the tracker turns to it late (in one).
  EXPECT_GE(whole, 6u);
}

TEST(MorseText, AQsoOfCloseStationsTenDecibelsApartIsCopiedOverByOver) {
  // Two stations about 50 Hz apart, the weaker at +3 dB, the stronger 10
  // dB above it, taking turns with 2 to 6 s between overs, 16-bit at
  // 22050/s, made as our own QSO channel makes them. Each over is a line.
  // First: the weaker one's pitch, when it comes back, is read from its
  // own keying (it was read from the whole memory, which the stronger
  // one's splashes filled: 26 Hz off, and the last two overs were lost).
  // Second: the stronger one comes back though its skirt keys the bins
  // beside the weaker one's (its third over waited 10 s and was lost).
  // Third: after a pause of 5 s or more, the tone that went silent is not
  // keyed by the answer's skirt against its loud level of before (the
  // answer's first word was mixed at the silent one's pitch: "city" as
  // "t", "harbour" as "eour").
  struct Station {
    const char *hz, *wpm, *volume;
  };
  struct Qso {
    std::string overs[4];
    double lead, pauses[4];
    Station even, odd;  // the station of the first and third overs, and the other
    int seed;
  };
  const Qso qsos[] = {
      {{"harvest season doctor season coach coal power",
        "2025 key wx season winter key player train paddle",
        "12 autumn evening 0 wind 599 coal bug gas west",
        "bridge harbour contest storm spring station season"},
       8.882222478887847,
       {2.535912732003715, 2.824814469616171, 2.875893693433472, 4.044893984619643},
       {"727", "18", "12.649"},
       {"780", "30", "40"},
       347414},
      {{"coast minister player contest power island radio",
        "fire 24 team winter vote fire 0 log cheese 24",
        "key winter milk north 48 48 score wind museum",
        "7 wx mountain coach west final rig crop fire"},
       1.9645417931477693,
       {3.5720160840460893, 2.238265808535449, 4.489583534790377, 5.763922027413896},
       {"458", "22", "40"},
       {"408", "15", "12.649"},
       228359},
      {{"rig river hospital fire train hospital oil budget",
        "weather fire station paddle bridge 7 log storm",
        "harbour council river morning om crop match signal",
        "doctor spring tu festival gas yl solar doctor"},
       4.258989400790548,
       {5.0133379590096006, 5.630727345549047, 3.052180608268324, 2.592857049744287},
       {"620", "19", "40"},
       {"569", "19", "12.649"},
       316922},
      {{"court wx om key police east hospital radio minister",
        "goal morning match score north key evening wx",
        "city report evening harbour paddle fb power spring",
        "player grid rescue morning fb doctor train tu"},
       2.0203764201420285,
       {2.9537217249530006, 5.952631831754829, 5.290214953125434, 4.437620358146589},
       {"931", "20", "40"},
       {"879", "23", "12.649"},
       990816},
  };
  const double rate = 22050;
  for (const Qso& qso : qsos) {
    std::vector<double> track(static_cast<std::size_t>(qso.lead * rate), 0.0);
    for (int n = 0; n < 4; ++n) {
      const Station& station = n % 2 == 0 ? qso.even : qso.odd;
      std::vector<int> over = samples16(
          run_program(MORSE_TONE, {"--rate", "22050", "--bits", "16", "-w", station.wpm, "-f", station.hz,
                                   "-v", station.volume, "--jitter", "10", "--seed",
                                   std::to_string(qso.seed + n)},
                      qso.overs[n] + "\n").out);
      track.insert(track.end(), over.begin(), over.end());
      track.resize(track.size() + static_cast<std::size_t>(qso.pauses[n] * rate), 0.0);
    }
    // Noise at +3 dB below the weaker, from morse-tone keying spaces; the
    // stations lowered as morse-tone lowers a tone under that noise.
    std::vector<int> noise = samples16(
        run_program(MORSE_TONE, {"--rate", "22050", "--bits", "16", "-w", "20", "-v", "12.649", "--snr",
                                 "3", "--seed", std::to_string(qso.seed)},
                    std::string(4 * track.size() / 18522 + 2, ' ') + "\n").out);
    ASSERT_GE(noise.size(), track.size());
    std::string sound(2 * track.size(), '\0');
    for (std::size_t i = 0; i < track.size(); ++i) {
      auto v = static_cast<std::int16_t>(
          std::clamp(std::lround(track[i] * 0.19212357 + noise[i]), -32768L, 32767L));
      sound[2 * i] = static_cast<char>(v & 0xFF);
      sound[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    std::string out = run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, sound).out;
    SCOPED_TRACE(out);
    std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t n = 0; n < 4; ++n) EXPECT_EQ(lines[n], qso.overs[n]);
  }
}

TEST(MorseText, GivenSpeedsStartTheTimingOffTheAirAndBoundIt) {
  // Sound off the air (noise, a hand) is read from the units given and
  // within a fifth of them: a sender 15 % faster is followed and copied; one
  // twice as fast is held to the fastest units allowed (25 wpm for 20).
  TextRandom random{0x20a7};
  std::string text = random_words(random, 12);
  for (const char* wpm : {"23", "40"}) {
    RunResult sound = run_program(MORSE_TONE, {"-w", wpm, "--snr", "10", "--jitter", "5"}, text);
    RunResult read = run_program(MORSE_TEXT, {"-w", "20", "-d"}, sound.out);
    auto at = read.err.find(" wpm)");
    ASSERT_NE(at, std::string::npos) << read.err;
    double found = std::stod(read.err.substr(read.err.rfind('(', at) + 1));
    SCOPED_TRACE(std::string(wpm) + " wpm read as " + std::to_string(found));
    EXPECT_GE(found, 20 / 1.2 - 0.1);
    EXPECT_LE(found, 20 / 0.8 + 0.1);
    if (std::string(wpm) == "23") {
      EXPECT_NEAR(found, 23, 1);
      EXPECT_EQ(words_of(read.out), words_of(text));
    }
  }
}

TEST(MorseText, AWrongFirstReadingOfTheUnitsIsReadAgain) {
  // A text that opens with dashes alone reads its first dash as the dot, a
  // unit three times too long; the units read again from later marks
  // (dots and dashes) take over, and the rest is copied.
  const std::string opening = "tom moot omo motto mo to moto tomo ot ";
  const std::string rest = "the quick brown fox jumps over the lazy dog paris paris the quick brown fox "
                           "jumps over the lazy dog";
  RunResult sound = run_program(MORSE_TONE, {"--snr", "10", "--seed", "4"}, opening + rest + "\n");
  RunResult read = run_program(MORSE_TEXT, {"-d"}, sound.out);
  EXPECT_NE(read.err.find("(read again)"), std::string::npos) << read.err;
  // The words keyed after the units were read again, the first two left
  // for the marks read before.
  std::string wanted = words_of(rest.substr(rest.find("brown")));
  EXPECT_TRUE(words_of(read.out).ends_with(wanted)) << read.out;
}

TEST(MorseText, PitchCopiesTheSignalNearItAndNothingElse) {
  // Two stations keying at once, 10 dB apart, at +20 dB: the strongest is
  // copied unless --pitch names the other; a pitch with nothing near it
  // gives no text.
  TextRandom random{0x9177};
  std::string strong = random_words(random, 15), weak = random_words(random, 15);
  std::string a = run_program(MORSE_TONE, {"-f", "600", "-v", "100", "--snr", "20"}, strong).out;
  std::string b = run_program(MORSE_TONE, {"-f", "850", "-v", "17", "-w", "25"}, weak).out;
  b.resize(a.size(), '\x80');  // the weak one stops with the strong
  std::string mix(a.size(), '\x80');
  for (std::size_t i = 0; i < a.size(); ++i)
    mix[i] = static_cast<char>(static_cast<unsigned char>(a[i]) + static_cast<unsigned char>(b[i]) - 128);
  SCOPED_TRACE(strong + "/ " + weak);
  EXPECT_EQ(words_of(run_program(MORSE_TEXT, {}, mix).out), words_of(strong));
  std::string near_weak = words_of(run_program(MORSE_TEXT, {"--pitch", "840"}, mix).out);
  EXPECT_EQ(near_weak, words_of(weak).substr(0, near_weak.size()));
  EXPECT_GE(near_weak.size(), words_of(weak).size() / 2);
  EXPECT_EQ(words_of(run_program(MORSE_TEXT, {"--pitch", "1500"}, mix).out), "");
}

TEST(MorseText, AFadingSignalIsFollowedDownAndUp) {
  // 15 dB fades every 3 to 9 s: the signal level decays after a word gap
  // without a mark, so the faded marks are read (before, it stayed at the
  // peak and whole words were lost).
  TextRandom random{0xfade};
  for (const char* seed : {"5", "6"}) {
    std::string text = random_words(random, 40);
    SCOPED_TRACE(std::string("seed ") + seed + ": " + text);
    RunResult sound =
        run_program(MORSE_TONE, {"--qsb", "6", "--qsb-depth", "15", "--seed", seed}, text);
    EXPECT_EQ(words_of(run_program(MORSE_TEXT, {}, sound.out).out), words_of(text));
  }
}

TEST(MorseText, NoiseAloneGivesNoText) {
  // Half a minute of spaces under noise as loud as a 0 dB signal's: the
  // squelch stays shut but for a flicker (without the phase test it let
  // through about a hundred characters here).
  RunResult noise = run_program(MORSE_TONE, {"--snr", "0", "--seed", "3"}, std::string(70, ' '));
  RunResult decoded = run_program(MORSE_TEXT, {}, noise.out);
  EXPECT_EQ(decoded.status, 0);
  std::string text = words_of(decoded.out);
  EXPECT_LE(text.size() - static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')), 2u)
      << text;
}

TEST(MorseText, NoiseAfterAStrongSignalKeysNothing) {
  // +20 to +50 dB, then seconds of noise: the last half second of it
  // before the squelch shut was judged against a noise level falling
  // toward the squelch's silence, and keyed an "e" or an "i" after the
  // last word in each of these.
  for (const char* text : {"cq de me", "the quick brown fox jumps over the lazy dog"}) {
    for (const char* snr : {"20", "30", "40", "50"}) {
      SCOPED_TRACE(std::string(text) + " at +" + snr + " dB");
      std::string sound = run_program(MORSE_TONE, {"--snr", snr}, std::string(text) + std::string(25, ' ') + "\n").out;
      EXPECT_EQ(run_program(MORSE_TEXT, {}, sound).out, std::string(text) + "\n");
    }
  }
}

TEST(MorseText, BadInputIsOneLineAndKeepsTheTextSoFar) {
  std::string script = run_program(MORSE_SCRIPT, {}, "cq de\n").out;
  std::string header(44, '\0');
  auto wav = [](unsigned tag, unsigned channels, unsigned rate, unsigned bits) {
    std::string h = "RIFF\xff\xff\xff\xffWAVEfmt ";
    auto put = [&h](unsigned v, int n) {
      for (int i = 0; i < n; ++i) h += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    put(16, 4), put(tag, 2), put(channels, 2), put(rate, 4);
    put(rate * channels * bits / 8, 4), put(channels * bits / 8, 2), put(bits, 2);
    h += "data";
    put(0xFFFFFFFF, 4);
    return h;
  };
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out, err;
    int status;
  } cases[] = {
      {{}, "", "", "", 0},
      {{}, std::string(44100, '\x80'), "", "", 0},  // a second of silence
      {{"--from", "dots"}, ".- -... hello", "ab", "morse-text: not dots input\n", 1},
      // The first dash of "c" is held, and written.
      {{}, script.substr(0, script.find('\n') + 8) + "+x", "t",
       "morse-text: line 2: a malformed token at 'x'\n", 1},
      {{}, script.substr(0, script.find('\n') + 9) + "+1", "t",
       "morse-text: line 2: a sign without a number\n", 1},
      {{}, "<Ditalogue>vokset-0.95\n", "",
       "morse-text: line 1: not a Ditalogue script of this version "
       "(\"<Ditalogue>vokset-0.96\")\n",
       1},
      {{}, script.substr(0, script.find("</Ditalogue>")), "cq de\n",
       "morse-text: line 3: the script ends early\n", 1},
      // Cut inside the body: the text held is written before the line (the
      // number cut short is dropped).
      {{}, script.substr(0, script.find("</Ditalogue>") - 1), "cq de",
       "morse-text: line 2: the script ends early\n", 1},
      // A byte of the input is quoted, never sent raw to a terminal.
      {{}, script.substr(0, script.find('\n') + 4) + "\033c", "",
       "morse-text: line 2: a malformed token at $'\\e'\n", 1},
      {{}, script.substr(0, script.find('\n') + 4) + std::string(1, '\0'), "",
       "morse-text: line 2: a malformed token at $'\\x00'\n", 1},
      // Encodings the stream reader leaves go to the sound-file library:
      // a mu-law header with no samples is empty sound, a broken ADPCM one
      // is refused there.
      {{}, wav(7, 1, 8000, 8), "", "", 0},
      {{}, wav(2, 1, 8000, 4), "",
       "morse-text: a WAV file the library does not read (Error in WAV/W64/RF64 file. Malformed "
       "'fmt ' chunk.)\n",
       1},
      // A chunk whose size runs past any header, and samples cut short of
      // the number the header gives.
      {{}, wav(1, 1, 8000, 8).replace(16, 4, "\xF0\xFF\xFF\xFF"), "",
       "morse-text: a WAV header longer than 1 MiB (its \"fmt \" chunk is 4294967280 bytes)\n", 1},
      {{}, wav(1, 1, 8000, 8).replace(40, 4, std::string("\x10\0\0\0", 4)) + "\x80\x80", "",
       "morse-text: a WAV file cut short (2 of its 16 samples)\n", 1},
      {{}, wav(1, 0, 8000, 8), "", "morse-text: a WAV file with no channels\n", 1},
      {{}, wav(1, 1, 1000, 8), "", "morse-text: a sample rate of 1000 (4000 to 192000 are read)\n",
       1},
      {{}, wav(1, 1, 8000, 8).substr(0, 30), "", "morse-text: a WAV header cut short\n", 1},
      {{}, "RI", "", "", 0},  // two raw samples, not a WAV header
      {{"--from", "paper"}, "", "", "morse-text: --from takes dots, script or sound, not 'paper'\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult r = run_program(MORSE_TEXT, c.args, c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(MorseText, TheKindOfInputIsToldFromItsFirstBytes) {
  std::string dots = run_program(MORSE_DOTS, {}, "paris\n").out;
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string out;
  } cases[] = {
      {"dots with CR LF", {}, replaced(dots, "\n", "\r\n"), "paris\n"},
      {"dots with a byte-order mark and tabs", {}, "\xEF\xBB\xBF" + replaced(dots, " ", "\t"),
       "paris\n"},
      // 16-bit sound whose first byte is "<" is not a script.
      {"16-bit sound from '<'", {"--bits", "16"},
       std::string("<\x01") + run_program(MORSE_TONE, {"--bits", "16"}, "cq\n").out, "cq"},
      // Bytes that dots are made of, with a sample width given, are sound.
      {"sound told by --bits", {"--bits", "8"}, "............", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run_program(MORSE_TEXT, c.args, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(words_of(r.out), words_of(c.out));
  }
  // A pipe whose first read is one byte: the rest is waited for.
  RunResult slow = run_shell("(printf '\\200'; sleep .3; printf 'cq\\n' | '" +
                             std::string(MORSE_TONE) + "') | '" + MORSE_TEXT + "'");
  EXPECT_EQ(slow.status, 0) << slow.err;
  EXPECT_EQ(words_of(slow.out), "cq");
}

TEST(MorseText, ALongSilenceIsWrittenAsItIsReadInFlatMemory) {
  // 10^15 ms of silence in a script: spaces as they come (the output cut
  // by head), never the whole silence held.
  std::string script = "<Ditalogue>vokset-0.96\n+66-1000000000000000+198-462\n</Ditalogue>\n";
  // 400 MB of address space at most (not under AddressSanitizer, whose
  // shadow memory takes terabytes of it).
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  const std::string limit;
#else
  const std::string limit = "ulimit -v 400000; ";
#endif
#else
  const std::string limit = "ulimit -v 400000; ";
#endif
  RunResult r = run_shell("printf '" + script + "' | (" + limit + "'" + MORSE_TEXT +
                          "' -w 18) | head -c 3000000 | tr -d ' ' ");
  EXPECT_EQ(r.out, "e") << r.err;
}

TEST(MorseText, AFastHandAfterASecondOfNoiseIsReadAtItsOwnSpeed) {
  // 60 wpm, 20 and 30 dB over the noise, after 1.8 s of it: the window was
  // set from the first second, which held only noise, so a dot of 30 ms
  // at the shortest (1.5 dots); the marks read through it ran together,
  // each reading again through a window of the dot read widened it, and 17
  // wpm was read ("h*55h*-60=ingcoal"). The signal's own first seconds show
  // its dots.
  const std::string text = "tu cheese band morning coal fire harvest qth report";
  for (const char* snr : {"20", "30"}) {
    RunResult decoded =
        run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16", "-d"},
                    run_program(MORSE_TONE,
                                {"--rate", "22050", "--bits", "16", "-w", "60", "--jitter", "10",
                                 "--seed", "138071", "-f", "640", "-v", "40", "--snr", snr},
                                std::string(13, ' ') + text + "\n")
                        .out);
    EXPECT_NEAR(first_reading_wpm(decoded.err), 60, 5) << snr << " dB: " << decoded.err;
    EXPECT_EQ(decoded.out, text + "\n") << snr << " dB";
  }
}

TEST(MorseText, APauseInAFastStrongSendingKeysNoFlickerOfNoise) {
  // 60 wpm read by level, 20 and 30 dB over the noise, a second's pause
  // mid-text: the squelch opens a little before the next mark, and the
  // levels learnt afresh there from the noise keyed its flickers ("council
  // s e east", "u e", "em e").
  const std::string first = "energy om yl solar price budget farm energy council",
                    second = "east paddle budget fb 24 599 fire east rescue";
  for (const char* snr : {"20", "30"}) {
    for (const char* seed : {"1", "2", "3", "4"}) {
      const std::string sound =
          run_program(MORSE_TONE,
                      {"--rate", "22050", "--bits", "16", "-w", "60", "--jitter", "10", "--seed",
                       seed, "-f", "640", "-v", "40", "--snr", snr},
                      std::string(8, ' ') + first + std::string(12, ' ') + second + "\n")
              .out;
      const std::string copy =
          run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, sound).out;
      EXPECT_EQ(words_of(copy), first + " " + second) << snr << " dB, seed " << seed;
    }
  }
}

TEST(MorseText, AStrongNeighbourKeyingBesideTheSignalIsNotchedOut) {
  // A call 25 dB over the noise and, 150 Hz over it and 6 dB under it from
  // the same moment, another station's test at 26 wpm: its keying leaked
  // through the window matched to a dot over the noise in it, and the
  // copy came out as "*5t**5t*e/dmttemeettttn tttt*oe*toti": the tracker's
  // list of keyed tones gives the neighbour a notch (the first words, read
  // before the neighbour is listed, may still be lost).
  const std::string call =
      "cq cq de dl1abc dl1abc pse k tu fer call ur rst 599 599 name hans qth berlin hw cpy";
  const std::string test = "test de ok2xyz ok2xyz test de ok2xyz ok2xyz test de ok2xyz ok2xyz";
  for (int seed : {2, 4, 6}) {
    std::vector<int> a =
        samples16(run_program(MORSE_TONE,
                              {"--rate", "22050", "--bits", "16", "-f", "700", "-v", "40", "--snr",
                               "25", "--jitter", "10", "--seed", std::to_string(seed)},
                              "    " + call + "\n")
                      .out);
    const std::vector<int> b =
        samples16(run_program(MORSE_TONE,
                              {"--rate", "22050", "--bits", "16", "-w", "26", "-f", "850", "-v",
                               "20", "--jitter", "10", "--seed", std::to_string(seed + 50)},
                              "  " + test + "\n")
                      .out);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
      a[i] = std::clamp(a[i] + b[i], -32768, 32767);
    const std::string copy =
        run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, bytes16(a)).out;
    EXPECT_LE(words_differing(call, copy), 4u) << "seed " << seed << ": " << copy;
  }
}

TEST(MorseText, TheNextOverOfAStrongQsoIsNoNeighbourToNotch) {
  // Overs 53 Hz apart at +20 dB, the answer 10 dB under the call: the
  // answer keys while the call is silent, so it gets no notch. Notched as
  // it began (listed beside the call before the mixer turned to it), the
  // overs after it opened with noise read as dots ("ee5", "eehe e").
  const std::string overs[] = {"cq cq de dl1abc dl1abc k",
                               "dl1abc de ok2xyz ok2xyz gm ur 599 599 k",
                               "ok2xyz de dl1abc tnx fer call 73 sk"};
  for (int seed : {2, 5, 6}) {
    std::string sound;
    for (int k = 0; k < 3; ++k) {
      const bool call = k != 1;
      sound += run_program(MORSE_TONE,
                           {"--rate", "22050", "--bits", "16", "-w", call ? "18" : "25", "-f",
                            call ? "680" : "733", "-v", call ? "40" : "13", "--snr", "20",
                            "--jitter", "10", "--seed", std::to_string(seed + k)},
                           "     " + overs[k] + (k < 2 ? "     \n" : "\n"))
                   .out;
    }
    const std::string copy =
        run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, sound).out;
    // (The last over's first letters may be lost as the mixer turns.)
    EXPECT_LE(words_differing(overs[0] + " " + overs[1] + " " + overs[2], copy), 1u)
        << "seed " << seed << ": " << copy;
  }
}

TEST(MorseText, OversTakingTurns53HzApartAreEachCopiedFromTheirFirstLetter) {
  // A call, a weaker answer 53 Hz over it and the call again, 10 dB
  // apart, one noise over all: each keyed the other's bins with its
  // window's skirt, so the silent one seemed to key on, and the next over
  // was taken up seconds into it ("l1abc", "*55h* txyz" for "ok2xyz").
  const std::string overs[] = {"cq cq de dl1abc dl1abc k",
                               "dl1abc de ok2xyz ok2xyz gm ur 599 599 k",
                               "ok2xyz de dl1abc tnx fer call 73 sk"};
  for (double snr : {10.0, 20.0}) {
    for (int seed : {1, 2, 3}) {
      std::vector<int> s;
      for (int k = 0; k < 3; ++k) {
        const bool call = k != 1;
        const std::vector<int> over =
            samples16(run_program(MORSE_TONE,
                                  {"--rate", "22050", "--bits", "16", "-w", call ? "18" : "25",
                                   "-f", call ? "680" : "733", "-v", call ? "40" : "13", "--jitter",
                                   "10", "--seed", std::to_string(seed + k)},
                                  "     " + overs[k] + (k < 2 ? "     \n" : "\n"))
                          .out);
        s.insert(s.end(), over.begin(), over.end());
      }
      // The noise for an SNR in 2500 Hz of the weaker station's tone.
      const double peak = 0.13 * 32767;
      const double sigma = std::sqrt(peak * peak / 2 / std::pow(10, snr / 10) * 11025 / 2500);
      morse::Random noise(static_cast<std::uint64_t>(seed), morse::RandomStream::noise);
      for (int& v : s)
        v = static_cast<int>(
            std::clamp(std::lround(v + sigma * noise.gaussian()), -32768L, 32767L));
      const std::string copy =
          run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, bytes16(s)).out;
      EXPECT_EQ(words_of(copy), overs[0] + " " + overs[1] + " " + overs[2])
          << snr << " dB, seed " << seed;
    }
  }
}

// morse-text's lines of 16-bit sound at 22050/s, joined by spaces.
std::string lines_joined(const std::vector<int>& samples) {
  RunResult got = run_program(MORSE_TEXT, {"--rate", "22050", "--bits", "16"}, bytes16(samples));
  EXPECT_EQ(got.status, 0);
  std::replace(got.out.begin(), got.out.end(), '\n', ' ');
  return got.out;
}

TEST(MorseText, StaticCrashesAreBlankedOutOfTheMarksAndTheGaps) {
  // Bursts of noise over the whole band, decaying in 2 to 20 ms, up to
  // three times the signal's peak, one every 0.7 s: each in a gap keyed a
  // dot ("teamewx" for "team wx"), each in a strong mark under its tail cut
  // it. Blanked, every word comes back, over a strong signal read as clean
  // and over a weaker one read in noise.
  const std::string text = "minister doctor 7 rescue 5nn final coach morning radio garden log";
  for (const char* snr : {"20", "6", ""}) {
    std::vector<std::string> args = {"--rate", "22050",  "--bits", "16", "-v",
                                     "40",     "--seed", "11",     "-f", "620"};
    if (*snr != '\0') args.insert(args.end(), {"--snr", snr});
    std::vector<int> s = samples16(run_program(MORSE_TONE, args, text + "\n").out);
    morse::Random crash(7, morse::RandomStream::noise);
    for (double at = 0.35; at * 22050 < static_cast<double>(s.size()); at += 0.7) {
      const double tau = (0.002 + 0.018 * crash.uniform()) * 22050;
      const double peak = 3 * 0.4 * 32767 * (0.3 + 0.7 * crash.uniform());
      const auto from = static_cast<std::size_t>(at * 22050);
      for (std::size_t i = 0; i < static_cast<std::size_t>(5 * tau) && from + i < s.size(); ++i) {
        const double v =
            s[from + i] + peak * std::exp(-static_cast<double>(i) / tau) * crash.gaussian();
        s[from + i] = static_cast<int>(std::clamp(std::lround(v), -32768L, 32767L));
      }
    }
    EXPECT_EQ(lines_joined(s), text + " ") << snr << " dB";
  }
}

TEST(MorseText, AReceiversGainPumpingTheNoiseBetweenMarksKeysNothing) {
  // A receiver's AGC: its gain drops at once on each mark and climbs back
  // over 0.4 s, so that the noise of every gap swells toward the marks'
  // level, and most in the word gaps, where it keyed letters ("e kuseum"
  // for "museum"). The flanks beside the tone swell with it, and the noise
  // is read at their level.
  const std::string text =
      "police train autumn rescue price oil north team 12 island north morning";
  for (const char* snr : {"30", "20", "10"}) {
    std::vector<int> s = samples16(run_program(MORSE_TONE,
                                               {"--rate", "22050", "--bits", "16", "-v", "40",
                                                "--seed", "5", "-f", "710", "--snr", snr},
                                               text + "\n")
                                       .out);
    const double attack = 1 - std::exp(-1 / (0.002 * 22050)),
                 release = std::exp(-1 / (0.4 * 22050));
    double envelope = 0;
    for (int& v : s) {
      const double x = std::fabs(static_cast<double>(v));
      envelope = x > envelope ? envelope + (x - envelope) * attack : envelope * release;
      const double gain = std::min(20.0, 8000 / std::max(envelope, 1.0));
      v = static_cast<int>(std::clamp(std::lround(v * gain), -32768L, 32767L));
    }
    EXPECT_EQ(lines_joined(s), text + " ") << snr << " dB";
  }
}

}  // namespace
