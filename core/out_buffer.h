// A fixed-size output buffer in front of a stdio stream, for loops that
// write many short pieces.
#pragma once

#include <cstdio>

#include "morse.h"

namespace morse {

/// Collects bytes and hands them to `out` in large writes. A write error
/// ends the program with its message, as flush_or_exit does.
class OutBuffer {
 public:
  static constexpr std::size_t capacity = 1 << 18;

  /// Collects for `out`, which should write straight through (no buffer of
  /// its own) while this one is in use, so that nothing is copied twice.
  explicit OutBuffer(std::FILE* out) : out_(out) {}
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;
  ~OutBuffer() { drain(); }

  /// A place to write at least `n` (at most `capacity`) bytes; commit the
  /// end of what was written.
  char* room(std::size_t n) {
    if (size_ + n > capacity) drain();
    return data_ + size_;
  }
  void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_); }

  /// Writes what is collected to the stream.
  void drain() {
    if (size_ > 0) write_or_exit(data_, size_, out_);
    size_ = 0;
  }

 private:
  std::FILE* out_;
  std::size_t size_ = 0;
  char data_[capacity];
};

}  // namespace morse
