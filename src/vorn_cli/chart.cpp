/*
 * Turns a file, a URL's body or standard input into a table of cells, and the table into a chart.
 * The text is read as CSV, JSON, JSON lines or bare numbers, picked by the resource's extension or
 * else by its content. CSV cells stay text until a column is drawn: one pass sorts the columns
 * into numeric and other ones to choose the defaults, and the numbers are parsed afterwards, where
 * the first bad cell fails with its row and column. Failures carry an exit class that separates
 * unreadable input from unusable data.
 */
#include "vorn_cli/chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <span>
#include <unordered_map>

#include "vorn/cells.h"
#include "vorn/json.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/utf8.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/csv.h"
#include "vorn_cli/json_lines.h"
#include "vorn_cli/options.h"
#include "vorn_cli/output.h"
#include "vorn_cli/report.h"
#include "vorn_cli/resource.h"
#include "vorn_ext/chart/bar.h"
#include "vorn_ext/chart/heatmap.h"
#include "vorn_ext/chart/line.h"
#include "vorn_ext/chart/sparkline.h"

namespace vorn_cli::chart {

namespace {

// Stands for an empty cell in a column of numbers, so that a blank keeps its place in the row
// order. Text that spells nan is refused by number_value instead.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A cell's text without the spaces around it; most cells start and end with
// a visible ASCII character and are their own trimmed text.
std::string_view trim(std::string_view text) {
  // Bytes from 0x80 up fail this test whether char is signed or not, so text that may begin or end
  // with a Unicode space takes the full trim.
  const auto solid = [](char c) { return c > ' ' && c < 0x7f; };
  if (!text.empty() && solid(text.front()) && solid(text.back())) return text;
  return vorn::utf8::trim_unicode_space(text);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

Failure data_failure(std::string message) { return {ExitClass::Data, std::move(message)}; }

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += quote(n);
  }
  return out;
}

std::string too_long(std::size_t row, std::size_t cells, std::size_t columns) {
  return fmt::format("row {} has {} cells, but the header names {} columns", row, cells, columns);
}

std::string too_large() {
  return fmt::format("the table holds more than {} cells or bytes of cells, the most a chart reads", Data::TEXT_LIMIT);
}

// Names for columns without a header, counted from 1 as Data::column counts positions: 3 gives
// "1", "2" and "3".
std::vector<std::string> numbered(std::size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 1; i <= count; ++i) names.push_back(std::to_string(i));
  return names;
}

}  // namespace

// next is null when the option is the last word; taken(2) covers the option and its value. A
// second --kind replaces the first, a second --x is refused, and --y adds a series in the order
// given.
OptionOutcome ChartOptions::parse_option(std::string_view word, const std::string* next) {
  if (word == "--kind") {
    if (!next) return OptionOutcome::failed("--kind requires spark, bar, line, scatter or heatmap");
    static constexpr std::pair<std::string_view, ChartKind> KINDS[] = {
        {"spark", ChartKind::Spark}, {"sparkline", ChartKind::Spark}, {"bar", ChartKind::Bar},
        {"line", ChartKind::Line},   {"scatter", ChartKind::Scatter}, {"heatmap", ChartKind::Heatmap}};
    for (const auto& [name, k] : KINDS) {
      if (*next == name) {
        kind = k;
        return OptionOutcome::taken(2);
      }
    }
    return OptionOutcome::failed(
        fmt::format("unknown chart kind {} (spark, bar, line, scatter, heatmap)", quote(*next)));
  }
  if (word == "--x") {
    if (!next) return OptionOutcome::failed("--x requires a COLUMN");
    if (x) return OptionOutcome::failed("--x can be given once; a chart has one x column");
    x = *next;
    return OptionOutcome::taken(2);
  }
  if (word == "--y") {
    if (!next) return OptionOutcome::failed("--y requires a COLUMN");
    y.push_back(*next);
    return OptionOutcome::taken(2);
  }
  return OptionOutcome::not_ours();
}

// Goes by a fixed order, --kind, --x, --y, and not by the order on the command line.
std::optional<std::string_view> ChartOptions::first_given() const {
  if (kind) return "--kind";
  if (x) return "--x";
  if (!y.empty()) return "--y";
  return std::nullopt;
}

// ---------------------------------------------------------------- literals

bool is_number_literal(std::string_view text) {
  // Checks the spelling and not the range: 5, -.5, 1. and 2e+3 pass, while a lone point, 1e and
  // +-5 do not. 1e999 passes as well, and number_value refuses it later for its size.
  std::string_view s = text;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (vorn::utf8::equals_ascii_lower(s, "inf") || vorn::utf8::equals_ascii_lower(s, "infinity") ||
      vorn::utf8::equals_ascii_lower(s, "nan"))
    return true;
  std::size_t i = 0, whole = 0, fraction = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++whole;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++fraction;
  }
  if (whole == 0 && fraction == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (digits == 0) return false;
  }
  return i == s.size();
}

// Expects text that is_number_literal accepts, or a JSON number: where the parse ended is not
// checked. The result may be infinite or NaN, which the callers here test for.
double literal_value(std::string_view literal) {
  std::string_view s = literal;
  const bool negative = !s.empty() && s.front() == '-';
  // from_chars takes no leading plus, so the sign is removed here and a minus is applied again at
  // the end.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (vorn::utf8::equals_ascii_lower(s, "nan")) return NaN;
  const double inf = std::numeric_limits<double>::infinity();
  if (vorn::utf8::equals_ascii_lower(s, "inf") || vorn::utf8::equals_ascii_lower(s, "infinity"))
    return negative ? -inf : inf;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small: the decimal magnitude tells which. The first
    // non-zero digit's place plus the exponent.
    long long place = 0;
    bool seen = false, after_point = false;
    std::size_t i = 0;
    // place becomes the number of digits from the first non-zero one to the point, or minus the
    // zeros between the point and that digit. 123e400 gives 3 + 400, so infinity; 0.001e-400 gives
    // -2 - 400, so zero.
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
      if (s[i] == '.') {
        after_point = true;
        continue;
      }
      if (!seen && s[i] != '0') seen = true;
      if (seen && !after_point) ++place;
      if (!seen && after_point) --place;
    }
    long long exponent = 0;
    if (i < s.size()) {
      std::string_view e = s.substr(i + 1);
      const bool minus = !e.empty() && e.front() == '-';
      if (!e.empty() && (e.front() == '+' || e.front() == '-')) e.remove_prefix(1);
      // The cap keeps the next step, ten times the value plus a digit, within long long however
      // many digits the exponent has.
      for (char c : e) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
      if (minus) exponent = -exponent;
    }
    // Without a non-zero digit the value is zero whatever the exponent says.
    value = seen && place + exponent > 0 ? inf : 0.0;
  }
  return negative ? -value : value;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::decode(text, i, c);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\0': out += "\\0"; break;
      default:
        // A character from 0x80 up that takes no cells would be invisible, so it is spelled out
        // too. A replacement character decoded from a single byte stands for malformed input; a
        // real one is the three bytes EF BF BD and is treated like other characters.
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x80 && vorn::cells::char_cell_width(c) == 0) ||
            (c == vorn::utf8::REPLACEMENT && n == 1 && static_cast<unsigned char>(text[i]) != 0xef))
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
          out.append(text.substr(i, n));
    }
    i += n;
  }
  out += '"';
  return out;
}

// ------------------------------------------------------------------- cells

std::string Value::label() const {
  switch (kind) {
    case Kind::Empty: return {};
    case Kind::Text: return std::string(text);
    case Kind::Number: break;
  }
  // Fixed notation writes 1e21 as a 1 and 21 zeros. The largest double has 309 digits before the
  // point and the smallest ones need fewer than 400 characters, so a finite value fits the buffer.
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", number);
  return std::string(buffer, end);
}

namespace {

// The value of a plain decimal literal (a digit or a point first, after an
// optional minus) that reads whole and within the float's range, as most
// cells of numbers are; none for any other text, which takes the full
// reading (a plus sign, inf and nan, a value out of range, not a number).
std::optional<double> plain_number(std::string_view t) {
  const std::size_t first = !t.empty() && t.front() == '-' ? 1 : 0;
  // from_chars would also read inf and nan; asking for a digit or a point first leaves those to
  // the full reading.
  if (first >= t.size() || !(is_digit(t[first]) || t[first] == '.')) return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

// The readers here store a number only when it is finite, so it is returned unchecked. Blank text
// is NaN and not a failure. 1e-999 fails the quick parse and then reads as 0, while 1e999, inf and
// nan are refused as not finite.
vorn::Result<double, std::string> Value::number_value() const {
  switch (kind) {
    case Kind::Empty: return NaN;
    case Kind::Number: return number;
    case Kind::Text: break;
  }
  const std::string_view t = trim(text);
  if (t.empty()) return NaN;
  if (const std::optional<double> plain = plain_number(t)) return *plain;
  if (!is_number_literal(t)) return vorn::err(fmt::format("{} is not a number", quote(text)));
  const double v = literal_value(t);
  if (!std::isfinite(v)) return vorn::err(fmt::format("{} is not a finite number", quote(text)));
  return v;
}

// Rows lie end to end: starts_ holds the index of a row's first cell, and a row ends where the
// next one begins or at the last cell. With starts 0 and 2 and five cells, row 0 has 2 and row 1
// has 3. The row must exist.
std::size_t Data::width(std::size_t row) const {
  const std::size_t end = row + 1 < starts_.size() ? starts_[row + 1] : ends_.size();
  return end - starts_[row];
}

// A column past the end of a short row reads as empty. The cells share one byte string, in which
// ends_ marks where each stops: the text ab, a number and the text c give the ends 2, 10 and 11,
// so the number is bytes 2 to 9.
Value Data::cell(std::size_t row, std::size_t index) const {
  if (index >= width(row)) return {};
  const std::size_t i = starts_[row] + index;
  const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
  switch (kinds_[i]) {
    case Value::Kind::Empty: break;
    case Value::Kind::Text: return Value::of_text(std::string_view(bytes_).substr(begin, ends_[i] - begin));
    case Value::Kind::Number: {
      double n = 0.0;
      // A number may start at an odd offset behind a text, so its bytes are copied out and not
      // read through a double pointer.
      std::memcpy(&n, bytes_.data() + begin, sizeof n);
      return Value::of_number(n);
    }
  }
  return {};
}

namespace {

std::size_t bytes_of(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Empty: return 0;
    case Value::Kind::Text: return v.text.size();
    case Value::Kind::Number: return sizeof(double);
  }
  return 0;
}

}  // namespace

// Appends to the row started last, and changes nothing when it returns false. bytes_ never
// outgrows TEXT_LIMIT, so the subtraction cannot wrap. The offsets are stored in 32 bits, which
// bounds how high that limit may be set.
bool Data::add(const Value& cell) {
  const std::size_t size = bytes_of(cell);
  if (ends_.size() >= TEXT_LIMIT || size > TEXT_LIMIT - bytes_.size()) return false;
  if (cell.kind == Value::Kind::Text) bytes_.append(cell.text);
  if (cell.kind == Value::Kind::Number) {
    char raw[sizeof(double)];
    std::memcpy(raw, &cell.number, sizeof raw);
    bytes_.append(raw, sizeof raw);
  }
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  kinds_.push_back(cell.kind);
  return true;
}

// Measures the whole row before starting it, so a row that does not fit leaves the table as it
// was. After that check the add calls cannot run into the limit, and their results are not looked
// at.
bool Data::add_row(std::span<const Value> cells) {
  std::size_t size = 0;
  for (const Value& v : cells) size += bytes_of(v);
  if (cells.size() > TEXT_LIMIT - ends_.size() || size > TEXT_LIMIT - bytes_.size()) return false;
  start_row();
  for (const Value& v : cells) add(v);
  return true;
}

// A name wins over a position: with the columns a, 1 and b, the text 1 picks the second column and
// 3 picks b. Of two equal names the first is found. Positions count from 1, so 0 is refused.
vorn::Result<std::size_t, Failure> Data::column(std::string_view text) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == text) return i;
  if (std::optional<std::uint64_t> n = parse_unsigned(text); n && *n >= 1 && *n <= columns.size())
    return static_cast<std::size_t>(*n - 1);
  return vorn::err(data_failure(fmt::format("no column {}; the columns are {}", quote(text),
                                            columns.empty() ? std::string("none") : quoted_list(columns))));
}

namespace {

// Reads the column's numbers in row order, handing each to `put(row, value)`
// (NaN for an empty cell); the first cell that is not a number fails.
template <class Put>
std::optional<Failure> read_numbers(const Data& data, std::size_t index, Put&& put) {
  for (std::size_t r = 0; r < data.row_count(); ++r) {
    auto v = data.cell(r, index).number_value();
    if (!v) {
      const std::string& name = index < data.columns.size() ? data.columns[index] : std::string();
      // The row number counts rows of data from 1, with a header left out.
      return data_failure(fmt::format("row {}, column {}: {}", r + 1, quote(name), v.error()));
    }
    put(r, *v);
  }
  return std::nullopt;
}

}  // namespace

vorn::Result<std::vector<double>, Failure> Data::numbers(std::size_t index) const {
  std::vector<double> out(row_count());
  if (std::optional<Failure> failed = read_numbers(*this, index, [&](std::size_t r, double v) { out[r] = v; }))
    return vorn::err(std::move(*failed));
  return out;
}

// ----------------------------------------------------------------- readers

vorn::Result<Data, std::string> parse_csv(std::string_view text, std::optional<char32_t> fallback) {
  std::size_t sample = 0;
  // The sample is measured in decoded characters, so it ends between two of them and not inside a
  // UTF-8 sequence.
  for (std::size_t chars = 0; sample < text.size() && chars < 1024; ++chars) {
    char32_t c = 0;
    sample += vorn::utf8::decode(text, sample, c);
  }
  const std::optional<CsvDialect> sniffed =
      sniff(text.substr(0, sample), std::span<const char32_t>(CSV_DELIMITERS));
  CsvDialect dialect;
  if (sniffed) {
    dialect = *sniffed;
  } else {
    dialect.delimiter = fallback.value_or(U',');
    dialect.quote = U'"';
    dialect.double_quote = true;
    dialect.skip_initial_space = false;
  }
  // Rows go into the table as they are read, so the text's fields are never
  // held twice over (a million rows cost their cells once). Rows without a
  // field, or with one blank field, are skipped.
  Data data;
  std::optional<CsvRow> first;
  bool header = false;
  std::size_t widest = 0, count = 0;
  std::optional<std::string> failure;
  const auto add = [&](const CsvRow& fields) {
    data.start_row();
    for (const std::string& f : fields) {
      if (!data.add(trim(f).empty() ? Value::empty() : Value::of_text(f))) {
        failure = too_large();
        return false;
      }
    }
    return true;
  };
  CsvScanner scanner(dialect, [&](CsvRow& row) {
    if (row.empty() || (row.size() == 1 && trim(row[0]).empty())) return true;
    if (!first) {
      first = row;
      // One non-blank field that is not a number makes the first row a header: year,2020 is one,
      // while 1,,3 is a row of data and the columns are then numbered.
      header = std::any_of(first->begin(), first->end(), [](const std::string& f) {
        const std::string_view t = trim(f);
        return !t.empty() && !is_number_literal(t);
      });
      if (header) {
        for (const std::string& f : *first) data.columns.emplace_back(trim(f));
      } else {
        widest = row.size();
        if (!add(row)) return false;
      }
      // The header is counted too, so after it count is 1, the number of the first data row, and
      // too_long can report it unchanged.
      ++count;
      return true;
    }
    // A longer row would have cells without a column name. A shorter one is accepted, and its
    // missing cells read as empty.
    if (header && row.size() > first->size()) {
      failure = too_long(count, row.size(), first->size());
      return false;
    }
    widest = std::max(widest, row.size());
    if (!add(row)) return false;
    ++count;
    return true;
  });
  scanner.feed(text);
  scanner.finish();
  // A callback that returned false has set failure first; the half-filled table is dropped here.
  if (failure) return vorn::err(std::move(*failure));
  // Text with a header and nothing else gets past this check with no rows, and chart reports it.
  if (!first) return vorn::err(std::string("no rows to chart"));
  if (!header) data.columns = numbered(widest);
  return data;
}

namespace {

using vorn::json::Node;

// Adds the node's cell to the table's last row. A number beyond the float's
// range keeps its text and fails when read; an array or object is its compact
// JSON text.
bool add_cell(Data& data, const Node* node) {
  // A key missing from a record, or a position past the end of a short column, arrives as a null
  // pointer and becomes the same empty cell as a JSON null.
  if (!node) return data.add(Value::empty());
  switch (node->kind()) {
    case Node::Kind::Null: return data.add(Value::empty());
    case Node::Kind::Number: {
      const double v = literal_value(node->text());
      return data.add(std::isfinite(v) ? Value::of_number(v) : Value::of_text(node->text()));
    }
    case Node::Kind::NonFinite:
    case Node::Kind::String: return data.add(Value::of_text(node->text()));
    default: return data.add(Value::of_text(compact_json(*node)));
  }
}

bool add_row_of(Data& data, const Node& array) {
  data.start_row();
  for (const Node& n : array.elements())
    if (!add_cell(data, &n)) return false;
  return true;
}

}  // namespace

// Accepts records, rows, a flat array of scalars, or an object whose members are arrays; an array
// mixing objects or arrays with other kinds is refused. The nodes stay in value for the whole
// call, which the index of keys below relies on.
vorn::Result<Data, std::string> json_to_data(vorn::json::Node value) {
  const auto shape = [] {
    return vorn::err(std::string("expected an array of records, of numbers or of rows, or an object of columns"));
  };
  const auto full = [] { return vorn::err(too_large()); };
  Data data;
  if (value.kind() == Node::Kind::Array) {
    Node::Array& items = value.elements();
    const auto all = [&](Node::Kind k) {
      return std::all_of(items.begin(), items.end(), [k](const Node& n) { return n.kind() == k; });
    };
    // An empty array meets this test as well and gives a table without columns or rows, so the
    // branch for rows can rely on there being a first item.
    if (all(Node::Kind::Object)) {
      // Records: the union of the keys in order of first appearance.
      std::unordered_map<std::string_view, std::size_t> index;
      std::vector<std::string> names;
      // A record with a = 1 followed by one with b = 2 gives the columns a and b and the rows 1,
      // empty and empty, 2.
      for (Node& record : items)
        for (Node::Member& m : record.members())
          if (index.emplace(m.first, names.size()).second) names.push_back(m.first);
      std::vector<const Node*> row(names.size());
      for (Node& record : items) {
        std::fill(row.begin(), row.end(), nullptr);
        // A key given twice in one record: the first value stands.
        for (Node::Member& m : record.members())
          if (const Node*& slot = row[index.at(m.first)]; !slot) slot = &m.second;
        data.start_row();
        for (const Node* n : row)
          if (!add_cell(data, n)) return full();
      }
      data.columns = std::move(names);
      return data;
    }
    if (all(Node::Kind::Array)) {
      std::size_t start = 0;
      // The first row names the columns only when it is made of strings alone: [["x","y"],[1,2]]
      // is a header and one row. Unlike in CSV, one string among numbers is not enough.
      const bool header = !items.front().elements().empty() &&
                          std::all_of(items.front().elements().begin(), items.front().elements().end(),
                                      [](const Node& n) { return n.kind() == Node::Kind::String; });
      if (header) {
        for (const Node& n : items.front().elements()) data.columns.push_back(n.text());
        start = 1;
        // The lengths are checked before a row is added. The header has index 0, so r is already
        // the number of the data row.
        for (std::size_t r = 1; r < items.size(); ++r)
          if (items[r].elements().size() > data.columns.size())
            return vorn::err(too_long(r, items[r].elements().size(), data.columns.size()));
      } else {
        std::size_t widest = 0;
        for (const Node& n : items) widest = std::max(widest, n.elements().size());
        data.columns = numbered(widest);
      }
      for (std::size_t r = start; r < items.size(); ++r)
        if (!add_row_of(data, items[r])) return full();
      return data;
    }
    // Booleans and nulls pass along with numbers and strings: [1,null,"3"] gives three rows in one
    // column, the second of them empty.
    const bool scalars = std::none_of(items.begin(), items.end(), [](const Node& n) {
      return n.kind() == Node::Kind::Object || n.kind() == Node::Kind::Array;
    });
    if (!scalars) return shape();
    data.columns = {"value"};
    for (const Node& n : items) {
      data.start_row();
      if (!add_cell(data, &n)) return full();
    }
    return data;
  }
  if (value.kind() == Node::Kind::Object) {
    Node::Object& members = value.members();
    // all_of holds for an object without members, so that case is asked for separately and
    // refused.
    if (members.empty() || !std::all_of(members.begin(), members.end(), [](const Node::Member& m) {
          return m.second.kind() == Node::Kind::Array;
        }))
      return shape();
    // The longest column sets the number of rows: {"a":[1,2],"b":[3]} gives the rows 1, 3 and 2,
    // empty.
    std::size_t longest = 0;
    for (const Node::Member& m : members) longest = std::max(longest, m.second.elements().size());
    for (const Node::Member& m : members) data.columns.push_back(m.first);
    // Each row holds a cell of every column; a shorter column's are empty.
    for (std::size_t r = 0; r < longest; ++r) {
      data.start_row();
      for (const Node::Member& m : members) {
        const Node::Array& column = m.second.elements();
        if (!add_cell(data, r < column.size() ? &column[r] : nullptr)) return full();
      }
    }
    return data;
  }
  return shape();
}

// Gathers one object per line into an array that json_to_data can take as records. whole_error is
// the message of an earlier attempt to read the text as one document. It is reported when parsing
// fails before the first object, as the text then shows no sign of being JSON lines.
vorn::Result<vorn::json::Node, std::string> json_lines(std::string_view text,
                                                       const std::optional<std::string>& whole_error) {
  Node::Array objects;
  std::size_t number = 0, start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A carriage return is removed only where a line feed follows it.
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = next;
    // Blank lines are counted before they are skipped, so the number matches the line in the
    // input.
    ++number;
    if (trim(line).empty()) continue;
    vorn::VornResult<Node> parsed = vorn::json::Parser::parse(line);
    if (!parsed) {
      if (whole_error && objects.empty()) return vorn::err(fmt::format("not valid JSON: {}", *whole_error));
      return vorn::err(fmt::format("line {}: {}", number, parsed.error().message()));
    }
    if (parsed->kind() != Node::Kind::Object) return vorn::err(fmt::format("line {}: expected a JSON object", number));
    objects.push_back(std::move(parsed).value());
  }
  return Node::array(std::move(objects));
}

// An empty optional means that the text is not a list of numbers, which load answers by trying
// CSV; an error means that it is too large. Numbers gathered before the first other word are
// dropped with the table.
vorn::Result<std::optional<Data>, std::string> parse_numbers(std::string_view text) {
  Data data;
  data.columns = {"value"};
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    std::size_t n = vorn::utf8::decode(text, i, c);
    if (vorn::utf8::is_unicode_space(c)) {
      i += n;
      continue;
    }
    const std::size_t begin = i;
    while (i < text.size()) {
      n = vorn::utf8::decode(text, i, c);
      if (vorn::utf8::is_unicode_space(c)) break;
      i += n;
    }
    const std::string_view token = text.substr(begin, i - begin);
    if (!is_number_literal(token)) return std::optional<Data>();
    const double v = literal_value(token);
    data.start_row();
    // inf, nan and 1e999 count as numbers here but are kept as text, so that drawing them fails
    // with their own spelling and the text is not taken for CSV.
    if (!data.add(std::isfinite(v) ? Value::of_number(v) : Value::of_text(token))) return vorn::err(too_large());
  }
  if (data.row_count() == 0) return std::optional<Data>();
  return std::optional<Data>(std::move(data));
}

// ----------------------------------------------------------------- command

namespace {

vorn::Result<Data, std::string> json_route(std::string_view text) {
  vorn::VornResult<Node> whole = vorn::json::Parser::parse(text);
  if (whole) return json_to_data(std::move(whole).value());
  // Two records on two lines fail as one document and are read again line by line; the first error
  // goes along in case that fails at once too.
  auto lines = json_lines(text, vorn::json::command_message(whole.error()));
  if (!lines) return vorn::err(std::move(lines.error()));
  return json_to_data(std::move(lines).value());
}

// Looks behind the last slash or backslash, so a dot in a directory's name does not count:
// data/Q1.CSV gives csv, and v1.2/data gives nothing.
std::string extension_of(std::string_view resource) {
  const std::size_t slash = resource.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? resource : resource.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return {};
  return ascii_lower(last.substr(dot + 1));
}

enum class CellKind { Blank, Numeric, Other };

// Goes by spelling, so inf and 1e999 are numeric here although number_value refuses them. A column
// holding them is therefore charted by default and fails with a message, where text would make it
// drop out.
CellKind classify(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Empty: return CellKind::Blank;
    case Value::Kind::Number: return CellKind::Numeric;
    case Value::Kind::Text: break;
  }
  const std::string_view t = trim(v.text);
  if (t.empty()) return CellKind::Blank;
  return is_number_literal(t) ? CellKind::Numeric : CellKind::Other;
}

// What one pass over the table tells of a column: whether it holds a number,
// and the first row holding a value that is not one.
struct ColumnKinds {
  bool any_number = false;
  std::optional<std::size_t> other;

  // Only numbers and blanks, with at least one number.
  bool numeric() const { return any_number && !other; }
};

std::vector<ColumnKinds> column_kinds(const Data& data) {
  std::vector<ColumnKinds> out(data.columns.size());
  for (std::size_t r = 0; r < data.row_count(); ++r) {
    // Cells that a short row lacks are not visited, which has the same effect as a blank.
    const std::size_t width = std::min(data.width(r), out.size());
    for (std::size_t c = 0; c < width; ++c) {
      ColumnKinds& k = out[c];
      // A column known to hold both is done with.
      if (k.other && k.any_number) continue;
      switch (classify(data.cell(r, c))) {
        case CellKind::Numeric: k.any_number = true; break;
        case CellKind::Other:
          if (!k.other) k.other = r;
          break;
        case CellKind::Blank: break;
      }
    }
  }
  return out;
}

// A series: its column's name as shown (controls made visible) and numbers.
struct SeriesData {
  std::string name;
  std::vector<double> values;
};

// A line or scatter chart: each series' points read straight from the table
// (no column of numbers held beside them), every series before the x column.
vorn::Result<std::unique_ptr<vorn::Renderable>, Failure> plot(const Data& data, std::optional<std::size_t> x,
                                                               const std::vector<std::size_t>& ys, bool scatter) {
  namespace ch = vorn_ext::chart;
  const std::size_t count = data.row_count();
  std::vector<ch::line::Series> all(ys.size());
  for (std::size_t i = 0; i < ys.size(); ++i) {
    ch::line::Series& s = all[i];
    s.name = controls::name(data.columns[ys[i]]);
    if (scatter) s.kind = ch::line::SeriesKind::Scatter;
    s.points.resize(count);
    if (std::optional<Failure> failed =
            read_numbers(data, ys[i], [&](std::size_t r, double v) { s.points[r].second = v; }))
      return vorn::err(std::move(*failed));
  }
  // The x values are read into the first series and copied to the others, so ys must not be empty;
  // build has checked that.
  std::vector<std::pair<double, double>>& first = all.front().points;
  if (x) {
    if (std::optional<Failure> failed =
            read_numbers(data, *x, [&](std::size_t r, double v) { first[r].first = v; })) {
      failed->message =
          fmt::format("{} (a line or scatter chart's --x is a position; --kind bar takes labels)", failed->message);
      return vorn::err(std::move(*failed));
    }
  } else {
    // Without an x column the rows stand at 1, 2, 3 and so on.
    for (std::size_t r = 0; r < count; ++r) first[r].first = static_cast<double>(r + 1);
  }
  // The copying has to be done before the series are moved into the chart below, as first refers
  // to the points of one of them.
  for (std::size_t i = 1; i < all.size(); ++i)
    for (std::size_t r = 0; r < count; ++r) all[i].points[r].first = first[r].first;
  auto lines = std::make_unique<ch::line::LineChart>();
  for (ch::line::Series& s : all) lines->series(std::move(s));
  return std::unique_ptr<vorn::Renderable>(std::move(lines));
}

}  // namespace

// A known extension settles the format, so a .csv file of plain numbers keeps its rows. Otherwise
// an opening bracket or brace means JSON, a text made of numbers alone becomes one column, and the
// rest is CSV. Numbers are tried before CSV, so 3 4 5 on one line makes three rows and not one.
vorn::Result<Data, std::string> load(std::string_view resource, std::string_view text) {
  const std::string ext = extension_of(resource);
  if (ext == "csv") return parse_csv(text, U',');
  if (ext == "tsv") return parse_csv(text, U'\t');
  if (ext == "json") return json_route(text);
  if (ext == "jsonl" || ext == "ndjson") {
    auto lines = json_lines(text, std::nullopt);
    if (!lines) return vorn::err(std::move(lines.error()));
    return json_to_data(std::move(lines).value());
  }
  std::size_t i = 0;
  char32_t c = 0;
  while (i < text.size()) {
    const std::size_t n = vorn::utf8::decode(text, i, c);
    if (!vorn::utf8::is_unicode_space(c)) break;
    i += n;
  }
  if (i < text.size() && (text[i] == '[' || text[i] == '{')) return json_route(text);
  auto numbers = parse_numbers(text);
  if (!numbers) return vorn::err(std::move(numbers.error()));
  if (*numbers) return std::move(**numbers);
  return parse_csv(text, std::nullopt);
}

// Chooses the columns, then draws them. Columns named in the options are taken as they are, even
// when they hold text, and fail at the first cell that is not a number; the kinds found by the
// scan guide the defaults alone. left_out may be null, and then dropped columns go unmentioned.
vorn::Result<std::unique_ptr<vorn::Renderable>, Failure> build(const Data& data, const ChartOptions& options,
                                                               std::vector<std::string>* left_out) {
  const ChartKind kind = options.kind.value_or(ChartKind::Line);
  const std::vector<ColumnKinds> kinds = column_kinds(data);
  std::optional<std::size_t> x;
  if (options.x) {
    auto c = data.column(*options.x);
    if (!c) return vorn::err(std::move(c.error()));
    x = *c;
  } else if (kind == ChartKind::Bar || kind == ChartKind::Heatmap) {
    // Bars and heatmap rows take their labels from the first column that is not purely numeric,
    // which may be a blank one. The other kinds get no x column by default.
    for (std::size_t c = 0; c < kinds.size() && !x; ++c)
      if (!kinds[c].numeric()) x = c;
  }
  std::vector<std::size_t> ys;
  if (!options.y.empty()) {
    for (const std::string& y : options.y) {
      auto c = data.column(y);
      if (!c) return vorn::err(std::move(c.error()));
      ys.push_back(*c);
    }
  } else {
    for (std::size_t c = 0; c < kinds.size(); ++c)
      if (kinds[c].numeric() && c != x) ys.push_back(c);
    // The columns of numbers with a value that is not one: never dropped
    // without a word.
    for (std::size_t c = 0; left_out && c < kinds.size(); ++c) {
      const ColumnKinds& k = kinds[c];
      if (c == x || !k.any_number || !k.other) continue;
      left_out->push_back(fmt::format("column {} is left out: row {} holds {}, which is not a number",
                                      quote(data.columns[c]), *k.other + 1, quote(data.cell(*k.other, c).label())));
    }
  }
  if (ys.empty())
    return vorn::err(data_failure(fmt::format("no numeric column to chart; name one with --y (the columns are {})",
                                              quoted_list(data.columns))));
  // Each series is drawn, and named in a legend, on its own: a table of a
  // million numeric columns would cost a thousand times the table.
  if (ys.size() > MAX_SERIES)
    return vorn::err(data_failure(fmt::format("{} columns to chart, more than {}; name the ones to chart with --y",
                                              ys.size(), MAX_SERIES)));
  const std::size_t count = data.row_count();
  namespace ch = vorn_ext::chart;
  // Line and scatter charts return here, before the copies of the columns below are made, so the
  // switch has spark, bar and heatmap left to draw.
  if (kind == ChartKind::Line || kind == ChartKind::Scatter) return plot(data, x, ys, kind == ChartKind::Scatter);
  std::vector<SeriesData> series;
  series.reserve(ys.size());
  for (std::size_t c : ys) {
    auto values = data.numbers(c);
    if (!values) return vorn::err(std::move(values.error()));
    series.push_back({controls::name(data.columns[c]), std::move(values).value()});
  }
  // Rows without an x column are labelled with their number, counted from 1.
  const auto label = [&](std::size_t r) { return x ? controls::name(data.cell(r, *x).label()) : std::to_string(r + 1); };

  switch (kind) {
    case ChartKind::Spark: {
      const auto spark = [](std::vector<double> values) {
        auto s = std::make_shared<ch::sparkline::Sparkline>();
        s->values = std::move(values);
        return s;
      };
      // A single series is drawn by itself, without its name; several become a grid with the name
      // to the left of each line. Row labels play no part in this kind.
      if (series.size() == 1) {
        auto s = std::make_unique<ch::sparkline::Sparkline>();
        s->values = std::move(series.front().values);
        return std::unique_ptr<vorn::Renderable>(std::move(s));
      }
      auto grid = std::make_unique<vorn::Table>(vorn::Table::grid());
      grid->add_column_justify("", vorn::Justify::Left);
      grid->add_column_justify("", vorn::Justify::Left);
      for (SeriesData& s : series)
        grid->add_row_cells({vorn::Cell(vorn::Text(s.name)), vorn::Cell(spark(std::move(s.values)))});
      return std::unique_ptr<vorn::Renderable>(std::move(grid));
    }
    case ChartKind::Bar: {
      auto bars = std::make_unique<ch::bar::BarChart>();
      for (std::size_t r = 0; r < count; ++r) {
        // With one series a bar is named by its row alone. With several, the bars of a row stand
        // together under names such as Jan sales and Jan costs, and the styles repeat after five:
        // the sixth series gets chart.series.1 again.
        if (series.size() == 1) {
          bars->push({label(r), series.front().values[r], std::nullopt});
          continue;
        }
        const std::string l = label(r);
        for (std::size_t i = 0; i < series.size(); ++i)
          bars->push({fmt::format("{} {}", l, series[i].name), series[i].values[r],
                      fmt::format("chart.series.{}", i % 5 + 1)});
      }
      return std::unique_ptr<vorn::Renderable>(std::move(bars));
    }
    case ChartKind::Heatmap: {
      auto map = std::make_unique<ch::heatmap::Heatmap>();
      std::vector<std::string> names;
      std::size_t widest = 0;
      for (const SeriesData& s : series) {
        names.push_back(s.name);
        widest = std::max(widest, vorn::cells::cell_len(s.name));
      }
      map->columns(std::move(names));
      // One cell more than the widest name leaves a gap between headings, and the cap keeps a long
      // name from widening the whole map. A widest name of 4 cells gives 5, one of 20 gives 12,
      // and empty names give 2.
      map->cell_width(widest == 0 ? 2 : std::min<std::size_t>(widest + 1, 12));
      std::vector<double> values(series.size());
      for (std::size_t r = 0; r < count; ++r) {
        for (std::size_t i = 0; i < series.size(); ++i) values[i] = series[i].values[r];
        map->row(label(r), values);
      }
      return std::unique_ptr<vorn::Renderable>(std::move(map));
    }
    case ChartKind::Line:
    case ChartKind::Scatter: break;
  }
  return vorn::err(data_failure("unknown chart kind"));
}

// Reads the resource, loads it into a table and builds the chart. Trouble with reading is an Input
// failure, and content that cannot be charted is a Data failure. Warnings about columns left out
// are written only when a chart was built, so a failure is reported without them.
vorn::Result<std::unique_ptr<vorn::Renderable>, Failure> chart(const Cli& cli) {
  const std::string resource = cli.resource.value_or("-");
  const std::string name = resource_name(cli.resource);
  std::string text;
  if (is_url(resource)) {
    auto fetched = fetch_url(resource, cli.extensions.encoding);
    if (!fetched) return vorn::err(Failure{ExitClass::Input, std::move(fetched.error())});
    text = std::move(fetched->body);
  } else {
    // Any size: a file as large as it is, standard input up to a share of
    // the memory.
    auto read = read_resource_limited(cli.resource, cli.extensions.encoding, stream_read_limit(cli.resource));
    if (!read) return vorn::err(Failure{ExitClass::Input, fmt::format("cannot read {}: {}", name, read.error())});
    text = std::move(read).value();
  }
  // A byte order mark would otherwise stick to the first column's name or hide an opening bracket
  // from load.
  std::string_view body = text;
  while (body.starts_with("\xef\xbb\xbf")) body.remove_prefix(3);
  auto data = load(resource, body);
  // The table holds its own copy of every cell: the text is done with.
  body = {};
  // Swapping with an empty string gives the memory back, which clear does not promise. body
  // pointed into text, so it is emptied first.
  std::string().swap(text);
  if (!data) return vorn::err(data_failure(fmt::format("{}: {}", name, data.error())));
  // A CSV header without rows and an empty JSON array both load without an error and are caught
  // here.
  if (data->row_count() == 0) return vorn::err(data_failure(fmt::format("{}: no rows to chart", name)));
  std::vector<std::string> left_out;
  auto built = build(*data, cli.chart, &left_out);
  if (built) {
    for (const std::string& line : left_out) write_stderr(fmt::format("vorn: warning: {}: {}\n", name, line));
  }
  return built;
}

}  // namespace vorn_cli::chart
