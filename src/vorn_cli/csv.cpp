/*
 * Reads delimited text and draws it as a table without holding all its rows. The first 1024
 * characters are sniffed for delimiter, quote and header row; further readings of the source find
 * the row window and size the columns, and drawing reads it once more, one block of rows at a
 * time. CsvScanner does the parsing throughout: it takes text in pieces, needs finish() after the
 * last one, and stops once its row callback returns false. build_csv_table leaves dialect, row
 * window, layout and widest cells in the CsvTable, and drawing relies on the source still giving
 * the same text.
 */
#include "vorn_cli/csv.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <utility>

#include "vorn/box.h"
#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"

namespace vorn_cli {

namespace {

bool is_quote(char32_t c) { return c == U'"' || c == U'\''; }

// Punctuation, symbols and blanks such as the space and tab can delimit; letters, numerals and the
// underscore cannot. Quotes are refused too, or the scans below could take one quote for the
// delimiter beside another.
bool is_delimiter_candidate(char32_t c) {
  if (c == U'_' || c == U'\n' || c == U'"' || c == U'\'') return false;
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return false;
  const std::int8_t type = u_charType(cp);
  return type != U_DECIMAL_DIGIT_NUMBER && type != U_LETTER_NUMBER && type != U_OTHER_NUMBER;
}

// One quoted field found in the sample. The delimiter is empty when the quoted run stood alone on
// its line (pattern 4); space tells whether a space came right after the delimiter.
struct QuoteHit {
  char32_t quote;
  std::optional<char32_t> delimiter;
  bool space;
};

// The positions where a quoted run may open at a line start, for position i.
std::array<std::size_t, 2> line_start_candidates(const std::u32string& s, std::size_t i, std::size_t& count) {
  // Both positions can apply at a line feed: in a text of two line feeds, i = 1 gives 1 (one
  // stands before it) and 2 (one stands at it). The second may equal s.size(), so the caller
  // checks the range before reading there.
  std::array<std::size_t, 2> out{};
  count = 0;
  if (i == 0 || s[i - 1] == U'\n') out[count++] = i;
  if (s[i] == U'\n') out[count++] = i + 1;
  return out;
}

// Patterns 1 and 3: a delimiter, an optional space, a quoted run, then the
// same delimiter (1) or the end of the line (3).
std::vector<QuoteHit> scan_delimited(const std::u32string& s, bool to_line_end) {
  // Hits do not overlap, since i moves past the closing delimiter. In ,"a","b", the hit on a
  // leaves i = 5, at the quote before b; the delimiter that opened b is then used up, and the text
  // gives one hit.
  std::vector<QuoteHit> hits;
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = s[i];
    bool hit = false;
    if (is_delimiter_candidate(c)) {
      std::size_t j = i + 1;
      bool space = false;
      if (j < n && s[j] == U' ') {
        space = true;
        ++j;
      }
      // A closing quote and a delimiter need two characters after the opening quote; at a line end
      // the closing quote alone is enough.
      if (j < n && is_quote(s[j]) && (to_line_end ? j + 1 < n : j + 2 < n)) {
        const char32_t q = s[j];
        if (!to_line_end) {
          for (std::size_t k = j + 1; k + 1 < n; ++k)
            if (s[k] == q && s[k + 1] == c) {
              hits.push_back({q, c, space});
              i = k + 2;
              hit = true;
              break;
            }
        } else {
          for (std::size_t k = j + 1; k < n; ++k)
            if (s[k] == q && (k + 1 == n || s[k + 1] == U'\n')) {
              hits.push_back({q, c, space});
              i = k + 1;
              hit = true;
              break;
            }
        }
      }
    }
    if (!hit) ++i;
  }
  return hits;
}

// Patterns 2 and 4: a quoted run at a line start, followed by a delimiter (2)
// or alone on its line (4).
std::vector<QuoteHit> scan_line_quote(const std::u32string& s, bool alone) {
  std::vector<QuoteHit> hits;
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t count = 0;
    const std::array<std::size_t, 2> starts = line_start_candidates(s, i, count);
    bool hit = false;
    for (std::size_t c = 0; c < count && !hit; ++c) {
      const std::size_t p = starts[c];
      if (p >= n || !is_quote(s[p])) continue;
      const char32_t q = s[p];
      if (!alone) {
        for (std::size_t k = p + 1; k + 1 < n; ++k)
          if (s[k] == q && is_delimiter_candidate(s[k + 1])) {
            const bool space = k + 2 < n && s[k + 2] == U' ';
            hits.push_back({q, s[k + 1], space});
            // Resumes after the run, its delimiter and the space if there was one, so the search
            // goes on at the start of the next field.
            i = k + 2 + (space ? 1 : 0);
            hit = true;
            break;
          }
      } else {
        for (std::size_t k = p + 1; k < n; ++k)
          if (s[k] == q && (k + 1 == n || s[k + 1] == U'\n')) {
            hits.push_back({q, std::nullopt, false});
            i = k + 1;
            hit = true;
            break;
          }
      }
    }
    if (!hit) ++i;
  }
  return hits;
}

// Without a list any character is allowed; an empty list would allow none.
bool allows(std::optional<std::span<const char32_t>> allowed, char32_t c) {
  return !allowed || std::find(allowed->begin(), allowed->end(), c) != allowed->end();
}

// First-seen counting: the entry of `c`, counted once more.
void count_in(std::vector<std::pair<char32_t, std::size_t>>& counts, char32_t c) {
  for (auto& [k, n] : counts)
    if (k == c) {
      ++n;
      return;
    }
  counts.emplace_back(c, 1);
}

// The counts must not be empty, which both calls in guess_quote make sure of. The strict
// comparison gives a tie to the character seen first, as count_in keeps that order.
char32_t most_counted(const std::vector<std::pair<char32_t, std::size_t>>& counts) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < counts.size(); ++i)
    if (counts[i].second > counts[best].second) best = i;
  return counts[best].first;
}

// The quote is of use even without a dialect: sniff() then joins it to a delimiter found by
// counting.
struct QuoteGuess {
  char32_t quote = U'"';
  std::optional<CsvDialect> dialect;
};

// The patterns are tried in the order 1, 2, 3, 4, and the first one with hits decides alone; hits
// of different patterns are not mixed. Hits of pattern 4 carry no delimiter, so they settle the
// quote and leave the dialect empty.
QuoteGuess guess_quote(std::string_view sample, std::optional<std::span<const char32_t>> allowed) {
  const std::u32string s = vorn::utf8::decode_all(sample);
  std::vector<QuoteHit> hits = scan_delimited(s, false);
  if (hits.empty()) hits = scan_line_quote(s, false);
  if (hits.empty()) hits = scan_delimited(s, true);
  if (hits.empty()) hits = scan_line_quote(s, true);
  QuoteGuess out;
  if (hits.empty()) return out;
  std::vector<std::pair<char32_t, std::size_t>> quotes, delimiters;
  std::size_t spaces = 0;
  for (const QuoteHit& h : hits) {
    count_in(quotes, h.quote);
    if (!h.delimiter) continue;
    if (allows(allowed, *h.delimiter)) count_in(delimiters, *h.delimiter);
    spaces += h.space ? 1 : 0;
  }
  out.quote = most_counted(quotes);
  if (!delimiters.empty()) {
    const char32_t d = most_counted(delimiters);
    std::size_t n = 0;
    for (const auto& [k, c] : delimiters)
      if (k == d) n = c;
    // The winner's count is compared with the number of spaces: three hits on a comma with three
    // spaces give 3 == 3, and leading spaces are skipped; with one space missing, 3 != 2 and
    // spaces stay part of the fields.
    out.dialect = CsvDialect{d, out.quote, true, n == spaces};
  }
  return out;
}

// The lines are views into the sample, which must outlive them. Empty lines are left out, since
// they would count as lines without the delimiter and hide how regular it is.
std::vector<std::string_view> sample_lines(std::string_view sample) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= sample.size()) {
    std::size_t end = sample.find('\n', start);
    if (end == std::string_view::npos) end = sample.size();
    if (end > start) lines.push_back(sample.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The delimiter that occurs equally often on (nearly) every line.
std::optional<char32_t> guess_delimiter(std::string_view sample, std::optional<std::span<const char32_t>> allowed,
                                        bool& skip_space) {
  // Lines are taken ten at a time while the counts keep adding up, so a long sample can be settled
  // by its first lines. Bytes from 127 on are not counted: a delimiter outside ASCII can come from
  // guess_quote alone.
  const std::vector<std::string_view> lines = sample_lines(sample);
  if (lines.empty()) return std::nullopt;
  constexpr std::size_t CODES = 127;
  const std::size_t chunk = std::min<std::size_t>(10, lines.size());
  // tables[code] is a histogram of pairs: occurrences on a line, and the number of lines with that
  // many. modes[code] is its commonest pair, with the lines that disagree taken off the second
  // number.
  std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> tables(CODES);
  std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> modes(CODES);
  struct Candidate {
    char32_t code;
    std::int64_t frequency;
    std::int64_t lines;
  };
  std::vector<Candidate> candidates;
  std::size_t start = 0, chunks = 0;
  // The first line with text alone decides whether spaces after the delimiter are skipped.
  auto finish = [&](char32_t d) {
    skip_space = saw_space_after(lines[0], d);
    return d;
  };
  while (start < lines.size()) {
    ++chunks;
    const std::size_t end = std::min(start + chunk, lines.size());
    for (std::size_t l = start; l < end; ++l) {
      std::array<std::int64_t, CODES> counts{};
      for (unsigned char b : lines[l])
        if (b < CODES) ++counts[b];
      for (std::size_t code = 0; code < CODES; ++code) {
        auto& table = tables[code];
        auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == counts[code]; });
        if (it == table.end()) table.emplace_back(counts[code], 1);
        else ++it->second;
      }
    }
    for (std::size_t code = 0; code < CODES; ++code) {
      const auto& table = tables[code];
      // A code absent from all lines so far gets no mode and so cannot become a candidate.
      if (table.size() == 1 && table[0].first == 0) continue;
      if (table.size() == 1) {
        modes[code] = table[0];
        continue;
      }
      std::size_t best = 0;
      std::int64_t total_lines = 0;
      for (std::size_t i = 0; i < table.size(); ++i) {
        total_lines += table[i].second;
        if (table[i].second > table[best].second) best = i;
      }
      // A disagreeing line lowers the score by two, once by not agreeing and once by being
      // subtracted. If 9 of 10 lines hold two commas and one holds three, the mode is (2, 9 - 1 =
      // 8), and 8 / 10 is below the 0.9 needed.
      modes[code] = std::pair{table[best].first, table[best].second - (total_lines - table[best].second)};
    }
    const double total = static_cast<double>(std::min(chunk * chunks, lines.size()));
    // Begins at full agreement and loosens in steps of 0.01 until some code passes, so a less
    // regular code does not compete with a more regular one. Once there are candidates the loop is
    // not entered again, and several of them are left to the preferences below.
    for (double level = 1.0; candidates.empty() && level >= 0.9; level -= 0.01)
      for (std::size_t code = 0; code < CODES; ++code) {
        if (!modes[code]) continue;
        const auto [frequency, adjusted] = *modes[code];
        if (frequency > 0 && adjusted > 0 && static_cast<double>(adjusted) / total >= level &&
            allows(allowed, static_cast<char32_t>(code)))
          candidates.push_back({static_cast<char32_t>(code), frequency, adjusted});
      }
    if (candidates.size() == 1) return finish(candidates[0].code);
    start += chunk;
  }
  if (candidates.empty()) return std::nullopt;
  // Several codes can be equally regular, even letters and digits when no list restricts them, so
  // the usual delimiters are tried first, in this order.
  for (char32_t preferred : {U',', U'\t', U';', U' ', U':'})
    for (const Candidate& c : candidates)
      if (c.code == preferred) return finish(preferred);
  // With none of the preferred ones present, the code with the most occurrences per line wins,
  // then the one with more agreeing lines, then the higher code, which leaves no ties.
  const Candidate* best = &candidates[0];
  for (const Candidate& c : candidates)
    if (std::tie(c.frequency, c.lines, c.code) > std::tie(best->frequency, best->lines, best->code)) best = &c;
  return finish(best->code);
}

// Counts characters by passing over UTF-8 continuation bytes (10xxxxxx): "é" is two bytes but one
// character.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char b : text)
    if ((b & 0xC0) != 0x80) ++n;
  return n;
}

// any_digit is set but not cleared here, so is_float_literal can ask for a digit in either half of
// a mantissa. Empty text passes.
bool digits_and_underscores(std::string_view text, bool& any_digit) {
  for (char c : text) {
    if (c >= '0' && c <= '9') any_digit = true;
    else if (c != '_') return false;
  }
  return true;
}

std::string_view trim(std::string_view t) {
  const char* ws = " \t\n\r\f\v";
  const std::size_t a = t.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  return t.substr(a, t.find_last_not_of(ws) - a + 1);
}

bool ends_with_j(std::string_view t) { return !t.empty() && (t.back() == 'j' || t.back() == 'J'); }

// The first sample rows' verdict on the first row: a header when it does not
// look like the rows below it. None without rows.
std::optional<bool> header_test(std::string_view sample, const CsvDialect& dialect) {
  const std::vector<CsvRow> rows = read_csv_rows(sample, dialect);
  if (rows.empty()) return std::nullopt;
  const CsvRow& header = rows[0];
  // A column starts Unset, becomes Number or Length with its first compared field, and is Dropped
  // for good once a later field differs in kind or, for text, in length. Dropped columns cast no
  // vote.
  enum class Type { Unset, Number, Length, Dropped };
  struct Column {
    Type type = Type::Unset;
    std::size_t length = 0;
  };
  std::vector<Column> columns(header.size());
  for (std::size_t r = 1; r < rows.size() && r <= 21; ++r) {
    // Rows of another width would put fields under the wrong columns; the last row of the sample,
    // for one, may be cut off in the middle.
    if (rows[r].size() != header.size()) continue;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      Column& c = columns[i];
      if (c.type == Type::Dropped) continue;
      const std::string& field = rows[r][i];
      if (parses_as_complex(field)) {
        if (c.type == Type::Unset) c.type = Type::Number;
        else if (c.type == Type::Length) c.type = Type::Dropped;
      } else {
        const std::size_t length = char_count(field);
        if (c.type == Type::Unset) c = {Type::Length, length};
        else if (c.type == Type::Number || (c.type == Type::Length && c.length != length)) c.type = Type::Dropped;
      }
    }
  }
  // Each column votes for a header when its first field breaks the pattern below it, and against
  // when it fits. For id,name over 1,ann and 2,bob, "id" is no number (+1) and "name" has 4
  // characters where the names have 3 (+1): 2 > 0, a header. A tie means no header, and a column
  // without rows to compare votes for one.
  long vote = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    switch (columns[i].type) {
      case Type::Unset: vote += 1; break;
      case Type::Dropped: break;
      case Type::Length: vote += char_count(header[i]) != columns[i].length ? 1 : -1; break;
      case Type::Number: vote += parses_as_complex(header[i]) ? -1 : 1; break;
    }
  }
  return vote > 0;
}

// Decides whether a column is styled as numbers. Unlike parses_as_complex it takes no exponent,
// plus sign or "inf", but it accepts an empty field, so gaps do not turn a column of numbers into
// text.
bool numeric_looking(std::string_view field) {
  if (!field.empty() && field[0] == '-') field.remove_prefix(1);
  for (char c : field)
    if (c != '.' && (c < '0' || c > '9')) return false;
  return std::count(field.begin(), field.end(), '.') <= 1;
}

// The first `n` characters of the text.
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    char32_t c;
    i += vorn::utf8::decode(text, i, c);
    ++count;
  }
  return text.substr(0, i);
}

}  // namespace

// True when the delimiter is followed by a space as often as it occurs: "a, b, c" gives 2 and 2,
// "a, b,c" gives 2 and 1. A line without the delimiter gives 0 and 0, which also counts as true.
bool saw_space_after(std::string_view line, char32_t delimiter) {
  std::string d;
  vorn::utf8::append(d, delimiter);
  const std::string with_space = d + " ";
  auto occurrences = [&](std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = line.find(needle); at != std::string_view::npos; at = line.find(needle, at + needle.size()))
      ++n;
    return n;
  };
  return occurrences(d) == occurrences(with_space);
}

// Quoted fields are the stronger evidence: a delimiter found beside them is taken without
// counting. Otherwise the counted delimiter is combined with the quote found, or with the double
// quote when there was none.
std::optional<CsvDialect> sniff(std::string_view sample, std::optional<std::span<const char32_t>> allowed) {
  QuoteGuess guess = guess_quote(sample, allowed);
  if (guess.dialect) return guess.dialect;
  bool skip = false;
  const std::optional<char32_t> delimiter = guess_delimiter(sample, allowed, skip);
  if (!delimiter) return std::nullopt;
  return CsvDialect{*delimiter, guess.quote, true, skip};
}

// Looks at the last four bytes, with ASCII capitals lowered, so DATA.TSV gives a tab. Names
// shorter than the ending give nothing.
std::optional<char32_t> csv_fallback_delimiter(const std::optional<std::string>& name) {
  if (!name || name->size() < 4) return std::nullopt;
  std::string tail = name->substr(name->size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (tail == ".csv") return U',';
  if (tail == ".tsv") return U'\t';
  return std::nullopt;
}

// May be called with pieces cut anywhere; what the carry held back is scanned before the rest, to
// keep the order of the text. Returns false once the row callback has asked to stop, and later
// calls then do nothing.
bool CsvScanner::feed(std::string_view piece) {
  if (!more_) return false;
  const Utf8Carry::Pieces pieces = carry_.feed(piece);
  scan(pieces.held);
  scan(pieces.body);
  return more_;
}

// Hands over a last record that no line feed ended, even one still inside an open quote. A text
// ending in a line feed has left the state at StartRecord, so it gets no extra empty row.
void CsvScanner::finish() {
  scan(carry_.finish());
  if (more_ && state_ != State::StartRecord) {
    end_field();
    more_ = on_row_(row_);
    row_.clear();
    state_ = State::StartRecord;
  }
}

// Fields past the limit are still parsed, to find the end of the record, but are not stored. The
// clear is needed in both cases: a dropped field keeps its text, and a moved-from string has no
// promised content.
void CsvScanner::end_field() {
  if (row_.size() < max_fields_) row_.push_back(std::move(field_));
  field_.clear();
}

// The callback may move the row's fields away, so the row is cleared afterwards before it is used
// again.
void CsvScanner::end_row() {
  end_field();
  more_ = on_row_(row_);
  row_.clear();
  state_ = State::StartRecord;
}

namespace {

// Where a field's plain run from `i` ends: at the first byte of either
// character, when both are ASCII (no byte of another character can be one of
// them); else there is no run and each character is read on its own.
std::size_t run_end(std::string_view text, std::size_t i, char32_t a, char32_t b) {
  if (a >= 0x80 || b >= 0x80) return i;
  const char x = static_cast<char>(a), y = static_cast<char>(b);
  while (i < text.size() && text[i] != x && text[i] != y) ++i;
  return i;
}

}  // namespace

void CsvScanner::scan(std::string_view text) {
  // The held part is often empty. It must not count as the start of the text, or a byte-order mark
  // in the body after it would end up in the first field.
  if (text.empty()) return;
  if (!started_) {
    // A byte-order mark opening the text is no field's.
    started_ = true;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  }
  const CsvDialect& d = dialect_;
  for (std::size_t i = 0; i < text.size() && more_;) {
    char32_t c;
    const std::size_t start = i;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      c = static_cast<unsigned char>(text[i]);
      ++i;
    } else {
      i += vorn::utf8::decode(text, i, c);
    }
    const std::string_view raw = text.substr(start, i - start);
    if (state_ == State::StartRecord) {
      if (c == U'\n') {
        // A blank line is a row without fields, not a row with one empty field; replay_rows tells
        // the two apart by that.
        row_.clear();
        more_ = on_row_(row_);
        row_.clear();
        continue;
      }
      // The character that begins a record also begins its first field, so it goes on into the
      // switch below.
      state_ = State::StartField;
    }
    switch (state_) {
      // A skipped space leaves the state at StartField, so a whole run is skipped and a quote
      // after it still opens a quoted field. The space is tested before the delimiter: with a
      // space as delimiter and skipping on, several spaces in a row separate just once.
      case State::StartField:
        if (c == U'\n') end_row();
        else if (c == d.quote) state_ = State::InQuoted;
        else if (c == U' ' && d.skip_initial_space) {
        } else if (c == d.delimiter) end_field();
        else {
          // start still points at the character just read, so the append takes it together with
          // the run after it. Where run_end finds no run, it takes that one character.
          i = run_end(text, i, U'\n', d.delimiter);
          field_.append(text.substr(start, i - start));
          state_ = State::InField;
        }
        break;
      // A quote met here is ordinary text: a"b stays as written.
      case State::InField:
        if (c == U'\n') end_row();
        else if (c == d.delimiter) {
          end_field();
          state_ = State::StartField;
        } else {
          i = run_end(text, i, U'\n', d.delimiter);
          field_.append(text.substr(start, i - start));
        }
        break;
      case State::InQuoted:
        // Whether a quote closes the field depends on the next character, which may come in a
        // later piece, so the question is kept as a state of its own.
        if (c == d.quote) state_ = d.double_quote ? State::QuoteInQuoted : State::InField;
        else {
          i = run_end(text, i, d.quote, d.quote);
          field_.append(text.substr(start, i - start));
        }
        break;
      // A second quote stands for one quote in the field: "a""b" gives a"b. Other text after the
      // closing quote joins the field as plain text: "a"b gives ab.
      case State::QuoteInQuoted:
        if (c == d.quote) {
          field_.append(raw);
          state_ = State::InQuoted;
        } else if (c == d.delimiter) {
          end_field();
          state_ = State::StartField;
        } else if (c == U'\n') end_row();
        else {
          field_.append(raw);
          state_ = State::InField;
        }
        break;
      case State::StartRecord: break;
    }
  }
}

std::vector<CsvRow> read_csv_rows(std::string_view text, const CsvDialect& dialect) {
  std::vector<CsvRow> rows;
  CsvScanner scanner(dialect, [&](CsvRow& row) {
    rows.push_back(std::move(row));
    return true;
  });
  scanner.feed(text);
  scanner.finish();
  return rows;
}

// Expects text already trimmed. A digit is needed somewhere in the mantissa, on either side of the
// point, so "1." and ".5" pass and "." does not; an exponent needs a digit of its own, so "1e"
// fails.
bool is_float_literal(std::string_view t) {
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  std::string lowered(t);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lowered == "inf" || lowered == "nan" || lowered == "infinity") return true;
  std::size_t e = t.find_first_of("eE");
  std::string_view mantissa = t.substr(0, e);
  bool any = false;
  const std::size_t dot = mantissa.find('.');
  if (!digits_and_underscores(mantissa.substr(0, dot), any)) return false;
  if (dot != std::string_view::npos && !digits_and_underscores(mantissa.substr(dot + 1), any)) return false;
  if (!any) return false;
  if (e == std::string_view::npos) return true;
  std::string_view exponent = t.substr(e + 1);
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.remove_prefix(1);
  bool exponent_digit = false;
  return digits_and_underscores(exponent, exponent_digit) && exponent_digit;
}

// Accepts a real number, an imaginary one ending in j, or a sum of both, with one pair of
// parentheses around it allowed. header_test uses it to tell numbers from text.
bool parses_as_complex(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return false;
  if (t.front() == '(') {
    if (t.size() < 2 || t.back() != ')') return false;
    t = trim(t.substr(1, t.size() - 2));
    if (t.empty()) return false;
  } else if (t.back() == ')') {
    return false;
  }
  // The first sign after the first character that is not an exponent's.
  std::size_t split = std::string_view::npos;
  // Signs after e belong to an exponent: in 1e-3+2j the one at 2 is passed over and the split
  // falls at 4, giving 1e-3 and +2j. A leading sign is no split either, hence the start at 1.
  for (std::size_t i = 1; i < t.size(); ++i)
    if ((t[i] == '+' || t[i] == '-') && t[i - 1] != 'e' && t[i - 1] != 'E') {
      split = i;
      break;
    }
  if (split != std::string_view::npos) {
    // A second part must be imaginary, which keeps dates out: 2024-01-05 splits into 2024 and
    // -01-05, and the latter has no j. A bare sign before the j stands for one, as in 3-j.
    const std::string_view real = t.substr(0, split), imaginary = t.substr(split);
    if (!is_float_literal(real) || !ends_with_j(imaginary)) return false;
    const std::string_view number = imaginary.substr(0, imaginary.size() - 1);
    return number == "+" || number == "-" || is_float_literal(number);
  }
  if (is_float_literal(t)) return true;
  if (!ends_with_j(t)) return false;
  const std::string_view rest = t.substr(0, t.size() - 1);
  return rest.empty() || rest == "+" || rest == "-" || is_float_literal(rest);
}

namespace {

// Cell widths of a field as the table measures a text cell: the widest word
// and the widest line.
vorn::Measurement field_measure(std::string_view field) {
  // Printable ASCII without spaces is a single word of one cell per byte, so its size gives both
  // widths and no Text needs to be built. An empty field measures 0 and 0.
  bool plain = true;
  for (unsigned char c : field)
    if (c <= 0x20 || c >= 0x7F) {
      plain = false;
      break;
    }
  if (plain) return {field.size(), field.size()};
  return vorn::text::measure_plain(vorn::Text(field).plain());
}

// The number of rows drawn as one table; it bounds how many rows are held in memory while drawing.
constexpr std::size_t ROWS_PER_BLOCK = 512;
// How much of the end of a text cut short also sizes its columns.
constexpr std::size_t LAST_ROWS_BYTES = 65536;

}  // namespace

namespace {

// The records of the text read again: the first one handed to `on_header`
// when there is a header row, then each row with fields (the data rows) with
// its index among them, until `on_data` returns false. Rows keep at most
// `max_fields` fields (at least one).
std::optional<std::string> replay_rows(const TextSource& text, const CsvDialect& dialect, bool header,
                                       std::size_t max_fields, const std::function<void(CsvRow&)>& on_header,
                                       const std::function<bool(std::size_t, CsvRow&)>& on_data) {
  // The limit of at least one field given to the scanner matters: with zero, each row would arrive
  // empty and be taken for a blank line.
  bool seen_first = !header;
  std::size_t index = 0;
  CsvScanner scanner(dialect, [&](CsvRow& row) {
    if (!seen_first) {
      seen_first = true;
      on_header(row);
      return true;
    }
    // Blank lines are left out before the index is raised, so the row window counts rows with
    // fields. A blank first line is still taken as the header when one is expected, just as
    // header_test judges the first row.
    if (row.empty()) return true;
    return on_data(index++, row);
  }, std::max<std::size_t>(max_fields, 1));
  // Remembers whether the callback stopped the reading. finish() is left out after a failed read
  // too, so that a record cut off by the failure is not handed on as a whole one.
  bool more = true;
  std::optional<std::string> failed = text.replay([&](std::string_view piece) { return more = scanner.feed(piece); });
  if (!failed && more) scanner.finish();
  return failed;
}

// The first `n` characters of the text: they lie within its first 4n bytes.
vorn::Result<std::string, std::string> sample_of(const TextSource& text, std::size_t n) {
  // A character takes at most 4 bytes, so for n = 1024 the reading stops at 4096 bytes. A
  // character cut at that point lies beyond the first n and is removed by the resize.
  std::string sample;
  std::optional<std::string> failed = text.replay([&](std::string_view piece) {
    sample.append(piece.substr(0, 4 * n - sample.size()));
    return sample.size() < 4 * n;
  });
  if (failed) return vorn::err(std::move(*failed));
  sample.resize(first_chars(sample, n).size());
  return sample;
}

}  // namespace

std::optional<std::string> CsvTable::for_each_row(const std::function<bool(CsvRow&)>& on_row) const {
  // Also covers a window of no rows: the end is tested after a row is handed on, so an end of 0
  // would otherwise still let the first row through.
  if (count_ == 0) return std::nullopt;
  return replay_rows(*text_, dialect_, header_, max_columns_, [](CsvRow&) {}, [&](std::size_t index, CsvRow& row) {
    if (index < first_) return true;
    // Stops at the last row shown instead of reading the rest of the text. With first_ = 7 and
    // end_ = 10, rows 7, 8 and 9 are handed on, and after row 9 the test 10 < 10 ends the reading.
    return on_row(row) && (!end_ || index + 1 < *end_);
  });
}

std::vector<CsvRow> CsvTable::rows() const {
  std::vector<CsvRow> out;
  (void)for_each_row([&](CsvRow& row) {
    out.push_back(std::move(row));
    return true;
  });
  return out;
}

// Keeps, for each column, the field with the longest word and the field with the longest line.
// After "a bb ccc" (3 and 8) and "dddd" (4 and 4), the first is "dddd" and the second "a bb ccc".
// The texts are kept, not just the widths, because proxy() makes cells of them.
void CsvTable::measure_row(const CsvRow& fields) {
  if (widest_min_.size() < fields.size()) {
    widest_min_.resize(fields.size());
    widest_max_.resize(fields.size());
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const vorn::Measurement m = field_measure(fields[i]);
    for (auto [widest, width] : {std::pair{&widest_min_[i], m.minimum}, std::pair{&widest_max_[i], m.maximum}})
      if (!widest->set || width > widest->width) *widest = Widest{fields[i], width, true};
  }
}

// A small table that measures like the whole one: the layout with at most two rows, one of the
// cells with the widest words and one of those with the widest lines.
vorn::Table CsvTable::proxy() const {
  vorn::Table t = layout_;
  if (count_ == 0) return t;
  for (const auto* widest : {&widest_min_, &widest_max_}) {
    std::vector<vorn::Cell> cells;
    for (const Widest& w : *widest) cells.emplace_back(vorn::Text(w.text));
    t.push_row(std::move(cells));
  }
  return t;
}

vorn::Measurement CsvTable::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return proxy().measure(console, options);
}

vorn::Result<vorn::Unit, vorn::LineCallbackError> CsvTable::try_for_each_line(
    const vorn::Console& console, const vorn::ConsoleOptions& options, const vorn::LineCallback& callback) const {
  vorn::Table block = proxy();
  // Every block lays its columns out at the widths the whole table gets.
  const std::size_t extra = block.extra_width();
  const std::size_t total = block.width.value_or(options.max_width);
  const std::vector<std::size_t> widths = block.column_widths(console, options, total > extra ? total - extra : 0);
  // The computed widths include the cells' padding, while a column's own width does not: 12 with a
  // padding of 1 on each side becomes 10. A column narrower than its padding gets 0, as the
  // subtraction would wrap around.
  const std::size_t pad = (block.collapse_padding ? 0 : block.padding.left) + block.padding.right;
  // The two sample rows have served to find the widths and must not be drawn.
  block.rows.clear();
  for (std::size_t i = 0; i < block.columns.size() && i < widths.size(); ++i)
    block.columns[i].width = widths[i] > pad ? widths[i] - pad : 0;
  // Rows are gathered as the text is read again and drawn a block at a time;
  // a full block waits for the next row, so that the last block (with the
  // caption and the bottom border) is the one the text ends in.
  std::size_t start = 0;
  const std::size_t columns = block.columns.size();
  std::string delimiter;
  vorn::utf8::append(delimiter, dialect_.delimiter);
  std::vector<std::vector<vorn::Cell>> pending;
  vorn::Result<vorn::Unit, vorn::LineCallbackError> status = vorn::Unit{};
  auto draw = [&](bool last) {
    // Must be read before start is raised below, since a start of 0 is what marks the first block,
    // with its title and header.
    const bool first = start == 0;
    vorn::Table t = block;
    if (!first) {
      t.show_header = false;
      t.title.reset();
    }
    if (!last) t.caption.reset();
    start += pending.size();
    for (std::vector<vorn::Cell>& cells : pending) t.push_row(std::move(cells));
    pending.clear();
    // A block's own top border and bottom border stand only at the ends: its
    // lines are handed on as they are drawn, each one held back until the
    // next comes, so that the last one can be left out.
    std::optional<vorn::Line> held;
    // In a later block the first line is sure to be the top border, since the title and header
    // have been taken off and build_csv_table always sets a box.
    bool skip = !first;
    (void)t.try_for_each_line(console, options, [&](vorn::Line&& line) -> vorn::Result<vorn::Unit, vorn::LineCallbackError> {
      if (skip) {
        skip = false;
        return vorn::Unit{};
      }
      if (held) {
        // A failing callback is remembered in status and passed back out, which ends the drawing
        // of this block and, through draw's result, the reading of the text.
        status = callback(std::move(*held));
        if (!status) return vorn::err(status.error());
      }
      held = std::move(line);
      return vorn::Unit{};
    });
    if (status && held && last) status = callback(std::move(*held));
    return static_cast<bool>(status);
  };
  // The result of this method carries the callback's errors alone; a failed read is left in
  // read_error_ for the caller to look up afterwards.
  read_error_ = for_each_row([&](CsvRow& row) {
    // With 1024 rows, row 513 draws the first block, and the second one waits for draw(true) after
    // the reading.
    if (pending.size() == ROWS_PER_BLOCK && !draw(false)) return false;
    // Past the rows the columns were sized from, a row may hold more fields
    // than there are columns: the extra ones join the last column, as they
    // read in the text.
    if (row.size() > columns && columns > 0) {
      // With three columns and a comma, the fields a, b, c, d, e become a, b and "c,d,e".
      std::string& last = row[columns - 1];
      for (std::size_t i = columns; i < row.size(); ++i) (last += delimiter) += row[i];
      row.resize(columns);
    }
    std::vector<vorn::Cell> cells;
    cells.reserve(row.size());
    for (std::string& f : row) cells.emplace_back(vorn::Text(std::move(f)));
    pending.push_back(std::move(cells));
    return true;
  });
  // The text read again must hold the rows counted when the table was built.
  if (status && (!read_error_ && shown_ && start + pending.size() != *shown_))
    read_error_ = std::string(TEXT_CHANGED);
  // Runs after a failed read as well, so the rows read until then are drawn and the table gets its
  // caption and bottom border. Without any rows it draws the bare layout.
  if (status) draw(true);
  return status;
}

std::vector<vorn::Segment> CsvTable::vorn_render(const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  std::vector<vorn::Segment> out;
  // Line breaks go between the lines, not after the last one.
  bool first = true;
  (void)try_for_each_line(console, options, [&](vorn::Line&& line) -> vorn::Result<vorn::Unit, vorn::LineCallbackError> {
    if (!first) out.push_back(vorn::Segment::line());
    first = false;
    for (vorn::Segment& s : line) out.push_back(std::move(s));
    return vorn::Unit{};
  });
  return out;
}

void CsvTable::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                  vorn::SegmentSink& sink) const {
  // Unlike vorn_render, hands each line to the sink as it is drawn; the vector is reused from line
  // to line.
  std::vector<vorn::Segment> chunk;
  bool first = true;
  (void)try_for_each_line(console, options, [&](vorn::Line&& line) -> vorn::Result<vorn::Unit, vorn::LineCallbackError> {
    chunk.clear();
    if (!first) chunk.push_back(vorn::Segment::line());
    first = false;
    for (vorn::Segment& s : line) chunk.push_back(std::move(s));
    if (!chunk.empty()) sink.write(chunk);
    return vorn::Unit{};
  });
}

vorn::Result<std::unique_ptr<CsvTable>, std::string> build_csv_table(std::shared_ptr<const TextSource> text,
                                                                     std::optional<char32_t> fallback,
                                                                     const std::optional<std::string>& title,
                                                                     const std::optional<std::string>& caption,
                                                                     CsvWindow window,
                                                                     CsvLimits limits) {
  const std::optional<std::size_t> sizing = limits.sizing;
  vorn::Result<std::string, std::string> sampled = sample_of(*text, 1024);
  if (!sampled) return vorn::err(std::move(sampled).error());
  const std::string_view sample = *sampled;
  // Two guesses with different uses: the one restricted to the known delimiters gives the dialect,
  // the open one serves to test for a header row. Both must succeed, or the fallback delimiter is
  // used and a header is assumed.
  const std::optional<CsvDialect> restricted = sniff(sample, std::span<const char32_t>(CSV_DELIMITERS));
  const std::optional<CsvDialect> open = sniff(sample, std::nullopt);
  const std::optional<bool> answer = open ? header_test(sample, *open) : std::nullopt;
  CsvDialect dialect;
  bool header_flag = true;
  if (answer && restricted) {
    dialect = *restricted;
    header_flag = *answer;
  } else if (fallback) {
    dialect = CsvDialect{*fallback, U'"', true, false};
  } else {
    // A null table is not an error: it tells the caller that the text does not look like delimited
    // rows.
    return std::unique_ptr<CsvTable>();
  }
  auto table = std::unique_ptr<CsvTable>(new CsvTable());
  table->dialect_ = dialect;
  table->header_ = header_flag;
  table->max_columns_ = limits.max_columns;
  table->text_ = std::move(text);
  // The parameter has been moved from, so the text is reached through the table from here on.
  const TextSource& source = *table->text_;
  // --head keeps the first rows with fields, --tail the last ones: those are
  // counted first.
  const std::optional<std::size_t> head =
      window.head ? std::optional(static_cast<std::size_t>(*window.head)) : std::nullopt;
  table->end_ = head;
  // A head takes precedence over a tail. The tail needs a full reading first, since the number of
  // rows is not known otherwise; one field per row is enough for counting.
  if (!head && window.tail) {
    std::size_t rows = 0;
    if (std::optional<std::string> failed = replay_rows(source, dialect, header_flag, 1, [](CsvRow&) {},
                                                        [&](std::size_t, CsvRow&) { return ++rows, true; }))
      return vorn::err(std::move(*failed));
    const auto tail = static_cast<std::size_t>(*window.tail);
    // With 100 rows and a tail of 10, rows 90 to 99 are shown; with 5 rows the start stays at 0
    // instead of wrapping around.
    table->first_ = rows > tail ? rows - tail : 0;
    table->end_ = rows;
    table->shown_ = rows - table->first_;
  }
  std::optional<CsvRow> header;
  // Per column: data rows holding it, and whether one of them is not numeric.
  std::vector<std::size_t> present;
  std::vector<bool> not_numeric;
  // count_ is the number of rows measured, which is lower than the number shown when the measuring
  // is cut short. for_each_row and proxy test it just for zero.
  std::size_t& data_rows = table->count_;
  // The bytes of the rows measured so far, and whether the measuring stopped
  // at the sizing budget before the last row shown.
  std::size_t measured = 0;
  bool cut = false;
  std::optional<std::string> failed = replay_rows(
      source, dialect, header_flag, limits.max_columns, [&](CsvRow& row) { header = row; },
      [&](std::size_t index, CsvRow& row) {
        if (index < table->first_) return true;
        if (table->end_ && index >= *table->end_) return false;
        // The test comes when a further row arrives, so a text whose last row uses up the budget
        // is not cut. At least one row is measured, even with a budget of 0.
        if (sizing && data_rows > 0 && measured >= *sizing) return !(cut = true);
        ++data_rows;
        // One byte is added per field, about its separator, so rows of empty fields use up the
        // budget too: ab,,c adds 3 + 3 = 6.
        measured += row.size();
        for (const std::string& field : row) measured += field.size();
        if (present.size() < row.size()) {
          present.resize(row.size(), 0);
          not_numeric.resize(row.size(), false);
        }
        for (std::size_t i = 0; i < row.size(); ++i) {
          ++present[i];
          if (!numeric_looking(row[i])) not_numeric[i] = true;
        }
        table->measure_row(row);
        return true;
      });
  if (failed) return vorn::err(std::move(*failed));
  if (!cut) {
    // All rows in the window have been seen, so the exact count and end are known: a head of 10
    // over 4 rows now ends at 4. After a cut the end stays as the window set it, and the count is
    // known for a tail alone.
    table->shown_ = data_rows;
    table->end_ = table->first_ + data_rows;
  }
  vorn::Table& layout = table->layout_;
  layout.with_border_style(*vorn::Style::parse("blue"));
  layout.box = header_flag ? vorn::box::HEAVY_HEAD : vorn::box::SQUARE;
  // Rows that are all data draw no header row of empty cells above them.
  layout.show_header = header_flag;
  if (title) layout.with_title(*title);
  if (caption) layout.with_caption(*caption);
  // A header was expected but the text holds no record, so the table is left with its labels and
  // no columns.
  if (header_flag && !header) return table;
  static const CsvRow NO_HEADER;
  const CsvRow& heading = header ? *header : NO_HEADER;
  // Rows may be longer than the header, and the header longer than the rows; columns without a
  // heading get an empty one.
  const std::size_t columns = std::max(heading.size(), present.size());
  // Cut short, the columns are sized for the last rows too, where the text
  // can be read at its end: the widest cells of many a large file (counters,
  // times) come last. Only whole rows of every column count: the glimpse may
  // begin inside a quoted field.
  if (cut && !head)
    if (std::optional<std::string> last = source.last_lines(std::min(*sizing, LAST_ROWS_BYTES))) {
      // The limit is one field above the column count on purpose: a row that is too long then
      // arrives with columns + 1 fields and is refused, where a limit of columns would cut it to a
      // matching size.
      CsvScanner scanner(dialect, [&](CsvRow& row) {
        if (row.size() == columns) table->measure_row(row);
        return true;
      }, columns + 1);
      scanner.feed(*last);
      scanner.finish();
    }
  const vorn::Style numeric_style = *vorn::Style::parse("bold green");
  for (std::size_t i = 0; i < columns; ++i) {
    // A numeric column must be present in each measured row and look numeric in all of them; one
    // that a short row lacks is treated as text. Without data rows nothing speaks against it, and
    // the columns count as numeric.
    const bool numeric = i < present.size() ? present[i] == data_rows && !not_numeric[i] : data_rows == 0;
    vorn::Text name(i < heading.size() ? heading[i] : std::string());
    if (numeric) {
      layout.add_column_cell(vorn::Cell(std::move(name)), vorn::Justify::Right);
      layout.column_style(numeric_style);
      layout.column_header_fill(numeric_style);
    } else {
      layout.add_column_cell(vorn::Cell(std::move(name)), vorn::Justify::Left);
    }
  }
  // A cell wider than its column (one wider than the rows measured, or a
  // long word in a column narrowed to the width) folds onto more lines of
  // its column rather than losing its end.
  for (vorn::Column& column : layout.columns) column.overflow = vorn::Overflow::Fold;
  return table;
}

// A label that is not given leaves the present one as it is. The widths follow by themselves,
// since proxy() copies the layout each time.
void CsvTable::relabel(std::optional<vorn::Text> title, std::optional<vorn::Text> caption) {
  if (title) layout_.with_title_text(std::move(*title));
  if (caption) layout_.with_caption_text(std::move(*caption));
}

// Returns null when the text does not look like delimited rows, as there is no separate error to
// report here.
std::unique_ptr<CsvTable> build_csv_table(std::string text, std::optional<char32_t> fallback,
                                          const std::optional<std::string>& title,
                                          const std::optional<std::string>& caption, CsvWindow window,
                                          CsvLimits limits) {
  // A string is read again without fail.
  auto built =
      build_csv_table(std::make_shared<const StringSource>(std::move(text)), fallback, title, caption, window, limits);
  return built ? std::move(built).value() : nullptr;
}

}  // namespace vorn_cli
