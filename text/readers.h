// morse-text's readers of dot-dash text and of Ditalogue scripts: each
// turns its input into runs and gaps for the text writer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "speed.h"
#include "text_writer.h"

namespace morse {

/// A reader's verdict on bad input: the line (1 up) and what is wrong.
struct BadInput {
  long long line = 0;
  std::string what;
};

/// Reads morse-dots output a block at a time.
class DotsReader {
 public:
  explicit DotsReader(TextWriter& writer) : writer_(writer) {}
  /// Takes the next bytes; false (with `bad` set) at a byte that is not
  /// dots input.
  bool take(const unsigned char* bytes, std::size_t n, BadInput& bad);
  /// At the end of the input; dots are never cut short, so always true.
  bool finish(BadInput& bad);

 private:
  void end_spaces();
  void end_output();
  TextWriter& writer_;
  bool in_run_ = false;
  long long spaces_ = 0;
  long long line_ = 1;
};

/// Reads a Ditalogue script: the header, the body of tone (+) and silence
/// (-) milliseconds, the closing tag and the reader block.
class ScriptReader {
 public:
  /// `speed`: the units when the speed options were given (dot_unit 0:
  /// found from the body).
  ScriptReader(TextWriter& writer, const SpeedSettings& speed) : writer_(writer), units_(speed) {}
  bool take(const unsigned char* bytes, std::size_t n, BadInput& bad);
  /// At the end of the input; false (with `bad` set) when the script is
  /// cut short.
  bool finish(BadInput& bad);
  /// The units used (found or given), in milliseconds.
  const SpeedSettings& units() const { return units_; }

 private:
  bool line_done(BadInput& bad);
  void decode_body();
  TextWriter& writer_;
  SpeedSettings units_;
  std::string line_text_;
  long long line_ = 1;
  int part_ = 0;  // 0 header, 1 body, 2 closing tag, 3 reader block, 4 after it
  std::vector<long long> body_;
};

/// Decodes a timeline of tones (positive) and silences (negative) in one
/// unit, with the dot and spacing units `dot` and `gap` (0: found from the
/// timeline), into the writer. Returns the units used.
SpeedSettings decode_timeline(const std::vector<long long>& timeline, SpeedSettings units,
                              TextWriter& writer);

}  // namespace morse
