// morse-script end to end: the whole timing script, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

// Runs morse-script as a child process and compares what it prints with expected scripts. script()
// wraps a body between the fixed header and trailer, so the cases state only the body: durations
// in milliseconds, "+" for sound and "-" for silence.
const std::string header = "<Ditalogue>vokset-0.96\n";
const std::string trailer = "</Ditalogue>\n<readerURL>\n" MORSE_READER_URL "\n</readerURL>\n";

std::string script(const std::string& body) { return header + body + "\n" + trailer; }

TEST(MorseScript, WritesHeaderBodyClosingTagAndReaderBlock) {
  // With no options a dit is 66: "e" gives +66 and a letter gap of 198, and white space adds 264,
  // hence 462 in "e e". Under "-ss" the gap is 79 + 2 x 643 = 1365.
  struct Case {
    const char* input;
    std::vector<std::string> args;
    const char* body;
  } cases[] = {
      {"e e\n", {}, "+66-462+66-462"},
      {"", {}, ""},
      {"t\n", {}, "+198-462"},
      {"et", {}, "+66-198+198-198"},
      {" e", {}, "-264+66-198"},
      {"e", {"-ss"}, "+79-1365"},
      {"#", {}, "-132"},
      {"n", {}, "+198-66+66-198"},
      {"*sk*", {}, "+66-66+66-66+66-66+198-66+66-66+198-198"},
      {"e", {"-w", "100"}, "+11-33"},
      {"ee", {"-w", "10", "-F", "25"}, "+47-647+47-647"},
      {"e\n", {"-sm"}, "+66-1164"},
      {"e", {"-sx"}, "+59-177"},
      {"e", {"-w"}, "+66-198"},
      {"e", {"-f", "-w", "30"}, "+39-117"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    RunResult r = run_program(MORSE_SCRIPT, c.args, c.input);
    EXPECT_EQ(r.out, script(c.body));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(MorseScript, SilencesMergeAndSignsAlternate) {
  RunResult r = run_program(MORSE_SCRIPT, {"-sm"}, "Hello, World  *sk* 73 #$ =\r\n");
  ASSERT_EQ(r.out.substr(0, header.size()), header);
  // The body is the one line after the header, cut before its line end.
  std::string body = r.out.substr(header.size(), r.out.find('\n', header.size()) - header.size());
  ASSERT_FALSE(body.empty());
  char last_sign = 0;
  for (char ch : body) {
    if (ch == '+' || ch == '-') {
      // last_sign starts at 0, so the first sign passes whichever it is.
      EXPECT_NE(ch, last_sign) << body;
      last_sign = ch;
    }
  }
  EXPECT_EQ(last_sign, '-');
}

// Ten million spaces under "-ss" owe 10,000,000 x 4 x 643 ms of silence,
// far beyond the range of an int; it must come out as one exact number.
TEST(MorseScript, LongRunOfWhiteSpaceIsOneExactSilence) {
  // The shell makes the spaces, and the status is that of morse-script, the last command in the
  // pipeline.
  RunResult r = run_shell(std::string("head -c 10000000 /dev/zero | tr '\\0' ' ' | ") +
                          MORSE_SCRIPT + " -ss");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, script("-25720000000"));
}

}  // namespace
