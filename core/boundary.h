// Where a program meets its process: its name in messages, --help and
// --version, hints for a person at a terminal, refusing to read its own
// output, and the exit status.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "options.h"

namespace morse {

/// The name the program reports under, set once by its main.
extern const char* program_name;

/// Writes "<program>: <what>: <strerror(errnum)>" as one line on standard
/// error.
void report_error(const char* what, int errnum);

/// True when standard error is a terminal: only then are hints written.
bool hints_wanted();

/// For a person at a terminal: says once that the text is read from the
/// terminal until Ctrl-D, when standard input is one.
void hint_terminal_input();

/// `text` as a shell reads it back, always in quotes: '...' for printable
/// text, $'...' with control bytes (and bytes that are not UTF-8 text)
/// escaped, so that nothing of it acts on a terminal.
std::string shell_quoted(const char* text);
/// `text` as a shell word: as it is when it holds only characters the shell
/// takes literally, else shell_quoted.
std::string shell_word(const char* text);

/// The --help lines of --help and --version, ending every program's usage.
#define MORSE_INFO_HELP           \
  "  --help     show this help\n" \
  "  --version  show the version\n"

/// Writes the usage (`help`) or the version line and returns the status.
int answer_info(bool help, const char* usage);

/// --help and --version, looked for only where an argument would be
/// examined as an option (never in a value position). Writes the usage or
/// the version line and returns the exit status, or -1 when neither is
/// asked for and the program runs as usual.
template <class Rules>
int answer_info_request(int argc, char* const argv[], const Rules& rules, const char* usage) {
  const char* asked = nullptr;
  walk_arguments(
      argc, argv, rules, [](const auto&, const char*, const char*) {},
      [&](const char* arg) {
        if (asked == nullptr &&
            (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "--version") == 0))
          asked = arg;
      });
  if (asked == nullptr) return -1;
  return answer_info(asked[2] == 'h', usage);
}

/// True, after saying so in one line, when the input `fd` (standard input
/// unless given) and standard output are the same regular file with input
/// left to read there: the output would be read back as input and grow
/// without end. The caller reads none of it; with no other input it exits
/// with status 1 before writing anything. `name`: the input's name for the
/// line, or nullptr.
bool refuse_own_output(int fd = 0, const char* name = nullptr);

/// Makes the table named `name` (nullptr: the built-in one) the one the
/// reader keys with. An unknown name is reported in one line naming the
/// tables, and the result is false: the caller exits with status 1 before
/// writing anything.
bool choose_charset(const char* name);

/// Writes what is left for standard output and closes it, reports a failed
/// close or the given read error (an errno value, 0 for none) in one line
/// each, and returns the exit status: 0 when all went well, 1 otherwise,
/// also when a line meant for standard error could not be written.
int finish_run(int read_errno);

}  // namespace morse
