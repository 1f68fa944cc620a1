// The one way out to standard output: every byte a program writes there goes
// through here, and each write either lands whole or ends the program with
// the reason that very write failed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace morse {

/// Bytes collected for standard output before they are written, and the
/// most one output_room call may ask for.
inline constexpr std::size_t output_capacity = 1 << 18;

/// Writes `n` bytes to `out`. Standard output is collected and written in
/// large pieces; any other stream (a memory stream, a test's file) gets the
/// bytes straight away. A failed write reports "write error: <reason>" on
/// standard error and exits with status 1.
void put_bytes(std::FILE* out, const void* bytes, std::size_t n);
/// Writes one fixed text to `out`, as put_bytes.
inline void put_text(std::FILE* out, std::string_view text) {
  put_bytes(out, text.data(), text.size());
}
/// Writes one byte to `out`, as put_bytes.
void put_byte(std::FILE* out, char c);

/// A place to write up to `n` bytes (at most output_capacity) for `out`.
/// Asking for more than output_capacity is a bug and aborts.
char* output_room(std::FILE* out, std::size_t n);
/// Takes the bytes written at the last output_room for `out`, up to `end`.
void output_commit(std::FILE* out, const char* end);

/// Runs `keying(context)` with what it writes to standard output taken
/// back into memory, and returns those bytes (valid until the next write).
/// For tables built from a program's own hooks; nothing of it is written.
/// Writing more than `limit` bytes (at most output_capacity) aborts.
std::string_view capture_stdout(void (*keying)(void* context), void* context, std::size_t limit);

/// Writes everything collected for `out` now (stdout: to the descriptor;
/// another stream: fflush), or exits with status 1 on a write error.
void flush_output(std::FILE* out);

/// Writes what is collected for standard output and closes it. Returns 0,
/// or the errno of a failed close (a failed write exits as everywhere).
int close_output();

}  // namespace morse
