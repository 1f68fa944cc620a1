// The soft keyer: marks as the likeliest sequence of marks and spaces.
#include "soft_keyer.h"

#include <algorithm>
#include <cmath>

#include "fast_math.h"

namespace morse {
namespace {

constexpr double impossible = -1e300;
// A step heard while no signal is there costs a mark this much: marks are
// not found where the squelch or the detector sees none.
constexpr double absent_cost = 1e6;
// A pause (longer than any gap) is as likely as about one space in eight.
constexpr double pause_prior = -3.0;
// A mark out of a pause pays 6 nats more: a flicker of noise in the silence
// between overs keyed lone dots (on test channels of our own, 16 texts a
// row: -8 dB 4.3 % CER, 3.6 % so; -10 dB 25.3 %, 22.7 %; 20 dB flutter at
// +10 dB 9.0 %, 8.3 %; at 0 and -6 dB and in 150 Hz second signals alike;
// 3 nats did as well at -6 dB, less at -8).
constexpr double leave_pause_cost = 6;
// Each mark is taken as half a nat likelier than its length's density
// alone makes it: at -10 dB a weak dot was lost far more often than noise
// keyed a mark (own texts at 20 wpm, 10 % jitter: of about 330 marks
// each, 4 to 13 dots missed, 1 or 2 marks keyed by noise). On test
// channels of our own, without it and with it: -10 dB 10.9 and 10.1 %
// CER to 10.3 and 8.8 % (24 texts each); -8 dB 1.17 and 1.77 % to 1.23
// and 1.70 % (24 and 40); -6 dB 0.12 to 0.15 %; 15 dB fades at +3 dB
// 14.0 and 12.6 % to 13.2 and 11.9 %. A whole nat gave 9.7 and 8.7 % at
// -10 dB but split dashes and keyed flickers at -6 dB (0.29 %).
constexpr double mark_bonus = 0.5;
// The spread of a dot's length (of a dash's, three times it), of an
// element gap's, a letter gap's and a word gap's, in their units (see
// set_units).
constexpr double mark_spread = 0.12, element_gap_spread = 0.15, letter_gap_spread = 0.36,
                 word_gap_spread = 0.72;

// log I0(x), the Bessel function that scores a tone of unknown phase:
// its series below 2, its asymptote above (within 1e-3 of it), through a
// fast logarithm (1167 s of sound at 22050/s, +10 dB: 3.4 CPU s with std::log
// and log1p, 3.2 so, with |z| as a square root; medians of three and seven).
double log_i0(double x) {
  if (x < 2) {
    double q = x * x / 4;
    return fast_ln(1 + q + q * q / 4 + q * q * q / 36);
  }
  double y = 1 / (8 * x);
  return x - 0.5 * fast_ln(6.283185307179586 * x) + y - y * y / 2;
}

// log_i0(x) exceeds x by no more than this (the fast logarithm's error).
constexpr double log_i0_slack = 1e-5;

}  // namespace

void SoftKeyer::start(long long at, double step, double dot, double gap, bool keep_levels) {
  keep_levels = keep_levels && step == step_;
  step_ = step;
  set_units(dot, gap);
  // Room for the lag, the longest segment twice, the envelope's window, and
  // units that grow by half again.
  double longest = std::max(longest_mark * dot_steps_, longest_space * gap_steps_);
  double window = 2 * envelope_dots * dot_steps_;
  // A power of two, so that a boundary's place is a mask, not a division
  // (1167 s of sound: 3.2 to 3.1 CPU s, medians of seven and five).
  std::size_t size = 64;
  while (static_cast<double>(size) < 3 * (lag_dots * dot_steps_ + 2 * longest + window)) size *= 2;
  ring_.assign(size, Boundary{});
  first_ = committed_ = n_ = heard_ = 0;
  quiet_until_ = 0;
  envelope_.reset();
  fade_envelope_.reset();
  envelope_level_ = fade_level_ = 0;
  swing_ = SlidingQuantiles(0.1, 0.9);
  swung_.clear();
  fast_fading_ = false;
  if (!keep_levels) {
    levels_known_ = fading_ = false;
    stray_ = 0;
    amplitude_ = noise_power_ = 0;
  }
  Boundary& b = this->at(0);
  b.at = at;
  b.mark = b.space = b.pause = 0;
  b.mark_from = b.space_from = b.pause_from = 0;
  started_ = true;
}

void SoftKeyer::restart(long long at, double dot, double gap) {
  set_units(dot, gap);
  std::fill(ring_.begin(), ring_.end(), Boundary{});
  // The swing's steps age out as the steps read again come in.
  for (auto& swung : swung_) swung.first -= n_ + 1;
  first_ = committed_ = n_ = heard_ = 0;
  quiet_until_ = 0;
  envelope_.reset();
  fade_envelope_.reset();
  envelope_level_ = fade_level_ = 0;
  Boundary& b = this->at(0);
  b.at = at;
  b.mark = b.space = b.pause = 0;
  b.mark_from = b.space_from = b.pause_from = 0;
}

void SoftKeyer::set_units(double dot, double gap) {
  // The priors are made again only when the units move by a hundredth
  // (they are set every step: 1167 s of sound, 4.3 CPU s made each time,
  // 3.4 so; single runs).
  if (!mark_prior_.empty() && std::fabs(dot / step_ - dot_steps_) < 0.01 * dot_steps_ &&
      std::fabs(gap / step_ - gap_steps_) < 0.01 * gap_steps_)
    return;
  dot_steps_ = dot / step_;
  gap_steps_ = gap / step_;
  // The lengths a hand sends: dots of one unit and dashes of three, each
  // within an eighth or so; gaps of one dot inside a character, three gap
  // units between letters and seven between words. Anything else is
  // unlikely but not ruled out. (On test channels of our own at 20 wpm with
  // 10 % jitter, spreads of a fifth for marks and a quarter, a fifth and a
  // sixth for the gaps against these: -10 dB 14.5 % CER against 10.9 %, 24
  // texts; -8 dB 2.3 % against 1.4 %, 40 texts; 15 dB fades at +3 dB 21.6 %
  // against 19.8 %; a hand with 20 % jitter at 0 and -6 dB, and a speed
  // moving by a fifth, alike. The word gap's spread 1.2 to 0.72: -10 dB
  // 10.9 to 10.4 %, -8 dB 1.40 to 1.24 %.)
  // Each a density over lengths in steps, so that a sequence of more
  // segments pays for each.
  auto normal = [](double x, double centre, double spread) {
    double d = (x - centre) / spread;
    return std::exp(-0.5 * d * d) / (2.5066282746310002 * spread);
  };
  shortest_mark_ = std::max(1LL, std::llround(shortest * dot_steps_));
  auto longest_m = std::max(shortest_mark_, std::llround(longest_mark * dot_steps_));
  mark_prior_.assign(static_cast<std::size_t>(longest_m - shortest_mark_ + 1), 0.0);
  const double mark_floor = 1e-2 / static_cast<double>(mark_prior_.size());
  for (std::size_t i = 0; i < mark_prior_.size(); ++i) {
    double l = static_cast<double>(shortest_mark_ + static_cast<long long>(i));
    mark_prior_[i] = std::log(0.5 * normal(l, dot_steps_, mark_spread * dot_steps_) +
                              0.5 * normal(l, 3 * dot_steps_, 3 * mark_spread * dot_steps_) +
                              mark_floor) +
                     mark_bonus;
  }
  // Cut once here, not for each mark scored (227 s of 22050/s sound at
  // 20 wpm, +10 dB, with the steps' powers kept for decide: 3.86 to 3.50 G
  // instructions, counted by callgrind).
  for (int fading = 0; fading < 2; ++fading) {
    cuts_[fading].resize(mark_prior_.size());
    for (std::size_t i = 0; i < mark_prior_.size(); ++i)
      cuts_[fading][i] = cuts_for(shortest_mark_ + static_cast<long long>(i), fading == 1);
  }
  shortest_space_ = std::max(1LL, std::llround(shortest * dot_steps_));
  pause_steps_ = std::max(shortest_space_ + 1, std::llround(longest_space * gap_steps_));
  space_prior_.assign(static_cast<std::size_t>(pause_steps_ - shortest_space_), 0.0);
  const double space_floor = 1e-2 / static_cast<double>(space_prior_.size());
  for (std::size_t i = 0; i < space_prior_.size(); ++i) {
    double l = static_cast<double>(shortest_space_ + static_cast<long long>(i));
    space_prior_[i] =
        std::log(0.55 * normal(l, dot_steps_, element_gap_spread * dot_steps_) +
                 0.3 * normal(l, 3 * gap_steps_, letter_gap_spread * gap_steps_) +
                 0.1 * normal(l, 7 * gap_steps_, word_gap_spread * gap_steps_) + space_floor);
  }
}

// How far a decided mark's amplitude strays from the one held, beyond what
// noise makes it stray: a signal whose marks stray more (a fade faster than
// the levels follow) lets marks be fainter than it.
void SoftKeyer::note_level(long long from, long long to) {
  if (!levels_known_ || amplitude_ <= 0) return;
  auto steps = static_cast<double>(to - from);
  double amplitude = magnitude(at(to).sum - at(from).sum) / steps;
  double stray = std::log(std::max(amplitude, 1e-3 * amplitude_) / amplitude_);
  // A coherent sum of `steps` steps strays by noise alone this much (its
  // square, as a share of the amplitude).
  double by_noise = noise_power_ / (2 * steps * amplitude_ * amplitude_);
  stray_ += (stray * stray - by_noise - stray_) / stray_marks;
  fading_ = stray_ > fading_stray * fading_stray;
}

// The amplitude of the marks on the path: their mean, moved toward the
// mean of the newest ones as far as the two differ by more than noise
// makes them differ.
double SoftKeyer::marks_amplitude(double mean, double recent_sum, double recent_steps) const {
  if (mean <= 0 || recent_sum <= 0 || recent_steps <= 0 || noise_power_ <= 0) return mean;
  double recent = recent_sum / recent_steps;
  double d = std::log(recent / mean);
  // The square of the log's stray by noise alone, over the newest marks' steps.
  double by_noise = noise_power_ / (2 * recent_steps * mean * mean);
  double k = d * d / (d * d + recent_trust * by_noise);
  return mean * std::exp(k * d);
}

// Where a mark of `length` steps is cut into chunks of about chunk_dots
// (a dot in a fast fade).
SoftKeyer::Cuts SoftKeyer::cuts_for(long long length, bool fast_fading) const {
  Cuts cuts;
  cuts.count = std::clamp<long long>(
      std::llround(static_cast<double>(length) /
                   ((fast_fading ? fading_chunk_dots : chunk_dots) * dot_steps_)),
      1, most_chunks);
  for (long long c = 0; c <= cuts.count; ++c) cuts.at[c] = length * c / cuts.count;
  return cuts;
}

// The magnitudes of the coherent sums of a mark's chunks; returns how many.
long long SoftKeyer::chunk_magnitudes(long long from, long long to, double (&out)[most_chunks]) {
  Cuts cuts = cuts_for(to - from, fast_fading_);
  for (long long c = 0; c < cuts.count; ++c)
    out[c] = magnitude(at(from + cuts.at[c + 1]).sum - at(from + cuts.at[c]).sum);
  return cuts.count;
}

// A mark over steps [from, to): the likelihood of a tone against noise
// alone, each chunk of about a dot with a phase of its own. The tone's
// amplitude is the one held, or what the chunks show within a fade's
// reach of it, at a cost for each halving: a fade faster than the levels
// follow keeps its marks (on test channels of our own, a 20 dB flutter at
// +10 dB lost nine characters in ten with the amplitude held alone).
double SoftKeyer::mark_score(long long from, long long to, const Cuts& cuts, double beat) {
  const Boundary& end = at(to);
  double absent = end.absent - at(from).absent;
  if (absent > 0) return -absent_cost * absent;
  if (end.cost_scale <= 0) return 0;
  const long long counted = cuts.count;
  // With the amplitude held, a mark scores no more than its chunks would
  // if log I0(x) were x, and its chunks' magnitudes summed are no more
  // than its steps': a mark that cannot beat `beat` even so is not scored
  // (227 s of 22050/s sound at 20 wpm, +10 dB: 2.86 to 2.64 G instructions,
  // counted by callgrind).
  if (!fast_fading_ && end.gain > 0) {
    auto length = static_cast<double>(to - from);
    double loudness = (end.loudness - at(from).loudness) * (1 + 1e-9);
    double lowest =
        fading_ ? std::min(1.0, std::max(faintest_share,
                                         faintest_dot_snr / std::sqrt(end.cost_scale * dot_steps_)))
                : 1;
    double s =
        std::clamp(end.gain * loudness / (2 * length * end.cost_scale), lowest, loudest_share);
    double cost = length * end.cost_scale * s * s, gain = end.gain * s * loudness;
    if (-cost + gain + 1e-9 * (cost + gain) + static_cast<double>(counted) * log_i0_slack <
        beat - 1e-9 * std::fabs(beat))
      return impossible;
  }
  double magnitudes[most_chunks];
  for (long long c = 0; c < counted; ++c)
    magnitudes[c] = magnitude(at(from + cuts.at[c + 1]).sum - at(from + cuts.at[c]).sum);
  // Each chunk is weighed against the amplitude held at its middle (which
  // a fade moves within a dash).
  double costs[most_chunks], gains[most_chunks];
  double total = 0, expected = 0;
  for (long long c = 0; c < counted; ++c) {
    long long a = from + cuts.at[c], b = from + cuts.at[c + 1];
    const Boundary& middle = fast_fading_ ? at((a + b + 1) / 2) : end;
    costs[c] = middle.cost_scale;
    gains[c] = middle.gain;
    total += magnitudes[c];
    if (gains[c] > 0) expected += static_cast<double>(b - a) * 2 * costs[c] / gains[c];
  }
  if (expected <= 0) return 0;
  // The amplitude the chunks show, as a share of the one held.
  // No fainter than a dot can be told from noise at all (a weak signal
  // keeps almost no reach, whose false marks would cost more than its fades).
  double faintest = fading_ ? std::max(faintest_share, faintest_dot_snr / std::sqrt(end.cost_scale * dot_steps_)) : 1;
  double share = std::clamp(total / expected, std::min(faintest, 1.0), loudest_share);
  double score = 0;
  if (share < 1) {
    double halvings = std::log2(1 / share);
    score -= halving_cost * halvings * halvings;
  }
  // With the amplitude held, a mark can score no more than its chunks
  // would if log I0(x) were x: a mark that cannot beat `beat` even so is
  // not scored further (227 s of 22050/s sound at 20 wpm, +10 dB: 3.04 to
  // 2.86 G instructions, counted by callgrind).
  if (!fast_fading_) {
    double most = score;
    for (long long c = 0; c < counted; ++c) {
      auto l = static_cast<double>(cuts.at[c + 1] - cuts.at[c]);
      most += -l * costs[c] * share * share + gains[c] * share * magnitudes[c] + log_i0_slack;
    }
    if (most < beat - 1e-9 * std::fabs(beat)) return impossible;
  }
  for (long long c = 0; c < counted; ++c) {
    auto l = static_cast<double>(cuts.at[c + 1] - cuts.at[c]);
    double own = share;
    if (fast_fading_ && counted > 1 && costs[c] > 0) {
      double low = std::max(share / chunk_reach,
                            std::min(share, faintest_dot_snr / std::sqrt(costs[c] * dot_steps_)));
      own = std::clamp(magnitudes[c] / l * gains[c] / (2 * costs[c]), low, share * chunk_reach);
      double strays = std::log2(own / share);
      score -= chunk_stray_cost * strays * strays;
    }
    score += -l * costs[c] * own * own + log_i0(gains[c] * own * magnitudes[c]);
  }
  return score;
}

void SoftKeyer::push(std::complex<double> sum, double amplitude, double noise_power, bool present,
                     long long end, std::vector<Mark>& out) {
  const Boundary& before = at(heard_);
  Boundary next;
  next.at = end;
  next.sum = before.sum + sum;
  next.step_power = std::norm(next.sum - before.sum);
  next.loudness = before.loudness + std::sqrt(next.step_power);
  next.absent = before.absent + (present && noise_power > 0 ? 0 : 1);
  next.amplitude = amplitude;
  next.noise_power = noise_power;
  ++heard_;
  at(heard_) = next;
  // The envelope of the boundary scored next: the loudest dot from its
  // window's start to the newest heard.
  long long dot = std::max(1LL, std::llround(dot_steps_));
  long long half = std::llround(envelope_dots * dot_steps_);
  if (heard_ - dot >= first_)
    envelope_level_ = envelope_.push(
        heard_, magnitude(next.sum - at(heard_ - dot).sum) / static_cast<double>(dot), 2 * half);
  // The fade's envelope, narrower, about the same boundary: its newest dot
  // ends that much before the newest heard.
  long long fade_half = std::min(half, std::llround(fade_envelope_dots * dot_steps_));
  long long newest = heard_ - (half - fade_half);
  if (newest - dot >= first_)
    fade_level_ = fade_envelope_.push(
        newest, magnitude(at(newest).sum - at(newest - dot).sum) / static_cast<double>(dot),
        2 * fade_half);
  // Scored once the envelope's dots after it are heard.
  while (heard_ - n_ > half) score_next(out);
}

// How far the envelope swings over the last dots where it stands clear of
// the noise: a fade faster than the levels held follow swings it by many
// decibels, noise and a steady hand's dots by one or two.
void SoftKeyer::note_swing(double level, double noise_power) {
  double dot = std::max(1.0, std::round(dot_steps_));
  if (level * level * dot > swing_clear * noise_power) {
    auto step = SlidingQuantiles::step_of(static_cast<float>(20 * std::log10(level)));
    swing_.add(step);
    swung_.emplace_back(n_, step);
  }
  long long oldest = n_ - std::llround(swing_dots * dot_steps_);
  while (!swung_.empty() && swung_.front().first < oldest) {
    swing_.remove(swung_.front().second);
    swung_.pop_front();
  }
  // Far over the noise the envelope is the level at any swing: the levels
  // read from the sequence lag its decisions by 16 dots, and a slow fade
  // of 8 dB every 3 s at +60 dB lost the marks in its troughs (own texts:
  // 9.1 % CER to none; sox tremolo 0.3 60 over clean sound, 6.2 % to 0.2 %).
  const bool clear = level * level * dot > followed_clear * noise_power;
  fast_fading_ = static_cast<double>(swung_.size()) >= 2 * dot_steps_ &&
                 (clear || swing_.level(1) - swing_.level(0) >= swing_db);
}

// The amplitude of a dot at `level` (an envelope's loudest around the boundary
// scored), less what noise adds to a dot's level.
double SoftKeyer::local_amplitude(double level, double noise_power) const {
  double dot = std::max(1.0, std::round(dot_steps_));
  return std::sqrt(std::max(0.0, level * level - noise_power / dot));
}

void SoftKeyer::score_next(std::vector<Mark>& out) {
  ++n_;
  Boundary& next = at(n_);
  double amplitude = next.amplitude, noise_power = next.noise_power;
  // The levels read from the likeliest sequence so far, once it holds
  // enough marks and spaces; till then those of the level keyer.
  if (levels_known_) {
    amplitude = amplitude_;
    noise_power = noise_power_;
    note_swing(local_amplitude(envelope_level_, noise_power), noise_power);
    if (fast_fading_)
      amplitude = std::max(local_amplitude(fade_level_, noise_power),
                           faintest_local_snr * std::sqrt(noise_power / dot_steps_));
  }
  next.gain = next.cost_scale = 0;
  if (noise_power > 0) {
    noise_power = std::max(noise_power, amplitude * amplitude / clearest_step);
    next.gain = 2 * amplitude / noise_power;
    next.cost_scale = amplitude * amplitude / noise_power;
  }
  best_ending(n_);
  // Traced back every other step: the decisions lag by many, and the
  // levels move slowly (1167 s of sound: 3.1 CPU s traced every step, 2.9
  // every other; every fourth, 2.4 s, split a dash at +10 dB in one of our
  // test texts).
  if (n_ % decide_every == 0) decide(n_ - std::llround(lag_dots * dot_steps_), out, false);
}

// The best sequences that end at boundary n with a mark, a space or a pause.
void SoftKeyer::best_ending(long long n) {
  Boundary& b = at(n);
  b.mark = b.space = b.pause = impossible;
  // A mark ends here, after a space or a pause.
  const std::vector<Cuts>& cuts = cuts_[fast_fading_ ? 1 : 0];
  for (std::size_t i = 0; i < mark_prior_.size(); ++i) {
    long long from = n - shortest_mark_ - static_cast<long long>(i);
    if (from < first_) break;
    const Boundary& a = at(from);
    double after_pause = a.pause - leave_pause_cost;
    double previous = std::max(a.space, after_pause);
    if (previous <= impossible) continue;
    double score = previous + mark_prior_[i] +
                   mark_score(from, n, cuts[i], b.mark - previous - mark_prior_[i]);
    if (score > b.mark) {
      b.mark = score;
      b.mark_from = from;
      b.mark_after_pause = after_pause > a.space;
    }
  }
  // A space ends here, after a mark.
  for (std::size_t i = 0; i < space_prior_.size(); ++i) {
    long long from = n - shortest_space_ - static_cast<long long>(i);
    if (from < first_) break;
    double previous = at(from).mark;
    if (previous <= impossible) continue;
    double score = previous + space_prior_[i];
    if (score > b.space) {
      b.space = score;
      b.space_from = from;
    }
  }
  // A pause goes on, or begins a longest space after a mark.
  const Boundary& last = at(n - 1);
  b.pause = last.pause;
  b.pause_from = last.pause_from;
  if (n - pause_steps_ >= first_) {
    const Boundary& a = at(n - pause_steps_);
    if (a.mark > impossible && a.mark + pause_prior > b.pause) {
      b.pause = a.mark + pause_prior;
      b.pause_from = n - pause_steps_;
    }
  }
}

void SoftKeyer::finish(std::vector<Mark>& out) {
  if (!started_) return;
  while (n_ < heard_) score_next(out);
  decide(n_, out, true);
  started_ = false;
}

// Traces the best sequence back from the newest boundary and decides the
// segments that end by `upto` (all of them at the end).
void SoftKeyer::decide(long long upto, std::vector<Mark>& out, bool all) {
  std::vector<Segment> path;
  const Boundary& newest = at(n_);
  enum { mark, space, pause } state = newest.mark >= newest.space && newest.mark >= newest.pause ? mark
                                      : newest.space >= newest.pause                          ? space
                                                                                               : pause;
  long long oldest = std::max(first_, n_ - static_cast<long long>(ring_.size()) + 1);
  for (long long b = n_; b > committed_;) {
    const Boundary& here = at(b);
    long long from = state == mark ? here.mark_from : state == space ? here.space_from : here.pause_from;
    path.push_back({std::max(from, committed_), b, state == mark});
    if (from <= committed_ || from < oldest) break;
    state = state == mark ? (here.mark_after_pause ? pause : space) : mark;
    b = from;
  }
  // The tone's amplitude from the marks on the path (each chunk's coherent
  // sum), the noise's power from the median power of the steps of its
  // spaces (away from their edges, the squelch open): the levels follow a
  // fade as the marks are heard. A median, for in a fade the weak marks
  // the sequence missed would count as noise (on test channels of our own,
  // a 20 dB flutter at +10 dB: the mean read the noise three times too
  // loud, and nine characters in ten were lost).
  double mark_sum = 0, mark_steps = 0, recent_sum = 0, recent_steps = 0;
  quiet_.clear();
  // The powers of a space's steps, away from its edges, the squelch open.
  auto note_quiet = [&](long long from, long long to) {
    for (long long b = std::max(from, oldest) + 2; b < to; ++b)
      if (at(b).absent == at(b - 1).absent) quiet_.push_back(at(b).step_power);
  };
  int marks = 0;
  // The newest segment may still grow: it is left out.
  for (std::size_t i = 1; i < path.size(); ++i) {
    const Segment& s = path[i];
    long long length = s.to - s.from;
    if (s.mark && s.from > first_) {
      double magnitudes[most_chunks];
      long long counted = chunk_magnitudes(s.from, s.to, magnitudes);
      double sum = 0;
      for (long long c = 0; c < counted; ++c) sum += magnitudes[c];
      mark_sum += sum;
      mark_steps += static_cast<double>(length);
      double weight = std::exp(-static_cast<double>(n_ - s.to) / (recent_dots * dot_steps_));
      recent_sum += weight * sum;
      recent_steps += weight * static_cast<double>(length);
      ++marks;
    } else if (!s.mark) {
      note_quiet(s.from, s.to);
    }
  }
  // A sequence that is one pause still growing reads the noise from that
  // pause, but for its newest dot: its steps are noise or a tone the
  // levels held cannot see. A noise held far too loud (a receiver's gain
  // falling in a pause, or first levels read from marks that ran
  // together) saw no mark again, and with no space on the path it was
  // never read again either: a band's receiver at 31 wpm lost 6 s, four
  // words, so. On test channels of our own: -10 dB 10.28 to 10.23 % CER,
  // -8 dB 1.33 to 1.29 %, 15 dB fades at +3 dB 11.88 to 11.77 %, Farnsworth
  // 5/18 at +10 dB 2.37 to 2.22 % (the first letter after a word gap), the
  // rest the same.
  if (quiet_.empty() && !path.empty() && !path.front().mark)
    note_quiet(path.front().from, n_ - std::llround(dot_steps_));
  // Smoothed over a few dots, so that the scores of segments ending a few
  // steps apart are made with about the same levels. Once known, each
  // follows on its own: a sequence with no marks (a long silence, or a tone
  // the amplitude held has lost) still reads the noise and the step below.
  bool enough_quiet = static_cast<double>(quiet_.size()) >= dot_steps_;
  bool first = !levels_known_ && marks >= 2 && enough_quiet;
  if (!levels_known_ && !first) {
    if (upto > committed_) commit(path, upto, out, all);
    return;
  }
  levels_known_ = true;
  double follow = first ? 1 : decide_every / (level_dots * dot_steps_);
  if (marks >= 2) amplitude_ += (marks_amplitude(mark_sum / mark_steps, recent_sum, recent_steps) - amplitude_) * follow;
  if (enough_quiet) {
    auto middle = quiet_.begin() + static_cast<long>(quiet_.size() / 2);
    std::nth_element(quiet_.begin(), middle, quiet_.end());
    // The median of an exponential power is ln 2 of its mean.
    noise_power_ += (*middle / 0.69314718055994531 * noise_scale_ - noise_power_) *
                    (first ? 1 : decide_every / (noise_dots * dot_steps_));
  }
  // A signal that stepped down further than marks may be faint keys no
  // mark the amplitude could be read from: where the loudest tenth of the
  // steps of the last few dots stands clear of the noise yet far under
  // the amplitude held, the amplitude is taken from them.
  loud_.clear();
  long long recent = n_ - std::llround(step_down_dots * dot_steps_);
  for (long long b = std::max(recent, oldest) + 1; b <= n_; ++b)
    if (at(b).absent == at(b - 1).absent) loud_.push_back(at(b).step_power);
  // The loudest step first: only when it is under half the amplitude held
  // is the tenth looked for (the whole run on 320 s of a band of 8 stations
  // at 8000/s, 1.22 to 1.12 CPU s; on 21 minutes of 22050/s sound, 0.86
  // to 0.79 s; medians of five, the output the same).
  if (static_cast<double>(loud_.size()) >= step_down_least_dots * dot_steps_ &&
      amplitude_ > step_down * std::sqrt(*std::max_element(loud_.begin(), loud_.end()))) {
    auto tenth = loud_.begin() + static_cast<long>(loud_.size() * 9 / 10);
    std::nth_element(loud_.begin(), tenth, loud_.end());
    double noise = std::sqrt(noise_power_), loud = std::sqrt(*tenth);
    if (loud > clear_of_noise * noise) amplitude_ = loud;
  }
  // The first levels read from the sequence score it again from its
  // start, which was scored with the level keyer's rougher ones.
  if (first && committed_ == first_ && noise_power_ > 0 && n_ - first_ < static_cast<long long>(ring_.size())) {
    for (long long b = first_ + 1; b <= n_; ++b) {
      at(b).gain = 2 * amplitude_ / noise_power_;
      at(b).cost_scale = amplitude_ * amplitude_ / noise_power_;
      best_ending(b);
    }
    decide(upto, out, all);
    return;
  }
  if (upto > committed_) commit(path, upto, out, all);
}

// Decides the segments of `path` (newest first) that end by `upto`, or all.
void SoftKeyer::commit(const std::vector<Segment>& path, long long upto, std::vector<Mark>& out, bool all) {
  for (auto s = path.rbegin(); s != path.rend(); ++s) {
    if (!all && s->to > upto) {
      // A space still growing is decided as far as the rest.
      if (!s->mark && s->from <= upto) quiet_until_ = std::max(quiet_until_, at(upto).at);
      break;
    }
    if (s->mark) {
      out.push_back({at(s->from).at, at(s->to).at});
      note_level(s->from, s->to);
      note_turn(s->from, s->to);
    }
    committed_ = s->to;
  }
}

void SoftKeyer::note_turn(long long from, long long to) {
  const long long piece = std::max(1LL, std::llround(turn_dots * dot_steps_));
  if (from <= first_ || to - from < 2 * piece) return;
  std::complex<double> product{0, 0};
  for (long long b = from; b + 2 * piece <= to; b += piece) {
    std::complex<double> before = at(b + piece).sum - at(b).sum;
    std::complex<double> after = at(b + 2 * piece).sum - at(b + piece).sum;
    product += after * std::conj(before);
  }
  turns_.push_back({(at(from).at + at(to).at) / 2, product, static_cast<double>(piece) * step_});
}

}  // namespace morse
