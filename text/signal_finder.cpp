// The finder of every signal in the band.
#include "signal_finder.h"

#include <algorithm>
#include <cmath>

namespace morse {

SignalFinder::SignalFinder(double rate, double low_hz, double high_hz)
    : tracker_(rate, low_hz, high_hz) {
  tracker_.list_peaks(true);
}

void SignalFinder::push(float x) {
  tracker_.push(x);
  if (tracker_.frames() == frames_seen_) return;
  frames_seen_ = tracker_.frames();
  const double now = tracker_.seconds();
  // Each frame: the tracks whose tones key, and those silent too long.
  for (auto t = tracks_.begin(); t != tracks_.end();) {
    // Its tone keys when it keyed in sustain_frames frames of the last
    // second: in a silence, noise keys a lone frame now and then.
    while (!t->keyed.empty() && t->keyed.front() < now - sustain_seconds) t->keyed.pop_front();
    if (tracker_.keys_at(t->hz)) {
      t->keyed.push_back(now);
      if (t->keyed.size() >= sustain_frames) t->last_keyed_seconds = now;
    }
    if (now - t->last_keyed_seconds >= drop_seconds) {
      t->end_seconds = t->last_keyed_seconds;
      news_.push_back(*t);
      ended_.push_back(*t);
      t = tracks_.erase(t);
    } else {
      ++t;
    }
  }
  while (!ended_.empty() &&
         ended_.front().end_seconds < now - PitchTracker::memory_seconds - drop_seconds)
    ended_.pop_front();
  if (tracker_.judgements() == judgements_seen_) return;
  judgements_seen_ = tracker_.judgements();
  // Each judgement: the keyed tones, the strongest first, each to the
  // nearest track not yet given one, or else a new track.
  std::vector<PitchTracker::Peak> peaks = tracker_.peaks();
  std::sort(peaks.begin(), peaks.end(),
            [](const auto& a, const auto& b) { return a.spread_db > b.spread_db; });
  std::vector<bool> given(tracks_.size(), false);
  double loudest = -1e30;
  for (const auto& peak : peaks) loudest = std::max(loudest, peak.loud_db);
  for (const auto& peak : peaks) {
    if (now < first_seconds) break;
    if (peak.loud_db < loudest - range_db) continue;
    std::size_t nearest = tracks_.size();
    for (std::size_t i = 0; i < tracks_.size(); ++i)
      if (std::fabs(tracks_[i].hz - peak.hz) <= match_hz &&
          (nearest == tracks_.size() ||
           std::fabs(tracks_[i].hz - peak.hz) < std::fabs(tracks_[nearest].hz - peak.hz)))
        nearest = i;
    if (nearest < tracks_.size()) {
      if (!given[nearest]) {
        given[nearest] = true;
        // Followed slowly, and only while it keys: in deep noise the
        // keyed frames' peak wanders, and a track run off its tone
        // left the tone to a second track.
        Track& t = tracks_[nearest];
        if (t.keyed.size() >= sustain_frames)
          t.hz += std::clamp(peak.hz - t.hz, -follow_hz, follow_hz);
      }
      continue;
    }
    // Nearer another track than two stations stand apart: that track's
    // own tone, whose keying spreads a peak or two beside it in noise.
    if (std::any_of(tracks_.begin(), tracks_.end(),
                    [&](const Track& t) { return std::fabs(t.hz - peak.hz) < apart_hz; }))
      continue;
    Track track;
    track.id = next_id_++;
    track.first_hz = track.hz = peak.hz;
    track.start_seconds = peak.started;
    for (const Track& old : ended_)
      if (std::fabs(old.hz - peak.hz) <= match_hz)
        track.start_seconds = std::max(track.start_seconds, old.end_seconds);
    track.last_keyed_seconds = now;
    tracks_.push_back(track);
    given.push_back(true);
    news_.push_back(track);
  }
}

std::vector<SignalFinder::Track> SignalFinder::take_news() {
  std::vector<Track> news;
  news.swap(news_);
  return news;
}

}  // namespace morse
