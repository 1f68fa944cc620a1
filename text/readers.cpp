// The dots and script readers, and the timing model they share.
#include "readers.h"

#include <cstdlib>
#include <numeric>

namespace morse {

bool DotsReader::take(const unsigned char* bytes, std::size_t n, BadInput& bad) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = bytes[i];
    if (c == '.' || c == '-' || c == 'x') {
      end_spaces();
      writer_.element(static_cast<char>(c));
      in_run_ = true;
    } else if (c == ' ') {
      ++spaces_;
    } else if (c == '\n') {  // the end of one morse-dots output
      end_output();
      ++line_;
    } else {
      end_output();
      bad.line = line_;
      bad.what = "not dots input";
      return false;
    }
  }
  return true;
}

// After a run the first space is its letter gap; every other space is a
// word gap, one for each white-space byte of the text.
void DotsReader::end_spaces() {
  if (spaces_ == 0) return;
  if (in_run_)
    writer_.gap(1, spaces_ - 1);
  else
    writer_.gap(0, spaces_);
  in_run_ = false;
  spaces_ = 0;
}

void DotsReader::end_output() {
  end_spaces();
  writer_.finish();
  in_run_ = false;
}

bool DotsReader::finish(BadInput&) {
  end_output();
  return true;
}

SpeedSettings decode_timeline(const std::vector<long long>& timeline, SpeedSettings units,
                              TextWriter& writer) {
  std::vector<long long> tones;
  for (long long d : timeline)
    if (d > 0) tones.push_back(d);
  if (units.dot_unit <= 0) {
    // With dots and dashes both present, a dash is two dot units longer
    // whatever the weighting; with one kind only, take it as dots.
    long long lo = 0, hi = 0;
    for (long long t : tones) {
      lo = lo == 0 || t < lo ? t : lo;
      hi = t > hi ? t : hi;
    }
    long long dot = hi >= 2 * lo && (hi - lo) % 2 == 0 ? (hi - lo) / 2 : lo;
    if (dot <= 0) dot = 1;
    // The spacing unit: every silence beyond its elements is a whole number
    // of letter gaps (two units); without Farnsworth spacing the unit is the
    // dot's.
    long long whole = 0;
    bool dot_spacing = true;
    for (std::size_t i = 0; i < timeline.size(); ++i) {
      if (timeline[i] >= 0) continue;
      long long beyond = -timeline[i];
      if (i > 0 && timeline[i - 1] > 0) {
        long long tone = timeline[i - 1];
        beyond -= (tone < 2 * dot ? 2 : 4) * dot - tone;
      }
      if (beyond <= 0) continue;
      whole = std::gcd(whole, beyond);
      dot_spacing = dot_spacing && beyond % (2 * dot) == 0;
    }
    units.dot_unit = static_cast<int>(dot);
    units.gap_unit = dot_spacing || whole < 2 ? static_cast<int>(dot) : static_cast<int>(whole / 2);
  }
  const long long dot = units.dot_unit, letter = 2LL * units.gap_unit;
  bool after_run = false;
  for (std::size_t i = 0; i < timeline.size(); ++i) {
    long long d = timeline[i];
    if (d > 0) {
      writer.element(d < 2 * dot ? '.' : '-');
      after_run = true;
      // The element's own silence, then whole letter gaps.
      long long element = d < 2 * dot ? 2 * dot : 4 * dot;
      long long silence = i + 1 < timeline.size() && timeline[i + 1] < 0 ? -timeline[i + 1] : 0;
      long long beyond = d + silence - element;
      long long gaps = beyond <= 0 ? 0 : (beyond + letter / 2) / letter;
      if (i + 1 < timeline.size() && timeline[i + 1] < 0) ++i;
      if (gaps > 0) {
        writer.gap_units(gaps, true);
        after_run = false;
      }
    } else {
      writer.gap_units((-d + letter / 2) / letter, after_run);
      after_run = false;
    }
  }
  writer.finish();
  return units;
}

bool ScriptReader::take(const unsigned char* bytes, std::size_t n, BadInput& bad) {
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] != '\n') {
      if (part_ == 1) {
        // The body is read number by number, never held as one line.
        unsigned char c = bytes[i];
        if (c == '+' || c == '-') {
          body_.push_back(c == '+' ? 0 : -0LL);
          line_text_ = std::string(1, static_cast<char>(c));
        } else if (c >= '0' && c <= '9' && !line_text_.empty()) {
          long long& value = body_.back();
          long long digit = c - '0';
          long long magnitude = (value < 0 ? -value : value) * 10 + digit;
          if (magnitude > (1LL << 50)) {
            bad = {line_, "a duration too long"};
            return false;
          }
          value = line_text_[0] == '+' ? magnitude : -magnitude;
          line_text_ += static_cast<char>(c);
        } else {
          bad = {line_, std::string("a malformed token at '") + static_cast<char>(c) + "'"};
          return false;
        }
        continue;
      }
      if (line_text_.size() > 4096) {
        bad = {line_, "a line too long"};
        return false;
      }
      line_text_ += static_cast<char>(bytes[i]);
      continue;
    }
    if (!line_done(bad)) return false;
    ++line_;
  }
  return true;
}

bool ScriptReader::line_done(BadInput& bad) {
  switch (part_) {
    case 0:
      if (line_text_ != "<Ditalogue>vokset-0.96") {
        bad = {line_, "not a Ditalogue script of this version (\"<Ditalogue>vokset-0.96\")"};
        return false;
      }
      break;
    case 1:
      for (std::size_t i = 0; i < body_.size(); ++i)
        if (body_[i] == 0) {
          bad = {line_, "a sign without a number"};
          return false;
        }
      decode_body();
      break;
    case 2:
      if (line_text_ != "</Ditalogue>") {
        bad = {line_, "no closing tag \"</Ditalogue>\""};
        return false;
      }
      break;
    case 3:
      if (line_text_ != "<readerURL>") {
        bad = {line_, "no reader block"};
        return false;
      }
      break;
    case 5:
      if (line_text_ != "</readerURL>") {
        bad = {line_, "the reader block is not closed"};
        return false;
      }
      break;
    case 6:
      if (line_text_ == "<Ditalogue>vokset-0.96") {  // another script follows
        part_ = 1;
        line_text_.clear();
        body_.clear();
        return true;
      }
      bad = {line_, "text after the script"};
      return false;
    default:
      break;
  }
  ++part_;
  line_text_.clear();
  return true;
}

void ScriptReader::decode_body() {
  units_ = decode_timeline(body_, units_, writer_);
  body_.clear();
}

bool ScriptReader::finish(BadInput& bad) {
  if (part_ == 0 && line_text_.empty()) return true;  // empty input
  if (part_ < 6) {
    bad = {line_, "the script ends early"};
    return false;
  }
  return true;
}

}  // namespace morse
