// Captures what a program's own hooks write for a short text, in memory.
#include <cstdlib>

#include "morse.h"

namespace morse {

std::string keyed_text(std::string_view text) {
  std::string copy(text);
  char* written = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&written, &size);
  std::FILE* in = copy.empty() ? std::tmpfile() : fmemopen(copy.data(), copy.size(), "r");
  if (out == nullptr || in == nullptr) std::abort();
  read_text(in, out);
  std::fclose(in);
  std::fclose(out);
  std::string result(written, size);
  std::free(written);
  return result;
}

}  // namespace morse
