// The five keying hooks through which the core drives a program's output.
// Each program defines all five; the linker binds the core's calls to them.
#pragma once

#include <cstdio>

namespace morse {

/// One dot element, with the element silence that follows it.
void dit(std::FILE* out);
/// One dash element, with the element silence that follows it.
void dah(std::FILE* out);
/// The gap after a character (or a closing "*").
void letter_gap(std::FILE* out);
/// The gap for one white-space byte.
void word_gap(std::FILE* out);
/// A character that has no code.
void err(std::FILE* out);

}  // namespace morse
