// The back half of morse-text: runs of elements and the gaps between them,
// from whichever reader, turned into text and written as it becomes certain.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "charset.h"

namespace morse {

/// Where a writer's text goes: standard output, or a receiver's own place
/// when several run in one process.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void put(std::string_view text) = 0;
  /// The text so far is certain: a live output passes it on now.
  virtual void flush() = 0;
  /// The next element's mark starts `seconds` into the input (told only
  /// where the times are wanted).
  virtual void mark_at(double seconds) { (void)seconds; }
};

/// Standard output, through the core's checked output path.
class StdoutSink : public TextSink {
 public:
  void put(std::string_view text) override;
  void flush() override;
  /// Whether the text so far ends inside a line.
  bool line_open() const { return line_open_; }

 private:
  bool line_open_ = false;
};

/// The characters of one code table, found by their codes.
class CharacterTable {
 public:
  /// The table `charset` (nullptr: the built-in one).
  explicit CharacterTable(const Charset* charset);
  /// The character (UTF-8) whose code is `code`: the first in the table's
  /// order where two share one; "" when none.
  std::string character_of(const std::string& code) const;
  /// The text that keys `run` (elements and "x") as one character, or as
  /// a "*" group (its closing "*" left to the caller): a character of the
  /// table when one has that code, else a prosign's letters where one
  /// fits, else the fewest characters that key exactly it; "x" is "#".
  /// With `as_group`, always the group, without its closing "*".
  std::string text_of_run(const std::string& run, bool as_group) const;

 private:
  std::string split(const std::string& elements) const;
  std::map<std::string, std::string> by_code_;
};

/// How a silence holds its word gaps where a keyer adds extra silence
/// once to each run of them: `runs` runs (-1: no extra to place), or one
/// run inside a "*" group (no letter gap before it, the group going on).
struct WordRuns {
  long long runs = -1;
  bool in_group = false;
};

/// Collects what a reader finds and writes the text. A run is the elements
/// ("." and "-") and characters without a code ("x") keyed with no gap
/// between them; a gap ends it.
class TextWriter {
 public:
  /// Text of `table`'s characters, written to `sink`; both outlive it.
  TextWriter(const CharacterTable& table, TextSink& sink) : table_(table), sink_(sink) {}
  /// The time of the next element's mark, for a sink that wants it.
  void mark_at(double seconds) { sink_.mark_at(seconds); }
  /// One element ('.' or '-') or a character without a code ('x').
  void element(char c) {
    run_ += c;
    if (run_.size() >= longest_run) write_group_part();
  }
  /// A gap after the run (or before any): `letter_gaps` letter gaps (the
  /// first ends the run) and `word_gaps` word gaps, in that order.
  void gap(long long letter_gaps, long long word_gaps);
  /// A silence of `units` letter-gap units (two spacing units each) beyond
  /// the elements, after a run or before any: the run's own letter gap,
  /// then pairs as word gaps and an odd one as a character without a code.
  /// With `runs` (as word_runs_in finds them), the word gaps fall in that
  /// many runs, a character without a code between each two.
  void gap_units(long long units, bool after_run, WordRuns runs = {});
  /// A pause after the run: its letter gap, then a line end.
  void line_end();
  /// The word gap written last, nothing since, was a pause: a line end.
  void gap_was_pause();
  /// The end of the input: a run left open is an open group; a word gap
  /// last in the input was written as a line end.
  void finish();
  /// While held, the text waits: release() writes it and what follows;
  /// drop() forgets it and the run begun, as if none had come.
  void hold() { holding_ = true; }
  void release();
  void drop();

 private:
  // Held text beyond this is written: a hold is for seconds of Morse.
  static constexpr std::size_t most_held = 1 << 16;
  bool holding_ = false;
  std::string held_;
  // A run this long is written as the start of a group, so that a run
  // without end (dots with no space) never holds more than this.
  static constexpr std::size_t longest_run = 4096;
  const CharacterTable& table_;
  TextSink& sink_;
  void write(std::string_view text);
  void write_repeated(char c, long long count);
  void write_group_part();
  void flush_pending_space();
  std::string run_;
  bool group_open_ = false;  // part of the current run is written, "*" first
  long long spaces_owed_ = 0;  // word gaps not yet written: the last may be the end
};

/// A silence of `letters` letter gaps beyond its elements, after a run or
/// before any, where a keyer adds `extra` letter gaps once to each run of
/// word gaps: the reading that fits whole letter gaps best (the fewest runs
/// first), with `letters` made the silence without the extra.
WordRuns word_runs_in(double& letters, double extra, bool after_run);

}  // namespace morse
