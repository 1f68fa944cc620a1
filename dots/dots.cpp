// The hooks of morse-dots and the table-driven writer that replays them.
#include "dots.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "capture.h"
#include "hooks.h"
#include "output.h"
#include "reader.h"

namespace morse {

void dit(std::FILE* out) { put_byte(out, '.'); }
void dah(std::FILE* out) { put_byte(out, '-'); }
// A letter gap and a word gap look alike: one space each.
void letter_gap(std::FILE* out) { put_byte(out, ' '); }
void word_gap(std::FILE* out) { put_byte(out, ' '); }
void err(std::FILE* out) { put_byte(out, 'x'); }

namespace {

// What the hooks write for one byte, packed in one word: up to seven bytes
// of text in memory order and their count in the last byte. A piece is
// copied whole; the next one overwrites what lies past its text.
//
// Why: calling the hooks per byte runs at about 68 M characters/s; copying
// a piece per byte at about 1.8 G/s (micro_bench). The pieces are what the
// hooks themselves write, captured once, so the two cannot disagree (the
// replay test and fuzz_dots compare them on random text).
using Piece = std::uint64_t;
constexpr std::size_t max_piece_text = sizeof(Piece) - 1;
// The last byte in memory is the high byte on a little-endian machine and
// the low byte on a big-endian one.
constexpr int size_shift = std::endian::native == std::endian::little ? 56 : 0;

Piece pack(std::string_view text) {
  unsigned char bytes[sizeof(Piece)] = {};
  std::memcpy(bytes, text.data(), text.size());
  bytes[sizeof(Piece) - 1] = static_cast<unsigned char>(text.size());
  Piece piece;
  std::memcpy(&piece, bytes, sizeof piece);
  return piece;
}

std::size_t text_size(Piece piece) {
  return static_cast<std::size_t>((piece >> size_shift) & 0xFF);
}

// For each byte read outside and inside a "*" group, the piece the hooks
// write for it.
struct Table {
  Piece piece[2][256];
};

const Table& table() {
  static const Table t = [] {
    Table made;
    for (int joined = 0; joined < 2; ++joined)
      for (int c = 0; c < 256; ++c)
        made.piece[joined][c] = pack(keyed_byte(c, joined, max_piece_text));
    return made;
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

int write_dots(std::FILE* in, std::FILE* out) {
  const Table& t = table();
  int joined = 0;
  const unsigned char* block = nullptr;
  ssize_t read;
  while ((read = read_block(in, out, &block)) > 0) {
    auto block_size = static_cast<std::size_t>(read);
    // Taken in chunks, so the output is written only when nearly full.
    constexpr std::size_t chunk = output_capacity / sizeof(Piece) / 8;
    for (std::size_t from = 0; from < block_size; from += chunk) {
      const unsigned char* bytes = block + from;
      const unsigned char* end = block + (from + chunk < block_size ? from + chunk : block_size);
      char* at = output_room(out, static_cast<std::size_t>(end - bytes) * sizeof(Piece));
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
      output_commit(out, at);
    }
  }
  return read < 0 ? static_cast<int>(-read) : 0;
}

}  // namespace morse
