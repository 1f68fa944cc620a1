// Fuzzes the reader with the encoder: any bytes in; the hook calls must be
// exactly what the encoder gives for each character, with the gaps where
// the reader's rules put them.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture.h"
#include "morse.h"

namespace {
std::string calls;
}

namespace morse {
void dit(std::FILE*) { calls += '.'; }
void dah(std::FILE*) { calls += '-'; }
void letter_gap(std::FILE*) { calls += '|'; }
void word_gap(std::FILE*) { calls += '/'; }
void err(std::FILE*) { calls += 'x'; }
}  // namespace morse

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* in = morse::memory_input(
      std::string_view(reinterpret_cast<const char*>(data), size));
  calls.clear();
  morse::read_text(in, stdout);
  std::fclose(in);
  std::string got = calls;

  // The same text one character at a time: every character outside a group
  // is followed by its letter gap before the next character's calls.
  std::string expected;
  bool joined = false;
  for (std::size_t i = 0; i < size; ++i) {
    int c = data[i];
    if (c == '*') {
      joined = !joined;
      if (!joined) expected += '|';
    } else if (std::isspace(c)) {
      expected += '/';
    } else {
      calls.clear();
      morse::send_char(std::tolower(c), stdout);
      // One err and nothing else, or one to seven elements.
      if (calls != "x" &&
          (calls.empty() || calls.size() > 7 || calls.find_first_not_of(".-") != std::string::npos))
        std::abort();
      expected += calls;
      if (!joined) expected += '|';
    }
  }
  if (got != expected) std::abort();
  return 0;
}
