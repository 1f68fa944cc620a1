// Runs and gaps to text, through the core's code tables.
#include "text_writer.h"

#include <cmath>
#include <map>
#include <vector>

#include "charset.h"
#include "code_table.h"
#include "output.h"

namespace morse {
namespace {

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Procedural signals sent as letters run together, by their usual names.
const std::pair<const char*, const char*> prosigns[] = {
    {"...-.-", "sk"}, {".-.-.", "ar"},   {"-...-", "bt"},     {"-.--.", "kn"},
    {".-...", "as"},  {"-.-.-", "ka"},   {"...-.", "sn"},     {"-...-.-", "bk"},
    {"........", "hh"}, {"...---...", "sos"}, {"-.--.-", "kk"},
};

// The fewest characters of the table that key exactly `elements`, letters
// and figures before other signs where the count is the same (a letter or
// figure costs 2, another character 3).
}  // namespace

CharacterTable::CharacterTable(const Charset* charset) {
  if (charset == nullptr) {
    for (int i = 0; code_alphabet[i] != '\0'; ++i) {
      int byte = code_bytes[i];
      std::string code(code_pattern + (byte & 0x1F), static_cast<std::size_t>(byte >> 5));
      by_code_.emplace(code, std::string(1, code_alphabet[i]));
    }
    return;
  }
  for (int p = 0; p < charset->part_count; ++p)
    for (int i = 0; i < charset->parts[p].count; ++i) {
      const CharsetEntry& e = charset->parts[p].entries[i];
      if (e.code != nullptr) by_code_.emplace(e.code, utf8(e.character));
    }
}

std::string CharacterTable::split(const std::string& elements) const {
  const auto& table = by_code_;
  std::size_t n = elements.size();
  std::vector<int> cost(n + 1, 1 << 30);
  std::vector<std::size_t> taken(n + 1, 0);
  cost[0] = 0;
  for (std::size_t end = 1; end <= n; ++end)
    for (std::size_t length = 1; length <= 7 && length <= end; ++length) {
      auto found = table.find(elements.substr(end - length, length));
      if (found == table.end()) continue;
      const std::string& c = found->second;
      bool plain = c.size() == 1 && ((c[0] >= 'a' && c[0] <= 'z') || (c[0] >= '0' && c[0] <= '9'));
      int total = cost[end - length] + (plain ? 2 : 3);
      if (total < cost[end]) {
        cost[end] = total;
        taken[end] = length;
      }
    }
  std::string text;
  for (std::size_t end = n; end > 0; end -= taken[end])
    text.insert(0, table.find(elements.substr(end - taken[end], taken[end]))->second);
  return text;
}

std::string CharacterTable::character_of(const std::string& code) const {
  auto found = by_code_.find(code);
  return found == by_code_.end() ? "" : found->second;
}

std::string CharacterTable::text_of_run(const std::string& run, bool as_group) const {
  if (run == "x" && !as_group) return "#";
  if (!as_group && run.find('x') == std::string::npos) {
    std::string single = character_of(run);
    if (!single.empty()) return single;
  }
  std::string group = "*";
  for (std::size_t at = 0; at < run.size();) {
    std::size_t next = run.find('x', at);
    if (next == at) {
      group += '#';
      ++at;
      continue;
    }
    std::string elements = run.substr(at, next == std::string::npos ? std::string::npos : next - at);
    std::string named;
    for (const auto& [code, name] : prosigns)
      if (elements == code) named = name;
    group += named.empty() ? split(elements) : named;
    at += elements.size();
  }
  return group;
}

void StdoutSink::put(std::string_view text) {
  put_text(stdout, text);
  if (!text.empty()) line_open_ = text.back() != '\n';
}

void StdoutSink::flush() { flush_output(stdout); }

void TextWriter::write(std::string_view text) {
  if (!holding_) {
    sink_.put(text);
    return;
  }
  held_ += text;
  if (held_.size() > most_held) release();
}

void TextWriter::release() {
  holding_ = false;
  if (!held_.empty()) sink_.put(held_);
  held_.clear();
}

void TextWriter::drop() {
  held_.clear();
  run_.clear();
  group_open_ = false;
  spaces_owed_ = 0;
}

// A silence may hold more gaps than memory: they are written in pieces.
void TextWriter::write_repeated(char c, long long count) {
  static constexpr std::size_t piece = 1 << 16;
  static const std::string spaces(piece, ' '), hashes(piece, '#');
  const std::string& source = c == ' ' ? spaces : hashes;
  while (count > 0) {
    std::size_t n = count < static_cast<long long>(piece) ? static_cast<std::size_t>(count) : piece;
    write(std::string_view(source).substr(0, n));
    count -= static_cast<long long>(n);
  }
}

void TextWriter::flush_pending_space() {
  if (spaces_owed_ == 0) return;
  write_repeated(' ', spaces_owed_);
  spaces_owed_ = 0;
}

void TextWriter::write_group_part() {
  flush_pending_space();
  std::string text = table_.text_of_run(run_, true);
  write(group_open_ ? text.substr(1) : text);
  group_open_ = true;
  run_.clear();
}

void TextWriter::gap(long long letter_gaps, long long word_gaps) {
  if (letter_gaps == 0 && word_gaps == 0) return;
  flush_pending_space();
  if (!run_.empty() || group_open_) {
    std::string text = run_.empty() ? "*" : table_.text_of_run(run_, group_open_);
    if (group_open_) text = text.substr(1);
    run_.clear();
    // A group's closing "*" is its letter gap, as a character's own is.
    write(group_open_ || text[0] == '*' ? text + "*" : text);
    group_open_ = false;
    if (letter_gaps > 0) --letter_gaps;
  }
  write_repeated('#', letter_gaps);
  // The last word gap is held back: at the end of the input it is a line end.
  if (word_gaps > 0) {
    write_repeated(' ', word_gaps - 1);
    spaces_owed_ = 1;
    sink_.flush();
  }
}

void TextWriter::gap_units(long long units, bool after_run, WordRuns reading) {
  if (units <= 0) return;
  if (reading.in_group && after_run && !run_.empty()) {
    // The run goes on as a group, the word gaps inside it.
    write_group_part();
    write_repeated(' ', units / 2);
    return;
  }
  long long runs = reading.runs;
  long long rest = after_run ? units - 1 : units;
  if (runs == 0) {  // no word gap: characters without a code
    gap(units, 0);
    return;
  }
  if (runs <= 1 || rest < 3 * runs - 1) {
    gap((after_run ? 1 : 0) + rest % 2, rest / 2);
    return;
  }
  // The runs after the first, each with its character before it, then the
  // first run with what is left over: the keyer's extra once per run.
  long long left = rest - 3 * (runs - 1);
  gap((after_run ? 1 : 0) + left % 2, left / 2);
  for (long long r = 1; r < runs; ++r) gap(1, 1);
}

WordRuns word_runs_in(double& letters, double extra, bool after_run) {
  if (extra <= 0) return {};
  // However long the silence, the search for its runs stays short: a
  // keyer's silences hold a few runs, and past this many the likeliest
  // reading is found among the first anyway.
  constexpr long long most_word_runs = 256;
  // No run: characters without a code only. r runs need r word gaps and
  // r - 1 characters between them. Of readings that fit as well, the one
  // with the fewest characters without a code is taken: where the extra
  // is a whole number of letter gaps a word gap and the extra also fit as
  // that many characters ("cq####cq" for "cq cq" at --word-space 4).
  double own = after_run ? 1 : 0;
  WordRuns best;
  double best_off = 2;
  long long best_codeless = 0;
  auto consider = [&](WordRuns reading, double rest, long long codeless) {
    double off = std::fabs(rest - std::round(rest));
    bool tie = std::fabs(off - best_off) <= 1e-9;
    if (off < best_off - 1e-9 || (tie && codeless < best_codeless))
      best = reading, best_off = off, best_codeless = codeless;
  };
  for (long long r = 0; (best_off > 1e-9 || best_codeless > 0) && r <= most_word_runs; ++r) {
    double rest = letters - own - static_cast<double>(r) * extra;
    double needed = r == 0 ? 0 : 3.0 * static_cast<double>(r) - 1;
    if (rest < needed - 0.5) break;
    long long whole = std::llround(rest);
    consider({r, false}, rest, r == 0 ? whole : (whole - 3 * (r - 1)) % 2);
  }
  // Inside a group a run of word gaps follows the elements with no letter
  // gap: whole word gaps and the extra.
  if (after_run && (best_off > 1e-9 || best_codeless > 0) && letters - extra > 1.5)
    consider({1, true}, (letters - extra) / 2, 0);
  letters -= static_cast<double>(best.runs < 0 ? 0 : best.runs) * extra;
  return best;
}

void TextWriter::line_end() {
  gap(1, 0);
  spaces_owed_ = 0;
  write("\n");
  sink_.flush();
}

void TextWriter::gap_was_pause() {
  if (spaces_owed_ == 0) return;
  spaces_owed_ = 0;
  write("\n");
  sink_.flush();
}

void TextWriter::finish() {
  if (!run_.empty()) {
    flush_pending_space();
    std::string text = table_.text_of_run(run_, true);  // an open group stays open
    write(group_open_ ? text.substr(1) : text);
    run_.clear();
  }
  group_open_ = false;
  if (spaces_owed_ > 0) {
    spaces_owed_ = 0;
    write("\n");
  }
}

}  // namespace morse
