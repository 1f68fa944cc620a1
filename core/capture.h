// Running a writer over a short text in memory: how tests, fuzzers and the
// programs' own tables capture what hooks write.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace morse {

/// Runs writer(in, out) with `text` (any bytes) as its input and returns
/// what it wrote, both streams held in memory.
std::string run_in_memory(std::string_view text, void (*writer)(std::FILE* in, std::FILE* out));

/// What the hooks write for byte `c` (0 to 255) read in group state
/// `joined`, exactly as read_text would make them write it: a view valid
/// until the next write to standard output. More than `limit` bytes is a
/// bug and aborts.
std::string_view keyed_byte(int c, bool joined, std::size_t limit);

}  // namespace morse
