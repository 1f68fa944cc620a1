// A program's table-driven writer against read_text with the same program's
// hooks: the bytes must be identical for any input. Built once per program,
// linked with that program's hooks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture.h"
#include "morse.h"
#include "random_text.h"

#if defined(REPLAY_DOTS)
#include "dots.h"
#elif defined(REPLAY_SCRIPT)
#include "script.h"
#endif

namespace {

std::string run(void (*writer)(std::FILE*, std::FILE*), const std::string& input) {
  return morse::run_in_memory(input, writer);
}

#if defined(REPLAY_DOTS)

TEST(Replay, DotsWriterMatchesTheHooks) {
  for (const auto& text : random_texts()) {
    SCOPED_TRACE(text.substr(0, 40));
    auto fast = [](std::FILE* in, std::FILE* out) { morse::write_dots(in, out); };
    ASSERT_EQ(run(fast, text), run(morse::read_text, text));
  }
}

#elif defined(REPLAY_SCRIPT)

TEST(Replay, ScriptWriterMatchesTheHooksAtEverySpeed) {
  struct Speed {
    int wpm, farnsworth;
  } speeds[] = {{18, 18}, {5, 15}, {12, 18}, {20, 20}, {5, 5}, {100, 100}, {10, 25}};
  const auto texts = random_texts();
  for (auto [wpm, farnsworth] : speeds) {
    morse::SpeedSettings speed{.wpm = wpm, .farnsworth = farnsworth};
    morse::derive_units_integer(speed, morse::script_base_ms);
    for (const auto& text : texts) {
      SCOPED_TRACE(std::to_string(wpm) + "/" + std::to_string(farnsworth) + " " +
                   text.substr(0, 40));
      auto fast = [](std::FILE* in, std::FILE* out) {
        morse::write_body(in, out);
        morse::finish_body(out);
      };
      auto hooks = [](std::FILE* in, std::FILE* out) {
        morse::read_text(in, out);
        morse::finish_body(out);
      };
      morse::start_body(speed);
      std::string written = run(fast, text);
      morse::start_body(speed);
      ASSERT_EQ(written, run(hooks, text));
    }
  }
}

#endif

}  // namespace
