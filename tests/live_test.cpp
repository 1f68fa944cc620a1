// Output that keeps up with its input: what a program has made is written
// before it waits for more, so a person typing or a slow producer sees each
// word's code at once; and it is the same output as a run on a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

TEST(LiveOutput, AWordArrivesBeforeTheInputEnds) {
  struct Case {
    const char* name;
    const char* path;
    std::string expected;  // all that "e " must have made, with the input still open
  } cases[] = {
      {"morse-dots", MORSE_DOTS, ".  "},
      {"morse-script", MORSE_SCRIPT, "<Ditalogue>vokset-0.96\n+66"},
      // The tone, its element silence, the letter gap and the word gap.
      {"morse-tone", MORSE_TONE, std::string(2942 + 2940 + 5880 + 11760, '?')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveProgram live = start_program(c.path, {});
    ASSERT_EQ(write(live.in, "e ", 2), 2);
    // A generous bound: the bytes are due at once, not after a timeout.
    std::string early = read_for(live.out, c.expected.size(), 20);
    if (c.path == std::string(MORSE_TONE))
      EXPECT_EQ(early.size(), c.expected.size());
    else
      EXPECT_EQ(early, c.expected);
    ASSERT_EQ(write(live.in, "t\n", 2), 2);
    RunResult rest = finish_program(live);
    EXPECT_EQ(rest.status, 0);
    EXPECT_TRUE(early + rest.out == run_program(c.path, {}, "e t\n").out)
        << "the same bytes as a run on a file";
  }
}

TEST(LiveOutput, ALastWordInNoiseArrivesOnceTheNoiseAfterItHoldsAPause) {
  // Sound whose last word has seconds of noise after it and nothing keyed:
  // the word and the line's end come out with the input still open (the
  // last mark waited for the next one's start, and the word with it), read
  // by the level keyer (+30 dB) and by the soft keyer (0 dB). "73" has
  // fewer marks than the units are first read from: they are read once the
  // squelch has been shut as long as between overs.
  for (const std::string text : {"cq de dl1abc", "73"})
  for (const char* snr : {"30", "0"}) {
    SCOPED_TRACE(text + " at " + snr + " dB");
    std::string sound = run_program(MORSE_TONE, {"--snr", snr}, text + std::string(25, ' ') + "\n").out;
    LiveProgram live = start_program(MORSE_TEXT, {});
    ASSERT_EQ(write(live.in, sound.data(), sound.size()), static_cast<ssize_t>(sound.size()));
    std::string early = read_for(live.out, text.size() + 1, 20);
    EXPECT_EQ(early, text + "\n");
    RunResult rest = finish_program(live);
    EXPECT_EQ(rest.status, 0);
    EXPECT_TRUE(early + rest.out == run_program(MORSE_TEXT, {}, sound).out)
        << "the same bytes as a run on a file";
  }
}

}  // namespace
