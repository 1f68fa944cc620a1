// Runs a writer over a short text in memory: how programs capture what
// their own hooks write.
#include <cstdlib>

#include "morse.h"

namespace morse {

std::string run_in_memory(std::string_view text, void (*writer)(std::FILE* in, std::FILE* out)) {
  std::string copy(text);
  char* written = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&written, &size);
  std::FILE* in = copy.empty() ? std::tmpfile() : fmemopen(copy.data(), copy.size(), "r");
  if (out == nullptr || in == nullptr) std::abort();
  writer(in, out);
  std::fclose(in);
  std::fclose(out);
  std::string result(written, size);
  std::free(written);
  return result;
}

}  // namespace morse
