// The one way out to standard output: every byte a program writes there goes
// through here into one sink (the standard output descriptor, or one a test
// supplies), and each write either lands whole or ends the program with the
// reason that very write failed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace morse {

/// Bytes collected before they are written, and the most one output_room
/// call may ask for.
inline constexpr std::size_t output_capacity = 1 << 18;

// Every call below takes the stream its caller writes to, as the hooks
// hand it on. Standard output is the only one: its bytes are collected and
// written to the sink in large pieces. Any other stream is a bug and aborts.
// A failed write reports "write error: <reason>" on standard error and
// exits with status 1.

/// Writes `n` bytes.
void put_bytes(std::FILE* out, const void* bytes, std::size_t n);
/// Writes one fixed text.
inline void put_text(std::FILE* out, std::string_view text) {
  put_bytes(out, text.data(), text.size());
}
/// Writes one byte.
void put_byte(std::FILE* out, char c);

/// A place to write up to `n` bytes (at most output_capacity) straight into
/// the buffer. Asking for more than output_capacity is a bug and aborts.
char* output_room(std::FILE* out, std::size_t n);
/// Takes the bytes written at the last output_room, up to `end`.
void output_commit(std::FILE* out, const char* end);

/// Writes everything collected to the sink now.
void flush_output(std::FILE* out);

/// An encoder between the bytes collected and the sink (a compressed sound
/// format): while one is set, every byte bound for the sink is handed to
/// it instead, and what it makes of them it writes with put_encoded (or
/// put_at). nullptr: none.
using OutputEncoder = void (*)(const char* bytes, std::size_t n);
void set_output_encoder(OutputEncoder encode);
/// For the encoder only (also as it ends its stream after the last flush):
/// writes `n` bytes straight to the sink, checked.
void put_encoded(const void* bytes, std::size_t n);

/// Bytes handed to the output path so far (written or still collected).
off_t output_written();
/// True when the sink is a regular file that a write at an offset can
/// change in place: seekable and not opened for appending.
bool output_patchable();
/// Where the next byte lands in the sink (a seekable one), or -1.
off_t output_position();
/// Writes everything collected, then `n` bytes at byte `offset` of the sink
/// (only when output_patchable), checked as every other write.
void put_at(off_t offset, const void* bytes, std::size_t n);

/// Writes what is collected and closes the sink. Returns 0, or the errno of
/// a failed close (a failed write exits as everywhere).
int close_output();

/// Makes `fd` the sink for standard output's bytes (after writing what is
/// collected for the old one) and returns the old sink. For tests and
/// fuzzers, which hand in a pipe or a memory file.
int set_output_sink(int fd);

/// Runs `keying(context)` with what it writes taken back out of the buffer,
/// and returns those bytes (valid until the next write): for tables built
/// from a program's own hooks; nothing of it reaches the sink. Writing more
/// than `limit` bytes (at most output_capacity) aborts.
std::string_view capture_stdout(void (*keying)(void* context), void* context, std::size_t limit);

}  // namespace morse
