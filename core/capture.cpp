// Runs a writer over a short text in memory: how programs and tests capture
// what hooks write.
#include "capture.h"

#include <cstdlib>

#include "output.h"
#include "reader.h"

namespace morse {

std::string run_in_memory(std::string_view text, void (*writer)(std::FILE* in, std::FILE* out)) {
  std::string copy(text);
  char* written = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&written, &size);
  std::FILE* in = fmemopen(copy.data(), copy.size(), "r");
  if (out == nullptr || in == nullptr) std::abort();
  writer(in, out);
  std::fclose(in);
  flush_output(out);
  std::fclose(out);
  std::string result(written, size);
  std::free(written);
  return result;
}

std::string_view keyed_byte(int c, bool joined, std::size_t limit) {
  struct Byte {
    int c;
    bool joined;
  } byte{c, joined};
  return capture_stdout(
      [](void* context) {
        auto* b = static_cast<Byte*>(context);
        read_byte(b->c, b->joined, stdout);
      },
      &byte, limit);
}

}  // namespace morse
