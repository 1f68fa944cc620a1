// Runs a writer over a text in memory through the programs' own input and
// output paths.
#include "capture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "output.h"

namespace morse {

// Captures a writer's output by swapping the output sink for an anonymous memory file, then
// reading it back. Each start_memory_sink needs a matching end_memory_sink given the sink it
// returned.
int memory_file(std::string_view text) {
  int fd = ::memfd_create("morse", 0);
  if (fd < 0) return -1;
  // A write may take only part of the text, so it resumes at `done`.
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

int start_memory_sink() {
  int fd = memory_file("");
  if (fd < 0) std::abort();
  return set_output_sink(fd);
}

std::string end_memory_sink(int old_sink) {
  // The old sink returns first, so the memory file is no longer the sink while it is read.
  int fd = set_output_sink(old_sink);
  std::string taken;
  char bytes[1 << 16];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, bytes, sizeof bytes)) > 0;) taken.append(bytes, n);
  ::close(fd);
  return taken;
}

std::FILE* memory_input(std::string_view text) {
  int fd = memory_file(text);
  std::FILE* in = fd < 0 ? nullptr : ::fdopen(fd, "r");
  if (in == nullptr) std::abort();
  return in;
}

}  // namespace morse
