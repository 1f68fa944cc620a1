// The speed options, the numeric option reader and the unit derivation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morse.h"

namespace {

// Pins down how command-line speed options become timing units. The helper turns a list of strings
// into settings through the real option scanner, and the derivation functions then fill in dot and
// gap lengths on those settings. Cases cover text parsing, option order, sample-based and
// millisecond units, and truncation.
morse::SpeedSettings scan(std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>("prog")};
  // The vector is taken by value, so its strings are writable and outlive the call that receives
  // these pointers.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The count leaves out the closing null pointer, as in main.
  return morse::scan_speed_options(static_cast<int>(argv.size()) - 1, argv.data());
}

// The text is cut to five characters before conversion and the clamp comes last: "1000000" becomes
// 10000, then 100, while five leading spaces use up the whole allowance and give 0.
TEST(ReadOptionValue, ReadsFiveCharactersAsAtoiAndClamps) {
  struct Case {
    const char* text;
    int min, max, expected;
  } cases[] = {
      {"123456", 0, 99999, 12345},
      {"0018", 5, 100, 18},
      {"abc", 0, 100, 0},
      {"", 40, 3200, 40},
      {"1e3", 0, 100, 1},
      {"-7", 0, 100, 0},
      {"-7", -100, 100, -7},
      {"  42", 0, 100, 42},
      {"+9", 0, 100, 9},
      {"150", 0, 100, 100},
      {"1000000", 5, 100, 100},
      {"     7", 0, 100, 0},
      {"99999", 0, 1 << 30, 99999},
      {"-9999", -1 << 30, 0, -9999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(morse::read_option_value(c.text, c.min, c.max), c.expected);
  }
}

// Order matters. A first -w also sets farnsworth, but one already set by -F, a preset or an
// earlier -w stays: "-w 10 -w 30" ends at 30 and 10. A preset overwrites both.
TEST(SpeedOptions, ScanGivesWpmAndFarnsworth) {
  struct Case {
    std::vector<std::string> args;
    int wpm, farnsworth;
  } cases[] = {
      {{}, 18, 18},
      {{"-ss"}, 5, 15},
      {{"-sm"}, 12, 18},
      {{"-sf"}, 18, 18},
      {{"-sx"}, 20, 20},
      {{"-ssb"}, 5, 15},  // longer arguments match their prefix
      {{"-wpm", "30"}, 30, 30},
      {{"-Fast", "30"}, 18, 30},
      {{"-f", "30"}, 18, 18},  // case-sensitive: "-f" is not "-F"
      {{"-S", "-s"}, 18, 18},
      {{"-w", "30"}, 30, 30},
      {{"-F", "30"}, 18, 30},
      {{"-w", "3"}, 5, 5},
      {{"-w", "500"}, 100, 100},
      {{"-w", "1000000"}, 100, 100},
      {{"-w"}, 18, 18},  // last argument: no effect
      {{"-F"}, 18, 18},
      {{"-w", "-sx"}, 5, 5},        // the value is skipped, never an option
      {{"-F", "-w", "40"}, 18, 5},  // "-w" is taken as -F's value; "40" alone
      {{"-w", "10", "-F", "25"}, 10, 25},
      {{"-F", "25", "-w", "10"}, 10, 25},
      {{"-sx", "-w", "10"}, 10, 20},
      {{"-w", "10", "-sx"}, 20, 20},
      {{"-w", "10", "-w", "30"}, 30, 10},
      {{"20"}, 18, 18},
      {{"-f", "-w", "30"}, 30, 30},  // "-f" takes no value here
      {{"-d", "-v", "50", "-lowrez"}, 18, 18},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    auto s = scan(c.args);
    EXPECT_EQ(s.wpm, c.wpm);
    EXPECT_EQ(s.farnsworth, c.farnsworth);
  }
}

// The dot follows farnsworth and the gap makes up the overall wpm. For -ss at 44100, the dot is
// 52920 / 15 = 3528 and the gap (10584 x 50 - 3528 x 36) / 14 = 28728.
TEST(SpeedUnits, EveryRowOfTheUnitsTable) {
  struct Row {
    std::vector<std::string> args;
    int dot_44100, gap_44100, dot_8000, gap_8000, dot_ms, gap_ms;
  } rows[] = {
      {{}, 2940, 2940, 533, 533, 66, 66},
      {{"-sf"}, 2940, 2940, 533, 533, 66, 66},
      {{"-ss"}, 3528, 28728, 640, 5211, 79, 643},
      {{"-sm"}, 2940, 8190, 533, 1486, 66, 183},
      {{"-sx"}, 2646, 2646, 480, 480, 59, 59},
      {{"-w", "5"}, 10584, 10584, 1920, 1920, 237, 237},
      {{"-w", "100"}, 529, 529, 96, 96, 11, 11},
      {{"-w", "10", "-F", "25"}, 2116, 13458, 384, 2441, 47, 300},
  };
  for (const auto& r : rows) {
    std::string trace;
    for (const auto& a : r.args) trace += a + " ";
    SCOPED_TRACE(trace);
    // Derivation writes into the settings, so each time base gets its own copy of the same scan.
    auto s44 = scan(r.args), s8 = s44, sms = s44;
    morse::derive_units_single(s44, 44100 / 1000.0 * 1200.0);
    morse::derive_units_single(s8, 8000 / 1000.0 * 1200.0);
    morse::derive_units_integer(sms, 1188);
    EXPECT_EQ(s44.dot_unit, r.dot_44100);
    EXPECT_EQ(s44.gap_unit, r.gap_44100);
    EXPECT_EQ(s8.dot_unit, r.dot_8000);
    EXPECT_EQ(s8.gap_unit, r.gap_8000);
    EXPECT_EQ(sms.dot_unit, r.dot_ms);
    EXPECT_EQ(sms.gap_unit, r.gap_ms);
  }
}

// Exact quotients are the delicate ones: 52920 / 18 must give 2940, where a result rounded
// slightly low would truncate to 2939.
TEST(SpeedUnits, SinglePrecisionMatchesTheIntegerFormulaAtBothRates) {
  for (int rate : {44100, 8000})
    for (int wpm = 5; wpm <= 100; ++wpm)
      EXPECT_EQ(morse::unit_single(rate / 1000.0 * 1200.0, wpm), rate * 12 / (10 * wpm))
          << rate << " " << wpm;
}

TEST(SpeedUnits, FarnsworthStretchesOnlyTheSpacing) {
  morse::SpeedSettings s{.wpm = 18, .farnsworth = 30};  // "-F 30" alone
  morse::derive_units_integer(s, 1188);
  // 1188 / 30 truncated: the dot ignores the wpm of 18, which only enters the gap through 1188 /
  // 18 = 66.
  EXPECT_EQ(s.dot_unit, 39);
  EXPECT_EQ(s.gap_unit, 135);                             // (66 x 50 - 39 x 36) / 14, truncated
  morse::SpeedSettings slow{.wpm = 0, .farnsworth = 20};  // a wpm below 5 counts as 5
  morse::derive_units_integer(slow, 1188);
  EXPECT_EQ(slow.gap_unit, 694);  // (237 x 50 - 59 x 36) / 14, truncated
}

}  // namespace
