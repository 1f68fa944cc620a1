// Short texts packed in one 64-bit word, for the table-driven writers: up to
// seven bytes of text in memory order and their count in the last byte, so
// that one 8-byte copy writes a text and its count says how far to advance.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morse {

using PackedText = std::uint64_t;

/// The most text bytes a PackedText holds.
inline constexpr std::size_t max_packed_text = sizeof(PackedText) - 1;

/// Packs `size` (at most max_packed_text) bytes of `text`; the same bytes
/// land in memory on either byte order.
constexpr PackedText pack_text(const char* text, std::size_t size) {
  PackedText packed = 0;
  for (std::size_t i = 0; i < sizeof(PackedText); ++i) {
    auto byte = static_cast<unsigned char>(i < size ? text[i] : 0);
    if (i == sizeof(PackedText) - 1) byte = static_cast<unsigned char>(size);
    std::size_t shift =
        std::endian::native == std::endian::little ? 8 * i : 8 * (sizeof(PackedText) - 1 - i);
    packed |= PackedText{byte} << shift;
  }
  return packed;
}

/// The number of text bytes in `packed`.
constexpr std::size_t packed_size(PackedText packed) {
  constexpr int last_byte = std::endian::native == std::endian::little ? 56 : 0;
  return static_cast<std::size_t>((packed >> last_byte) & 0xFF);
}

/// Writes the text of `packed` at `at` (8 bytes are stored; the ones past
/// the text are for the next write to cover) and returns its end.
inline char* put_packed(char* at, PackedText packed) {
  std::memcpy(at, &packed, sizeof packed);
  return at + packed_size(packed);
}

}  // namespace morse
