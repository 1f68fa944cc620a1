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

}  // namespace
