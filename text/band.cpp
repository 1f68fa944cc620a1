// morse-text --all: a receiver for each signal the finder reports.
#include "band.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace morse {

void WordLines::put(std::string_view text) {
  for (char c : text) {
    if (c == ' ' || c == '\n')
      end_word();
    else
      word_ += c;
  }
}

void WordLines::end_word() {
  if (word_.empty()) return;
  if (pitch_ < 0) pitch_ = std::lround(hz_);
  char head[64];
  std::snprintf(head, sizeof head, "%.2f %ld ", std::max(0.0, word_start_), pitch_);
  out_.put(head);
  out_.put(word_);
  out_.put("\n");
  out_.flush();
  word_.clear();
  word_start_ = -1;
}

BandDecoder::BandDecoder(const CharacterTable& table, TextSink& out, const SoundOptions& options,
                         double low_hz, double high_hz)
    : table_(table),
      out_(out),
      options_(options),
      low_hz_(low_hz),
      high_hz_(high_hz),
      source_(options.raw_rate, options.raw_bits) {}

bool BandDecoder::take(const unsigned char* bytes, std::size_t n, BadInput& bad) {
  scratch_.clear();
  if (source_.format_known()) {
    source_.take(bytes, n, scratch_);
  } else {
    std::string rest;
    if (!source_.start(bytes, n, rest, bad)) return false;
    if (!source_.format_known()) return true;
    start_samples(source_.format());
    source_.take(reinterpret_cast<const unsigned char*>(rest.data()), rest.size(), scratch_);
  }
  samples(scratch_.data(), scratch_.size());
  return true;
}

void BandDecoder::start_samples(const SoundFormat& format) {
  format_ = format;
  finder_.emplace(format_.rate, low_hz_, std::min(high_hz_, 0.45 * format_.rate));
}

void BandDecoder::samples(const double* x, std::size_t n) {
  const auto kept = static_cast<std::size_t>(history_seconds * format_.rate);
  for (std::size_t i = 0; i < n; ++i) {
    finder_->push(static_cast<float>(x[i]));
    history_.push_back(x[i]);
    if (history_.size() > kept) history_.pop_front();
    ++taken_;
    for (auto& r : receivers_) r.decoder->take_samples(x + i, 1);
    // The voice read sample for sample gone (morse-tone's sound of another
    // voice joined on): the tones keying since are read afresh from then.
    auto gone = std::find_if(receivers_.begin(), receivers_.end(),
                             [](const Receiver& r) { return r.decoder->exact_gone(); });
    if (gone != receivers_.end()) {
      const double from = gone->decoder->gone_seconds();
      end(*gone, static_cast<double>(taken_) / format_.rate);
      receivers_.erase(gone);
      start_after_voice(from);
    }
    for (const auto& news : finder_->take_news()) {
      if (news.end_seconds < 0) {
        // Sound read sample for sample is one voice alone: any other tone
        // found is its harmonic or its keying's splatter.
        if (exact_receiver() == receivers_.end()) start(news);
        continue;
      }
      auto r = std::find_if(receivers_.begin(), receivers_.end(),
                            [&](const Receiver& r) { return r.track.id == news.id; });
      // The voice read sample for sample is the whole input, whichever of
      // its tones the finder followed: it is read to the end.
      if (r == receivers_.end() || r->decoder->reading_exactly()) continue;
      end(*r, news.end_seconds);
      receivers_.erase(r);
    }
    if (taken_ % 256 != 0) continue;
    // Sound read sample for sample is one voice alone: the receivers
    // begun for its harmonics go, and its lines take the voice's pitch.
    auto exact = exact_receiver();
    if (exact != receivers_.end()) {
      if (receivers_.size() > 1) {
        Receiver voice = std::move(*exact);
        if (options_.debug)
          for (const Receiver& r : receivers_)
            if (r.decoder)
              std::fprintf(stderr, "Signal %lld: dropped at %.2f s, a tone of signal %lld\n",
                           r.track.id, static_cast<double>(taken_) / format_.rate, voice.track.id);
        receivers_.clear();
        receivers_.push_back(std::move(voice));
      }
      receivers_.front().lines->follow(receivers_.front().decoder->exact_pitch_hz());
      continue;
    }
    // The pitches followed, for the lines of each signal's first word, and
    // each receiver's neighbours.
    for (const auto& track : finder_->tracks())
      for (auto& r : receivers_)
        if (r.track.id == track.id) r.lines->follow(track.hz);
    for (auto& r : receivers_) r.decoder->set_neighbours(neighbours_of(r.track.id));
  }
}

void BandDecoder::start_after_voice(double from_seconds) {
  for (const auto& track : finder_->tracks()) {
    if (track.last_keyed_seconds < from_seconds) continue;
    start(track, from_seconds);
    if (receivers_.back().decoder->reading_exactly()) return;  // the next voice, alone
  }
}

std::vector<BandDecoder::Receiver>::iterator BandDecoder::exact_receiver() {
  return std::find_if(receivers_.begin(), receivers_.end(),
                      [](const Receiver& r) { return r.decoder->reading_exactly(); });
}

void BandDecoder::start(const SignalFinder::Track& track, double from_seconds) {
  const double rate = format_.rate;
  const double now = static_cast<double>(taken_) / rate;
  // From a little before the tone began to key, as far as the samples kept reach.
  const double oldest = now - static_cast<double>(history_.size()) / rate;
  auto skip = static_cast<std::size_t>(
      std::max(0.0, (std::max(track.start_seconds - lead_seconds, from_seconds) - oldest) * rate));
  skip = std::min(skip, history_.size());
  Receiver r;
  r.track = track;
  SoundOptions options = options_;
  options.debug = false;
  options.pitch_hz = static_cast<int>(std::lround(track.hz));
  options.pitch_reach_hz = reach_hz;
  options.low_hz = track.hz - reach_hz;
  options.high_hz = track.hz + reach_hz;
  options.in_band = true;
  // Sound read sample for sample is one voice alone: only a first
  // receiver, with no other running, looks for it.
  options.exact = receivers_.empty();
  options.start_seconds = now - static_cast<double>(history_.size() - skip) / rate;
  r.lines = std::make_unique<WordLines>(out_);
  r.lines->follow(track.hz);
  r.writer = std::make_unique<TextWriter>(table_, *r.lines);
  r.decoder = std::make_unique<SoundDecoder>(*r.writer, options);
  r.decoder->start_samples(format_);
  r.decoder->set_neighbours(neighbours_of(track.id));
  std::vector<double> heard(history_.begin() + static_cast<long>(skip), history_.end());
  r.decoder->take_samples(heard.data(), heard.size());
  if (r.decoder->reading_exactly()) r.lines->follow(r.decoder->exact_pitch_hz());
  if (options_.debug)
    std::fprintf(stderr, "Signal %lld: from %.2f s at %.0f Hz\n", track.id, track.start_seconds,
                 r.lines->hz());
  receivers_.push_back(std::move(r));
}

std::vector<double> BandDecoder::neighbours_of(long long id) const {
  std::vector<double> hz;
  for (const auto& track : finder_->tracks())
    if (track.id != id) hz.push_back(track.hz);
  return hz;
}

void BandDecoder::end(Receiver& r, double at) {
  BadInput bad;
  r.decoder->finish(bad);
  r.lines->flush();
  if (options_.debug)
    std::fprintf(stderr, "Signal %lld: to %.2f s at %.0f Hz, %.0f wpm\n", r.track.id, at,
                 r.lines->hz(),
                 r.decoder->dot_seconds() > 0 ? 1.2 / r.decoder->dot_seconds() : 0.0);
}

bool BandDecoder::finish(BadInput& bad) {
  // Samples cut short of their count: what they hold is written first.
  bool whole = source_.finish(bad);
  // A voice read sample for sample that proves gone only at the end: the
  // tones since are read from the samples kept.
  while (!receivers_.empty()) {
    Receiver r = std::move(receivers_.front());
    receivers_.erase(receivers_.begin());
    end(r, static_cast<double>(taken_) / format_.rate);
    if (r.decoder->exact_gone() && finder_) start_after_voice(r.decoder->gone_seconds());
  }
  return whole;
}

}  // namespace morse
