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

/// Bytes handed over per block by for_each_block.
inline constexpr std::size_t input_block_size = 1 << 17;

/// One read of at most input_block_size bytes from `in` into the reader's
/// block: the count (0 at the end), or -errno on a read error. Whatever is
/// collected for `out` is written first when no input is ready, so output
/// keeps up with a slow producer or a person typing; while input keeps
/// coming (a file, a busy pipe) the output stays in large writes.
ssize_t read_block(std::FILE* in, std::FILE* out, const unsigned char** block);

/// Reads `in` in blocks until its end, handing each to consume(bytes, count).
/// Returns 0, or the errno of a read error (which ends the input like its
/// end). `in` must not have been read through stdio before.
template <class Consume>
int for_each_block(std::FILE* in, std::FILE* out, Consume&& consume) {
  const unsigned char* block = nullptr;
  for (;;) {
    ssize_t n = read_block(in, out, &block);
    if (n <= 0) return static_cast<int>(-n);
    consume(block, static_cast<std::size_t>(n));
  }
}

}  // namespace morse
