// The WAV header of morse-tone's --wav: its fields, the sizes patched on a
// file and left unknown where they cannot be, and the stop before a file
// would pass what its size fields can say.
#include "wav.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "capture.h"
#include "output.h"
#include "run_program.h"

namespace {

// Builds the value from the highest byte down, as WAV fields are little-endian. The cast keeps a
// byte above 0x7F from being sign-extended over the bytes already shifted in.
std::uint32_t field(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(Wav, HeaderFieldsForEachFormat) {
  unsigned char header[44];
  morse::wav_header(header, 48000, 16, 1000);
  std::string h(reinterpret_cast<char*>(header), sizeof header);
  EXPECT_EQ(h.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 1000 of data and the other 36 of the header.
  EXPECT_EQ(field(h, 4), 1036u);
  EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(field(h, 16), 16u);
  // Two 16-bit fields read as one number, the first in the low half.
  EXPECT_EQ(field(h, 20), 1u | 1u << 16);  // PCM, mono
  EXPECT_EQ(field(h, 24), 48000u);
  EXPECT_EQ(field(h, 28), 96000u);
  EXPECT_EQ(field(h, 32), 2u | 16u << 16);  // block of 2 bytes, 16 bits
  EXPECT_EQ(h.substr(36, 4), "data");
  EXPECT_EQ(field(h, 40), 1000u);
  // All ones stands for an unknown length; adding 36 to it would wrap round to 35.
  morse::wav_header(header, 8000, 8, 0xFFFFFFFFu);
  h.assign(reinterpret_cast<char*>(header), sizeof header);
  EXPECT_EQ(field(h, 4), 0xFFFFFFFFu) << "unknown stays unknown";
  EXPECT_EQ(field(h, 28), 8000u);
}

TEST(Wav, SizesArePatchedOnAFileOnlyWhenNotAppending) {
  std::string path = "/tmp/morse-wav-" + std::to_string(getpid());
  // The file is emptied before each run, so the appended header is at byte 0 too and the same
  // offsets serve both.
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "appended" : "written");
    { std::ofstream(path) << ""; }
    RunOptions options;
    options.stdout_path = path;
    options.append_stdout = append;
    RunResult r = run_program(MORSE_TONE, {"--wav", "-lowrez"}, "e\n", options);
    EXPECT_EQ(r.status, 0);
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // Fatal, because the subtraction below would wrap on a file shorter than its header.
    ASSERT_GT(bytes.size(), 44u);
    std::uint32_t data = static_cast<std::uint32_t>(bytes.size() - 44);
    EXPECT_EQ(field(bytes, 40), append ? 0xFFFFFFFFu : data);
    EXPECT_EQ(field(bytes, 4), append ? 0xFFFFFFFFu : data + 36);
  }
  std::remove(path.c_str());
}

TEST(Wav, AFileIsStoppedAtItsLastWholeSampleWithItsSizesTrue) {
  std::string path = "/tmp/morse-wav-full-" + std::to_string(getpid());
  // The block runs in a child process, so its sink and exit leave the test's own alone. Codes 2 to
  // 4 tell which room check failed. The limit of 1001 bytes holds 500 whole samples: 998 bytes
  // written leave 2, then none.
  EXPECT_EXIT(
      {
        morse::set_output_sink(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        morse::wav_start(stdout, 8000, 16, 1001);
        if (morse::wav_room() != 1000) std::_Exit(2);  // whole 16-bit samples only
        morse::put_text(stdout, std::string(998, '\x01'));
        if (morse::wav_room() != 2) std::_Exit(3);
        morse::put_text(stdout, std::string(2, '\x01'));
        if (morse::wav_room() != 0) std::_Exit(4);
        morse::wav_stop();
      },
      ::testing::ExitedWithCode(1), "the most a WAV file holds");
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), {});
  // The file outlives the child, so what it left at its exit can be read here.
  EXPECT_EQ(bytes.size(), 44u + 1000u);
  EXPECT_EQ(field(bytes, 40), 1000u);
  EXPECT_EQ(field(bytes, 4), 1036u);
  std::remove(path.c_str());
}

}  // namespace
