// Failures at the process boundary, for all three programs: every write
// checked with its own reason, a full nonblocking pipe waited on, read
// errors, a reader that goes away, and a small stack.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "run_program.h"

namespace {

// Runs the three built programs as child processes with their standard streams pointed at
// difficult places, and checks exit status, error text and output. The tests loop over one table
// of programs; where morse-tone is expected to differ, it is picked out by its path. run_program
// with RunOptions covers single runs, and run_shell the cases that need a pipeline or a shell
// limit. Expected output mostly comes from an ordinary run of the same program, so these tests
// judge behaviour at the edges and not whether the Morse itself is right.
struct Program {
  const char* name;
  const char* path;
};

const Program programs[] = {
    {"morse-tone", MORSE_TONE},
    {"morse-script", MORSE_SCRIPT},
    {"morse-dots", MORSE_DOTS},
};

// The whole of standard error is compared with this line, so a second message or a missing newline
// fails the test too.
std::string write_error(const char* program, const char* reason) {
  return std::string(program) + ": write error: " + reason + "\n";
}

// Empty input separates the programs. On a full device morse-tone has nothing to write and exits
// 0, while the other two still write their closing newline and fail. A closed standard output must
// be reported even when there is nothing to write, so there morse-tone fails as well.
TEST(Boundary, EveryWriteFailureGivesItsOwnReasonAndStatusOne) {
  const char* full = "No space left on device";
  const char* closed = "Bad file descriptor";
  struct Case {
    const char* what;
    std::string input;
    bool close_stdout;        // else /dev/full
    const char* tone_reason;  // nullptr: succeeds (nothing to write)
    const char* text_reason;  // morse-script and morse-dots
  } cases[] = {
      {"empty input, full device", "", false, nullptr, full},
      {"white space only, full device", "   ", false, full, full},
      {"a word, full device", "ab cd", false, full, full},
      {"more than any buffer, full device", std::string(300000, 'e'), false, full, full},
      {"empty input, closed", "", true, closed, closed},
      {"a word, closed", "ab cd", true, closed, closed},
  };
  for (const auto& c : cases) {
    for (const auto& p : programs) {
      SCOPED_TRACE(std::string(c.what) + ", " + p.name);
      RunOptions options;
      options.close_stdout = c.close_stdout;
      // /dev/full opens normally and then fails each write with ENOSPC, so the error has to be
      // caught at the write or flush, not at the open.
      if (!c.close_stdout) options.stdout_path = "/dev/full";
      RunResult r = run_program(p.path, {"-w", "100"}, c.input, options);
      // Both sides are C strings; making one a std::string compares their characters instead of
      // their addresses.
      const char* reason = p.path == std::string(MORSE_TONE) ? c.tone_reason : c.text_reason;
      if (reason == nullptr) {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
      } else {
        EXPECT_EQ(r.err, write_error(p.name, reason));
        EXPECT_EQ(r.status, 1);
      }
    }
  }
}

TEST(Boundary, FirstFailedWriteEndsTheRunAndWhatArrivedIsAPrefix) {
  // No white space ever comes, so morse-tone has no word gap to flush at:
  // it must stop at the first failed write all the same, not key the rest
  // of the input (about 40 seconds of sound, over a gigabyte, here).
  std::string no_gaps(200000, 'e');
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    std::string reference = run_program(p.path, {}, "sos sos\n").out;
    // A reader that takes 1000 bytes and goes away, SIGPIPE ignored.
    RunResult r = run_shell(std::string("trap '' PIPE; printf 'sos sos\\n' | ") + p.path +
                            " 2>/tmp/morse-epipe-$$ | head -c 1000; cat /tmp/morse-epipe-$$ >&2;"
                            " rm -f /tmp/morse-epipe-$$");
    // substr stops at the end of a shorter string. morse-dots writes only 27 characters for this
    // input, so its complete output is compared, while a longer output is cut at the 1000 bytes
    // the reader took.
    EXPECT_EQ(r.out, reference.substr(0, 1000));
    RunOptions full;
    full.stdout_path = "/dev/full";
    r = run_program(p.path, {}, no_gaps, full);
    EXPECT_EQ(r.err, write_error(p.name, "No space left on device"));
    EXPECT_EQ(r.status, 1);
  }
  // The order of the redirections matters: standard error is first joined to the pipe, then
  // standard output alone moves to /dev/full. The other way round, the message would go to the
  // full device as well.
  RunResult r = run_shell(std::string("trap '' PIPE; head -c 3000000 /dev/zero | tr '\\0' e | ") +
                          MORSE_TONE + " 2>&1 >/dev/full | head -c 200");
  EXPECT_EQ(r.out, write_error("morse-tone", "No space left on device"));
}

TEST(Boundary, FullNonblockingPipeIsWaitedOnAndNothingIsLost) {
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    std::string input;
    // One round is 17 bytes of input and 45 characters of dots, so morse-dots writes 135,001 bytes
    // with its newline. That is more than the 65,536 bytes a Linux pipe holds by default, so the
    // program can meet a full pipe again after the first drain.
    for (int i = 0; i < 3000; ++i) input += "cq de me *sk* 73 ";
    if (p.path == std::string(MORSE_TONE)) input = "paris paris\n";
    std::string expected = run_program(p.path, {"-w", "100"}, input).out;

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The flag belongs to the open pipe end, not to the descriptor number, so the child inherits
    // it. It also lets the filling loops below end with an error instead of blocking forever.
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    // A pipe write of up to 4096 bytes is all or nothing on Linux, so whole chunks can leave a
    // smaller gap. The loop of single bytes closes it, and filled then counts exactly what lies
    // ahead of the program's own output.
    std::string filler(4096, '#');
    std::size_t filled = 0;
    while (write(ends[1], filler.data(), filler.size()) > 0) filled += filler.size();
    ASSERT_GT(filled, 0u);
    while (write(ends[1], filler.data(), 1) > 0) ++filled;

    std::string received;
    // The reader must be running before run_program is called: the child cannot finish until
    // someone empties the pipe.
    std::thread drain([&] {
      // The program meets a full pipe for a while, then it drains.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      char bytes[65536];
      // The loop counts bytes because this process still holds a write end while the child runs,
      // so the child's exit alone brings no end of file.
      while (received.size() < filled + expected.size()) {
        ssize_t n = read(ends[0], bytes, sizeof bytes);
        if (n <= 0) break;
        received.append(bytes, static_cast<std::size_t>(n));
      }
    });
    RunOptions nonblocking;
    nonblocking.stdout_fd = ends[1];
    RunResult r = run_program(p.path, {"-w", "100"}, input, nonblocking);
    // Closed before the join: if the program wrote too little, the reader is still waiting in
    // read, and only closing the last write end wakes it.
    close(ends[1]);
    drain.join();
    close(ends[0]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Fatal on purpose, since substr(filled) would throw if fewer bytes than the filler had
    // arrived.
    ASSERT_EQ(received.size(), filled + expected.size());
    EXPECT_TRUE(received.substr(filled) == expected) << "output differs from a normal run";
  }
}

TEST(Boundary, ReadErrorEndsTheInputThenIsReported) {
  RunOptions directory;
  // A directory can be opened for reading, but the first read fails with EISDIR.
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
    // PIPESTATUS[2] is the third command of the pipeline, the program itself. Its standard error
    // is printed after the status, so a message would show up as extra text here.
    EXPECT_EQ(r.out, "141\n");  // 128 + SIGPIPE, nothing on standard error
  }
}

TEST(Boundary, RunsWithASmallStack) {
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    RunResult normal = run_program(p.path, {}, "sos *sk*\n");
    // The limit is in kilobytes and is inherited by the program; if it cannot be set, && skips the
    // run and the comparison fails.
    RunResult r = run_shell(std::string("ulimit -s 128 && printf 'sos *sk*\\n' | ") + p.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == normal.out);
  }
}

// Faults at the edges of the input and of standard error, one table for all
// three programs: a nonblocking input is waited on, output appended to the
// program's own input is refused, and diagnostic lines that cannot be
// written make the status 1.
TEST(Boundary, InputAndErrorStreamEdges) {
  enum class Edge { nonblocking_input, append_to_input, truncate_input, lost_diagnostics };
  struct Case {
    const char* what;
    Edge edge;
  } cases[] = {
      {"nonblocking input with a pause", Edge::nonblocking_input},
      {"output appended to its own input", Edge::append_to_input},
      {"output over its own (emptied) input", Edge::truncate_input},
      {"diagnostics to a full device or a closed stream", Edge::lost_diagnostics},
  };
  for (const auto& c : cases) {
    for (const auto& p : programs) {
      SCOPED_TRACE(std::string(c.what) + ", " + p.name);
      std::string normal = run_program(p.path, {}, "cq de me\n").out;
      switch (c.edge) {
        case Edge::nonblocking_input: {
          int ends[2];
          // Close-on-exec keeps the write end out of the child, which would otherwise hold its own
          // input open and never see the end of it.
          ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
          fcntl(ends[0], F_SETFL, O_NONBLOCK);
          std::thread producer([&] {
            EXPECT_EQ(write(ends[1], "cq de ", 6), 6);
            // During this pause the pipe is empty and a read gives EAGAIN, which must not be taken
            // for the end of input.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(write(ends[1], "me\n", 3), 3);
            close(ends[1]);
          });
          RunOptions options;
          options.stdin_fd = ends[0];
          RunResult r = run_program(p.path, {}, "", options);
          producer.join();
          // Kept open until the producer is done, so that its late write has a reader even if the
          // program has already quit.
          close(ends[0]);
          EXPECT_EQ(r.err, "");
          EXPECT_EQ(r.status, 0);
          EXPECT_TRUE(r.out == normal) << "the rest of the input was lost";
          break;
        }
        case Edge::append_to_input:
        case Edge::truncate_input: {
          bool append = c.edge == Edge::append_to_input;
          std::string path = "/tmp/morse-self-" + std::to_string(getpid());
          { std::ofstream(path) << "cq de me\n"; }
          RunOptions options;
          options.stdin_path = path;
          options.stdout_path = path;
          options.append_stdout = append;
          if (!append) truncate(path.c_str(), 0);  // as the shell's > does
          RunResult r = run_program(p.path, {}, "", options);
          std::ifstream file(path, std::ios::binary);
          std::string after((std::istreambuf_iterator<char>(file)), {});
          std::remove(path.c_str());
          // Appending would feed the program its own output, so it must refuse before writing. An
          // emptied file has nothing to feed back, and the run counts as one on empty input.
          if (append) {
            EXPECT_EQ(r.err, std::string(p.name) + ": input file is output file\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(after, "cq de me\n") << "the file must be left as it was";
          } else {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(after == run_program(p.path, {}, "").out);
          }
          break;
        }
        case Edge::lost_diagnostics: {
          // Only morse-tone writes diagnostic lines; the others must not fail.
          bool tone = p.path == std::string(MORSE_TONE);
          for (bool closed : {false, true}) {
            RunOptions options;
            options.stderr_path = closed ? "" : "/dev/full";
            options.close_stderr = closed;
            // -d makes morse-tone print its settings on standard error, which gives it a line to
            // lose.
            RunResult r = run_program(p.path, {"-d"}, "cq de me\n", options);
            EXPECT_EQ(r.status, tone ? 1 : 0) << (closed ? "closed" : "full");
            EXPECT_TRUE(r.out == normal) << "the output is still written in full";
          }
          break;
        }
      }
    }
  }
}

TEST(Boundary, EverythingElseExitsZeroSilently) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    // Unknown options, a value that is no number, one far out of range and a last -w without its
    // value must all pass without a message.
    RunResult r = run_program(p.path, {"-x", "-w", "abc", "-F", "99999", "-f:", "junk", "-w"},
                              all + "*open group");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
