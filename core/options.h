// The command-line scan shared by the programs: options matched by their
// first characters, each rule carrying what it does.
#pragma once

#include <array>
#include <cstring>
#include <iterator>
#include <vector>

namespace morse {

/// Reads at most the first five characters of `text` as atoi does and
/// clamps the number into [min, max].
int read_option_value(const char* text, int min, int max);

/// What an option consumes besides its own text. The short options match
/// every argument that begins with their name; the long ones ("--rate")
/// match their whole name only: `long_flag` alone, `long_value` alone with
/// the next argument as its value, or as "--name=VALUE".
enum class OptionTakes { nothing, rest, next, long_flag, long_value };

/// True for the long kinds of OptionTakes.
constexpr bool is_long(OptionTakes takes) {
  return takes == OptionTakes::long_flag || takes == OptionTakes::long_value;
}

/// One command-line option of a program whose settings are a `Settings`:
/// it matches every argument that begins with `name`.
template <class Settings>
struct OptionRule {
  const char* name;
  OptionTakes takes;
  /// Applies the option; `value` is nullptr, the rest of the argument, or
  /// the next argument, as `takes` says.
  void (*apply)(Settings& settings, const char* value);
  /// What the option sets, for hints ("pitch").
  const char* meaning = "";
  /// A longer spelling that means this option as it says ("-wpm"): read as
  /// the option without a hint.
  const char* spelled = nullptr;
};

/// The rules of `a` followed by those of `b`, for one program's table.
template <class Rule, std::size_t A, std::size_t B>
constexpr std::array<Rule, A + B> join_rules(const Rule (&a)[A], const Rule (&b)[B]) {
  std::array<Rule, A + B> all{};
  for (std::size_t i = 0; i < A; ++i) all[i] = a[i];
  for (std::size_t i = 0; i < B; ++i) all[A + i] = b[i];
  return all;
}

/// The rules of two joined tables, in order.
template <class Rule, std::size_t A, std::size_t B>
constexpr std::array<Rule, A + B> join_rules(const std::array<Rule, A>& a,
                                             const std::array<Rule, B>& b) {
  std::array<Rule, A + B> all{};
  for (std::size_t i = 0; i < A; ++i) all[i] = a[i];
  for (std::size_t i = 0; i < B; ++i) all[A + i] = b[i];
  return all;
}

/// The first rule (in table order) that `arg` begins with, or nullptr.
/// `rules` is any range of OptionRule (an array, a std::array, a span).
template <class Rules>
auto match_option(const char* arg, const Rules& rules) -> decltype(&*std::begin(rules)) {
  for (const auto& rule : rules) {
    std::size_t length = std::strlen(rule.name);
    if (std::strncmp(arg, rule.name, length) != 0) continue;
    if (!is_long(rule.takes)) return &rule;
    if (arg[length] == '\0' || (rule.takes == OptionTakes::long_value && arg[length] == '='))
      return &rule;
  }
  return nullptr;
}

/// Walks argv[1..argc-1] as the option scan does: on_option(rule, value,
/// arg) for each argument that matches a rule, on_other(arg) for each that
/// matches none. An option that takes the next argument skips it (it is
/// never examined as an option); when it is last, its value is nullptr.
template <class Rules, class OnOption, class OnOther>
void walk_arguments(int argc, char* const argv[], const Rules& rules, OnOption&& on_option,
                    OnOther&& on_other) {
  for (int i = 1; i < argc; ++i) {
    const auto* rule = match_option(argv[i], rules);
    if (rule == nullptr) {
      on_other(argv[i]);
    } else if (rule->takes == OptionTakes::nothing || rule->takes == OptionTakes::long_flag) {
      on_option(*rule, nullptr, argv[i]);
    } else if (rule->takes == OptionTakes::rest) {
      on_option(*rule, argv[i] + std::strlen(rule->name), argv[i]);
    } else if (rule->takes == OptionTakes::long_value && argv[i][std::strlen(rule->name)] == '=') {
      on_option(*rule, argv[i] + std::strlen(rule->name) + 1, argv[i]);
    } else {
      on_option(*rule, i + 1 < argc ? argv[i + 1] : nullptr, argv[i]);
      ++i;
    }
  }
}

/// For a person at a terminal (standard error a terminal; silent
/// otherwise; defined with the process boundary): an argument that matched
/// no option is ignored.
void hint_ignored_argument(const char* arg);
/// Likewise: `arg` was read as the option `name` (setting `meaning`), which
/// takes the next argument `value` (nullptr when there is none), while `arg`
/// is longer than `name` and not its accepted spelling `spelled`.
void hint_read_as(const char* arg, const char* name, const char* meaning, OptionTakes takes,
                  const char* value, const char* spelled);

/// For options that take a whole number ("--rate 192000", "--qsb 0.5"):
/// reads all of `text` as a decimal number and clamps it into [min, max].
/// A value out of range is clamped with a hint; text that is not a number
/// leaves `current` as it is, with a hint naming `option`.
double read_long_value(const char* option, const char* text, double min, double max,
                       double current);

/// read_long_value for a whole number: the value rounded to the nearest.
int read_long_whole(const char* option, const char* text, int min, int max, int current);
/// "--bits": 8 or 16 from `text`; anything else leaves `current`, with a hint.
int read_sample_bits(const char* text, int current);

/// For a person at a terminal: the value `text` of `option` is ignored, for
/// the reason `why` ("not a number").
void hint_bad_value(const char* option, const char* text, const char* why);

/// Applies one matched option as the scan does: with its hint, and only
/// when it has the value it takes.
template <class Rule, class Settings>
void apply_option(const Rule& rule, const char* value, const char* arg, Settings& settings) {
  hint_read_as(arg, rule.name, rule.meaning, rule.takes, value, rule.spelled);
  bool flag = rule.takes == OptionTakes::nothing || rule.takes == OptionTakes::long_flag;
  if (flag || value != nullptr) rule.apply(settings, value);
}

/// Applies every option of argv to `settings`, in argument order, each
/// through its rule; arguments that match nothing, and an option left
/// without its value at the end, are ignored.
template <class Rules, class Settings>
void scan_options(int argc, char* const argv[], const Rules& rules, Settings& settings) {
  walk_arguments(
      argc, argv, rules,
      [&](const auto& rule, const char* value, const char* arg) {
        apply_option(rule, value, arg, settings);
      },
      [](const char* arg) { hint_ignored_argument(arg); });
}

/// scan_options for a program that reads files: an argument that matches
/// no option and is "-" or does not begin with "-" is a file operand,
/// returned in order; the rest are ignored as by scan_options.
template <class Rules, class Settings>
std::vector<const char*> scan_options_and_files(int argc, char* const argv[], const Rules& rules,
                                                Settings& settings) {
  std::vector<const char*> files;
  walk_arguments(
      argc, argv, rules,
      [&](const auto& rule, const char* value, const char* arg) {
        apply_option(rule, value, arg, settings);
      },
      [&](const char* arg) {
        if (arg[0] != '-' || arg[1] == '\0')
          files.push_back(arg);
        else
          hint_ignored_argument(arg);
      });
  return files;
}

}  // namespace morse
