// The text reader: input bytes to hook calls, read a block at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "utf8.h"

namespace morse {

/// Keys one input byte `c` (0 to 255): the hook calls the reader makes for
/// it, with `joined` (inside a "*" group) updated as the reader updates it.
/// This step defines what every program writes; the table-driven writers
/// replay what it makes the hooks write.
void key_byte(int c, bool& joined, std::FILE* out);

/// Keys one character `c` (a code point) of the text read through the
/// current character table: "*" and white space (with U+00A0 and the other
/// Unicode spaces) as key_byte does, a combining mark not at all, any other
/// character through its code, then its letter gap outside a group.
void key_char(char32_t c, bool& joined, std::FILE* out);

/// Keys one character's `code` ("." and "-"), or calls err for nullptr.
void send_code(const char* code, std::FILE* out);

/// What the hooks write for byte `c` (0 to 255) keyed in group state
/// `joined`, taken back from the output buffer (capture_stdout): a view valid
/// until the next write. More than `limit` bytes is a bug and aborts.
std::string_view keyed_byte(int c, bool joined, std::size_t limit);

/// Reads `in` to its end and keys every byte (with the built-in table) or
/// every UTF-8 character (with another table): characters through their
/// codes, white space as word gaps, "*" groups. Returns 0, or the errno of a
/// read error, which ends the input like its end.
int read_text(std::FILE* in, std::FILE* out);

// The table-driven writers key bytes from a table of what the hooks write
// for each; with a table other than the built-in one, only ASCII bytes can
// be keyed that way, and the rest goes through the decoder and the hooks.

/// The end of the leading run of [bytes, end) that a byte table keys
/// exactly: all of it with the built-in table; else the ASCII bytes, and
/// none while `decoder` has a sequence open.
const unsigned char* table_run_end(const unsigned char* bytes, const unsigned char* end,
                                   const Utf8Decoder& decoder);
/// Keys [bytes, end) through `decoder` and the hooks up to the first ASCII
/// byte met with no sequence open; returns where it stopped.
const unsigned char* key_through_decoder(const unsigned char* bytes, const unsigned char* end,
                                         Utf8Decoder& decoder, bool& joined, std::FILE* out);
/// At the end of the input: keys what `decoder` has left open.
void finish_decoder(Utf8Decoder& decoder, bool& joined, std::FILE* out);

/// The most bytes read_block hands over at once.
inline constexpr std::size_t input_block_size = 1 << 17;

/// One read of at most input_block_size bytes from the descriptor of `in`
/// into the reader's own block (*block points at it): the count, 0 at the
/// end of the input, or -errno on a read error; `in` must not have been
/// read through stdio. A nonblocking input with nothing ready is waited on.
/// Whatever is collected for `out` is written first when no input is
/// ready, so output keeps up with a slow producer or a person typing; while
/// input keeps coming (a file, a busy pipe) the output stays in large writes.
ssize_t read_block(std::FILE* in, std::FILE* out, const unsigned char** block);

}  // namespace morse
