// Fuzzes morse-script's table-driven writer against the reader driving the
// same program's hooks one call at a time, at a speed chosen by the first
// two bytes: the scripts must be identical.
#include <cstdint>
#include <cstdlib>

#include "capture.h"
#include "morse.h"
#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  morse::SpeedSettings speed{.wpm = 5 + data[0] % 96, .farnsworth = 5 + data[1] % 96};
  morse::derive_units_integer(speed, morse::script_base_ms);
  auto fast = [](std::FILE* in, std::FILE* out) {
    morse::write_body(in, out);
    morse::finish_body(out);
  };
  auto hooks = [](std::FILE* in, std::FILE* out) {
    morse::read_text(in, out);
    morse::finish_body(out);
  };
  morse::start_body(speed);
  std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string a = morse::run_in_memory(text, fast);
  morse::start_body(speed);
  std::string b = morse::run_in_memory(text, hooks);
  if (a != b) std::abort();
  return 0;
}
