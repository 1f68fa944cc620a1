// A program's table-driven writer against read_text with the same program's
// hooks: the bytes must be identical for any input. Built once per program,
// linked with that program's hooks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture.h"
#include "charset.h"
#include "morse.h"
#include "random_text.h"

#if defined(REPLAY_DOTS)
#include "dots.h"
#elif defined(REPLAY_SCRIPT)
#include "script_both_ways.h"
#endif

namespace {

#if defined(REPLAY_DOTS)

// Each test sends one text through a fast writer and through the reader with its hooks, then
// compares the two captured strings. The macro the build defines picks which pair of tests is
// compiled. In each pair the first test takes texts of arbitrary bytes and the second takes UTF-8
// texts under four character tables. The table chosen by use_charset outlasts the call, so those
// tests end by passing null.
TEST(Replay, DotsWriterMatchesTheHooks) {
  for (const auto& text : random_texts()) {
    SCOPED_TRACE(text.substr(0, 40));
    auto fast = [](std::FILE* in, std::FILE* out) { morse::write_dots(in, out); };
    ASSERT_EQ(morse::run_in_memory(text, fast), morse::run_in_memory(text, morse::read_text));
  }
}

TEST(Replay, DotsWriterMatchesTheHooksWithEveryTable) {
  // Built once, so that all four tables are compared on the same texts without generating them
  // again.
  const auto texts = random_utf8_texts();
  for (const char* name : {"itu", "latin", "cyrillic", "greek"}) {
    morse::use_charset(morse::find_charset(name));
    for (const auto& text : texts) {
      SCOPED_TRACE(std::string(name) + " " + text.substr(0, 40));
      auto fast = [](std::FILE* in, std::FILE* out) { morse::write_dots(in, out); };
      ASSERT_EQ(morse::run_in_memory(text, fast), morse::run_in_memory(text, morse::read_text));
    }
  }
  morse::use_charset(nullptr);
}

#elif defined(REPLAY_SCRIPT)

TEST(Replay, ScriptWriterMatchesTheHooksAtEverySpeed) {
  // The second figure is equal to the first or larger, as in 5 and 15, never smaller.
  struct Speed {
    int wpm, farnsworth;
  } speeds[] = {{18, 18}, {5, 15}, {12, 18}, {20, 20}, {5, 5}, {100, 100}, {10, 25}};
  const auto texts = random_texts();
  for (auto [wpm, farnsworth] : speeds) {
    morse::SpeedSettings speed{.wpm = wpm, .farnsworth = farnsworth};
    // Needed before the inner loop, since script_both_ways expects the units already derived; it
    // then starts the body afresh from `speed` for each of its two runs.
    morse::derive_units_integer(speed, morse::script_base_ms);
    for (const auto& text : texts) {
      SCOPED_TRACE(std::to_string(wpm) + "/" + std::to_string(farnsworth) + " " +
                   text.substr(0, 40));
      BothWays both = script_both_ways(speed, text);
      ASSERT_EQ(both.fast, both.hooks);
    }
  }
}

TEST(Replay, ScriptWriterMatchesTheHooksWithEveryTable) {
  morse::SpeedSettings speed{.wpm = 10, .farnsworth = 25};
  morse::derive_units_integer(speed, morse::script_base_ms);
  const auto texts = random_utf8_texts();
  for (const char* name : {"itu", "latin", "cyrillic", "greek"}) {
    morse::use_charset(morse::find_charset(name));
    for (const auto& text : texts) {
      SCOPED_TRACE(std::string(name) + " " + text.substr(0, 40));
      BothWays both = script_both_ways(speed, text);
      ASSERT_EQ(both.fast, both.hooks);
    }
  }
  morse::use_charset(nullptr);
}

#endif

}  // namespace
