// Running a writer over a text in memory through the programs' own input
// and output paths: how tests and fuzzers capture what a program writes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace morse {

/// Runs `write()` with the output path's sink a memory file and returns
/// what reached it (everything collected is flushed first).
template <class Write>
std::string output_of(Write write);

/// Runs writer(in, stdout) with `text` (any bytes) as its input, a memory
/// file read as the programs read, and returns what it wrote through the
/// output path, whose sink is a memory file meanwhile.
template <class Writer>
std::string run_in_memory(std::string_view text, Writer writer);

/// A memory file holding `text`, positioned at its start; -1 on failure.
int memory_file(std::string_view text);
/// A stream reading a memory file that holds `text`; aborts on failure.
std::FILE* memory_input(std::string_view text);
/// Makes a memory file the output sink; returns the old sink.
int start_memory_sink();
/// Flushes the output path, gives the old sink back, and returns what the
/// memory file took.
std::string end_memory_sink(int old_sink);

template <class Write>
std::string output_of(Write write) {
  int old = start_memory_sink();
  write();
  return end_memory_sink(old);
}

template <class Writer>
std::string run_in_memory(std::string_view text, Writer writer) {
  std::FILE* in = memory_input(text);
  std::string written = output_of([&] { writer(in, stdout); });
  std::fclose(in);
  return written;
}

}  // namespace morse
