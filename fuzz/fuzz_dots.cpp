// Fuzzes morse-dots' table-driven writer against the reader driving the
// same program's hooks one call at a time, with each character table: the
// bytes must be identical.
#include <cstdint>
#include <cstdlib>

#include "capture.h"
#include "charset.h"
#include "dots.h"
#include "morse.h"

// The first byte picks the table: the built-in one or a UTF-8 table.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const tables[] = {nullptr, "itu", "latin", "cyrillic", "greek"};
  const char* table = tables[data[0] % 5];
  morse::use_charset(table == nullptr ? nullptr : morse::find_charset(table));
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string fast =
      morse::run_in_memory(text, [](std::FILE* in, std::FILE* out) { morse::write_dots(in, out); });
  std::string hooks = morse::run_in_memory(text, morse::read_text);
  if (fast != hooks) std::abort();
  return 0;
}
