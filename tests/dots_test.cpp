// morse-dots end to end: the built program's exact output.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"

namespace {

// Runs the built morse-dots and compares its complete output, error text and status with literal
// text. A character's code is followed by one space, a white space byte adds one more, and a
// single newline closes the output whatever the input ended with.
struct DotsCase {
  const char* name;
  std::string input;
  std::string output;
};

TEST(MorseDots, WritesExactOutput) {
  const DotsCase cases[] = {
      {"empty", "", "\n"},
      {"hello world", "Hello, World\n", ".... . .-.. .-.. --- --..--  .-- --- .-. .-.. -..  \n"},
      {"no code", "a#b", ".- x -... \n"},
      {"group", "*sk*", "...-.- \n"},
      {"unclosed group", "*ar", ".-.-.\n"},
      {"upper case", "SOS", "... --- ... \n"},
      {"lower case", "sos", "... --- ... \n"},
      {"CR LF", "e\r\n", ".   \n"},
      {"tab", "e\tt", ".  - \n"},
      {"NUL", std::string("a\0b", 3), ".- x -... \n"},
      {"high bytes", "\x80\xff\xc9", "x x x \n"},
      {"procedural signals", "=@!", ".-.-. ...-.- ...-.- \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run_program(MORSE_DOTS, {}, c.input);
    EXPECT_EQ(r.out, c.output);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(MorseDots, AcceptsEveryByteAndIgnoresArguments) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // Each copy holds one '*': the first opens a group and the second closes it, so the bytes
  // between them are read inside a group.
  RunResult r = run_program(MORSE_DOTS, {"-w", "30", "-ss", "junk"}, all + all);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  RunResult plain = run_program(MORSE_DOTS, {}, all + all);
  EXPECT_EQ(r.out, plain.out);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.out.find_first_not_of(".-x "), r.out.size() - 1) << "one newline, at the end";
}

}  // namespace
