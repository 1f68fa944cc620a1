// Runs a writer over bytes held in memory and returns what it wrote.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

template <class Writer>
std::string capture_output(const std::uint8_t* data, std::size_t size, Writer writer) {
  std::FILE* in = std::tmpfile();
  if (in == nullptr) std::abort();
  std::fwrite(data, 1, size, in);
  std::rewind(in);
  char* written = nullptr;
  std::size_t written_size = 0;
  std::FILE* out = open_memstream(&written, &written_size);
  if (out == nullptr) std::abort();
  writer(in, out);
  std::fclose(out);
  std::fclose(in);
  std::string result(written, written_size);
  std::free(written);
  return result;
}
