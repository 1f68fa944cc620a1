// The programs' --help and --version, and morse-tone's refusal to write
// sound to a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "run_program.h"

namespace {

struct Program {
  const char* name;
  const char* path;
  std::vector<std::string> options;  // each must have its line in --help
};

const Program programs[] = {
    {"morse-tone",
     MORSE_TONE,
     {"-ss", "-sm", "-sf", "-sx", "-w N", "-F N", "-f N", "-v N", "-lowrez", "-d"}},
    {"morse-script", MORSE_SCRIPT, {"-ss", "-sm", "-sf", "-sx", "-w N", "-F N"}},
    {"morse-dots", MORSE_DOTS, {}},
};

TEST(Interface, HelpListsEveryOptionAndAnExample) {
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    RunResult r = run_program(p.path, {"-w", "30", "--help"}, "e");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(std::string("Usage: ") + p.name, 0), 0u) << r.out;
    for (const auto& option : p.options)
      EXPECT_NE(r.out.find("\n  " + option + " "), std::string::npos) << option;
    EXPECT_NE(r.out.find("Example: "), std::string::npos);
    EXPECT_NE(r.out.find(std::string("| ") + p.name), std::string::npos);
  }
}

TEST(Interface, VersionIsOneLine) {
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    RunResult r = run_program(p.path, {"--version"}, "e");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(p.name) + " " MORSE_VERSION "\n");
  }
}

TEST(Interface, OnlyExactWordsAskForHelp) {
  RunResult plain = run_program(MORSE_DOTS, {}, "e");
  for (const char* arg : {"--hel", "--helpme", "-help", "--Version", "-d"})
    EXPECT_EQ(run_program(MORSE_DOTS, {arg}, "e").out, plain.out) << arg;
}

TEST(Interface, HelpInAValuePositionIsAValue) {
  // "-w --help" is -w with the value "--help" (read as 0, raised to 5 wpm).
  RunResult slow = run_program(MORSE_SCRIPT, {"-w", "5"}, "e");
  for (const char* info : {"--help", "--version"}) {
    SCOPED_TRACE(info);
    EXPECT_EQ(run_program(MORSE_SCRIPT, {"-w", info}, "e").out, slow.out);
    EXPECT_EQ(run_program(MORSE_TONE, {"-f", info, "-d"}, "").err,
              "Pitch: 40 Volume: 70%\nWPM: 18 Farnsworth: 18\n");
  }
  // morse-dots takes no options: every argument is looked at.
  EXPECT_EQ(run_program(MORSE_DOTS, {"-w", "--version"}, "e").out,
            "morse-dots " MORSE_VERSION "\n");
}

TEST(Interface, HelpToAFullDeviceIsAWriteError) {
  RunOptions full;
  full.stdout_path = "/dev/full";
  RunResult r = run_program(MORSE_SCRIPT, {"--help"}, "", full);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "morse-script: write error: No space left on device\n");
}

TEST(Interface, ToneRefusesToWriteSoundToATerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  RunOptions terminal;
  terminal.stdout_path = ptsname(master);
  RunResult r = run_program(MORSE_TONE, {"-d", "-lowrez"}, "e\n", terminal);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Pitch: 800 Volume: 70%\nWPM: 18 Farnsworth: 18\n"
            "morse-tone: not writing sound to a terminal; pipe it to a player, e.g. "
            "morse-tone < text | aplay -f U8 -r 8000 -c 1\n");
  // Nothing reached the terminal.
  fcntl(master, F_SETFL, O_NONBLOCK);
  char byte;
  EXPECT_LE(read(master, &byte, 1), 0);
  // The other two write text and do not refuse.
  r = run_program(MORSE_DOTS, {}, "e", terminal);
  EXPECT_EQ(r.status, 0);
  close(master);
}

}  // namespace
