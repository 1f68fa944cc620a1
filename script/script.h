// morse-script's body writer: tone and silence durations in milliseconds.
#pragma once

#include <cstdio>

#include "speed.h"

namespace morse {

/// One dot at 1 wpm, in milliseconds: 1188, about 1 % shorter than the 1200
/// of the PARIS standard, kept deliberately so that scripts stay comparable.
inline constexpr int script_base_ms = 1188;

/// Sets the units (in milliseconds) the hooks key with, and clears the
/// silence owed.
void start_body(const SpeedSettings& speed);

/// Writes the body of `in` up to its last silence, which stays owed: exactly
/// what read_text with this program's hooks writes, replayed per byte from a
/// table that those hooks filled once. Returns 0, or the errno of a read
/// error on `in`.
int write_body(std::FILE* in, std::FILE* out);

/// Writes the silence still owed and the newline that ends the body, and
/// flushes `out`.
void finish_body(std::FILE* out);

}  // namespace morse
