// Fixed-seed random texts for comparing a program's fast writer with its
// hooks: letters, digits, punctuation, white space runs, "*" groups, bytes
// without a code and from 0x80 up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The fixed-seed generator of the texts below.
struct TextRandom {
  std::uint64_t state;
  unsigned next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(state >> 33);
  }
};

/// One text of at least `length` bytes: mostly letters, figures and
/// punctuation, white space (every kind, and runs of spaces), "*", and any
/// byte at all.
inline std::string random_text(TextRandom& random, std::size_t length) {
  const std::string common = "etaoinshrdlucmfwypvbgkqjxz0123456789.,:?-/=@!ETAOIN";
  std::string text;
  while (text.size() < length) {
    unsigned pick = random.next() % 100;
    if (pick < 70)
      text += common[random.next() % common.size()];
    else if (pick < 85)
      text += " \t\n\r\v\f"[random.next() % (pick < 82 ? 1 : 6)];
    else if (pick < 90)
      text += '*';
    else if (pick < 95)
      text += static_cast<char>(random.next() % 256);
    else
      text.append(random.next() % 40, ' ');
  }
  return text;
}

/// `count` texts of 1 to `longest` bytes (or a few more) from `seed`.
inline std::vector<std::string> random_texts(int count, std::size_t longest, std::uint64_t seed) {
  TextRandom random{seed};
  std::vector<std::string> texts;
  for (int n = 0; n < count; ++n) texts.push_back(random_text(random, 1 + random.next() % longest));
  return texts;
}

inline std::vector<std::string> random_texts() {
  TextRandom random{0x5eed};
  std::vector<std::string> texts = {"",
                                    "*",
                                    "**",
                                    "***",
                                    "* *",
                                    " ",
                                    "e",
                                    "*e",
                                    "e*",
                                    "#",
                                    std::string(1, '\0'),
                                    "\xff",
                                    std::string(70000, 'e'),
                                    std::string(70000, ' '),
                                    std::string(70001, '*')};
  for (int n = 0; n < 300; ++n)
    texts.push_back(random_text(random, random.next() % (n < 290 ? 200 : 100000)));
  return texts;
}

/// Fixed-seed random UTF-8 texts (mostly well formed: accented, Cyrillic
/// and Greek letters, typographic marks, combining marks, no-break spaces,
/// byte-order marks; some ill-formed bytes), with sequences split across the
/// reader's 128 KiB blocks.
inline std::vector<std::string> random_utf8_texts() {
  std::uint64_t state = 0x0df8;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(state >> 33);
  };
  const std::vector<std::string> pieces = {
      "e", "t", "a", "S", "Q", "5", ".", "'", "(", "\"", "+", "$", "*", " ", "\n", "é", "É", "ñ",
      "ß", "ø", "ą", "ž", "ш", "Ж", "ё", "ω", "Ά", "ς", "×", "’", "“", "—", "\xC2\xA0",
      "e\xCC\x81", "\xEF\xBB\xBF", "€", "😀", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\x80",
      "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF", "#", std::string(1, '\0')};
  std::vector<std::string> texts = {"\xEF\xBB\xBF" "e", "\xC3", "é*é*é", "\xC2\xA0\xC2\xA0"};
  for (int n = 0; n < 200; ++n) {
    std::string text;
    std::size_t length = next() % (n < 195 ? 300 : 300000);
    while (text.size() < length) text += pieces[next() % pieces.size()];
    texts.push_back(text);
  }
  // A character split by the end of the first input block.
  for (const char* split : {"é", "€", "😀", "\xE2\x82"}) texts.push_back(std::string((1 << 17) - 1, 'e') + split + "e");
  return texts;
}
