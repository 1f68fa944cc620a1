// The character tables, each written once with its source.
#include "charset.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace morse {
namespace {

using E = CharsetEntry;

// International Morse code, Recommendation ITU-R M.1677-1 (10/2009): its
// letters (with the accented e), figures and punctuation, and its rule that
// the multiplication sign is sent as the letter x.
constexpr E itu_entries[] = {
    {U'a', ".-"},     {U'b', "-..."},   {U'c', "-.-."},   {U'd', "-.."},    {U'e', "."},
    {U'f', "..-."},   {U'g', "--."},    {U'h', "...."},   {U'i', ".."},     {U'j', ".---"},
    {U'k', "-.-"},    {U'l', ".-.."},   {U'm', "--"},     {U'n', "-."},     {U'o', "---"},
    {U'p', ".--."},   {U'q', "--.-"},   {U'r', ".-."},    {U's', "..."},    {U't', "-"},
    {U'u', "..-"},    {U'v', "...-"},   {U'w', ".--"},    {U'x', "-..-"},   {U'y', "-.--"},
    {U'z', "--.."},   {U'é', "..-.."},  {U'1', ".----"},  {U'2', "..---"},  {U'3', "...--"},
    {U'4', "....-"},  {U'5', "....."},  {U'6', "-...."},  {U'7', "--..."},  {U'8', "---.."},
    {U'9', "----."},  {U'0', "-----"},  {U'.', ".-.-.-"}, {U',', "--..--"}, {U':', "---..."},
    {U'?', "..--.."}, {U'\'', ".----."}, {U'-', "-....-"}, {U'/', "-..-."},  {U'(', "-.--."},
    {U')', "-.--.-"}, {U'"', ".-..-."}, {U'=', "-...-"},  {U'+', ".-.-."},  {U'@', ".--.-."},
    {U'×', nullptr, U'x'},
};

// Signs outside the Recommendation, with the codes operators use for them
// (the table of non-standard punctuation in the Wikipedia article "Morse
// code"): ! as KW, & as AS, ; as KR, _ as IQ, $ as SX. Typographic quotes
// and dashes are sent as the marks they stand for.
constexpr E usual_entries[] = {
    {U'!', "-.-.--"},        {U'&', ".-..."},         {U';', "-.-.-."},
    {U'_', "..--.-"},        {U'$', "...-..-"},       {U'‘', nullptr, U'\''},
    {U'’', nullptr, U'\''},  {U'‚', nullptr, U'\''},  {U'′', nullptr, U'\''},
    {U'“', nullptr, U'"'},   {U'”', nullptr, U'"'},   {U'„', nullptr, U'"'},
    {U'–', nullptr, U'-'},   {U'—', nullptr, U'-'},   {U'‐', nullptr, U'-'},
};

// Accented Latin letters with codes of their own in common use: the table
// of non-English extensions in the Wikipedia article "Morse code" (German,
// Scandinavian, Spanish, French, Polish, Icelandic and Esperanto use).
// Letters that share a code there share it here.
constexpr E latin_entries[] = {
    {U'à', ".--.-"},   {U'å', ".--.-"},  {U'ä', ".-.-"},    {U'æ', ".-.-"},   {U'ą', ".-.-"},
    {U'ç', "-.-.."},   {U'ć', "-.-.."},  {U'ĉ', "-.-.."},   {U'ð', "..--."},  {U'è', ".-..-"},
    {U'ł', ".-..-"},   {U'ę', "..-.."},  {U'ĝ', "--.-."},   {U'ĥ', "----"},   {U'ĵ', ".---."},
    {U'ñ', "--.--"},   {U'ń', "--.--"},  {U'ó', "---."},    {U'ö', "---."},   {U'ø', "---."},
    {U'ś', "...-..."}, {U'ŝ', "...-."},  {U'ß', "...--.."}, {U'þ', ".--.."},  {U'ü', "..--"},
    {U'ŭ', "..--"},    {U'ź', "--..-."}, {U'ż', "--..-"},
};

// Every other accented Latin letter (Latin-1 and Latin Extended-A and -B)
// is sent as its base letter: the first character of its canonical
// decomposition in the Unicode standard, and for the few letters with a
// stroke that have none, the letter under the stroke.
constexpr E latin_base_entries[] = {
    {U'á', nullptr, U'a'}, {U'â', nullptr, U'a'}, {U'ã', nullptr, U'a'}, {U'ā', nullptr, U'a'},
    {U'ă', nullptr, U'a'}, {U'ǎ', nullptr, U'a'}, {U'ǟ', nullptr, U'a'}, {U'ǡ', nullptr, U'a'},
    {U'ǻ', nullptr, U'a'}, {U'ȁ', nullptr, U'a'}, {U'ȃ', nullptr, U'a'}, {U'ȧ', nullptr, U'a'},
    {U'ƀ', nullptr, U'b'}, {U'ċ', nullptr, U'c'}, {U'č', nullptr, U'c'}, {U'ď', nullptr, U'd'},
    {U'đ', nullptr, U'd'}, {U'ê', nullptr, U'e'}, {U'ë', nullptr, U'e'}, {U'ē', nullptr, U'e'},
    {U'ĕ', nullptr, U'e'}, {U'ė', nullptr, U'e'}, {U'ě', nullptr, U'e'}, {U'ȅ', nullptr, U'e'},
    {U'ȇ', nullptr, U'e'}, {U'ȩ', nullptr, U'e'}, {U'ğ', nullptr, U'g'}, {U'ġ', nullptr, U'g'},
    {U'ģ', nullptr, U'g'}, {U'ǧ', nullptr, U'g'}, {U'ǵ', nullptr, U'g'}, {U'ħ', nullptr, U'h'},
    {U'ȟ', nullptr, U'h'}, {U'ì', nullptr, U'i'}, {U'í', nullptr, U'i'}, {U'î', nullptr, U'i'},
    {U'ï', nullptr, U'i'}, {U'ĩ', nullptr, U'i'}, {U'ī', nullptr, U'i'}, {U'ĭ', nullptr, U'i'},
    {U'į', nullptr, U'i'}, {U'ı', nullptr, U'i'}, {U'ǐ', nullptr, U'i'}, {U'ȉ', nullptr, U'i'},
    {U'ȋ', nullptr, U'i'}, {U'ǰ', nullptr, U'j'}, {U'ķ', nullptr, U'k'}, {U'ǩ', nullptr, U'k'},
    {U'ĺ', nullptr, U'l'}, {U'ļ', nullptr, U'l'}, {U'ľ', nullptr, U'l'}, {U'ŀ', nullptr, U'l'},
    {U'ņ', nullptr, U'n'}, {U'ň', nullptr, U'n'}, {U'ǹ', nullptr, U'n'}, {U'ò', nullptr, U'o'},
    {U'ô', nullptr, U'o'}, {U'õ', nullptr, U'o'}, {U'ō', nullptr, U'o'}, {U'ŏ', nullptr, U'o'},
    {U'ő', nullptr, U'o'}, {U'ơ', nullptr, U'o'}, {U'ǒ', nullptr, U'o'}, {U'ǫ', nullptr, U'o'},
    {U'ǭ', nullptr, U'o'}, {U'ȍ', nullptr, U'o'}, {U'ȏ', nullptr, U'o'}, {U'ȫ', nullptr, U'o'},
    {U'ȭ', nullptr, U'o'}, {U'ȯ', nullptr, U'o'}, {U'ȱ', nullptr, U'o'}, {U'ŕ', nullptr, U'r'},
    {U'ŗ', nullptr, U'r'}, {U'ř', nullptr, U'r'}, {U'ȑ', nullptr, U'r'}, {U'ȓ', nullptr, U'r'},
    {U'ş', nullptr, U's'}, {U'š', nullptr, U's'}, {U'ș', nullptr, U's'}, {U'ţ', nullptr, U't'},
    {U'ť', nullptr, U't'}, {U'ŧ', nullptr, U't'}, {U'ț', nullptr, U't'}, {U'ù', nullptr, U'u'},
    {U'ú', nullptr, U'u'}, {U'û', nullptr, U'u'}, {U'ũ', nullptr, U'u'}, {U'ū', nullptr, U'u'},
    {U'ů', nullptr, U'u'}, {U'ű', nullptr, U'u'}, {U'ų', nullptr, U'u'}, {U'ư', nullptr, U'u'},
    {U'ǔ', nullptr, U'u'}, {U'ǖ', nullptr, U'u'}, {U'ǘ', nullptr, U'u'}, {U'ǚ', nullptr, U'u'},
    {U'ǜ', nullptr, U'u'}, {U'ȕ', nullptr, U'u'}, {U'ȗ', nullptr, U'u'}, {U'ŵ', nullptr, U'w'},
    {U'ý', nullptr, U'y'}, {U'ÿ', nullptr, U'y'}, {U'ŷ', nullptr, U'y'}, {U'ȳ', nullptr, U'y'},
    {U'ž', nullptr, U'z'}, {U'ƶ', nullptr, U'z'},
};

// Russian Morse code (the Cyrillic table of the Wikipedia article "Russian
// Morse code", after the Soviet telegraph standard): ё shares е's code.
constexpr E cyrillic_entries[] = {
    {U'а', ".-"},    {U'б', "-..."},  {U'в', ".--"},   {U'г', "--."},   {U'д', "-.."},
    {U'е', "."},     {U'ё', "."},     {U'ж', "...-"},  {U'з', "--.."},  {U'и', ".."},
    {U'й', ".---"},  {U'к', "-.-"},   {U'л', ".-.."},  {U'м', "--"},    {U'н', "-."},
    {U'о', "---"},   {U'п', ".--."},  {U'р', ".-."},   {U'с', "..."},   {U'т', "-"},
    {U'у', "..-"},   {U'ф', "..-."},  {U'х', "...."},  {U'ц', "-.-."},  {U'ч', "---."},
    {U'ш', "----"},  {U'щ', "--.-"},  {U'ъ', "--.--"}, {U'ы', "-.--"},  {U'ь', "-..-"},
    {U'э', "..-.."}, {U'ю', "..--"},  {U'я', ".-.-"},
};

// Greek Morse code (the table of the Wikipedia article "Greek Morse
// code"); final sigma and the vowels with tonos or dialytika are sent as
// their plain letters.
constexpr E greek_entries[] = {
    {U'α', ".-"},          {U'β', "-..."},        {U'γ', "--."},         {U'δ', "-.."},
    {U'ε', "."},           {U'ζ', "--.."},        {U'η', "...."},        {U'θ', "-.-."},
    {U'ι', ".."},          {U'κ', "-.-"},         {U'λ', ".-.."},        {U'μ', "--"},
    {U'ν', "-."},          {U'ξ', "-..-"},        {U'ο', "---"},         {U'π', ".--."},
    {U'ρ', ".-."},         {U'σ', "..."},         {U'τ', "-"},           {U'υ', "-.--"},
    {U'φ', "..-."},        {U'χ', "----"},        {U'ψ', "--.-"},        {U'ω', ".--"},
    {U'ς', nullptr, U'σ'}, {U'ά', nullptr, U'α'}, {U'έ', nullptr, U'ε'}, {U'ή', nullptr, U'η'},
    {U'ί', nullptr, U'ι'}, {U'ϊ', nullptr, U'ι'}, {U'ΐ', nullptr, U'ι'}, {U'ό', nullptr, U'ο'},
    {U'ύ', nullptr, U'υ'}, {U'ϋ', nullptr, U'υ'}, {U'ΰ', nullptr, U'υ'}, {U'ώ', nullptr, U'ω'},
};

template <std::size_t N>
constexpr CharsetPart part(const E (&entries)[N], const char* source) {
  return {entries, static_cast<int>(N), source};
}

constexpr const char* itu_source = "Recommendation ITU-R M.1677-1 (International Morse code)";
constexpr const char* usual_source =
    "not in the Recommendation: the codes operators use (Wikipedia, \"Morse code\")";
constexpr const char* latin_source =
    "non-English extensions in common use (Wikipedia, \"Morse code\")";
constexpr const char* base_source =
    "sent as the base letter of its Unicode canonical decomposition";
constexpr const char* cyrillic_source = "Russian Morse code (Wikipedia, \"Russian Morse code\")";
constexpr const char* greek_source = "Greek Morse code (Wikipedia, \"Greek Morse code\")";

// Each table's own letters come first, so that where a Latin and a
// Cyrillic or Greek letter share a code, a decoder finds the table's own.
constexpr CharsetPart itu_part = part(itu_entries, itu_source);
constexpr CharsetPart usual_part = part(usual_entries, usual_source);
constexpr CharsetPart itu_parts[] = {itu_part, usual_part};
constexpr CharsetPart latin_parts[] = {itu_part, usual_part, part(latin_entries, latin_source),
                                       part(latin_base_entries, base_source)};
constexpr CharsetPart cyrillic_parts[] = {part(cyrillic_entries, cyrillic_source), itu_part,
                                          usual_part};
constexpr CharsetPart greek_parts[] = {part(greek_entries, greek_source), itu_part, usual_part};

constexpr Charset tables[] = {
    {"itu", itu_parts, static_cast<int>(std::size(itu_parts))},
    {"latin", latin_parts, static_cast<int>(std::size(latin_parts))},
    {"cyrillic", cyrillic_parts, static_cast<int>(std::size(cyrillic_parts))},
    {"greek", greek_parts, static_cast<int>(std::size(greek_parts))},
};

// Upper and lower case pairs: ranges whose upper-case letters are their
// lower-case ones less `offset`, every `step`-th code point.
struct CaseRange {
  char32_t first, last;
  int step, offset;
};
constexpr CaseRange case_ranges[] = {
    {U'A', U'Z', 1, 32},         {U'À', U'Ö', 1, 32},  {U'Ø', U'Þ', 1, 32},
    {U'Ā', U'Ĳ', 2, 1},          {U'Ĵ', U'Ķ', 2, 1},   {U'Ĺ', U'Ň', 2, 1},
    {U'Ŋ', U'Ŷ', 2, 1},          {U'Ź', U'Ž', 2, 1},   {U'Ǎ', U'Ǜ', 2, 1},
    {U'Ǟ', U'Ǯ', 2, 1},          {U'Ǵ', U'Ǵ', 1, 1},   {U'Ǹ', U'Ȟ', 2, 1},
    {U'Ȣ', U'Ȳ', 2, 1},          {U'Α', U'Ρ', 1, 32},  {U'Σ', U'Ϋ', 1, 32},
    {U'Ά', U'Ά', 1, 38},         {U'Έ', U'Ί', 1, 37},  {U'Ό', U'Ό', 1, 64},
    {U'Ύ', U'Ώ', 1, 63},         {U'А', U'Я', 1, 32},  {U'Ѐ', U'Џ', 1, 80},
};

}  // namespace

char32_t fold_case(char32_t c) {
  if (c == U'Ÿ') return U'ÿ';
  if (c == U'İ') return U'i';
  if (c == U'ẞ') return U'ß';
  for (const CaseRange& r : case_ranges)
    if (c >= r.first && c <= r.last && (c - r.first) % static_cast<char32_t>(r.step) == 0)
      return c + static_cast<char32_t>(r.offset);
  return c;
}

namespace {

// A table made ready for lookups: the code of every character it has,
// sent-as characters resolved, in code point order.
struct Resolved {
  std::vector<std::pair<char32_t, const char*>> codes;
};

const CharsetEntry* find_entry(const Charset& charset, char32_t c) {
  for (int p = 0; p < charset.part_count; ++p)
    for (int i = 0; i < charset.parts[p].count; ++i)
      if (charset.parts[p].entries[i].character == c) return &charset.parts[p].entries[i];
  return nullptr;
}

const Resolved& resolved(const Charset& charset) {
  static Resolved made[std::size(tables)];
  Resolved& r = made[&charset - tables];
  if (!r.codes.empty()) return r;
  for (int p = 0; p < charset.part_count; ++p)
    for (int i = 0; i < charset.parts[p].count; ++i) {
      const CharsetEntry& e = charset.parts[p].entries[i];
      if (find_entry(charset, e.character) != &e) continue;  // an earlier entry counts
      const CharsetEntry* target = e.code != nullptr ? &e : find_entry(charset, e.sent_as);
      if (target != nullptr && target->code != nullptr) r.codes.emplace_back(e.character, target->code);
    }
  std::sort(r.codes.begin(), r.codes.end());
  return r;
}

const Charset* in_use = nullptr;

}  // namespace

const Charset* find_charset(std::string_view name) {
  for (const Charset& t : tables)
    if (name == t.name) return &t;
  return nullptr;
}

bool charset_known(std::string_view name) {
  return name == "default" || find_charset(name) != nullptr;
}

const char* charset_code(const Charset& charset, char32_t c) {
  const Resolved& r = resolved(charset);
  char32_t folded = fold_case(c);
  auto at = std::lower_bound(r.codes.begin(), r.codes.end(), folded,
                             [](const auto& entry, char32_t key) { return entry.first < key; });
  return at != r.codes.end() && at->first == folded ? at->second : nullptr;
}

const Charset* current_charset() { return in_use; }
void use_charset(const Charset* charset) { in_use = charset; }

}  // namespace morse
