// Short texts packed in one 64-bit word, for the table-driven writers: up to
// seven bytes of text in memory order and their count in the last byte, so
// that one 8-byte copy writes a text and its count says how far to advance.
// A text of eight bytes fills the word: its last byte, a printable
// character (8 or more), stands where a count would be.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morse {

using PackedText = std::uint64_t;

/// The most text bytes a PackedText holds; the eighth must be 8 or more.
inline constexpr std::size_t max_packed_text = sizeof(PackedText);

/// Where byte `i` (0 to 7) of a PackedText's memory sits in its value.
constexpr int byte_shift(std::size_t i) {
  return static_cast<int>(8 * (std::endian::native == std::endian::little ? i : 7 - i));
}

/// Packs `size` (at most max_packed_text) bytes of `text`; the same bytes
/// land in memory on either byte order.
constexpr PackedText pack_text(const char* text, std::size_t size) {
  PackedText packed = size < sizeof(PackedText) ? PackedText{size} << byte_shift(sizeof(PackedText) - 1) : 0;
  for (std::size_t i = 0; i < size; ++i)
    packed |= PackedText{static_cast<unsigned char>(text[i])} << byte_shift(i);
  return packed;
}

/// The number of text bytes in `packed`.
constexpr std::size_t packed_size(PackedText packed) {
  auto last = static_cast<std::size_t>((packed >> byte_shift(sizeof(PackedText) - 1)) & 0xFF);
  return last < sizeof(PackedText) ? last : sizeof(PackedText);
}

/// Writes the text of `packed` at `at` (8 bytes are stored; the ones past
/// the text are for the next write to cover) and returns its end.
inline char* put_packed(char* at, PackedText packed) {
  std::memcpy(at, &packed, sizeof packed);
  return at + packed_size(packed);
}

}  // namespace morse
