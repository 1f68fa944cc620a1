// morse-script's body writer: tone and silence durations in milliseconds.
#pragma once

#include <cstdio>
#include <span>

#include "keyer.h"
#include "speed.h"

namespace morse {

/// The command-line settings of morse-script.
struct ScriptSettings {
  SpeedSettings speed;
  KeyerSettings keyer;  ///< weighting, word space, jitter, seed
  const char* charset = nullptr;  ///< "--charset": the table's name, nullptr for the built-in
};

/// Every option of morse-script, in the order they are tried on an argument.
std::span<const OptionRule<ScriptSettings>> script_rules();

/// Sets the units (in milliseconds) and the keying the hooks key with, and
/// clears the silence owed.
void start_body(const SpeedSettings& speed, const KeyerSettings& keyer = {});

/// Writes the body of `in` up to its last silence, which stays owed: exactly
/// what read_text with this program's hooks writes, replayed per byte from a
/// table that those hooks filled once. Only for plain keying (the default
/// weighting, no word space, no jitter), whose hooks key each byte the same
/// way wherever it stands. Returns 0, or the errno of a read error on `in`.
int write_body(std::FILE* in, std::FILE* out);

/// Writes the silence still owed and the newline that ends the body, and
/// flushes `out`.
void finish_body(std::FILE* out);

}  // namespace morse
