// The character tables against their sources, case folding, and the UTF-8
// decoder in front of the reader.
#include "charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "utf8.h"

namespace {

// The codes as the sources list them, written out here a second time:
// "character code" pairs separated by spaces.
const char* const itu_source =  // ITU-R M.1677-1: letters, figures, punctuation
    "a .- b -... c -.-. d -.. e . é ..-.. f ..-. g --. h .... i .. j .--- k -.- l .-.. m -- "
    "n -. o --- p .--. q --.- r .-. s ... t - u ..- v ...- w .-- x -..- y -.-- z --.. "
    "1 .---- 2 ..--- 3 ...-- 4 ....- 5 ..... 6 -.... 7 --... 8 ---.. 9 ----. 0 ----- "
    ". .-.-.- , --..-- : ---... ? ..--.. ' .----. - -....- / -..-. ( -.--. ) -.--.- "
    "\" .-..-. = -...- + .-.-. @ .--.-. × -..-";
// The curved apostrophe, the curved quote and the dash repeat the codes of their plain forms in
// itu_source, which is why those codes stand in the shared lists below.
const char* const usual_source =  // non-standard punctuation as operators send it
    "! -.-.-- & .-... ; -.-.-. _ ..--.- $ ...-..- ’ .----. “ .-..-. – -....-";
// Many of these letters share a code, as à and å do with .--.-, and ę has the code of é from
// itu_source. A new letter that repeats a code must have that code in the latin table's shared
// list.
const char* const latin_source =  // non-English extensions
    "à .--.- å .--.- ä .-.- æ .-.- ą .-.- ç -.-.. ć -.-.. ĉ -.-.. ð ..--. è .-..- ł .-..- "
    "ę ..-.. ĝ --.-. ĥ ---- ĵ .---. ñ --.-- ń --.-- ó ---. ö ---. ø ---. ś ...-... ŝ ...-. "
    "ß ...--.. þ .--.. ü ..-- ŭ ..-- ź --..-. ż --..-";
// Only е and ё share a code here; the test below excuses that pair by name instead of through the
// shared list.
const char* const cyrillic_source =  // Russian Morse code
    "а .- б -... в .-- г --. д -.. е . ё . ж ...- з --.. и .. й .--- к -.- л .-.. м -- н -. "
    "о --- п .--. р .-. с ... т - у ..- ф ..-. х .... ц -.-. ч ---. ш ---- щ --.- ъ --.-- "
    "ы -.-- ь -..- э ..-.. ю ..-- я .-.-";
// The final sigma ς has no entry, since its code is that of σ; the folding test checks it.
const char* const greek_source =  // Greek Morse code
    "α .- β -... γ --. δ -.. ε . ζ --.. η .... θ -.-. ι .. κ -.- λ .-.. μ -- ν -. ξ -..- "
    "ο --- π .--. ρ .-. σ ... τ - υ -.-- φ ..-. χ ---- ψ --.- ω .--";

// Code points of a UTF-8 text, decoded by the decoder under test.
std::u32string decode(const std::string& bytes) {
  std::u32string out;
  morse::Utf8Decoder d;
  // The loop variable is unsigned so that bytes from 0x80 up do not turn negative. One byte can
  // deliver two code points: an 'a' after a cut-off sequence gives the error mark and then the
  // letter.
  for (unsigned char b : bytes) d.feed(b, [&](char32_t c) { out += c; });
  // Without this call a sequence cut off by the end of the text would vanish instead of giving its
  // error mark.
  d.finish([&](char32_t c) { out += c; });
  return out;
}

// Expects complete pairs with exactly one space between all items. For "a .- b -..." the first
// round finds space at 1 and next at 4, stores ".-" for 'a' and goes on at 5. A character listed
// twice in one source keeps its last code.
std::map<char32_t, std::string> parse(const char* source) {
  std::map<char32_t, std::string> codes;
  std::string text = source;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t space = text.find(' ', at);
    std::u32string character = decode(text.substr(at, space - at));
    std::size_t next = text.find(' ', space + 1);
    // For the last pair next is npos, which makes the length huge; substr cuts it at the end of
    // the text.
    codes[character[0]] = text.substr(space + 1, next - space - 1);
    at = next == std::string::npos ? text.size() : next + 1;
  }
  return codes;
}

// emplace leaves an existing key alone, so if two sources list the same character, the earlier
// source in the list wins.
std::map<char32_t, std::string> merged(std::vector<const char*> sources) {
  std::map<char32_t, std::string> all;
  for (const char* s : sources)
    for (const auto& [c, code] : parse(s)) all.emplace(c, code);
  return all;
}

// The check runs from the sources to the tables: a missing or different code fails, but a
// character that a table has beyond its sources goes unnoticed.
TEST(Charset, EveryCodeOfEveryTableIsItsSourcesCode) {
  struct Table {
    const char* name;
    std::map<char32_t, std::string> codes;
    std::vector<std::string> shared;  // codes the sources give to more than one character
  } tables[] = {
      {"itu", merged({itu_source, usual_source}), {"-..-", ".----.", ".-..-.", "-....-"}},
      {"latin",
       merged({itu_source, usual_source, latin_source}),
       {"-..-", ".----.", ".-..-.", "-....-", ".--.-", ".-.-", "-.-..", ".-..-", "..-..",
        "--.--", "---.", "..--"}},
      {"cyrillic",
       merged({cyrillic_source, itu_source, usual_source}),
       {"-..-", ".----.", ".-..-.", "-....-"}},
      {"greek",
       merged({greek_source, itu_source, usual_source}),
       {"-..-", ".----.", ".-..-.", "-....-"}},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    const morse::Charset* charset = morse::find_charset(t.name);
    ASSERT_NE(charset, nullptr);
    for (const auto& [c, code] : t.codes) {
      const char* got = morse::charset_code(*charset, c);
      // Must stop the test here, because comparing a null pointer with a std::string in the next
      // check is undefined.
      ASSERT_NE(got, nullptr) << "U+" << std::hex << static_cast<unsigned>(c);
      EXPECT_EQ(got, code) << "U+" << std::hex << static_cast<unsigned>(c);
    }
    // No two characters of a script share a code unless the source says so
    // (Latin against Cyrillic or Greek letters is the same code by design).
    std::map<std::string, int> latin_users, own_users;
    // Greek letters start at U+0370 and Cyrillic ones above them, so а and a, both .-, are counted
    // in separate maps and each count stays 1. Punctuation such as ’ (U+2019) also falls on the
    // upper side.
    for (const auto& [c, code] : t.codes) ++(c < 0x370 ? latin_users : own_users)[code];
    for (const auto& users : {latin_users, own_users})
      for (const auto& [code, count] : users) {
        bool allowed = std::find(t.shared.begin(), t.shared.end(), code) != t.shared.end() ||
                       (std::string(t.name) == "cyrillic" && code == ".");  // е and ё
        EXPECT_TRUE(count == 1 || allowed) << code << " is shared by " << count;
      }
  }
}

// Capitals take the code of their small letter, and in the latin table an accented letter without
// an entry takes that of its base letter, as á gives .-. The itu table does not fall back this
// way: ä has no code there.
TEST(Charset, CaseFoldsAndLettersWithoutACodeOfTheirOwn) {
  const morse::Charset& latin = *morse::find_charset("latin");
  const morse::Charset& itu = *morse::find_charset("itu");
  const morse::Charset& greek = *morse::find_charset("greek");
  const morse::Charset& cyrillic = *morse::find_charset("cyrillic");
  struct Case {
    const morse::Charset* table;
    char32_t c;
    const char* code;  // nullptr: no code
  } cases[] = {
      {&itu, U'Q', "--.-"},       {&itu, U'É', "..-.."},     {&itu, U'ä', nullptr},
      {&itu, U'#', nullptr},      {&itu, U'ш', nullptr},     {&latin, U'Ä', ".-.-"},
      {&latin, U'Ø', "---."},     {&latin, U'á', ".-"},      {&latin, U'Ž', "--.."},
      {&latin, U'ẞ', "...--.."},  {&latin, U'Ÿ', "-.--"},    {&latin, U'İ', ".."},
      {&latin, U'đ', "-.."},      {&greek, U'Ω', ".--"},     {&greek, U'ς', "..."},
      {&greek, U'Ά', ".-"},       {&greek, U'ΰ', "-.--"},    {&greek, U'W', ".--"},
      {&cyrillic, U'Ж', "...-"},  {&cyrillic, U'Ё', "."},    {&cyrillic, U'ї', nullptr},
      {&cyrillic, U'Q', "--.-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    const char* got = morse::charset_code(*c.table, c.c);
    if (c.code == nullptr)
      EXPECT_EQ(got, nullptr);
    else
      EXPECT_STREQ(got, c.code);
  }
  EXPECT_TRUE(morse::charset_known("default"));
  // "default" is a known name but has no Charset, so a null result alone does not mean that the
  // name is wrong; charset_known tells the two apart. Names are case-sensitive.
  EXPECT_EQ(morse::find_charset("default"), nullptr);
  EXPECT_FALSE(morse::charset_known("Latin"));
}

// A byte that can never continue the sequence ends it at once, so each byte of E0 80 AF is an
// error of its own. A valid beginning that merely stops counts once: F0 9F 98 before a new lead
// byte gives a single mark.
TEST(Utf8, EdgeCases) {
  const char32_t bad = morse::Utf8Decoder::ill_formed;
  struct Case {
    const char* what;
    // Some literals below are split, as in "\x80" "a", because a hex escape would otherwise take
    // the following 'a' as another digit.
    std::string bytes;
    std::u32string expected;
  } cases[] = {
      {"ASCII", "ab", U"ab"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"é€😀"},
      {"byte-order mark at the start", "\xEF\xBB\xBF" "a", U"a"},
      {"byte-order mark later is a character", "a\xEF\xBB\xBF", U"a\uFEFF"},
      {"overlong two-byte form", "\xC0\xAF" "a", {bad, bad, U'a'}},
      {"overlong three-byte form", "\xE0\x80\xAF", {bad, bad, bad}},
      {"overlong four-byte form", "\xF0\x8F\xBF\xBF", {bad, bad, bad, bad}},
      {"surrogate", "\xED\xA0\x80" "a", {bad, bad, bad, U'a'}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {bad, bad, bad, bad}},
      {"F5 and up", "\xF5\xFF", {bad, bad}},
      {"lone continuation", "\x80" "a", {bad, U'a'}},
      {"truncated at the end", "a\xE2\x82", {U'a', bad}},
      {"truncated then ASCII", "\xE2\x82" "a", {bad, U'a'}},
      {"truncated four-byte, maximal subpart", "\xF0\x9F\x98" "\xF0\x9F\x98\x80",
       {bad, U'😀'}},
      {"highest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // decode builds a new decoder per call, so neither pending bytes nor the special treatment of
    // a leading byte-order mark carries over between cases.
    EXPECT_EQ(decode(c.bytes), c.expected);
  }
}

}  // namespace
