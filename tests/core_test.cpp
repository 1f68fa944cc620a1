// The code table, the encoder and the text reader, driven through
// recording hooks.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "morse.h"
#include "recording_hooks.h"

namespace {

// Checks the code table and the text reader through hooks that record their calls as text: '.' and
// '-' for elements, 'x' for a character without a code, '|' for a letter gap and '/' for a word
// gap. This function keys a single character, while the reader tests run whole texts. The
// recording is shared state, so it has to be reset with the expected stream before each use; the
// hooks count calls that arrive with a different one.
std::string send(int c) {
  recording::reset(stdout);
  morse::send_char(c, stdout);
  EXPECT_EQ(recording::wrong_stream, 0);
  return recording::calls;
}

// International Morse code, written out here independently of the table.
const std::map<char, std::string> international = {
    {'a', ".-"},     {'b', "-..."},   {'c', "-.-."},   {'d', "-.."},    {'e', "."},
    {'f', "..-."},   {'g', "--."},    {'h', "...."},   {'i', ".."},     {'j', ".---"},
    {'k', "-.-"},    {'l', ".-.."},   {'m', "--"},     {'n', "-."},     {'o', "---"},
    {'p', ".--."},   {'q', "--.-"},   {'r', ".-."},    {'s', "..."},    {'t', "-"},
    {'u', "..-"},    {'v', "...-"},   {'w', ".--"},    {'x', "-..-"},   {'y', "-.--"},
    {'z', "--.."},   {'0', "-----"},  {'1', ".----"},  {'2', "..---"},  {'3', "...--"},
    {'4', "....-"},  {'5', "....."},  {'6', "-...."},  {'7', "--..."},  {'8', "---.."},
    {'9', "----."},  {'.', ".-.-.-"}, {',', "--..--"}, {':', "---..."}, {'?', "..--.."},
    {'-', "-....-"}, {'/', "-..-."},
};

TEST(CodeTable, LettersDigitsAndPunctuationAreInternationalMorse) {
  for (const auto& [c, code] : international) {
    SCOPED_TRACE(std::string(1, c));
    EXPECT_EQ(send(c), code);
  }
}

TEST(CodeTable, ProceduralSignalsReplaceThreeInternationalCodes) {
  EXPECT_EQ(send('='), ".-.-.");   // AR, not the International "-...-"
  EXPECT_EQ(send('@'), "...-.-");  // SK
  EXPECT_EQ(send('!'), "...-.-");  // SK again: one code for two characters
}

TEST(CodeTable, EveryByteGivesItsCodeOrExactlyOneErr) {
  int coded = 0;
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    std::string calls = send(c);
    auto known = international.find(static_cast<char>(c));
    if (known != international.end()) {
      ++coded;
    } else if (c == '=' || c == '@' || c == '!') {
      ++coded;
    } else {
      // A character without a code must still make one call, so that it leaves a mark instead of
      // disappearing.
      EXPECT_EQ(calls, "x");
    }
    // Keying a character makes no gap calls; the letter gap is added by the reader.
    EXPECT_EQ(calls.find_first_not_of(".-x"), std::string::npos);
  }
  // 26 letters, 10 digits and 6 punctuation marks from the map, plus the three procedural signals.
  EXPECT_EQ(coded, 45);
}

// Folding is the reader's work: the same 'A' gives .- when it comes through read_text.
TEST(CodeTable, UpperCaseHasNoCodeOfItsOwn) {
  EXPECT_EQ(send('A'), "x");
  EXPECT_EQ(send('Z'), "x");
}

TEST(CodeTable, PackedFormAndLookups) {
  EXPECT_STREQ(morse::code_alphabet, ".,:?-/=@!0123456789abcdefghijklmnopqrstuvwxyz");
  EXPECT_STREQ(morse::code_pattern, ".....-----....-.-.--..--..-...--.- ");
  // The top three bits are the length and the low five the offset into code_pattern. 0xCD is
  // length 6 at offset 13, which reads .-.-.- for the full stop.
  EXPECT_EQ(morse::code_bytes[0], 0xCD);
  EXPECT_EQ(morse::code_bytes[44], 0x88);
  EXPECT_EQ(morse::find_char("abc", 'c'), 2);
  EXPECT_EQ(morse::find_char("abca", 'a'), 0);
  EXPECT_EQ(morse::find_char("abc", 'd'), -1);
  // The terminating zero is not part of the searched text, so a NUL in the input is not found,
  // unlike with strchr.
  EXPECT_EQ(morse::find_char("abc", '\0'), -1);
  // The character arrives as 0 to 255, so it must match even where a plain char holding 0xE9 is
  // negative.
  EXPECT_EQ(morse::find_char("a\xe9", 0xE9), 1);
  EXPECT_EQ(morse::code_for('e'), 0x20);
  // 0x49 is length 2 at offset 9, where the pattern reads "-.".
  EXPECT_EQ(morse::code_for('n'), 0x49);
  EXPECT_EQ(morse::code_for('!'), 0xCB);
  EXPECT_EQ(morse::code_for('+'), -1);
  EXPECT_EQ(morse::code_for(0), -1);
  // No code reaches the pattern's final space.
  for (int i = 0; i < 45; ++i) {
    int length = morse::code_bytes[i] >> 5, offset = morse::code_bytes[i] & 0x1F;
    // The pattern has 35 characters with the space at index 34, so a code may end at index 33 at
    // the latest.
    EXPECT_LT(offset + length, 35) << i;
  }
}

struct ReaderCase {
  const char* name;
  std::string input;
  std::string calls;
};

// A group gets one letter gap, at its closing '*', and none if it is never closed. White space
// gives one word gap per byte, even inside a group, so CR LF gives two.
TEST(Reader, TurnsTextIntoHookCalls) {
  const ReaderCase cases[] = {
      {"empty", "", ""},
      {"two letters", "ab", ".-|-...|"},
      {"word gap after letter gap", "a b\n", ".-|/-...|/"},
      {"group", "*sk*", "...-.-|"},
      {"unclosed group", "*ar", ".-.-."},
      {"white space inside a group", "*a b*", ".-/-...|"},
      {"empty group", "**", "|"},
      {"case folded", "A", ".-|"},
      {"no code", "#", "x|"},
      {"no code in a group", "*a#*", ".-x|"},
      {"CR LF", "e\r\n", ".|//"},
      {"every white space byte", " \t\n\v\f\r", "//////"},
      {"NUL", std::string("\0", 1), "x|"},
      {"high bytes pass uncased", "\xc9\xe9", "x|x|"},
      {"two spaces", "e  t", ".|//-|"},
      {"SOS", "SOS", "...|---|...|"},
      {"digits and punctuation", "5.0", ".....|.-.-.-|-----|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recording::read_calls(c.input), c.calls);
  }
}

TEST(Reader, HandsItsOutputStreamToEveryHook) {
  std::FILE* in = std::tmpfile();
  // This text reaches dots, dashes, the no-code call and both gaps, so each kind of hook has its
  // stream checked.
  std::fputs("Hi #*sk* there\n", in);
  std::rewind(in);
  std::FILE* out = std::tmpfile();
  recording::reset(out);
  morse::read_text(in, out);
  EXPECT_EQ(recording::wrong_stream, 0);
  EXPECT_FALSE(recording::calls.empty());
  std::fseek(out, 0, SEEK_END);
  EXPECT_EQ(std::ftell(out), 0) << "the reader writes nothing itself";
  std::fclose(in);
  std::fclose(out);
}

TEST(Reader, EveryCharacterOutsideAGroupEndsWithItsLetterGap) {
  std::string all;
  // A '*' would open a group, and the characters after it would lose their letter gaps.
  for (int c = 0; c < 256; ++c)
    if (c != '*') all += static_cast<char>(c);
  std::string calls = recording::read_calls(all);
  std::size_t letters = 0, words = 0;
  for (char t : calls) {
    letters += t == '|';
    words += t == '/';
  }
  EXPECT_EQ(words, 6u);
  // The six white space bytes get a word gap instead; bytes without a code still count as letters.
  EXPECT_EQ(letters, 255u - 6u);
}

}  // namespace
