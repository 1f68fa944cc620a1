// The choice between morse-text's readers.
#include "detect.h"

#include <algorithm>
#include <cstring>

namespace morse {
namespace {

constexpr char script_tag[] = "<Ditalogue>";
constexpr std::size_t script_tag_length = sizeof script_tag - 1;

// strchr also finds the string's own terminator, so a zero byte has to be ruled out separately.
bool dots_byte(unsigned char c) { return std::strchr(".-x \t\r\n", c) != nullptr && c != 0; }

}  // namespace

InputKind detect_input(const unsigned char* bytes, std::size_t n, bool at_end, bool sound_hinted) {
  // Only the bytes at hand are compared, so "<Dit" matches as a possible tag.
  std::size_t tag = std::min(n, script_tag_length);
  if (std::memcmp(bytes, script_tag, tag) == 0 && n > 0) {
    // The tag's start: a script once its first line is whole.
    if (n < script_tag_length) return at_end ? InputKind::sound : InputKind::undecided;
    // Decided before the hint is looked at: a script stays one even with a sample rate given.
    if (std::memchr(bytes, '\n', n) != nullptr || at_end || n >= longest_header_line)
      return InputKind::script;
    return InputKind::undecided;
  }
  if (n < detect_length && !at_end) return InputKind::undecided;
  if (sound_hinted) return InputKind::sound;
  std::size_t from = 0;
  while (from < 3 && from < n && bytes[from] == byte_order_mark[from]) ++from;
  if (from > 0 && from < 3) return InputKind::sound;  // not a whole mark
  // A mark does not count towards the 12: with 20 bytes, those from 3 to 14 are checked.
  std::size_t to = std::min(n, detect_length + from);
  for (std::size_t i = from; i < to; ++i)
    if (!dots_byte(bytes[i])) return InputKind::sound;
  // Empty input without a hint ends here too, as no byte spoke against dots.
  return InputKind::dots;
}

}  // namespace morse
