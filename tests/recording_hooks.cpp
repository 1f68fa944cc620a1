// Recording keying hooks, bound in place of a program's at link time.
#include "recording_hooks.h"

#include "capture.h"
#include "morse.h"

namespace recording {

// Each hook appends one token to `calls` and compares its stream with `expected_out`, so a test
// sees both the order of the calls and how many went to another stream.
std::string calls;
int wrong_stream = 0;
std::FILE* expected_out = nullptr;

void reset(std::FILE* out) {
  calls.clear();
  wrong_stream = 0;
  expected_out = out;
}

namespace {
void record(char token, std::FILE* out) {
  calls += token;
  if (out != expected_out) ++wrong_stream;
}
}  // namespace

std::string read_calls(const std::string& input) {
  std::FILE* in = morse::memory_input(input);
  // Must come before the reading: it drops the tokens of an earlier call and makes stdout the
  // stream the hooks are checked against.
  reset(stdout);
  morse::read_text(in, stdout);
  std::fclose(in);
  return calls;
}

}  // namespace recording

namespace morse {
void dit(std::FILE* out) { recording::record('.', out); }
void dah(std::FILE* out) { recording::record('-', out); }
void letter_gap(std::FILE* out) { recording::record('|', out); }
void word_gap(std::FILE* out) { recording::record('/', out); }
void err(std::FILE* out) { recording::record('x', out); }
}  // namespace morse
