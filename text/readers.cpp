// The dots and script readers, and the timing model they share.
#include "readers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <numeric>
#include <set>

#include "boundary.h"
#include "detect.h"

namespace morse {

bool DotsReader::take(const unsigned char* bytes, std::size_t n, BadInput& bad) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = bytes[i];
    if (start_ < 3) {
      // A byte-order mark may lead the input.
      if (c == byte_order_mark[start_]) {
        ++start_;
        continue;
      }
      if (start_ > 0) return not_dots(bad);
      start_ = 3;
    }
    if (carriage_return_ && c != '\n') return not_dots(bad);
    carriage_return_ = false;
    if (c == '.' || c == '-' || c == 'x') {
      end_spaces();
      writer_.element(static_cast<char>(c));
      in_run_ = true;
    } else if (c == ' ' || c == '\t') {
      ++spaces_;
    } else if (c == '\r') {  // a line end written as CR LF
      carriage_return_ = true;
    } else if (c == '\n') {  // the end of one morse-dots output
      end_output();
      ++line_;
    } else {
      return not_dots(bad);
    }
  }
  return true;
}

bool DotsReader::not_dots(BadInput& bad) {
  end_output();
  bad.line = line_;
  bad.what = "not dots input";
  return false;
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

TimelineDecoder::TimelineDecoder(TextWriter& writer, const SpeedSettings& units,
                                 double word_space, const SpeedSettings& usual, std::size_t hold)
    : writer_(writer), units_(units), word_space_(word_space), usual_(usual), hold_(hold) {
  decided_ = units_.dot_unit > 0;
  if (decided_) extra_ = word_extra(units_.dot_unit);
}

// The extra word space given, in the timeline's unit for a dot of `dot`.
long long TimelineDecoder::word_extra(double dot) const {
  return word_space_ > 0 ? std::llround(word_space_ * dot) : 0;
}

void TimelineDecoder::push(long long d) {
  if (decided_) {
    decode(d);
    return;
  }
  held_.push_back(d);
  if (held_.size() >= hold_) find_units();
}

void TimelineDecoder::finish(bool cut) {
  if (!decided_) find_units(true);
  if (tone_ > 0) decode(0);  // the last tone, with no silence after it
  // Cut short, the input's last character ends there.
  if (cut && after_run_) writer_.gap(1, 0);
  writer_.finish();
  tone_ = 0;
  after_run_ = false;
}

// The units from the timeline held so far, then the held timeline decoded.
void TimelineDecoder::find_units(bool at_end) {
  std::vector<long long> timeline;
  timeline.swap(held_);
  if (units_.dot_unit <= 0) {
    // With dots and dashes both present, a dash is two dot units longer
    // whatever the weighting; with one kind only, take it as dots.
    long long lo = 0, hi = 0;
    for (long long t : timeline) {
      if (t <= 0) continue;
      lo = lo == 0 || t < lo ? t : lo;
      hi = t > hi ? t : hi;
    }
    if (hi == 0 && usual_.dot_unit > 0) {
      // Silence only: nothing to find the units from.
      units_ = usual_;
      extra_ = word_extra(units_.dot_unit);
      decided_ = true;
      for (long long d : timeline) decode(d);
      return;
    }
    long long dot = hi >= 2 * lo && (hi - lo) % 2 == 0 ? (hi - lo) / 2 : lo;
    // One length only longer than two of the default speed's dots: dashes
    // at that speed (a lone "t"), not dots at a slower one.
    if (hi == lo && usual_.dot_unit > 0 && lo >= 2LL * usual_.dot_unit) dot = usual_.dot_unit;
    if (dot <= 0) dot = 1;
    // A keyer's tones are of two lengths; more are a hand's timing.
    for (long long t : timeline)
      if (t > 0 && t != lo && t != hi) {
        find_hand_units(timeline);
        return;
      }
    // Every silence beyond its elements: after a run (the first letter gap
    // its own) or before any. One before any, or the last of an input, that
    // is not whole letter gaps is not the keyer's (sound joined on after
    // silence of its own, or cut short): it tells nothing of the spacing.
    std::vector<std::pair<long long, bool>> beyond;
    for (std::size_t i = 0; i < timeline.size(); ++i) {
      if (timeline[i] >= 0) continue;
      long long b = -timeline[i];
      bool after_run = i > 0 && timeline[i - 1] > 0;
      if (after_run) b -= (timeline[i - 1] < 2 * dot ? 2 : 4) * dot - timeline[i - 1];
      const bool edge = !after_run || (at_end && i + 1 == timeline.size());
      if (edge && b % (2 * dot) != 0) continue;
      if (b > 0) beyond.emplace_back(b, after_run);
    }
    // Without Farnsworth spacing every such silence is a whole number of
    // letter gaps (two dot units), save the extra word space, the same in
    // every run of word gaps. With Farnsworth spacing each is a whole
    // number of the shortest, the letter gap of two spacing units.
    const long long letter = 2 * dot;
    // How many silences a reading with `extra` makes odd (read inside a
    // group, or with characters without a code in it), or -1 when one of
    // them is not whole letter gaps with it.
    auto oddities = [&](long long extra) -> long long {
      long long odd = 0;
      for (auto [b, after_run] : beyond) {
        double letters = static_cast<double>(b) / static_cast<double>(letter);
        WordRuns runs = word_runs_in(
            letters, static_cast<double>(extra) / static_cast<double>(letter), after_run);
        if (std::fabs(letters - std::round(letters)) * static_cast<double>(letter) > rough_off)
          return -1;
        long long rest = std::llround(letters) - (after_run ? 1 : 0);
        if (runs.in_group)
          odd += 1;
        else if (runs.runs == 0)
          odd += rest;
        else
          odd += std::max(0LL, rest - 3 * (runs.runs - 1)) % 2;
      }
      return odd;
    };
    auto all_fit = [&](long long extra) { return oddities(extra) >= 0; };
    long long whole = 0, shortest = 0;
    for (auto [b, after_run] : beyond) {
      whole = std::gcd(whole, b);
      shortest = shortest == 0 || b < shortest ? b : shortest;
    }
    long long extra = word_extra(static_cast<double>(dot));
    bool dot_spacing = all_fit(extra);
    if (!dot_spacing && word_space_ < 0 && !(whole == shortest && whole >= 2)) {
      // The extra word space, found where one word gap stands alone: a
      // silence that is not whole letter gaps, less a word gap and the
      // letter gap before it (none inside a group). Of those that fit
      // every silence the one with the fewest odd readings is taken, the
      // largest of those: one letter gap less would fit too, read as a
      // character without a code beside each word gap, and one more as
      // every word gap inside a group ("c*q").
      std::set<long long> candidates;
      for (auto [b, after_run] : beyond) {
        if (b % letter == 0) continue;
        for (long long before : {after_run ? 3 * letter : 2 * letter, 2 * letter})
          if (b > before) candidates.insert(b - before);
        while (candidates.size() > 8) candidates.erase(std::prev(candidates.end()));
      }
      long long fewest = -1;
      for (auto e = candidates.rbegin(); e != candidates.rend(); ++e)
        if (long long odd = oddities(*e); odd >= 0 && (fewest < 0 || odd < fewest)) {
          extra = *e;
          fewest = odd;
          dot_spacing = true;
        }
    }
    units_.dot_unit = static_cast<int>(dot);
    // Farnsworth spacing only ever stretches the gaps: a common measure
    // shorter than the letter gap of plain spacing is silences a little off
    // (sound whose voice is not quite the one found), read as plain.
    bool stretched = !dot_spacing && whole / 2 >= dot;
    units_.gap_unit = stretched ? static_cast<int>(whole / 2) : static_cast<int>(dot);
    extra_ = dot_spacing ? extra : 0;
  } else {
    extra_ = word_extra(units_.dot_unit);
  }
  decided_ = true;
  for (long long d : timeline) decode(d);
}

// The units of a hand's timing, each tone and each silence stretched by
// its own factor: dots and dashes apart where each is as far off in ratio
// (the harmonic mean of their usual lengths), the dot from the difference
// of a dash and a dot (two units whatever the weighting), or from all the
// tones where they agree, and the letter gap from the shortest silences
// beyond an element's own.
void TimelineDecoder::find_hand_units(const std::vector<long long>& timeline) {
  std::vector<double> tones;
  for (long long t : timeline)
    if (t > 0) tones.push_back(static_cast<double>(t));
  // The dots and dashes are told apart from the tenth shortest and
  // longest tones, not the shortest and longest, and a key held far longer
  // than a dash tells nothing of the units: a click a few samples long put
  // every tone among the dashes, a key held for seconds every dash among
  // the dots (two clicks in each of 40 hand's scripts of our own, 200
  // characters, 12 to 30 wpm, 10 to 20 % jitter: 118.9 % CER so, 2.1 %
  // now; left out of the units too, the clicks gave 2.2 %).
  std::vector<double> sorted = tones;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t outliers = sorted.size() / 10;
  double shortest = sorted[outliers];
  double longest = sorted[sorted.size() - 1 - outliers];
  std::erase_if(tones, [&](double t) { return t > held_share * longest; });
  bool both = longest > 2 * shortest;
  split_ = both ? std::sqrt(shortest * longest) : 2 * longest;
  double dots = 0, dashes = 0;
  int dot_count = 0, dash_count = 0;
  for (int round = 0; round < 4; ++round) {
    dots = dashes = 0;
    dot_count = dash_count = 0;
    for (double t : tones) (t < split_ ? (dots += t, ++dot_count) : (dashes += t, ++dash_count));
    if (dot_count == 0 || dash_count == 0) break;
    double a = dots / dot_count, b = dashes / dash_count;
    split_ = 2 * a * b / (a + b);
  }
  both = dot_count > 0 && dash_count > 0;
  double dot = both ? (dashes / dash_count - dots / dot_count) / 2 : dots / std::max(1, dot_count);
  if (both) {
    // Where the weighting is plain, every tone and every silence inside a
    // character (a dot unit each) says how long a dot is.
    double sum = dots + dashes, units = dot_count + 3.0 * dash_count;
    double plain = sum / units;
    for (std::size_t i = 0; i + 1 < timeline.size(); ++i) {
      auto up = static_cast<double>(-timeline[i + 1]);
      if (timeline[i] > 0 && up > 0 && up < 1.5 * plain) sum += up, units += 1;
    }
    if (std::fabs(plain - dot) < 0.1 * plain) dot = sum / units;
  }
  // Silences beyond an element's own (one dot unit after either).
  std::vector<double> beyond;
  for (std::size_t i = 0; i + 1 < timeline.size(); ++i) {
    if (timeline[i] <= 0 || timeline[i + 1] >= 0) continue;
    double b = static_cast<double>(-timeline[i + 1]) - dot;
    if (b > dot) beyond.push_back(b);
  }
  double gap = dot;
  if (!beyond.empty()) {
    // The letter gaps, the shortest of these: against two dot units they
    // tell Farnsworth spacing from plain.
    std::sort(beyond.begin(), beyond.end());
    std::vector<double> letters;
    for (double b : beyond)
      if (b < 1.5 * beyond.front()) letters.push_back(b);
    double in_dots = letters[letters.size() / 2] / (2 * dot);
    if (in_dots > 1.35) gap = letters[letters.size() / 2] / 2;
  }
  // How far a tone strays from its kind's usual length: a silence stretched
  // no further is one word gap, not more (two word gaps stretched short
  // are shorter than one stretched long when the hand strays by a fifth).
  hand_stray_ = 0;
  for (double t : tones) {
    double usual = t < split_ || !both ? dots / std::max(1, dot_count) : dashes / dash_count;
    hand_stray_ = std::max(hand_stray_, std::fabs(t / usual - 1));
  }
  if (base_ > 0 && gap == dot) {
    // A keyer keyed at a whole number of words per minute, its hand's
    // lengths stretched about the keyer's own: the dot of the nearest such
    // speed, where one is near, is the dot exactly (a silence stretched to
    // the edge between two kinds is told only with it).
    double nearest = 0;
    for (int wpm = min_wpm; wpm <= max_wpm; ++wpm) {
      SpeedSettings at{wpm, wpm, 0, 0};
      if (integer_base_)
        derive_units_integer(at, static_cast<int>(base_));
      else
        derive_units_single(at, base_);
      if (std::fabs(at.dot_unit - dot) < std::fabs(nearest - dot)) nearest = at.dot_unit;
    }
    if (std::fabs(nearest - dot) < snap_to_speed * dot) dot = gap = nearest;
  }
  hand_dot_ = dot;
  hand_gap_ = gap;
  units_.dot_unit = static_cast<int>(std::lround(dot));
  units_.gap_unit = static_cast<int>(std::lround(gap));
  extra_ = word_extra(dot);
  decided_ = true;
  for (long long d : timeline) decode(d);
}

// A hand's silence after an element, `up` long in the timeline's unit: the
// element's own dot unit, then n letter-gap units (none, one for a letter
// gap, three for a word gap, two more for each word gap after it). Each
// silence is stretched by its own factor: kinds are told apart at the
// middle of the gap between their stretched lengths, and several word
// gaps by the nearest in ratio.
long long TimelineDecoder::hand_letter_units(double up) const {
  double letter = 2 * hand_gap_;
  auto length = [&](long long n) { return hand_dot_ + static_cast<double>(n) * letter; };
  auto off = [&](long long n) { return std::fabs(up / length(n) - 1); };
  // Between two kinds, the middle of the gap between the longest of the
  // shorter and the shortest of the longer, as far as a hand strays.
  double stray = std::min(hand_stray_, 0.4);
  auto between = [&](long long a, long long b) {
    return (length(a) * (1 + stray) + length(b) * (1 - stray)) / 2;
  };
  if (up < between(0, 1)) return 0;
  if (up < between(1, 3)) return 1;
  if (up <= length(3) * (1 + stray + 0.02)) return 3;
  long long best = 3;
  long long near = std::max<long long>(5, 2 * std::llround(((up - hand_dot_) / letter - 1) / 2) + 1);
  for (long long n : {near - 2, near, near + 2})
    if (n >= 5 && off(n) < off(best)) best = n;
  return best;
}

// A tone waits for the silence after it; a silence with no tone before it
// stands alone.
void TimelineDecoder::decode(long long d) {
  if (d > 0) {
    if (tone_ > 0) decode(0);
    quiet_lead_ = false;
    tone_ = d;
    tone_at_ = decoded_;
    decoded_ += d;
    return;
  }
  decoded_ -= d;
  if (tone_ == 0) {
    if (d < 0 && !quiet_lead_) silence(static_cast<double>(-d));
    return;
  }
  double dot = hand_dot_ > 0 ? hand_dot_ : units_.dot_unit;
  double split = hand_dot_ > 0 ? split_ : 2 * dot;
  auto tone = static_cast<double>(tone_);
  tone_ = 0;
  if (seconds_per_unit_ > 0)
    writer_.mark_at(origin_ + static_cast<double>(tone_at_) * seconds_per_unit_);
  writer_.element(tone < split ? '.' : '-');
  after_run_ = true;
  if (hand_dot_ > 0 && extra_ == 0) {
    if (d == 0) return;  // the end of the timeline
    long long units = hand_letter_units(static_cast<double>(-d));
    if (units > 0) {
      writer_.gap_units(units, true);
      after_run_ = false;
    }
    return;
  }
  // The element's own silence, then whole letter gaps.
  double element = tone < split ? 2 * dot : 4 * dot;
  if (hand_dot_ > 0) tone = tone < split ? 1 * dot : 3 * dot;
  double beyond = tone - static_cast<double>(d) - element;
  if (beyond > 0) silence(beyond);
}

void TimelineDecoder::silence(double beyond) {
  double letter = 2.0 * (hand_gap_ > 0 ? hand_gap_ : units_.gap_unit);
  double letters = beyond / letter;
  WordRuns runs = word_runs_in(letters, static_cast<double>(extra_) / letter, after_run_);
  long long gaps = std::llround(letters);
  // A keyer's silences are whole letter gaps; between them (a hand's
  // timing) the likelier reading has no character without a code in it:
  // after a character its letter gap and whole word gaps, an odd count.
  // Before the first, a silence that is not the keyer's (not whole letter
  // gaps; sound joined on after silence of its own) is whole word gaps.
  const bool off = std::fabs(letters - static_cast<double>(gaps)) > 0.1;
  if (after_run_ && off && letters > 1.5) gaps = 2 * std::llround((letters - 1) / 2) + 1;
  if (!after_run_ && (hand_gap_ > 0 ? off : std::fmod(beyond, letter) != 0))
    gaps = 2 * std::llround(letters / 2);
  if (gaps > 0) {
    writer_.gap_units(gaps, after_run_, runs);
    after_run_ = runs.in_group;
  }
}

namespace {

// One input byte for a message, quoted so that nothing of it acts on a
// terminal.
std::string quoted_byte(unsigned char c) {
  if (c == 0) return "$'\\x00'";
  const char text[2] = {static_cast<char>(c), 0};
  return shell_quoted(text);
}

// The default speed's units in a script's milliseconds.
SpeedSettings usual_script_units() {
  SpeedSettings usual;
  apply_speed_defaults(usual);
  derive_units_integer(usual, script_base_ms);
  return usual;
}

}  // namespace

ScriptReader::ScriptReader(TextWriter& writer, const SpeedSettings& speed, double word_space)
    : timeline_(writer, speed, word_space, usual_script_units()) {
  timeline_.set_speed_base(script_base_ms, true);
}

bool ScriptReader::take(const unsigned char* bytes, std::size_t n, BadInput& bad) {
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] != '\n') {
      if (part_ == 1) {
        // The body is read number by number, never held as one line.
        unsigned char c = bytes[i];
        if (c == '+' || c == '-') {
          if (!end_number(bad)) return false;
          sign_ = static_cast<char>(c);
        } else if (c >= '0' && c <= '9' && sign_ != 0) {
          number_ = number_ * 10 + (c - '0');
          digits_ = true;
          if (number_ > (1LL << 50)) return fail(bad, "a duration too long");
        } else {
          return fail(bad, "a malformed token at " + quoted_byte(c));
        }
        continue;
      }
      if (line_text_.size() > 4096) return fail(bad, "a line too long");
      line_text_ += static_cast<char>(bytes[i]);
      continue;
    }
    if (!line_done(bad)) return false;
    ++line_;
  }
  return true;
}

// The body's number just read goes to the timeline.
bool ScriptReader::end_number(BadInput& bad) {
  if (sign_ == 0) return true;
  if (!digits_) return fail(bad, "a sign without a number");
  timeline_.push(sign_ == '+' ? number_ : -number_);
  sign_ = 0;
  number_ = 0;
  digits_ = false;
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
      if (!end_number(bad)) return false;
      timeline_.finish();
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

bool ScriptReader::finish(BadInput& bad) {
  if (part_ == 0 && line_text_.empty()) return true;  // empty input
  if (part_ < 6) return fail(bad, "the script ends early");
  return true;
}

// Bad input ends the script, but what was read before it stands: the
// timeline held so far is decoded first. A number cut short is dropped.
bool ScriptReader::fail(BadInput& bad, std::string what) {
  if (part_ == 1) {
    sign_ = 0;
    number_ = 0;
    digits_ = false;
    timeline_.finish(true);
    part_ = 2;
  }
  bad = {line_, std::move(what)};
  return false;
}

}  // namespace morse
