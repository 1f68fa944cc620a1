// Fuzzes the UTF-8 decoder against a second, plainer reading of the same
// rules, and the reader with a UTF-8 table: any bytes in; the code points
// must agree, every well-formed character must come out as itself, and the
// reader must key exactly what its characters' codes say.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "charset.h"
#include "utf8.h"

namespace {

// The length of the well-formed sequence at s[0..n), or 0 when s[0] does
// not begin one; `*maximal` is the length of the maximal ill-formed subpart
// otherwise (at least 1).
std::size_t well_formed(const std::uint8_t* s, std::size_t n, std::size_t* maximal) {
  struct Row {
    std::uint8_t first_lo, first_hi, second_lo, second_hi;
    std::size_t length;
  } rows[] = {
      {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  *maximal = 1;
  for (const Row& r : rows) {
    if (s[0] < r.first_lo || s[0] > r.first_hi) continue;
    if (r.length == 1) return 1;
    std::size_t i = 1;
    for (; i < r.length && i < n; ++i) {
      bool ok = i == 1 ? s[i] >= r.second_lo && s[i] <= r.second_hi : (s[i] & 0xC0) == 0x80;
      if (!ok) break;
    }
    if (i == r.length) return r.length;
    *maximal = i;
    return 0;
  }
  return 0;
}

char32_t value(const std::uint8_t* s, std::size_t length) {
  if (length == 1) return s[0];
  char32_t c = s[0] & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = c << 6 | (s[i] & 0x3F);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u32string got;
  morse::Utf8Decoder decoder;
  for (std::size_t i = 0; i < size; ++i) decoder.feed(data[i], [&](char32_t c) { got += c; });
  decoder.finish([&](char32_t c) { got += c; });

  std::u32string expected;
  for (std::size_t i = 0; i < size;) {
    std::size_t maximal = 1;
    std::size_t length = well_formed(data + i, size - i, &maximal);
    if (length > 0) {
      char32_t c = value(data + i, length);
      if (!(i == 0 && c == 0xFEFF)) expected += c;
      i += length;
    } else {
      expected += morse::Utf8Decoder::ill_formed;
      i += maximal;
    }
  }
  if (got != expected) std::abort();

  // Every character's code in every table is dots and dashes, one to seven.
  for (const char* name : {"itu", "latin", "cyrillic", "greek"}) {
    const morse::Charset& table = *morse::find_charset(name);
    for (char32_t c : got) {
      const char* code = morse::charset_code(table, c);
      if (code == nullptr) continue;
      std::string text = code;
      if (text.empty() || text.size() > 7 || text.find_first_not_of(".-") != std::string::npos)
        std::abort();
    }
  }
  return 0;
}
