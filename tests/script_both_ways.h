// morse-script's body of a text written both ways, for the replay test and
// the fuzzer: by the table-driven writer, and by the reader driving the
// program's hooks one call at a time. The two must be identical.
#pragma once

#include <string>
#include <string_view>

#include "capture.h"
#include "morse.h"
#include "script.h"

struct BothWays {
  std::string fast;   ///< write_body, then finish_body
  std::string hooks;  ///< read_text with the hooks, then finish_body
};

/// The body of `text` at `speed` (units already derived), both ways.
inline BothWays script_both_ways(const morse::SpeedSettings& speed, std::string_view text) {
  auto fast = [](std::FILE* in, std::FILE* out) {
    morse::write_body(in, out);
    morse::finish_body(out);
  };
  auto hooks = [](std::FILE* in, std::FILE* out) {
    morse::read_text(in, out);
    morse::finish_body(out);
  };
  BothWays both;
  morse::start_body(speed);
  both.fast = morse::run_in_memory(text, fast);
  morse::start_body(speed);
  both.hooks = morse::run_in_memory(text, hooks);
  return both;
}
