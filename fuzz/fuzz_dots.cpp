// Fuzzes morse-dots' table-driven writer against the reader driving the
// same program's hooks one call at a time: the bytes must be identical.
#include <cstdint>
#include <cstdlib>

#include "capture.h"
#include "dots.h"
#include "morse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string fast =
      morse::run_in_memory(text, [](std::FILE* in, std::FILE* out) { morse::write_dots(in, out); });
  std::string hooks = morse::run_in_memory(text, morse::read_text);
  if (fast != hooks) std::abort();
  return 0;
}
