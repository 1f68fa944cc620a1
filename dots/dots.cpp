// The hooks of morse-dots and the table-driven writer that replays them.
#include "dots.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "morse.h"
#include "out_buffer.h"

namespace morse {

void dit(std::FILE* out) { putc_unlocked('.', out); }
void dah(std::FILE* out) { putc_unlocked('-', out); }
// A letter gap and a word gap look alike: one space each.
void letter_gap(std::FILE* out) { putc_unlocked(' ', out); }
void word_gap(std::FILE* out) { putc_unlocked(' ', out); }
void err(std::FILE* out) { putc_unlocked('x', out); }

namespace {

// What the hooks write for one byte, packed in one word: up to seven bytes
// of text from the lowest address up, and their count in the highest byte.
// A piece is stored whole; the next one overwrites what lies past its text.
using Piece = std::uint64_t;
constexpr std::size_t max_piece_text = sizeof(Piece) - 1;

Piece pack(const std::string& text) {
  if (text.size() > max_piece_text) std::abort();
  unsigned char bytes[sizeof(Piece)] = {};
  std::memcpy(bytes, text.data(), text.size());
  bytes[sizeof(Piece) - 1] = static_cast<unsigned char>(text.size());
  Piece piece;
  std::memcpy(&piece, bytes, sizeof piece);
  return piece;
}

std::size_t text_size(Piece piece) {
  static_assert(std::endian::native == std::endian::little, "pieces are packed little-endian");
  return static_cast<std::size_t>(piece >> 56);
}

// For each byte read outside and inside a "*" group, exactly what the hooks
// write for it, found by running the reader itself over that byte.
struct Table {
  Piece piece[2][256];
};

const Table& table() {
  static const Table t = [] {
    Table t{};
    for (int joined = 0; joined < 2; ++joined) {
      for (int c = 0; c < 256; ++c) {
        std::string text = joined ? "*" : "";
        if (c == '*' && joined) text += '*';  // a "*" inside a group closes it
        text += static_cast<char>(c);
        t.piece[joined][c] = pack(keyed_text(text));
      }
    }
    return t;
  }();
  return t;
}

// Writes the pieces of `count` bytes in one group state, none of them "*".
char* put_pieces(char* at, const unsigned char* bytes, std::size_t count, const Piece* pieces) {
#pragma GCC unroll 8
  for (std::size_t i = 0; i < count; ++i) {
    Piece piece = pieces[bytes[i]];
    std::memcpy(at, &piece, sizeof piece);
    at += text_size(piece);
  }
  return at;
}

}  // namespace

void write_dots(std::FILE* in, std::FILE* out) {
  const Table& t = table();
  OutBuffer buffer(out);
  int joined = 0;
  for_each_block(in, [&](const unsigned char* block, std::size_t block_size) {
    // Taken in chunks, so the buffer is drained only when nearly full.
    constexpr std::size_t chunk = OutBuffer::capacity / sizeof(Piece) / 8;
    for (std::size_t from = 0; from < block_size; from += chunk) {
      const unsigned char* bytes = block + from;
      const unsigned char* end = block + (from + chunk < block_size ? from + chunk : block_size);
      char* at = buffer.room(static_cast<std::size_t>(end - bytes) * sizeof(Piece));
      while (bytes < end) {
        // Runs between two "*" share one group state.
        const void* mark = std::memchr(bytes, '*', static_cast<std::size_t>(end - bytes));
        const unsigned char* run_end = mark ? static_cast<const unsigned char*>(mark) : end;
        at = put_pieces(at, bytes, static_cast<std::size_t>(run_end - bytes), t.piece[joined]);
        bytes = run_end;
        if (bytes < end) {
          at = put_pieces(at, bytes++, 1, t.piece[joined]);
          joined ^= 1;
        }
      }
      buffer.commit(at);
    }
  });
}

}  // namespace morse
