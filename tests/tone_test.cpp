// morse-tone end to end: byte counts, layout, options and diagnostics.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using Args = std::vector<std::string>;

// Each test drives the program through this helper, so a check sees just what a user would: bytes
// on standard output, text on standard error and the exit status.
RunResult tone(const Args& args, const std::string& input) {
  return run_program(MORSE_TONE, args, input);
}

// Tells whether bytes [from, to) all sit at 0x80, the middle of the unsigned 8-bit range. Only
// `to` is clamped to the size, so `from` must not lie past the end. An empty range counts as
// silent.
bool all_silent(const std::string& b, std::size_t from = 0, std::size_t to = std::string::npos) {
  to = std::min(to, b.size());
  return std::all_of(b.begin() + from, b.begin() + to, [](char x) { return x == '\x80'; });
}

// At the default speed a dot is 2940 samples. The tone takes two more (2942), the gap after it one
// dot (2940), the letter gap two (5880), and the newline adds a word gap of four (11760).
TEST(MorseTone, LetterELaidOutAsToneTailAndGaps) {
  RunResult r = tone({}, "e\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.size(), 23522u);  // 2942 + 2940 + 5880 + 11760
  // The attack ramp starts at gain 0, so the first sample is the midpoint even though the tone has
  // begun.
  EXPECT_EQ(r.out[0], '\x80');
  EXPECT_FALSE(all_silent(r.out, 0, 2942));
  // The tone fades out inside the silence that follows it: 441 samples are 10 ms at 44100 per
  // second, and they add nothing to the byte count.
  EXPECT_FALSE(all_silent(r.out, 2942, 2942 + 441)) << "release tail";
  EXPECT_TRUE(all_silent(r.out, 2942 + 441));
}

TEST(MorseTone, EmptyInputWritesNothing) {
  RunResult r = tone({}, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
}

// Out-of-range values are pulled to the nearest limit, and an empty value reads as 0, so `-f:`
// gives pitch 40. An option that needs a value takes the next argument whatever it looks like: in
// `-f -w 30` the `-w` is the pitch text, and the speed stays 18.
TEST(MorseTone, DiagnosticLinesShowTheSettings) {
  struct Case {
    Args args;
    const char* lines;
    bool header = false;  // a file format's header is written, even for no text
  } cases[] = {
      {{"-d"}, "Pitch: 800 Volume: 70%\nWPM: 18 Farnsworth: 18\n"},
      {{"-debug"}, "Pitch: 800 Volume: 70%\nWPM: 18 Farnsworth: 18\n"},
      {{"-w", "10", "-F", "25", "-d"}, "Pitch: 800 Volume: 70%\nWPM: 10 Farnsworth: 25\n"},
      {{"-f", "20", "-d"}, "Pitch: 40 Volume: 70%\nWPM: 18 Farnsworth: 18\n"},
      {{"-f", "9000", "-d"}, "Pitch: 3200 Volume: 70%\nWPM: 18 Farnsworth: 18\n"},
      {{"-freq", "600", "-d"}, "Pitch: 600 Volume: 70%\nWPM: 18 Farnsworth: 18\n"},
      {{"-f:700", "-d"}, "Pitch: 700 Volume: 70%\nWPM: 18 Farnsworth: 18\n"},
      {{"-f:", "-d"}, "Pitch: 40 Volume: 70%\nWPM: 18 Farnsworth: 18\n"},
      {{"-v", "150", "-d"}, "Pitch: 800 Volume: 100%\nWPM: 18 Farnsworth: 18\n"},
      {{"-vol:", "-d"}, "Pitch: 800 Volume: 0%\nWPM: 18 Farnsworth: 18\n"},
      {{"-vol:45", "-d"}, "Pitch: 800 Volume: 45%\nWPM: 18 Farnsworth: 18\n"},
      {{"-lowrez", "-f", "3000", "-d"}, "Pitch: 3000 Volume: 70%\nWPM: 18 Farnsworth: 18\n"},
      {{"-f", "-w", "30", "-d"}, "Pitch: 40 Volume: 70%\nWPM: 18 Farnsworth: 18\n"},
      {{"-ss", "-d", "-v"}, "Pitch: 800 Volume: 70%\nWPM: 5 Farnsworth: 15\n"},
      {{"-sm", "-d"}, "Pitch: 800 Volume: 70%\nWPM: 12 Farnsworth: 18\n"},
      {{"-F", "30", "-d"}, "Pitch: 800 Volume: 70%\nWPM: 18 Farnsworth: 30\n"},
      {{"-D"}, ""},
      // A third line names the long options in force, and only those set
      // to other than their defaults (a default given is not in force).
      {{"-d", "--snr", "6", "--rate=22050", "--seed", "7", "--weight", "50", "--ogg", "--wav"},
       "Pitch: 800 Volume: 70%\nWPM: 18 Farnsworth: 18\n"
       "Long options: --seed 7 --snr 6 --rate 22050 --wav\n",
       true},
      {{"-d", "--jitter", "12.5", "--word-space", "3", "--qsb", "8", "--qsb-depth", "20", "--ramp",
        "0", "--bits", "16", "--charset", "greek"},
       "Pitch: 800 Volume: 70%\nWPM: 18 Farnsworth: 18\n"
       "Long options: --word-space 3 --jitter 12.5 --qsb 8 --qsb-depth 20 --ramp 0 --bits 16 "
       "--charset greek\n"},
      {{"-d", "-lowrez", "--weight", "50", "--qsb-depth", "15"},
       "Pitch: 800 Volume: 70%\nWPM: 18 Farnsworth: 18\n"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    RunResult r = tone(c.args, "");
    EXPECT_EQ(r.err, c.lines);
    // With no text to key, any output can only be a file header.
    EXPECT_EQ(r.out.empty(), !c.header);
    EXPECT_EQ(r.status, 0);
  }
}

TEST(MorseTone, VolumeZeroIsAllSilence) {
  for (const Args& args : {Args{"-v", "0"}, Args{"-vol:0"}}) {
    RunResult r = tone(args, "Hello *sk* 73\n");
    // Needed because all_silent is true for an empty string, so a run that wrote nothing would
    // pass.
    ASSERT_FALSE(r.out.empty());
    EXPECT_TRUE(all_silent(r.out));
  }
}

TEST(MorseTone, LowRateCapsThePitchAtTwoThousand) {
  RunResult capped = tone({"-lowrez", "-f", "3000"}, "ab");
  RunResult at_cap = tone({"-lowrez", "-f", "2000"}, "ab");
  // A pitch just under the cap must sound different; otherwise the equality above could hold
  // merely because pitch had no effect.
  RunResult below = tone({"-lowrez", "-f", "1900"}, "ab");
  ASSERT_FALSE(capped.out.empty());
  EXPECT_EQ(capped.out, at_cap.out);
  EXPECT_NE(capped.out, below.out);
  // No cap at the normal rate.
  EXPECT_NE(tone({"-f", "3000"}, "ab").out, tone({"-f", "2000"}, "ab").out);
}

// Output length reveals the rate in use. A shortened spelling leaves the normal rate, while extra
// letters after the full word still select the low one.
TEST(MorseTone, LowrezMustBeSpelledInFull) {
  EXPECT_EQ(tone({"-lowre"}, "e").out.size(), tone({}, "e").out.size());
  EXPECT_EQ(tone({"-lowrezz"}, "e").out.size(), tone({"-lowrez"}, "e").out.size());
}

// The dot follows the Farnsworth speed: 25 WPM is 48 ms, or 2116 whole samples at 44100. The
// slower gaps fit the overall speed: at 10 WPM a word has 264600 samples, and taking off 36 dots
// of 2116 leaves 188424, which over 14 gaps is 13458.
TEST(MorseTone, ByteCountsPerElementFollowTheUnits) {
  struct Row {
    Args args;
    int dot, gap;
  } rows[] = {
      {{}, 2940, 2940},
      {{"-ss"}, 3528, 28728},
      {{"-sm"}, 2940, 8190},
      {{"-sx"}, 2646, 2646},
      {{"-w", "5"}, 10584, 10584},
      {{"-w", "100"}, 529, 529},
      {{"-w", "10", "-F", "25"}, 2116, 13458},
      {{"-lowrez"}, 533, 533},
      {{"-lowrez", "-ss"}, 640, 5211},
      {{"-lowrez", "-sm"}, 533, 1486},
      {{"-lowrez", "-w", "100"}, 96, 96},
      {{"-lowrez", "-w", "10", "-F", "25"}, 384, 2441},
  };
  for (const auto& r : rows) {
    std::string trace;
    for (const auto& a : r.args) trace += a + " ";
    SCOPED_TRACE(trace);
    // Each element includes the one-dot silence after it: a dit is (dot + 2) + dot, a dah (3 * dot
    // + 2) + dot. That silence plus the letter gap makes three units at equal speeds, and a word
    // gap brings it to seven.
    const std::size_t dit = 2 * r.dot + 2, dah = 4 * r.dot + 2, letter = 2 * r.gap,
                      word = 4 * r.gap;
    EXPECT_EQ(tone(r.args, "e").out.size(), dit + letter);
    EXPECT_EQ(tone(r.args, "t").out.size(), dah + letter);
    // A character with no code still costs a letter gap, whereas a space costs a word gap alone.
    EXPECT_EQ(tone(r.args, "#").out.size(), letter);
    EXPECT_EQ(tone(r.args, " ").out.size(), word);
    // Between asterisks, s and k run together as one sign of four dits and two dahs with a single
    // letter gap at its end.
    EXPECT_EQ(tone(r.args, "*sk* n\n").out.size(),
              4 * dit + 2 * dah + letter + word + dah + dit + letter + word);
  }
}

}  // namespace

namespace {

// Opens in binary mode so no byte is translated. A file that cannot be opened yields an empty
// string, which the caller must check for.
std::string read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::string data;
  if (!f) return data;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) data.append(buffer, n);
  std::fclose(f);
  return data;
}

// Golden files hold the exact sound of a few short texts, made from the rules
// of the sound by golden/make_golden.py (which lists the same cases); they
// change only on purpose.
TEST(MorseTone, MatchesGoldenFilesByteForByte) {
  struct Case {
    const char* file;
    Args args;
    const char* input;
  } cases[] = {
      {"e.raw", {}, "e\n"},
      {"paris-lowrez-w100.raw", {"-lowrez", "-w", "100"}, "Paris 73 *sk*\n"},
      {"et-lowrez-ss-capped.raw", {"-lowrez", "-ss", "-v", "100", "-f", "3000"}, "e t"},
      {"cq-f1234-v33-sx.raw", {"-f:1234", "-vol:33", "-sx"}, "cq =\n"},
      // One sample of this dash rounds to another byte if the last step of
      // the sample math is done in double precision.
      {"t-f700-v18-w100.raw", {"-f", "700", "-v", "18", "-w", "100"}, "t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string expected = read_file(std::string(MORSE_GOLDEN_DIR "/") + c.file);
    // Catches a missing golden file by name, before an empty expectation is compared with real
    // output.
    ASSERT_FALSE(expected.empty());
    RunResult r = tone(c.args, c.input);
    EXPECT_EQ(r.out.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary strings; the size
    // check above gives the first clue instead.
    EXPECT_TRUE(r.out == expected);
  }
}

}  // namespace
