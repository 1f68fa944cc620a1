// The sound checked by tools nobody here wrote: sox reads it as raw unsigned
// 8-bit mono and finds the tone's frequency, and the multimon-ng Morse
// decoder reads the text back. Skipped where the tools are missing, except
// in CI, where they are installed and must run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// Relies on the shell's exit status: "command -v" gives 0 only when the name resolves, and its
// printed path is thrown away.
bool have(const std::string& tool) {
  return run_shell("command -v " + tool + " >/dev/null").status == 0;
}

// A macro rather than a function, because FAIL and GTEST_SKIP work by returning from the function
// they stand in: here that must be the test body itself. The do/while (0) makes it one statement
// that takes its own semicolon.
#define REQUIRE_TOOL(tool)                                                            \
  do {                                                                                \
    if (!have(tool)) {                                                                \
      if (std::getenv("CI") != nullptr) FAIL() << tool << " must be installed in CI"; \
      GTEST_SKIP() << tool << " is not installed";                                    \
    }                                                                                 \
  } while (0)

// The process id keeps test processes running side by side apart, the counter keeps calls within
// one process apart. Only a name is made; the caller creates the file and removes it.
std::string temp_name(const std::string& suffix) {
  static int counter = 0;
  return "/tmp/morse-players-" + std::to_string(getpid()) + "-" + std::to_string(counter++) +
         suffix;
}

// Ends right after the rate, so the caller must append the input next: a file name, or " -" for
// standard input.
std::string sox_raw(int rate) {
  return "sox -t raw -e unsigned-integer -b 8 -c 1 -r " + std::to_string(rate);
}

// The 8-bit samples of a WAV file that sox wrote (the "data" chunk).
std::vector<unsigned char> wav_samples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The chunks start after the 12 bytes of "RIFF", the overall size and "WAVE".
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::string id = bytes.substr(at, 4);
    // Chunk sizes are little-endian. The top byte is widened before its shift, since 128 or more
    // shifted by 24 would not fit a 32-bit int.
    std::size_t size = static_cast<unsigned char>(bytes[at + 4]) |
                       static_cast<unsigned char>(bytes[at + 5]) << 8 |
                       static_cast<unsigned char>(bytes[at + 6]) << 16 |
                       static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 7])) << 24;
    if (id == "data") {
      // A size larger than what follows is cut to the bytes present. The subtraction cannot wrap,
      // as the loop condition has made sure of the 8 header bytes.
      size = std::min(size, bytes.size() - at - 8);
      return std::vector<unsigned char>(bytes.begin() + at + 8, bytes.begin() + at + 8 + size);
    }
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  // No "data" chunk gives an empty vector, which the caller's size check turns into a failure.
  return {};
}

// The frequency of the tone in samples [from, to): upward crossings of the
// middle, placed between samples by linear interpolation.
double crossing_frequency(const std::vector<unsigned char>& s, std::size_t from, std::size_t to,
                          int rate) {
  double first = -1, last = -1;
  // Starts at -1 because N crossings enclose N - 1 whole periods: the first crossing only brings
  // it to 0.
  int cycles = -1;
  for (std::size_t i = from; i + 1 < to; ++i) {
    double a = s[i] - 128.0, b = s[i + 1] - 128.0;
    // Strict on one side only, so a sample of exactly 128 counts once. It also makes b - a
    // positive, never a zero divisor.
    if (a < 0 && b >= 0) {
      // With a = -2 and b = 6 the crossing lies at i + 0.25.
      double t = i + (-a) / (b - a);
      if (first < 0) first = t;
      last = t;
      ++cycles;
    }
  }
  // Periods per sample times samples per second. Fewer than two crossings make the divisor 0, and
  // the result is then no finite number, which fails the caller's EXPECT_NEAR.
  return cycles * rate / (last - first);
}

TEST(Players, SoxReadsTheSoundAtItsRateAndPitch) {
  REQUIRE_TOOL("sox");
  struct Case {
    std::vector<std::string> args;
    int rate, sounds_at;
  } cases[] = {
      {{"-f", "440"}, 44100, 440},
      {{}, 44100, 800},
      {{"-f", "1234"}, 44100, 1234},
      {{"-f", "3000"}, 44100, 3000},
      {{"-lowrez", "-f", "600"}, 8000, 600},
      {{"-lowrez", "-f", "3000"}, 8000, 2000},  // capped at a quarter of the rate
  };
  // By value, because the speed is appended to each case's own arguments below.
  for (auto c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    c.args.insert(c.args.end(), {"-w", "5"});
    RunResult tone = run_program(MORSE_TONE, c.args, "t");  // one dash of 0.72 s
    ASSERT_EQ(tone.status, 0);
    std::string raw = temp_name(".raw"), wav = temp_name(".wav");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // sox opens it.
    std::ofstream(raw, std::ios::binary) << tone.out;
    RunResult sox = run_shell(sox_raw(c.rate) + " " + raw + " " + wav + " && soxi -s " + wav);
    EXPECT_EQ(sox.status, 0) << sox.err;
    EXPECT_EQ(sox.err, "") << "sox complains";
    EXPECT_EQ(sox.out, std::to_string(tone.out.size()) + "\n") << "length in samples";
    std::vector<unsigned char> samples = wav_samples(wav);
    ASSERT_EQ(samples.size(), tone.out.size());
    // The dash without its ramps: 3 x 10584 samples at 44100, 3 x 1920 at 8000.
    std::size_t ramp = c.rate / 100, dash = 3 * (c.rate * 12 / 50);
    // Leaves out a ramp's length at both ends, where the level still changes: at 44100, samples
    // 441 to 31311.
    double measured = crossing_frequency(samples, ramp, dash - ramp, c.rate);
    // The tone is made with 6.28 in place of two pi, so it sounds slightly low: 3000 asked for
    // gives about 2998.5, outside the tolerance of 1 Hz if not allowed for.
    EXPECT_NEAR(measured, c.sounds_at * 6.28 / 6.283185307179586, 1.0);
    std::remove(raw.c_str());
    std::remove(wav.c_str());
  }
}

// Makes the comparison blind to case and to blanks at the ends; spaces between words still count.
// Blank text gives "", as substr would throw on npos.
std::string trimmed_upper(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \n"), end = text.find_last_not_of(" \n");
  std::string out = begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

TEST(Players, DecoderReadsTheTextBack) {
  REQUIRE_TOOL("sox");
  REQUIRE_TOOL("multimon-ng");
  const char* sentences[] = {
      "what is your qth? my name is joe, rst 599: ok. 73/dx - end",
      "the quick brown fox jumps over the lazy dog 1234567890",
      "cq cq de paris, pse k.",
      "meet at 10:45 / grid jo22 - tnx?",
  };
  // The decoder is tuned for about 18 to 20 wpm: fixed timing for each
  // setting, and the 20 wpm preset slowed to 18 by telling sox a rate 10 %
  // below the real one.
  struct Setting {
    const char* option;
    // Scales the rate told to sox: 0.9 turns 44100 into 39690, so the same samples last longer and
    // the pitch drops by the same tenth.
    double stretch;
    const char* decoder;
  } settings[] = {
      {"", 1.0, "-d 66 -g 66"},
      {"-sm", 1.0, "-d 66 -g 100"},
      {"-ss", 1.0, "-d 79 -g 300"},
      {"-sx", 0.9, "-d 66 -g 66"},
  };
  for (const char* sentence : sentences) {
    for (const auto& s : settings) {
      for (bool low : {false, true}) {
        std::string options = std::string(s.option) + (low ? " -lowrez" : "");
        SCOPED_TRACE(options + ": " + sentence);
        int rate = static_cast<int>((low ? 8000 : 44100) * s.stretch);
        // The sentence stands in single quotes, so it must not contain an apostrophe. sox converts
        // to the signed 16-bit, 22050 per second input that multimon-ng reads, levels the peak to
        // -3 dB and adds 3 s of silence after the last letter.
        std::string command = std::string("printf '%s\\n' '") + sentence + "' | " + MORSE_TONE +
                              " " + options + " | " + sox_raw(rate) +
                              " - -t raw -e signed-integer -b 16 -c 1 -r 22050 - gain -n -3 pad 0 3"
                              " | multimon-ng -q -c -a MORSE_CW -x -o 1000 -y " +
                              s.decoder + " -t raw -";
        RunResult r = run_shell(command);
        EXPECT_EQ(trimmed_upper(r.out), trimmed_upper(sentence));
      }
    }
  }
}

TEST(Players, WavHeaderIsReadBackBySoxAndPython) {
  REQUIRE_TOOL("sox");
  REQUIRE_TOOL("python3");
  struct Case {
    // "--wav" must come first in each list: the raw run below drops the first argument.
    std::vector<std::string> args;
    int rate, bytes_per_sample;
  } cases[] = {
      {{"--wav"}, 44100, 1},
      {{"--wav", "--bits", "16", "--rate", "48000"}, 48000, 2},
      {{"--wav", "-lowrez", "--snr", "10"}, 8000, 1},
  };
  // Counts the samples actually read instead of trusting the header's frame count, so one script
  // serves both file and pipe. With no argument it reads standard input.
  const std::string python =
      "python3 -c 'import sys, wave; w = wave.open(sys.stdin.buffer if len(sys.argv) < 2 else "
      "sys.argv[1]); n = len(w.readframes(1 << 30)) // w.getsampwidth(); "
      "print(w.getframerate(), w.getsampwidth(), w.getnchannels(), n)'";
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> raw_args(c.args.begin() + 1, c.args.end());
    // The expected length comes from the same sound without a header: its bytes divided by the
    // bytes per sample.
    std::size_t frames = run_program(MORSE_TONE, raw_args, "cq de me\n").out.size() /
                         static_cast<std::size_t>(c.bytes_per_sample);
    std::string expected = std::to_string(c.rate) + " " + std::to_string(c.bytes_per_sample) +
                           " 1 " + std::to_string(frames) + "\n";
    std::string options;
    for (const auto& a : c.args) options += " " + a;
    std::string command = "printf 'cq de me\\n' | " + std::string(MORSE_TONE) + options;
    // A file: sizes patched in, so both read the true length from the header.
    std::string wav = temp_name(".wav");
    ASSERT_EQ(run_shell(command + " > " + wav).status, 0);
    RunResult py = run_shell(python + " " + wav);
    EXPECT_EQ(py.out, expected) << py.err;
    RunResult soxi = run_shell("soxi -s " + wav + " && soxi -r " + wav + " && soxi -b " + wav);
    EXPECT_EQ(soxi.out, std::to_string(frames) + "\n" + std::to_string(c.rate) + "\n" +
                            std::to_string(8 * c.bytes_per_sample) + "\n");
    EXPECT_EQ(soxi.err, "");
    std::remove(wav.c_str());
    // A pipe: sizes unknown, read to the end of the stream.
    py = run_shell(command + " | " + python);
    EXPECT_EQ(py.out, expected) << py.err;
    RunResult sox = run_shell(command + " | sox -t wav - -t raw - 2>/dev/null | wc -c");
    // wc counts bytes, so a 16-bit case must give twice its number of frames.
    EXPECT_EQ(sox.out, std::to_string(frames * c.bytes_per_sample) + "\n");
  }
}

TEST(Players, DecoderReadsTheTextThroughNoiseAndAHumanFist) {
  REQUIRE_TOOL("sox");
  REQUIRE_TOOL("multimon-ng");
  const char* sentences[] = {
      "cq cq de paris, pse k. the quick brown fox 1234",
      "what is your qth? my name is joe, rst 599: ok. 73/dx - end",
      "meet at 10:45 / grid jo22 - tnx?",
  };
  // 20 wpm at +10 dB with 5 % jitter; the decoder finds its own threshold
  // and timing.
  for (const char* sentence : sentences) {
    // Several seeds, so that a pass does not hang on one particular run of noise and jitter.
    for (const char* seed : {"1", "2", "3"}) {
      SCOPED_TRACE(std::string(sentence) + ", seed " + seed);
      std::string command = std::string("printf '%s\\n' '") + sentence + "' | " + MORSE_TONE +
                            " -w 20 --snr 10 --jitter 5 --seed " + seed + " | " + sox_raw(44100) +
                            " - -t raw -e signed-integer -b 16 -c 1 -r 22050 - gain -n -3 pad 0 3"
                            " | multimon-ng -q -c -a MORSE_CW -t raw -";
      // The whole text must match: a single misread letter or lost word space fails the case.
      EXPECT_EQ(trimmed_upper(run_shell(command).out), trimmed_upper(sentence));
    }
  }
}

}  // namespace
