// Google Benchmark of the hot paths: samples per second of tone and silence
// from the voice bank, and characters per second through the reader, both
// with the hooks called one by one and with morse-dots' table-driven writer.
#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <cstdio>
#include <string>

#include "dots.h"
#include "morse.h"
#include "output.h"
#include "voice.h"

namespace {

// Standard output, its sink made /dev/null once: the output path the
// programs run.
std::FILE* null_output() {
  static bool once = [] {
    morse::set_output_sink(::open("/dev/null", O_WRONLY));
    return true;
  }();
  (void)once;
  return stdout;
}

int make_voice(int rate) {
  for (int slot = 1; slot <= morse::voice_slots; ++slot) morse::voice_free(slot);
  int slot = morse::voice_create(800, 88, 128, rate);
  morse::voice_set_attack(slot, 10);
  morse::voice_set_release(slot, 10);
  return slot;
}

// A dot's tone at 18 wpm, again and again: the kept tone is written.
void BM_ToneKept(benchmark::State& state) {
  int slot = make_voice(44100);
  for (auto _ : state) morse::voice_tone(slot, 2940, null_output());
  state.SetItemsProcessed(state.iterations() * 2942);
}
BENCHMARK(BM_ToneKept);

// A tone too long to keep: every sample computed.
void BM_ToneComputed(benchmark::State& state) {
  int slot = make_voice(44100);
  for (auto _ : state) morse::voice_tone(slot, 100000, null_output());
  state.SetItemsProcessed(state.iterations() * 100002);
}
BENCHMARK(BM_ToneComputed);

// The silence after a kept tone: its release tail, then the bias.
void BM_SilenceAfterTone(benchmark::State& state) {
  int slot = make_voice(44100);
  morse::voice_tone(slot, 2940, null_output());
  for (auto _ : state) {
    state.PauseTiming();
    morse::voice_tone(slot, 2940, null_output());
    state.ResumeTiming();
    morse::voice_silence(slot, 11760, null_output());
  }
  state.SetItemsProcessed(state.iterations() * 11760);
}
BENCHMARK(BM_SilenceAfterTone);

std::FILE* sample_text() {
  static std::FILE* in = [] {
    std::FILE* f = std::tmpfile();
    std::string line = "The quick brown fox jumps over the lazy dog, 73 *sk* de Paris 1984.\n";
    for (int i = 0; i < 16000; ++i) std::fputs(line.c_str(), f);
    return f;
  }();
  std::rewind(in);
  return in;
}

long sample_size() {
  std::FILE* in = sample_text();
  std::fseek(in, 0, SEEK_END);
  return std::ftell(in);
}

void BM_ReaderWithHooks(benchmark::State& state) {
  for (auto _ : state) morse::read_text(sample_text(), null_output());
  state.SetItemsProcessed(state.iterations() * sample_size());
}
BENCHMARK(BM_ReaderWithHooks);

void BM_DotsWriter(benchmark::State& state) {
  for (auto _ : state) morse::write_dots(sample_text(), null_output());
  state.SetItemsProcessed(state.iterations() * sample_size());
}
BENCHMARK(BM_DotsWriter);

}  // namespace

BENCHMARK_MAIN();
