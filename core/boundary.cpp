// Where a program meets its process: messages, hints and the exit status.
#include "boundary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "charset.h"
#include "output.h"

namespace morse {

// Turns bad arguments, input trouble and output failures into one-line messages on standard error
// and an exit status of 0 or 1. Hints are advice: they appear only when standard error is a
// terminal, and the run goes on with the setting it had or a clamped one. Errors are written
// wherever standard error goes. Arguments quoted back in hints pass through the quoting functions
// first, so their control bytes cannot act on the terminal. A run ends through finish_run, which
// closes standard output, so nothing may be written there afterwards.
const char* program_name = "morse";

void report_error(const char* what, int errnum) {
  std::fprintf(stderr, "%s: %s: %s\n", program_name, what, std::strerror(errnum));
}

// Asked once and kept: redirecting standard error after the first call does not change the answer.
bool hints_wanted() {
  static const bool terminal = ::isatty(STDERR_FILENO) == 1;
  return terminal;
}

namespace {

// The length of the UTF-8 sequence at `s` when it is well formed and not a
// control character (C1 controls, U+0080 to U+009F, act on some terminals),
// else 0.
int printable_utf8(const unsigned char* s) {
  // Lead bytes 0x80 to 0xC1 give 0: they are continuation bytes or could only start overlong
  // forms.
  int length = s[0] >= 0xF0 && s[0] <= 0xF4 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC2 ? 2 : 0;
  // Needed because 0xF5 and above also pass the test for a three-byte lead.
  if (s[0] >= 0xF5) length = 0;
  // A terminating NUL is no continuation byte, so a sequence cut short by the end of the string
  // returns here before anything past it is read.
  for (int i = 1; i < length; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  if (length == 2 && s[0] == 0xC2 && s[1] < 0xA0) return 0;
  if (length == 3 && s[0] == 0xE0 && s[1] < 0xA0) return 0;  // overlong
  if (length == 3 && s[0] == 0xED && s[1] >= 0xA0) return 0;  // surrogate
  if (length == 4 && s[0] == 0xF0 && s[1] < 0x90) return 0;   // overlong
  if (length == 4 && s[0] == 0xF4 && s[1] >= 0x90) return 0;  // past U+10FFFF
  return length;
}

// Must not be given '\0': strchr finds the terminator too and would call it literal.
bool shell_literal(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("_-+./:,@%=", c) != nullptr;
}

}  // namespace

std::string shell_quoted(const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  bool plain = true;
  // A zero length clears `plain` and ends the loop, so one unprintable byte anywhere sends the
  // whole text to the $'...' form.
  for (const unsigned char* p = s; *p != 0 && plain;) {
    int length = *p >= 0x80 ? printable_utf8(p) : (*p >= 0x20 && *p != 0x7F);
    plain = length > 0;
    p += length;
  }
  // Inside '...' only the quote itself is special: it closes the string, adds an escaped quote and
  // opens it again, so it's becomes 'it'\''s'.
  if (plain) {
    std::string quoted = "'";
    for (const unsigned char* p = s; *p != 0; ++p)
      quoted += *p == '\'' ? std::string("'\\''") : std::string(1, static_cast<char>(*p));
    return quoted + "'";
  }
  std::string quoted = "$'";
  for (const unsigned char* p = s; *p != 0;) {
    int length = *p >= 0x80 ? printable_utf8(p) : (*p >= 0x20 && *p != 0x7F);
    if (length > 0) {
      // Unlike '...', the $'...' form gives the backslash a meaning, so it is escaped as well as
      // the quote.
      if (*p == '\'' || *p == '\\') quoted += '\\';
      quoted.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
      p += length;
      continue;
    }
    // Pairs of a control byte and its escape letter: a newline finds "\nn" and named[1] is 'n'.
    // The literal is split after \x1b because the hex escape would otherwise take in the 'e'.
    // Other bytes become two hex digits, 0x01 giving \x01, which with the NUL fills the five chars
    // of `escape`.
    const char* named = std::strchr("\aa\bb\x1b" "e\ff\nn\rr\tt\vv", *p);
    char escape[5];
    if (named != nullptr && *p != 0)
      std::snprintf(escape, sizeof escape, "\\%c", named[1]);
    else
      std::snprintf(escape, sizeof escape, "\\x%02X", *p);
    quoted += escape;
    ++p;
  }
  return quoted + "'";
}

std::string shell_word(const char* text) {
  // An empty word has to be quoted, as '', or the shell would drop it.
  bool literal = *text != '\0';
  for (const char* p = text; *p != '\0'; ++p) literal = literal && shell_literal(*p);
  return literal ? std::string(text) : shell_quoted(text);
}

void hint_ignored_argument(const char* arg) {
  if (!hints_wanted()) return;
  std::string quoted = shell_quoted(arg);
  if (std::strcmp(arg, "-h") == 0)
    std::fprintf(stderr, "%s: ignoring '-h': help is %s --help\n", program_name, program_name);
  else if (arg[0] == '-')
    std::fprintf(stderr, "%s: ignoring %s: no such option (%s --help lists them)\n", program_name,
                 quoted.c_str(), program_name);
  else
    std::fprintf(stderr, "%s: ignoring %s: the text is read from standard input (%s < %s)\n",
                 program_name, quoted.c_str(), program_name, shell_word(arg).c_str());
}

void hint_read_as(const char* arg, const char* name, const char* meaning, OptionTakes takes,
                  const char* value, const char* spelled) {
  if (!hints_wanted()) return;
  std::string quoted = shell_quoted(arg);
  // Relies on `arg` beginning with `name`; the tail is whatever was typed after the option.
  const char* tail = arg + std::strlen(name);
  if (is_long(takes)) {
    if (value == nullptr && takes == OptionTakes::long_value)
      std::fprintf(stderr, "%s: ignoring %s: it takes a value, and none follows\n", program_name,
                   quoted.c_str());
    return;
  }
  // Extra characters were typed that the option does not use; an argument equal to `spelled` is an
  // accepted longer form and earns no hint.
  bool longer = *tail != '\0' && takes != OptionTakes::rest &&
                (spelled == nullptr || std::strcmp(arg, spelled) != 0);
  // The value seems to have been attached to an option that reads the next argument. With name
  // "-x", both "-x18" and "-x=18" lead to the advice "-x 18", the separator being skipped.
  bool glued = takes == OptionTakes::next &&
               ((*tail >= '0' && *tail <= '9') || *tail == ':' || *tail == '=');
  bool missing = takes == OptionTakes::next && value == nullptr;
  if (glued) {
    const char* own = *tail == ':' || *tail == '=' ? tail + 1 : tail;
    if (missing)
      std::fprintf(stderr,
                   "%s: ignoring %s: read as %s, which takes the next argument as its value, "
                   "and none follows; write %s %s\n",
                   program_name, quoted.c_str(), name, name, shell_word(own).c_str());
    else
      std::fprintf(stderr,
                   "%s: %s is read as %s, taking the next argument as its value; write %s %s\n",
                   program_name, quoted.c_str(), name, name, shell_word(own).c_str());
    return;
  }
  if (longer && takes == OptionTakes::next && !missing)
    std::fprintf(stderr, "%s: %s is read as %s (%s), taking %s as its value\n", program_name,
                 quoted.c_str(), name, meaning, shell_quoted(value).c_str());
  else if (longer && takes == OptionTakes::nothing)
    std::fprintf(stderr, "%s: %s is read as %s (%s)\n", program_name, quoted.c_str(), name,
                 meaning);
  else if (longer)
    std::fprintf(stderr, "%s: ignoring %s: read as %s (%s), which takes a value, and none follows\n",
                 program_name, quoted.c_str(), name, meaning);
  else if (missing)
    std::fprintf(stderr, "%s: ignoring %s: %s takes a value, and none follows\n", program_name,
                 quoted.c_str(), name);
}

void hint_bad_value(const char* option, const char* text, const char* why) {
  if (!hints_wanted()) return;
  std::fprintf(stderr, "%s: ignoring %s %s: %s\n", program_name, option, shell_quoted(text).c_str(),
               why);
}

// The whole text must be a number: "12x" and an empty text keep `current`. Values beyond the
// limits are clamped, infinities included, so with limits 8 and 16 the text "20" gives 16.
// `current` itself is returned without a range check.
double read_long_value(const char* option, const char* text, double min, double max,
                       double current) {
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text, &end);
  bool number = end != text && *end == '\0' && value == value;  // NaN is not a number
  if (!number) {
    hint_bad_value(option, text, "not a number");
    return current;
  }
  double clamped = value < min ? min : value > max ? max : value;
  if (clamped != value && hints_wanted())
    std::fprintf(stderr, "%s: %s %s is out of range (%g to %g); using %g\n", program_name, option,
                 shell_quoted(text).c_str(), min, max, clamped);
  return clamped;
}

// Halves round away from zero, so "8.5" gives 9. Clamping comes before rounding, which keeps a
// value read from the text within the int limits.
int read_long_whole(const char* option, const char* text, int min, int max, int current) {
  return static_cast<int>(std::lround(read_long_value(option, text, min, max, current)));
}

// The range check alone lets 9 to 15 through, so these are turned down here: "12" keeps `current`,
// while "20" has already been clamped to 16.
int read_sample_bits(const char* text, int current) {
  int bits = read_long_whole("--bits", text, 8, 16, current);
  if (bits == 8 || bits == 16) return bits;
  hint_bad_value("--bits", text, "8 or 16");
  return current;
}

void hint_terminal_input() {
  if (!hints_wanted() || ::isatty(STDIN_FILENO) != 1) return;
  std::fprintf(stderr, "%s: reading text from the terminal until Ctrl-D\n", program_name);
}

int answer_info(bool help, const char* usage) {
  if (help) {
    put_text(stdout, usage);
  } else {
    put_text(stdout, program_name);
    put_text(stdout, " " MORSE_VERSION "\n");
  }
  // Ending through finish_run makes help or version text that could not be written exit with 1.
  return finish_run(0);
}

bool refuse_own_output(int fd, const char* name) {
  struct stat in {}, out {};
  // If either descriptor cannot be examined, the run is allowed to proceed.
  if (::fstat(fd, &in) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return false;
  // Device and inode together identify a file, so the same file opened under two names is still
  // recognised. Pipes and terminals are let through.
  if (!S_ISREG(in.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino) return false;
  off_t position = ::lseek(fd, 0, SEEK_CUR);
  // An empty file passes, as position 0 is not below size 0. A failed lseek gives a negative
  // position and counts as input left to read.
  if (position >= 0 && position >= in.st_size) return false;  // nothing left to read
  if (name != nullptr)
    std::fprintf(stderr, "%s: %s: input file is output file\n", program_name, name);
  else
    std::fprintf(stderr, "%s: input file is output file\n", program_name);
  return true;
}

bool choose_charset(const char* name) {
  if (name == nullptr) return true;
  if (!charset_known(name)) {
    std::fprintf(stderr, "%s: unknown character table %s (the tables are %s)\n", program_name,
                 shell_quoted(name).c_str(), charset_names);
    return false;
  }
  // "default" is a known name for which find_charset returns nullptr, and that selects the
  // built-in table. The check above is what tells it from a misspelt name.
  use_charset(find_charset(name));
  return true;
}

int finish_run(int read_errno) {
  int status = 0;
  // Closing comes first because buffered output may fail only now. A write error does not hide a
  // read error: both are reported, and standard error is checked last so that these lines count
  // too.
  if (int close_errno = close_output(); close_errno != 0) {
    report_error("write error", close_errno);
    status = 1;
  }
  if (read_errno != 0) {
    report_error("read error", read_errno);
    status = 1;
  }
  // A line asked for on standard error (the diagnostic lines) that could
  // not be written is a failure too, though there is nowhere to say so.
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) status = 1;
  return status;
}

}  // namespace morse
