// The text reader: input bytes to hook calls, one byte at a time or a block
// at a time for the table-driven writers.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

namespace morse {

/// Reads `in` byte by byte to its end (or a read error) and drives the hooks:
/// characters through send_char, white space as word gaps, "*" groups.
void read_text(std::FILE* in, std::FILE* out);

/// The hook calls read_text makes for one byte `c` (0 to 255), with
/// `joined` (inside a "*" group) updated as the reader updates it.
void read_byte(int c, bool& joined, std::FILE* out);

/// The most bytes read_block hands over at once.
inline constexpr std::size_t input_block_size = 1 << 17;

/// One read of at most input_block_size bytes from `in` into the reader's
/// own block (*block points at it): the count, 0 at the end of the input,
/// or -errno on a read error; `in` must not have been read through stdio.
/// Whatever is collected for `out` is written first when no input is
/// ready, so output keeps up with a slow producer or a person typing; while
/// input keeps coming (a file, a busy pipe) the output stays in large writes.
ssize_t read_block(std::FILE* in, std::FILE* out, const unsigned char** block);

}  // namespace morse
