// The character tables beyond the built-in one: International Morse (ITU),
// with accented Latin letters, Russian and Greek. Each reads its input as
// UTF-8, one character per code point; the built-in table stays the
// programs' default and reads bytes.
#pragma once

#include <string_view>

namespace morse {

/// The code of one character ("." dot, "-" dash), or the character whose
/// code it is sent as (an accented letter as its base letter, "×" as "x").
struct CharsetEntry {
  char32_t character;
  const char* code;        ///< nullptr when the character is sent as `sent_as`
  char32_t sent_as = 0;
};

/// A run of entries written once and shared by the tables that hold it.
struct CharsetPart {
  const CharsetEntry* entries;
  int count;
  const char* source;  ///< where the codes come from, for the manual
};

/// One character table: its parts, searched in order (the first entry for
/// a character is the one that counts).
struct Charset {
  const char* name;
  const CharsetPart* parts;
  int part_count;
};

/// The table named `name` ("itu", "latin", "cyrillic", "greek"), or nullptr
/// for "default" (the built-in byte table) and for a name that is none of
/// these (see charset_known).
const Charset* find_charset(std::string_view name);
/// True when `name` is one of the tables, "default" included.
bool charset_known(std::string_view name);
/// The names of every table, for messages: "default, itu, latin, cyrillic, greek".
inline constexpr const char* charset_names = "default, itu, latin, cyrillic, greek";

/// Lower case of `c` through the upper and lower pairs of the Latin,
/// Greek and Cyrillic letters (never the locale); other characters as they are.
char32_t fold_case(char32_t c);

/// The code that `charset` sends for the code point `c`, or nullptr when it
/// has none. Case folds through the table's own upper and lower pairs.
const char* charset_code(const Charset& charset, char32_t c);

/// The table the reader keys with: nullptr for the built-in table (bytes).
const Charset* current_charset();
/// Makes `charset` (nullptr: the built-in table) the one the reader keys with.
void use_charset(const Charset* charset);

}  // namespace morse

#include "options.h"

namespace morse {

/// "--charset NAME", for a program whose settings hold `const char* charset`.
template <class Settings>
inline constexpr OptionRule<Settings> charset_rules[] = {
    {"--charset", OptionTakes::long_value, [](Settings& s, const char* v) { s.charset = v; },
     "the character table"},
};

/// The --help line of --charset.
#define MORSE_CHARSET_HELP \
  "  --charset NAME  character table: default, itu, latin, cyrillic or greek\n"

}  // namespace morse
