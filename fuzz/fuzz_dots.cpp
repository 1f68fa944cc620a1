// Fuzzes morse-dots' table-driven writer against the reader driving the
// same program's hooks one call at a time: the bytes must be identical.
#include <cstdint>
#include <cstdlib>

#include "capture.h"
#include "dots.h"
#include "morse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fast = capture_output(data, size, morse::write_dots);
  std::string hooks = capture_output(data, size, morse::read_text);
  if (fast != hooks) std::abort();
  return 0;
}
