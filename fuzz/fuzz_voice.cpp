// Fuzzes the voice bank with random sequences of calls on random slots;
// every call must write exactly the bytes its rules say.
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "output.h"
#include "voice.h"

namespace {

// Hands the fuzz input out front to back. Past the end every byte reads as zero, so a step cut
// short by the end of the input still gets a full set of arguments.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool done() const { return pos >= size; }
  int byte() { return pos < size ? data[pos++] : 0; }
  // The modulo keeps the result inside both ends: a raw value of 257 for (-50, 50) gives -50 + 257
  // % 101 = 5. The range must hold no more than 65536 values, or its top is never reached.
  int number(int lo, int hi) {  // two bytes mapped onto [lo, hi]
    int raw = byte() << 8 | byte();
    return lo + raw % (hi - lo + 1);
  }
};

// Bytes handed to the output path so far.
long written(std::FILE*) { return static_cast<long>(morse::output_written()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The voices outlive a call of this function, so each input starts by emptying the bank.
  // Otherwise a failure would depend on the inputs run before it.
  for (int slot = 1; slot <= morse::voice_slots; ++slot) morse::voice_free(slot);
  // The samples go through the programs' own output path into /dev/null.
  static const int sink = morse::set_output_sink(::open("/dev/null", O_WRONLY));
  (void)sink;
  std::FILE* out = stdout;
  Reader in{data, size};
  // The cap bounds the time of one input, as a single tone or silence can ask for 20000 samples.
  for (int steps = 0; !in.done() && steps < 64; ++steps) {
    int op = in.byte() % 8;
    int slot = in.byte() % 5;  // 0 and 4 are never valid
    // Taken before the call, since every expectation below depends on whether the slot held a
    // voice at that moment.
    bool active = morse::voice_is_active(slot) == 1;
    if ((slot < 1 || slot > 3) && active) std::abort();
    long before = written(out);
    switch (op) {
      case 0: {
        int got = morse::voice_create(in.number(0, 5000), in.number(0, 127), in.number(0, 255),
                                      in.byte() % 2 ? 44100 : 8000);
        // Zero is accepted as "no voice made"; any other result must be a slot from 1 to 3 that is
        // now active.
        if (got < 0 || got > 3 || (got != 0 && morse::voice_is_active(got) != 1)) std::abort();
        break;
      }
      case 1:
        morse::voice_free(slot);
        if (morse::voice_is_active(slot) != 0) std::abort();
        break;
      case 2: {
        int count = in.number(-10, 20000);
        morse::voice_tone(slot, count, out);
        // A tone writes two more than its count: 100 gives 102, 0 gives 2 and -1 gives 1. Anything
        // lower writes nothing.
        long expect = active && count >= -1 ? count + 2 : 0;
        if (written(out) - before != expect) std::abort();
        break;
      }
      case 3: {
        int count = in.number(-10, 20000);
        morse::voice_silence(slot, count, out);
        // Silence has no such extra, so zero and negative counts write nothing.
        long expect = active && count > 0 ? count : 0;
        if (written(out) - before != expect) std::abort();
        break;
      }
      case 4:
        if (morse::voice_set_attack(slot, in.number(-50, 50)) != (active ? slot : 0)) std::abort();
        break;
      case 5:
        if (morse::voice_set_release(slot, in.number(-50, 50)) != (active ? slot : 0)) std::abort();
        break;
      case 6:
        if (morse::voice_set_frequency(slot, in.number(0, 5000), in.byte() % 2 ? 44100 : 8000) !=
            (active ? slot : 0))
          std::abort();
        // 5000 at a rate of 8000 would be a ratio of 0.625, so the voice has to hold the stored
        // ratio down to a quarter.
        if (active && morse::voice_state(slot)->freq_ratio > 0.25f) std::abort();
        break;
      case 7:
        if (morse::voice_set_amplitude(slot, in.number(0, 127)) != (active ? slot : 0))
          std::abort();
        break;
    }
    // Covers the calls without a count of their own too: whatever the operation, a slot that was
    // inactive beforehand leaves the output as it was.
    if (!active && written(out) != before) std::abort();
  }
  return 0;
}
