// Writes the manual page of the character tables, morse-charsets(7), from
// the tables themselves, so that it lists every code they hold.
#include <cstdio>
#include <string>

#include "charset.h"

namespace {

// A character as groff shows it: its own glyph through \[uXXXX], which
// keeps the page ASCII; the few that groff reads as requests escaped.
std::string shown(char32_t c) {
  // Room for the longest escape: three characters before the number, up to eight hex digits, the
  // bracket and the terminator make 13.
  char text[16];
  if (c == '\\') return "\\e";
  if (c == '-') return "\\-";
  // A line that starts with either of these is a request to groff. The zero-width \& in front
  // makes it ordinary text, and this test must come before the printable range below, which would
  // pass both through bare.
  if (c == '.' || c == '\'') return std::string("\\&") + static_cast<char>(c);
  if (c >= 0x21 && c < 0x7F) return std::string(1, static_cast<char>(c));
  // Pads to at least four digits, so U+00E9 becomes \[u00E9]; higher code points simply take more.
  std::snprintf(text, sizeof text, "\\[u%04X]", static_cast<unsigned>(c));
  return text;
}

// The code must not be null. It often starts with a dot at a place where groff could see a
// request, hence the leading \&, and dashes are escaped to print as minus signs: ".-" becomes
// \&.\-.
std::string code_text(const char* code) {
  std::string text;
  for (const char* p = code; *p != '\0'; ++p) text += *p == '-' ? "\\-" : ".";
  return "\\&" + text;
}

}  // namespace

int main(int argc, char* argv[]) {
  const char* version = argc > 1 ? argv[1] : "";
  std::printf(".TH MORSE-CHARSETS 7 2026-12-16 \"morse-filters %s\" \"Miscellaneous\"\n", version);
  // This prose is written by hand, not drawn from the tables, so a changed code for = @ or ! has
  // to be changed here as well. The text is itself the printf format: a percent sign in it would
  // need doubling.
  std::printf(
      ".SH NAME\n"
      "morse-charsets \\- the character tables of morse-tone, morse-script and morse-dots\n"
      ".SH DESCRIPTION\n"
      "Each program sends the characters of its input through a table of Morse codes,\n"
      "chosen with\n.BI \\-\\-charset \" name\\fR.\\fP\n"
      "The\n.B default\ntable is the programs' own: one byte is one character,\n"
      "letters, figures and\n.B . , : ? \\- / = @ !\n"
      "only, with\n.B =\nas\n.B .\\-.\\-.\n"
      "(the International Morse code of + and of the signal AR), and\n.B @\nand\n.B !\n"
      "both as\n.B ...\\-.\\-\n(the signal SK).\n"
      "Every other table reads its input as UTF-8, one character per code point,\n"
      "and differs from the default there:\n.B =\nis\n.BR \\-...\\- ,\n.B @\nis\n"
      ".BR .\\-\\-.\\-. ,\nand\n.B !\nis\n.BR \\-.\\-.\\-\\- .\n"
      "Case is folded through the Latin, Greek and Cyrillic upper and lower pairs, never\n"
      "the locale. A byte-order mark at the start is skipped; combining marks are dropped\n"
      "(a decomposed letter is sent as its base letter); the no-break space and the\n"
      "other Unicode spaces are word gaps; a byte sequence that is not UTF-8 is one\n"
      "character without a code for each maximal ill-formed part.\n"
      "Characters that share a code below send the same signal; a decoder gives\n"
      "back the first one listed for it.\n");
  // Each name must be one that find_charset knows, as the result is used at once. A new table
  // stays out of the page until its name is added here.
  for (const char* name : {"itu", "latin", "cyrillic", "greek"}) {
    const morse::Charset& table = *morse::find_charset(name);
    std::printf(".SH %s\n", name);
    for (int p = 0; p < table.part_count; ++p) {
      const morse::CharsetPart& part = table.parts[p];
      // No-fill mode keeps each entry on its own line; without it groff would run them together
      // into paragraphs. The .fi after the entries ends it.
      std::printf(".SS %s\n.nf\n", part.source);
      for (int i = 0; i < part.count; ++i) {
        const morse::CharsetEntry& e = part.entries[i];
        // An entry without a code of its own names the character it is sent as, and the page shows
        // that character instead of repeating the code.
        if (e.code != nullptr)
          std::printf("%s\t%s\n", shown(e.character).c_str(), code_text(e.code).c_str());
        else
          std::printf("%s\tas %s\n", shown(e.character).c_str(), shown(e.sent_as).c_str());
      }
      std::printf(".fi\n");
    }
  }
  std::printf(".SH SEE ALSO\n.BR morse-tone (1),\n.BR morse-script (1),\n.BR morse-dots (1)\n");
  return 0;
}
