// Fixed-seed random texts for comparing a program's fast writer with its
// hooks: letters, digits, punctuation, white space runs, "*" groups, bytes
// without a code and from 0x80 up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::string> random_texts() {
  std::uint64_t state = 0x5eed;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(state >> 33);
  };
  const std::string common = "etaoinshrdlucmfwypvbgkqjxz0123456789.,:?-/=@!ETAOIN";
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
  for (int n = 0; n < 300; ++n) {
    std::string text;
    std::size_t length = next() % (n < 290 ? 200 : 100000);
    while (text.size() < length) {
      unsigned pick = next() % 100;
      if (pick < 70)
        text += common[next() % common.size()];
      else if (pick < 85)
        text += " \t\n\r\v\f"[next() % (pick < 82 ? 1 : 6)];
      else if (pick < 90)
        text += '*';
      else if (pick < 95)
        text += static_cast<char>(next() % 256);
      else
        text.append(next() % 40, ' ');
    }
    texts.push_back(text);
  }
  return texts;
}
