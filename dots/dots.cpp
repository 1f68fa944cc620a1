// The hooks of morse-dots and the table-driven writer that replays them.
#include "dots.h"

#include <cstring>

#include "hooks.h"
#include "output.h"
#include "packed_text.h"
#include "charset.h"
#include "reader.h"

namespace morse {

void dit(std::FILE* out) { put_byte(out, '.'); }
void dah(std::FILE* out) { put_byte(out, '-'); }
// A letter gap and a word gap look alike: one space each.
void letter_gap(std::FILE* out) { put_byte(out, ' '); }
void word_gap(std::FILE* out) { put_byte(out, ' '); }
void err(std::FILE* out) { put_byte(out, 'x'); }

namespace {

// Why a table: the whole program into a pipe took 228 ms on 100 MB of text
// this way and 2550 ms with the reader calling the hooks per byte (11
// times; medians of 11 runs in one session, bench/run.sh input). The texts
// are what the hooks themselves write, captured once, so the two cannot
// disagree (the replay test and fuzz_dots compare them on random text).
//
// For each byte read outside and inside a "*" group, the piece the hooks
// write for it.
struct Table {
  PackedText piece[2][256];
};

// Made for the character table in use (again only when it changes); with
// a UTF-8 table, bytes from 0x80 up are keyed through the hooks instead.
const Table& table() {
  static Table t;
  static const Charset* made_for = nullptr;
  static bool made = false;
  if (made && made_for == current_charset()) return t;
  int keyed = current_charset() == nullptr ? 256 : 128;
  t = Table{};
  for (int joined = 0; joined < 2; ++joined)
    for (int c = 0; c < keyed; ++c) {
      std::string_view text = keyed_byte(c, joined, max_packed_text);
      t.piece[joined][c] = pack_text(text.data(), text.size());
    }
  made = true;
  made_for = current_charset();
  return t;
}

// Writes the pieces of `count` bytes in one group state, none of them "*".
char* put_pieces(char* at, const unsigned char* bytes, std::size_t count,
                 const PackedText* pieces) {
#pragma GCC unroll 8
  for (std::size_t i = 0; i < count; ++i) at = put_packed(at, pieces[bytes[i]]);
  return at;
}

}  // namespace

int write_dots(std::FILE* in, std::FILE* out) {
  const Table& t = table();
  int joined = 0;
  Utf8Decoder decoder;
  const unsigned char* block = nullptr;
  ssize_t read;
  while ((read = read_block(in, out, &block)) > 0) {
    auto block_size = static_cast<std::size_t>(read);
    // Taken in chunks, so the output is written only when nearly full.
    constexpr std::size_t chunk = output_capacity / sizeof(PackedText) / 8;
    for (std::size_t from = 0; from < block_size; from += chunk) {
      const unsigned char* bytes = block + from;
      const unsigned char* end = block + (from + chunk < block_size ? from + chunk : block_size);
      char* at = output_room(out, static_cast<std::size_t>(end - bytes) * sizeof(PackedText));
      while (bytes < end) {
        const unsigned char* table_end = table_run_end(bytes, end, decoder);
        if (table_end == bytes) {  // UTF-8 beyond ASCII: through the hooks
          output_commit(out, at);
          bool inside = joined != 0;
          bytes = key_through_decoder(bytes, end, decoder, inside, out);
          joined = inside;
          at = output_room(out, static_cast<std::size_t>(end - bytes) * sizeof(PackedText));
          continue;
        }
        decoder.started();
        // Runs between two "*" share one group state.
        const void* mark = std::memchr(bytes, '*', static_cast<std::size_t>(table_end - bytes));
        const unsigned char* run_end = mark ? static_cast<const unsigned char*>(mark) : table_end;
        at = put_pieces(at, bytes, static_cast<std::size_t>(run_end - bytes), t.piece[joined]);
        bytes = run_end;
        if (bytes < table_end) {
          at = put_pieces(at, bytes++, 1, t.piece[joined]);
          joined ^= 1;
        }
      }
      output_commit(out, at);
    }
  }
  bool inside = joined != 0;
  finish_decoder(decoder, inside, out);
  return read < 0 ? static_cast<int>(-read) : 0;
}

}  // namespace morse
