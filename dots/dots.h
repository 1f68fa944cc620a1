// morse-dots' writer: the dot-dash text of a whole input.
#pragma once

#include <cstdio>

namespace morse {

/// Writes the dot-dash text of `in` to `out`: exactly what read_text with
/// this program's hooks writes, replayed per byte from a table that those
/// hooks filled once. Returns 0, or the errno of a read error on `in`.
int write_dots(std::FILE* in, std::FILE* out);

}  // namespace morse
