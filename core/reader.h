// The text reader: input bytes to hook calls, read a block at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace morse {

/// Keys one input byte `c` (0 to 255): the hook calls the reader makes for
/// it, with `joined` (inside a "*" group) updated as the reader updates it.
/// This step defines what every program writes; the table-driven writers
/// replay what it makes the hooks write.
void key_byte(int c, bool& joined, std::FILE* out);

/// What the hooks write for byte `c` (0 to 255) keyed in group state
/// `joined`, taken back from the output buffer (capture_stdout): a view valid
/// until the next write. More than `limit` bytes is a bug and aborts.
std::string_view keyed_byte(int c, bool joined, std::size_t limit);

/// Reads `in` to its end and keys every byte: characters through send_char,
/// white space as word gaps, "*" groups. Returns 0, or the errno of a read
/// error, which ends the input like its end.
int read_text(std::FILE* in, std::FILE* out);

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
