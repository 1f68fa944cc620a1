// The programs' --help and --version, and morse-tone's refusal to write
// sound to a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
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
     {"-ss", "-sm", "-sf", "-sx", "-w N", "-F N", "-f N", "-v N", "-lowrez", "-d", "--snr DB",
      "--qsb S", "--qsb-depth DB", "--word-space N", "--weight P", "--jitter P", "--seed N",
      "--ramp MS", "--rate N", "--bits 16", "--wav", "--flac, --ogg, --mp3", "--charset NAME"}},
    {"morse-script",
     MORSE_SCRIPT,
     {"-ss", "-sm", "-sf", "-sx", "-w N", "-F N", "--word-space N", "--weight P", "--jitter P",
      "--seed N", "--charset NAME"}},
    {"morse-dots", MORSE_DOTS, {"--charset NAME"}},
    {"morse-text",
     MORSE_TEXT,
     {"-ss", "-sm", "-sf", "-sx", "-w N", "-F N", "-lowrez", "--rate N", "--bits 8|16",
      "--from KIND", "-d", "--charset NAME"}},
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

// A pseudo-terminal for a child's standard streams; its master end reads
// what the child wrote, without the terminal's carriage returns.
struct Terminal {
  int master = -1;
  std::string path;
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    path = ptsname(master);
    // No echo, so that typed input does not come back among the messages.
    int slave = open(path.c_str(), O_RDWR | O_NOCTTY);
    termios mode{};
    tcgetattr(slave, &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(slave, TCSANOW, &mode);
    close(slave);
  }
  ~Terminal() { close(master); }
  std::string written() const {
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string text;
    char bytes[4096];
    for (ssize_t n; (n = read(master, bytes, sizeof bytes)) > 0;)
      for (ssize_t i = 0; i < n; ++i)
        if (bytes[i] != '\r') text += bytes[i];
    return text;
  }
};

TEST(Interface, HintsOnlyForAPersonAtATerminal) {
  const std::string stdin_hint = "the text is read from standard input";
  struct Case {
    const char* path;
    std::vector<std::string> args;
    std::string hints;
  } cases[] = {
      {MORSE_DOTS,
       {"notes.txt"},
       "morse-dots: ignoring 'notes.txt': " + stdin_hint + " (morse-dots < notes.txt)\n"},
      {MORSE_DOTS,
       {"-w", "20"},
       "morse-dots: ignoring '-w': no such option (morse-dots --help lists them)\n"
       "morse-dots: ignoring '20': " +
           stdin_hint + " (morse-dots < 20)\n"},
      {MORSE_TONE,
       {"chapter.txt"},
       "morse-tone: ignoring 'chapter.txt': " + stdin_hint + " (morse-tone < chapter.txt)\n"},
      {MORSE_TONE,
       {"-f1000", "-v", "10"},
       "morse-tone: '-f1000' is read as -f, taking the next argument as its value; write -f 1000\n"
       "morse-tone: ignoring '10': " +
           stdin_hint + " (morse-tone < 10)\n"},
      {MORSE_TONE,
       {"-v:40", "-f:700", "-farnsworth"},
       "morse-tone: '-v:40' is read as -v, taking the next argument as its value; write -v 40\n"
       "morse-tone: ignoring '-farnsworth': read as -f (the pitch), which takes a value, and "
       "none follows\n"},
      {MORSE_SCRIPT,
       {"-w=20", "-sx", "-F20"},
       "morse-script: '-w=20' is read as -w, taking the next argument as its value; write -w 20\n"
       "morse-script: ignoring '-F20': read as -F, which takes the next argument as its value, "
       "and none follows; write -F 20\n"},
      // Arguments quoted as a shell takes them back, control bytes escaped.
      {MORSE_DOTS,
       {"my notes.txt"},
       "morse-dots: ignoring 'my notes.txt': " + stdin_hint + " (morse-dots < 'my notes.txt')\n"},
      {MORSE_DOTS,
       {"it's\x1b[2J\n"},
       "morse-dots: ignoring $'it\\'s\\e[2J\\n': " + stdin_hint +
           " (morse-dots < $'it\\'s\\e[2J\\n')\n"},
      {MORSE_DOTS,
       {"don't"},
       "morse-dots: ignoring 'don'\\''t': " + stdin_hint + " (morse-dots < 'don'\\''t')\n"},
      // An option word read as a shorter option, or left without its value.
      {MORSE_TONE,
       {"-farnsworth", "25", "-vox", "50"},
       "morse-tone: '-farnsworth' is read as -f (the pitch), taking '25' as its value\n"
       "morse-tone: '-vox' is read as -v (the volume), taking '50' as its value\n"},
      {MORSE_SCRIPT,
       {"-ssb", "-Fast", "25", "-w"},
       "morse-script: '-ssb' is read as -ss (the slow speeds)\n"
       "morse-script: '-Fast' is read as -F (the character speed), taking '25' as its value\n"
       "morse-script: ignoring '-w': -w takes a value, and none follows\n"},
      {MORSE_TONE, {"-h"}, "morse-tone: ignoring '-h': help is morse-tone --help\n"},
      // Spellings that mean what they say, the forms with a colon and plain
      // options: silent.
      {MORSE_TONE,
       {"-wpm", "20", "-freq", "600", "-f:700", "-vol:40", "-vol", "50", "-lowrez"},
       ""},
      {MORSE_SCRIPT, {"-ss", "-w", "20", "-F", "25"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult plain = run_program(c.path, c.args, "e");
    Terminal terminal;
    ASSERT_GE(terminal.master, 0);
    RunOptions at_terminal;
    at_terminal.stderr_path = terminal.path;
    RunResult r = run_program(c.path, c.args, "e", at_terminal);
    EXPECT_EQ(terminal.written(), c.hints);
    // Hints never change the output or the status; elsewhere, silence.
    EXPECT_EQ(r.status, plain.status);
    EXPECT_TRUE(r.out == plain.out);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.status, 0);
  }
}

TEST(Interface, ATerminalOnStandardInputIsToldHowToEnd) {
  const char* programs[] = {MORSE_DOTS, MORSE_SCRIPT, MORSE_TONE};
  for (const char* path : programs) {
    SCOPED_TRACE(path);
    Terminal terminal;
    ASSERT_GE(terminal.master, 0);
    // A typed line, then Ctrl-D at the start of the next.
    ASSERT_EQ(write(terminal.master, "e\n\x04", 3), 3);
    RunOptions typed;
    typed.stdin_path = terminal.path;
    typed.stderr_path = terminal.path;
    RunResult r = run_program(path, {}, "", typed);
    std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
    EXPECT_EQ(terminal.written(), name + ": reading text from the terminal until Ctrl-D\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == run_program(path, {}, "e\n").out);
  }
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

namespace {

TEST(Interface, CharacterTablesInEveryProgram) {
  const char* all[] = {MORSE_DOTS, MORSE_SCRIPT, MORSE_TONE};
  for (const char* path : all) {
    SCOPED_TRACE(path);
    std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
    // An unknown table: one line naming the tables, status 1, nothing written.
    RunResult r = run_program(path, {"--charset", "klingon"}, "e");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, name + ": unknown character table 'klingon' (the tables are default, itu, "
                            "latin, cyrillic, greek)\n");
    // The built-in table by name is the default, byte for byte.
    EXPECT_TRUE(run_program(path, {"--charset=default"}, "don't é\n").out ==
                run_program(path, {}, "don't é\n").out);
    // A character keys what a group of letters with the same elements keys:
    // ä is .-.- as *aa* is; Ж is ...- as v is; Ω is .-- as w is.
    struct Same {
      const char* table;
      const char* text;
      const char* as_default;
    } same[] = {{"latin", "Ä ä\n", "*aa* *aa*\n"},
                {"cyrillic", "Жж\n", "vv\n"},
                {"greek", "Ωω\n", "ww\n"},
                {"itu", "(+)\n", "*kn**ar**kk*\n"}};
    for (const auto& s : same) {
      SCOPED_TRACE(s.table);
      RunResult table = run_program(path, {"--charset", s.table}, s.text);
      EXPECT_EQ(table.status, 0);
      EXPECT_TRUE(table.out == run_program(path, {}, s.as_default).out);
    }
  }
  EXPECT_EQ(run_program(MORSE_DOTS, {"--charset", "itu"}, "don't (c) a+b \"q\" 3×4\n").out,
            "-.. --- -. .----. -  -.--. -.-. -.--.-  .- .-.-. -...  .-..-. --.- .-..-.  "
            "...-- -..- ....-  \n");
}

}  // namespace
