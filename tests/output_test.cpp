// The output path's own guards: room asked beyond the buffer, and captures
// that write more than they reserved, are caught as bugs, never overruns.
#include "output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OutputPath, RoomBeyondTheBufferIsCaught) {
  EXPECT_NE(morse::output_room(stdout, morse::output_capacity), nullptr);
  EXPECT_DEATH(morse::output_room(stdout, morse::output_capacity + 1), "beyond its capacity");
}

TEST(OutputPath, ACaptureTakesBackExactlyWhatItWrote) {
  std::string text = "-66+198";
  auto write = [](void* context) { morse::put_text(stdout, *static_cast<std::string*>(context)); };
  EXPECT_EQ(morse::capture_stdout(write, &text, text.size()), text);
  std::string empty;
  EXPECT_EQ(morse::capture_stdout(write, &empty, 0), "");
  // Writing one byte more than reserved is a bug, caught.
  EXPECT_DEATH(morse::capture_stdout(write, &text, text.size() - 1), "more than it reserved");
}

}  // namespace
