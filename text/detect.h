// What morse-text's input is, from its first bytes: dots, a script or sound.
#pragma once

#include <cstddef>

namespace morse {

enum class InputKind { dots, script, sound, undecided };

/// The bytes the kind is decided on: fewer only at the end of the input.
inline constexpr std::size_t detect_length = 12;
/// The most bytes read while waiting for the end of a script's first line.
inline constexpr std::size_t longest_header_line = 4096;

/// The kind of an input that starts with `bytes` (`n` of them; `at_end`:
/// that is all of it). A whole "<Ditalogue>" first line is a script; bytes
/// that are only what dots are made of (".-x", space, tab, line ends, a
/// leading byte-order mark) are dots, unless `sound_hinted` (a sample rate
/// or width was given); anything else is sound. `undecided` while more
/// bytes are needed.
InputKind detect_input(const unsigned char* bytes, std::size_t n, bool at_end, bool sound_hinted);

/// The UTF-8 byte-order mark, which dots may start with.
inline constexpr unsigned char byte_order_mark[3] = {0xEF, 0xBB, 0xBF};

}  // namespace morse
