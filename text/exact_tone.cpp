// Clean sound read sample for sample against the voice that made it.
#include "exact_tone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "channel.h"
#include "voice.h"

namespace morse {
namespace {

// Volumes are whole percents of full scale, as morse-tone sets them.
int amplitude_of(int volume, int bits) { return volume * full_scale(bits) / 100; }
constexpr int longest_ramp_ms = 50;
// The tone sounds this much of its nominal pitch (the voice's sine).
constexpr double nominal_ratio = 6.28 / 6.283185307179586;
// Samples matched past a tone's silent start before it counts as begun.
constexpr long long check_length = 48;

}  // namespace

ExactTone::~ExactTone() {
  if (slot_ != 0) voice_free(slot_);
}

void ExactTone::set_voice(int frequency, int amplitude, int ramp_ms, long long most_leading) {
  if (slot_ != 0) voice_free(slot_);
  slot_ = voice_create(frequency, amplitude, bias_, rate_);
  if (frequency != sine_frequency_) {
    sines_.clear();
    sine_frequency_ = frequency;
  }
  voice_set_attack(slot_, ramp_ms);
  voice_set_release(slot_, ramp_ms);
  voice_set_width(slot_, width_);
  release_ = voice_state(slot_)->release;
  attack_gains_now_ = &attack_gains_[voice_state(slot_)->attack];
  long_.clear();
  gains_.clear();
  tails_.clear();
  leading_ = 0;
  while (leading_ < most_leading && long_tone(leading_) == bias_) ++leading_;
}

double ExactTone::sine(long long n) {
  while (static_cast<long long>(sines_.size()) <= n)
    sines_.push_back(voice_sine(slot_, static_cast<int>(sines_.size())));
  return sines_[static_cast<std::size_t>(n)];
}

float ExactTone::attack_gain(int n) {
  std::vector<float>& gains = *attack_gains_now_;
  while (static_cast<int>(gains.size()) <= n)
    gains.push_back(voice_attack_gain(slot_, static_cast<int>(gains.size())));
  return gains[static_cast<std::size_t>(n)];
}

// Sample k of the voice's long tone (its attack, then full gain), made a
// few dozen samples at a time in one loop: the voice search makes millions
// (the quiet 100 Hz "e" at 192000/s: 227 to 177 million instructions).
int ExactTone::long_tone(long long k) {
  auto made = static_cast<long long>(long_.size());
  if (k < made) return long_[static_cast<std::size_t>(k)];
  constexpr long long chunk = 32;
  const int attack = voice_state(slot_)->attack;
  auto to = static_cast<int>(std::max(k + 1, made + chunk));
  sine(to - 1);
  attack_gain(std::min(to - 1, attack));
  long_.resize(static_cast<std::size_t>(to));
  voice_levels(slot_, attack_gains_now_->data(), attack, sines_.data(), static_cast<int>(made), to,
               long_.data() + made);
  work_ += to - made;
  return long_[static_cast<std::size_t>(k)];
}

// Sample k of a tone of `count` and its tail: the long tone up to the
// count, one sample at full gain, then the release ramp, then silence.
int ExactTone::tone_sample(long long count, long long k) {
  if (k <= count) return long_tone(k);
  ++work_;
  if (k == count + 1) return voice_level(slot_, 1.0f, sine(k));
  long long step = k - count - 2;
  if (step >= release_) return bias_;
  auto kept = tails_.find(count);
  if (kept != tails_.end()) return kept->second[static_cast<std::size_t>(step)];
  if (gains_.empty())
    for (int i = 0; i < release_; ++i) gains_.push_back(voice_release_gain(slot_, i));
  return voice_level(slot_, gains_[static_cast<std::size_t>(step)], sine(k));
}

bool ExactTone::fit(const std::vector<int>& first, long long silent, double pitch_hz, int rate,
                    int bits) {
  if (first.empty() || (bits != 8 && bits != 16)) return false;
  // The search keys with two of the voice slots at once: with fewer free
  // (other readers in the process hold them) the voice is not looked for.
  int a = voice_create(800, 1, 0, rate), b = voice_create(800, 1, 0, rate);
  voice_free(a);
  voice_free(b);
  if (a == 0 || b == 0) return false;
  rate_ = rate;
  bias_ = bits == 8 ? 128 : 0;
  width_ = bits == 8 ? 1 : 2;
  // Three guesses at the pitch: from the first tone's zero crossings, from
  // the spectrum, and the pitch whose sine keeps the sign of the first
  // samples longest (it holds however short the tones, where the
  // spectrum's peak spreads and the crossings of a quiet start do not
  // show). Each is searched around, and the last is itself a search: four
  // shares of work in all, and a guess the same as one before gives its
  // share to it (a quiet low tone under long ramps at 96000/s needs two).
  long long left =
      4 * (fit_budget_per_second * static_cast<long long>(first.size()) + fit_budget_floor);
  int shares = 4;
  // Runs `run` with `share` of the shares left of the work.
  auto with_share = [&](int share, auto&& run) {
    budget_ = left * share / shares;
    work_ = 0;
    auto result = run();
    left -= std::min(work_, left);
    shares -= share;
    return result;
  };
  auto center_of = [](double hz) { return static_cast<int>(std::lround(hz / nominal_ratio)); };
  std::vector<int> tried;
  auto guess = [&](double hz, int share) {
    if (hz <= 0 || std::find(tried.begin(), tried.end(), center_of(hz)) != tried.end())
      return false;
    tried.push_back(center_of(hz));
    return with_share(share, [&] { return search(first, silent, hz, bits); });
  };
  double crossing = crossing_pitch(first);
  bool alike = crossing <= 0 || pitch_hz <= 0 || center_of(crossing) == center_of(pitch_hz);
  if (guess(crossing > 0 ? crossing : pitch_hz, alike ? 2 : 1) || guess(pitch_hz, 1)) return true;
  int nominal = center_of(pitch_hz);
  double sign_hz = with_share(
      1, [&] { return sign_pitch(first, silent, nominal, nominal / 4 + 2) * nominal_ratio; });
  return guess(sign_hz, 1);
}

// Where in its tone the first sample may be, for a voice of `frequency`:
// the first zero crossing seen (`crossing`; none when empty) is one of the
// tone's (whose sine starts at its start), the first or a later one where
// the start is too quiet to show; and the tone has at most `silent` silent
// samples before it.
std::vector<long long> ExactTone::first_offsets(const std::vector<double>& crossing, int frequency,
                                                long long silent) const {
  constexpr int most_offsets = 64;
  std::vector<long long> offsets;
  if (!crossing.empty()) {
    double half_cycle = rate_ / (2.0 * frequency);
    for (int k = 1; k <= most_offsets; ++k) {
      long long at = std::llround(k * half_cycle - crossing[0]);
      if (at > silent) break;
      if (at >= 0) offsets.push_back(at);
    }
  }
  offsets.push_back(silent);
  return offsets;
}

// Of the pitches `nominal` - `reach` to `nominal` + `reach`, the one whose
// sine has the sign of the first samples longest, the nearest among
// equals. The sign holds whatever the volume and ramp, through the first
// tone and its tail (whose sine runs on) up to the next tone. Within the
// work allowed, as the search after it.
int ExactTone::sign_pitch(const std::vector<int>& first, long long silent, int nominal, int reach) {
  constexpr std::size_t most_samples = 8192;
  int cap = rate_ / 4, best = nominal;
  std::size_t best_length = 0;
  int slot = voice_create(std::max(1, nominal), 1 << 20, 0, rate_);
  if (slot == 0) return nominal;
  const std::vector<double> crossing = zero_crossings(first, 1);
  for (int away = 0; away <= reach && work_ <= budget_; ++away)
    for (int sign : {-1, 1}) {
      int f = nominal + sign * away;
      if ((away == 0 && sign > 0) || f < 1 || f > cap) continue;
      voice_set_frequency(slot, f, rate_);
      // The crossing is seen between two samples: its place to one either way.
      for (long long found : first_offsets(crossing, f, silent)) {
        for (long long offset = std::max<long long>(0, found - 1); offset <= found + 1; ++offset) {
          std::size_t i = 0;
          for (; i < first.size() && i < most_samples; ++i) {
            int x = first[i] - bias_;
            if (x == 0) continue;
            ++work_;
            int y = voice_sample(slot, static_cast<int>(offset + static_cast<long long>(i)), 1.0f);
            if (y != 0 && (y > 0) != (x > 0)) break;
          }
          if (i > best_length) best = f, best_length = i;
          if (work_ > budget_) break;
        }
      }
    }
  voice_free(slot);
  return best;
}

// Where the first samples cross the bias, up to `most` times: each at the
// middle of the samples at the bias between a sample on one side and the
// next on the other.
std::vector<double> ExactTone::zero_crossings(const std::vector<int>& first, std::size_t most) const {
  std::vector<double> crossings;
  long long last_nonzero = -1;
  int last_sign = 0;
  for (std::size_t i = 0; i < first.size() && crossings.size() < most; ++i) {
    int v = first[i] - bias_;
    if (v == 0) continue;
    int sign = v > 0 ? 1 : -1;
    if (last_sign != 0 && sign != last_sign)
      crossings.push_back(static_cast<double>(last_nonzero + static_cast<long long>(i)) / 2);
    last_sign = sign;
    last_nonzero = static_cast<long long>(i);
  }
  return crossings;
}

// The pitch of the first tone from the zero crossings of its samples (and
// its tail's, whose sine runs on), up to the first interval out of step:
// where the next tone starts its sine again. 0 when too few are seen.
double ExactTone::crossing_pitch(const std::vector<int>& first) const {
  std::vector<double> crossings;
  for (double at : zero_crossings(first, 4096)) {
    if (crossings.size() >= 2) {
      double step = crossings[1] - crossings[0];
      double seen = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
      double expected = crossings.size() >= 4 ? seen : step;
      if (std::fabs(at - crossings.back() - expected) > 0.25 * expected + 1.5) break;
    }
    crossings.push_back(at);
  }
  if (crossings.size() < 5) return 0;
  double interval = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
  return rate_ / (2 * interval);
}

// The voices whose pitch is near `pitch_hz`, with the volume known from the
// peak, tried until one keys the first samples or the work allowed is done.
bool ExactTone::search(const std::vector<int>& first, long long silent, double pitch_hz, int bits) {
  int peak = 0;
  for (int x : first) peak = std::max(peak, std::abs(x - bias_));
  // The tone sounds 0.05 % below its nominal pitch (the voice's sine).
  // Short tones of a low, quiet pitch spread it, so the pitch found may be
  // off by a fifth: with the volume known from the peak, that whole range
  // is tried.
  int nominal = static_cast<int>(std::lround(pitch_hz / nominal_ratio));
  int cap = rate_ / 4;
  for (bool full_gain : {true, false})
    for (int volume = 1; volume <= 100; ++volume) {
      int amplitude = amplitude_of(volume, bits);
      if (amplitude < peak || (full_gain && amplitude > peak + 1) ||
          (!full_gain && amplitude <= peak + 1) ||
          (volume > 1 && amplitude == amplitude_of(volume - 1, bits)))
        continue;
      // The pitches nearest the one found, then the rest in reach by
      // distance; of each lot, with every ramp, the voices whose tone keys
      // the start longest are read through first (a voice near the true
      // one keys the first few samples too; the true one keys the whole
      // first tone).
      int reach = full_gain ? nominal / 4 + 2 : 2;
      long long enough = std::min<long long>(static_cast<long long>(first.size()), check_length);
      for (int lot_from = 0, lot_to = 2; lot_from <= reach; lot_from = lot_to + 1, lot_to = lot_from) {
        // -agreement, -the tail's agreement, pitch, ramp
        std::vector<std::tuple<long long, long long, int, int>> keyed;
        for (int away = lot_from; away <= std::min(lot_to, reach); ++away)
          for (int sign : {-1, 1}) {
            int f = nominal + sign * away;
            if ((away == 0 && sign > 0) || f < 1 || f > cap) continue;
            for (int ramp = 0; ramp <= longest_ramp_ms; ++ramp) {
              long long agree = agreement(f, amplitude, ramp, first, silent);
              if (agree >= enough) keyed.emplace_back(-agree, 0, f, ramp);
              if (work_ > budget_) return false;
            }
          }
        // Voices that key the first tone equally far (a quiet tone shorter
        // than its ramps rounds alike under several ramps) are told apart
        // by how far their tail after it keys the samples that follow.
        long long most = 0;
        for (const auto& k : keyed) most = std::max(most, -std::get<0>(k));
        for (auto& [agree, tail, f, ramp] : keyed)
          if (-agree == most && std::count_if(keyed.begin(), keyed.end(), [&](const auto& k) {
                                  return -std::get<0>(k) == most;
                                }) > 1)
            tail = -tail_agreement(f, amplitude, ramp, first, silent, -agree);
        if (work_ > budget_) return false;
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
          return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
        });
        for (auto [agree, tail, f, ramp] : keyed) {
          if (try_voice(f, amplitude, ramp, first, silent)) return true;
          if (work_ > budget_) return false;
        }
      }
    }
  return false;
}

// How many of the first samples the voice's long tone keys (the first
// tone's length, for the voice that made it); -1 when its silent start
// cannot be the one before them.
long long ExactTone::agreement(int frequency, int amplitude, int ramp_ms, const std::vector<int>& first,
                               long long silent) {
  work_ += try_work;
  // A tone's silent start ends by half a cycle of the lowest pitch (an
  // 8-bit sample below the bias shows at once) or where the ramp lifts a
  // quiet 16-bit tone: a hundredth of a second is past both.
  long long most_leading = std::min<long long>(silent, rate_ / 100) + 1;
  set_voice(frequency, amplitude, ramp_ms, most_leading);
  if (leading_ >= most_leading) return -1;
  long long agree = 0;
  auto held = static_cast<long long>(first.size());
  while (agree < held && first[static_cast<std::size_t>(agree)] == long_tone(leading_ + agree))
    ++agree;
  return agree;
}

// How many samples after the first `agree` (those its long tone keys) the
// voice's tail keys, for the likeliest ends of the first tone: the first
// sample out of step with the long tone is one of the two after the tone
// or the first of its release.
long long ExactTone::tail_agreement(int frequency, int amplitude, int ramp_ms,
                                    const std::vector<int>& first, long long silent,
                                    long long agree) {
  work_ += try_work;
  long long most_leading = std::min<long long>(silent, rate_ / 100) + 1;
  set_voice(frequency, amplitude, ramp_ms, most_leading);
  auto held = static_cast<long long>(first.size());
  long long best = 0;
  for (long long count = leading_ + agree - 3; count < leading_ + agree; ++count) {
    if (count < 0) continue;
    long long n = 0;
    for (long long i = agree; i < held && n < release_ + 2; ++i, ++n) {
      ++work_;
      if (first[static_cast<std::size_t>(i)] != tone_sample(count, leading_ + i)) break;
    }
    best = std::max(best, n);
  }
  return best;
}

// Whether the voice keys the first samples, all of them read through
// without fault.
bool ExactTone::try_voice(int frequency, int amplitude, int ramp_ms, const std::vector<int>& first,
                          long long silent) {
  if (agreement(frequency, amplitude, ramp_ms, first, silent) < 0) return false;
  samples_.clear();
  counts_.clear();
  placed_any_ = false;
  in_tone_ = false;
  base_ = next_ = silent;
  silence_from_ = placed_end_ = 0;
  lost_ = false;
  failed_start_ = -1;
  pending_.clear();
  silences_.clear();
  // What is read while trying waits; it goes out only if the voice fits.
  dry_ = true;
  tried_.clear();
  bool fits = true;
  for (int x : first)
    if (!take(x)) {
      fits = false;
      break;
    }
  dry_ = false;
  if (fits)
    for (long long d : tried_) push_(to_, d);
  tried_.clear();
  return fits;
}

void ExactTone::emit(long long d) {
  if (d == 0) return;
  if (d < 0 && !lost_) {
    if (silences_.size() > 256) silences_.clear();
    ++silences_[-d];
  }
  if (dry_)
    tried_.push_back(d);
  else if (lost_)
    rough_.push_back(d);
  else
    push_(to_, d);
}

bool ExactTone::take(int x) {
  pending_.push_back(x);
  return drain();
}

// The samples waiting, each read exactly or, lost, roughly.
bool ExactTone::drain() {
  while (!pending_.empty()) {
    samples_.push_back(pending_.front());
    pending_.pop_front();
    ++next_;
    if (lost_) {
      since_lost_.push_back(samples_.back());
      if (!lost_step()) return false;
    } else if (!step(false)) {
      if (dry_) return false;
      lose();
    }
  }
  return true;
}

bool ExactTone::finish() {
  for (;;) {
    if (lost_) {
      // Another voice since: it is read afresh. Else a click near the end
      // of the voice's own: the rough reading stands.
      if (another_voice_follows()) return false;
      close_rough_tone();
      emit(-(next_ - rough_end_));
      keep_rough();
      return true;
    }
    if (step(true)) break;
    if (dry_) return false;
    lose();
    if (!drain()) return false;
  }
  if (in_tone_) return false;
  emit(-(next_ - placed_end_));
  return true;
}

// A sample the voice cannot have made (a click, a dropout): from the end
// of the last tone placed, tones are read roughly, by their level against
// the voice's, each timed to the nearest length already seen, until a tone
// starts that the voice keys exactly; exact reading goes on from there.
// The samples held are read again so.
void ExactTone::lose() {
  lost_ = true;
  lost_from_ = rough_end_ = placed_end_;
  loud_first_ = loud_last_ = candidate_ = -1;
  bias_run_ = 0;
  pending_.insert(pending_.begin(), samples_.begin(), samples_.end());
  samples_.clear();
  lost_at_ = next_ - 1;
  next_ = base_;
  rough_.clear();
  since_lost_.clear();
  since_lost_from_ = base_;
}

bool ExactTone::lost_step() {
  long long at = next_ - 1;
  int x = samples_.back();
  if (std::abs(x - bias_) >= loud_level()) {
    if (loud_first_ < 0) loud_first_ = at;
    loud_last_ = at;
  } else if (loud_first_ >= 0 && at - loud_last_ > period() + 1) {
    close_rough_tone();
  }
  // A tone of the voice may start here: its silent samples, then its long
  // tone (a start that failed once is not taken again).
  if (x != bias_ && candidate_ < 0 && bias_run_ >= leading_ && at - leading_ >= rough_end_ &&
      at - leading_ > failed_start_)
    candidate_ = at - leading_;
  bias_run_ = x == bias_ ? bias_run_ + 1 : 0;
  if (candidate_ >= 0 && at >= candidate_ + leading_ + 2 * check_length) {
    bool keyed = candidate_ >= base_;
    for (long long k = 0; keyed && k <= leading_ + 2 * check_length; ++k)
      keyed = samples_[static_cast<std::size_t>(candidate_ + k - base_)] == long_tone(k);
    if (keyed) {
      if (loud_first_ >= 0 && loud_first_ < candidate_) {
        loud_last_ = std::min(loud_last_, candidate_ - 1);
        close_rough_tone();
      }
      loud_first_ = loud_last_ = -1;
      // Exact reading from its start: its silence is placed with it.
      samples_.erase(samples_.begin(), samples_.begin() + (candidate_ - base_));
      base_ = start_ = silence_from_ = failed_start_ = candidate_;
      long long gap = nearest_seen(candidate_ - rough_end_, silences_);
      placed_end_ = candidate_ - gap;
      in_tone_ = true;
      matched_ = 0;
      mismatched_ = false;
      wait_until_ = 0;
      lost_ = false;
      keep_rough();
      since_lost_.clear();
      candidate_ = -1;
      if (!step(false)) lose();
      return true;
    }
    candidate_ = -1;
  }
  // Only what a candidate may need is held.
  long long keep_from = candidate_ >= 0 ? candidate_ : at - leading_ - 2 * check_length;
  while (base_ < keep_from && !samples_.empty()) {
    samples_.pop_front();
    ++base_;
  }
  // Lost for long: not this voice's sound any more.
  return at - lost_from_ <= longest_lost_seconds * static_cast<long long>(rate_);
}

// The rough tone just heard, if it is one (a spike is not): its silence and
// count, each the nearest length seen when one is near.
void ExactTone::close_rough_tone() {
  if (loud_first_ < 0) return;
  long long first = loud_first_, last = loud_last_;
  loud_first_ = loud_last_ = -1;
  if (last - first + 1 < period()) return;
  // The level crosses half the voice's in the middle of each ramp.
  long long start = std::max(rough_end_, first - release_ / 2);
  long long silence = nearest_seen(start - rough_end_, silences_);
  long long count = nearest_seen(std::max<long long>(1, last - first - 1), counts_);
  rough_end_ += silence + count + 2;
  if (last < lost_at_) {
    // Heard before the sample the voice could not make: the voice's own
    // (its last tone, when another voice follows).
    if (silence > 0) push_(to_, -silence);
    push_(to_, count);
    placed_end_ = rough_end_;
    auto heard = static_cast<std::size_t>(std::clamp<long long>(
        last + 1 - since_lost_from_, 0, static_cast<long long>(since_lost_.size())));
    since_lost_.erase(since_lost_.begin(), since_lost_.begin() + static_cast<long>(heard));
    since_lost_from_ += static_cast<long long>(heard);
    return;
  }
  if (silence > 0) emit(-silence);
  emit(count);
}

bool ExactTone::another_voice_follows() const {
  // A voice lost in its first tone is not followed by another: what is
  // read again would start where its own reading did.
  if (!placed_any_) return false;
  std::vector<int> sound = lost_samples();
  auto loud = std::find_if(sound.begin(), sound.end(), [&](int x) { return x != bias_; });
  if (loud == sound.end()) return false;
  std::vector<int> first(loud, loud + std::min<long>(rate_, sound.end() - loud));
  ExactTone probe([](void*, long long) {}, nullptr);
  return probe.fit(first, loud - sound.begin(), sine_frequency_, rate_, width_ == 1 ? 8 : 16);
}

long long ExactTone::lost_from() const {
  // The voice's last tone rings on for its release past its count.
  return std::min(since_lost_from_,
                  std::max({placed_end_ + release_, since_lost_from_ - rate_, 0LL}));
}

std::vector<int> ExactTone::lost_samples() const {
  std::vector<int> sound(static_cast<std::size_t>(std::max(0LL, since_lost_from_ - lost_from())),
                         bias_);
  sound.insert(sound.end(), since_lost_.begin(), since_lost_.end());
  return sound;
}

long long ExactTone::silence_before_lost() const {
  auto loud =
      std::find_if(since_lost_.begin(), since_lost_.end(), [&](int x) { return x != bias_; });
  long long silence = since_lost_from_ + (loud - since_lost_.begin()) - placed_end_;
  return silence > 0 ? nearest_seen(silence, silences_) : 0;
}

// `length`, or the nearest of the lengths seen within half a ramp and a
// cycle of it.
long long ExactTone::nearest_seen(long long length, const std::map<long long, long long>& seen) const {
  long long reach = period() + release_ / 2 + 2, best = length, best_off = reach + 1;
  for (const auto& [seen_length, times] : seen) {
    long long off = std::llabs(seen_length - length);
    if (off < best_off) best = seen_length, best_off = off;
  }
  return best;
}

long long ExactTone::period() const {
  return std::max<long long>(2, std::llround(1.0 / voice_state(slot_)->freq_ratio));
}

int ExactTone::loud_level() const { return std::max(1, (voice_state(slot_)->amplitude + 1) / 2); }

bool ExactTone::step(bool at_end) {
  for (;;) {
    if (!in_tone_) {
      // Silence: every sample the bias until a tone begins, `leading_`
      // samples before the first that is not.
      while (!samples_.empty() && samples_.front() == bias_) {
        samples_.pop_front();
        ++base_;
      }
      if (samples_.empty()) return true;
      long long start = base_ - leading_;
      if (start < silence_from_) return false;
      for (int i = 0; i < leading_; ++i) samples_.push_front(bias_);
      base_ = start_ = start;
      in_tone_ = true;
      matched_ = 0;
      mismatched_ = false;
    }
    auto held = static_cast<long long>(samples_.size());
    while (!mismatched_ && matched_ < held) {
      if (samples_[static_cast<std::size_t>(matched_)] == long_tone(matched_))
        ++matched_;
      else
        mismatched_ = true;
    }
    // The tone's end is placed once its tail and the next tone's start
    // have been seen.
    if (!at_end && (!mismatched_ || held < matched_ + release_ + leading_ + 2 * check_length ||
                    held < wait_until_))
      return true;
    wait_until_ = 0;
    if (!place_tone(at_end)) return false;
    if (wait_until_ > 0) return true;
  }
}

// The count of the tone being read: of those whose tail (cut by the next
// tone or not) matches the samples, the one seen most often so far, else
// the longest.
bool ExactTone::place_tone(bool at_end) {
  auto held = static_cast<long long>(samples_.size());
  auto x = [&](long long k) { return samples_[static_cast<std::size_t>(k)]; };
  // Whether a tone of `count` and its tail (cut by the next tone, which
  // then begins at `next`, or not) are the samples held; -1 when it cannot
  // be told yet.
  // The work of one placement is bounded (a quiet tone's counts may all
  // match far into a long tail): past it the tone is not placed.
  long long work = 0;
  const long long most_work = place_work_per_sample * held + place_work_floor;
  auto fits = [&](long long count, long long& next) {
    long long k = count + 1;
    next = -1;
    long long from = k;
    while (k < held && x(k) == tone_sample(count, k)) ++k;
    work += k - from + 1;
    if (work > most_work) return 0;
    if (k == held) return 1;
    // A mismatch: the next tone began at or shortly before it.
    for (long long s = k; s >= std::max(count + 2, k - leading_ - 1); --s) {
      long long n = std::min(held - s, leading_ + check_length);
      if (n < leading_ + check_length && !at_end) {
        wait_until_ = s + leading_ + check_length;  // read on until it can be told
        return -1;
      }
      long long i = 0;
      while (i < n && x(s + i) == long_tone(i)) ++i;
      work += i + 1;
      if (i == n && n > leading_) {
        next = s;
        return 1;
      }
    }
    return 0;
  };
  long long best = -1, best_next = -1;
  long long highest = std::min(matched_ - 1, held - 2);
  long long lowest = std::max<long long>(-1, matched_ - 2 - release_ - 2 * check_length);
  // The counts seen before, most often first: a steady hand's tones are
  // placed at the first try. Otherwise every count in reach is tried.
  std::vector<std::pair<long long, long long>> seen;
  for (auto [count, times] : counts_)
    if (count >= lowest && count <= highest) seen.emplace_back(times, count);
  std::sort(seen.rbegin(), seen.rend());
  for (auto [times, count] : seen) {
    if (work > most_work) break;
    long long next;
    int verdict = fits(count, next);
    if (verdict < 0) return true;
    if (verdict > 0) {
      best = count, best_next = next;
      break;
    }
  }
  for (long long count = highest; best < 0 && count >= lowest && work <= most_work; --count) {
    long long next;
    int verdict = fits(count, next);
    if (verdict < 0) return true;
    if (verdict > 0) best = count, best_next = next;
  }
  work_ += work;
  if (best < 0) return false;
  if (++counts_[best] == 2 && tails_.size() < 16) {
    // A count seen again keeps its tail.
    std::vector<int> tail;
    for (long long k = best + 2; k < best + 2 + release_; ++k) tail.push_back(tone_sample(best, k));
    tails_[best] = std::move(tail);
  }
  if (counts_.size() > 256) counts_.clear();
  // The silence before the tone, then the tone.
  emit(-(start_ - placed_end_));
  emit(best);
  long long tone_end = start_ + best + 2;
  placed_end_ = tone_end;
  placed_any_ = true;
  if (best_next >= 0) {
    samples_.erase(samples_.begin(), samples_.begin() + best_next);
    base_ = start_ = start_ + best_next;
    silence_from_ = start_;
    matched_ = 0;
    mismatched_ = false;
    // The new tone is read from its start.
    in_tone_ = true;
    return true;
  }
  long long tail_end = std::min(held, best + 2 + release_);
  samples_.erase(samples_.begin(), samples_.begin() + tail_end);
  base_ = start_ + tail_end;
  silence_from_ = tone_end;
  in_tone_ = false;
  return true;
}

}  // namespace morse
