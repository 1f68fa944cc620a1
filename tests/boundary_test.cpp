// Failures at the process boundary, for all three programs: write errors,
// read errors and a reader that goes away.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"

namespace {

struct Program {
  const char* name;
  const char* path;
};

const Program programs[] = {
    {"morse-tone", MORSE_TONE},
    {"morse-script", MORSE_SCRIPT},
    {"morse-dots", MORSE_DOTS},
};

TEST(Boundary, WriteErrorIsReportedWithStatusOne) {
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    RunOptions full;
    full.stdout_path = "/dev/full";
    RunResult r = run_program(p.path, {}, "abc\n", full);
    EXPECT_EQ(r.err, std::string(p.name) + ": write error: No space left on device\n");
    EXPECT_EQ(r.status, 1);

    // Output larger than any buffer fails part-way; the reason survives.
    r = run_program(p.path, {"-w", "100"}, std::string(300000, 'e'), full);
    EXPECT_EQ(r.err, std::string(p.name) + ": write error: No space left on device\n");
    EXPECT_EQ(r.status, 1);

    RunOptions closed;
    closed.close_stdout = true;
    r = run_program(p.path, {}, "abc\n", closed);
    EXPECT_EQ(r.err, std::string(p.name) + ": write error: Bad file descriptor\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Boundary, ReadErrorEndsTheInputThenIsReported) {
  RunOptions directory;
  directory.stdin_path = "/";
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    RunResult r = run_program(p.path, {}, "", directory);
    EXPECT_EQ(r.err, std::string(p.name) + ": read error: Is a directory\n");
    EXPECT_EQ(r.status, 1);
    RunResult empty = run_program(p.path, {}, "");
    EXPECT_EQ(r.out, empty.out) << "output stays well formed";
  }
}

TEST(Boundary, ClosedPipeEndsTheProgramBySigpipeQuietly) {
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    RunResult r =
        run_shell(std::string("head -c 2000000 /dev/zero | tr '\\0' e | ") + p.path +
                  " 2>/tmp/morse-sigpipe-$$ | head -c 10 >/dev/null;"
                  " echo ${PIPESTATUS[2]}; cat /tmp/morse-sigpipe-$$; rm -f /tmp/morse-sigpipe-$$");
    EXPECT_EQ(r.out, "141\n");  // 128 + SIGPIPE, nothing on standard error
  }
}

TEST(Boundary, EverythingElseExitsZeroSilently) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    RunResult r = run_program(p.path, {"-x", "-w", "abc", "-F", "99999", "-f:", "junk", "-w"},
                              all + "*open group");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
