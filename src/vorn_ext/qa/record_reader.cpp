/*
 * Walks JSON text once with a single cursor and hands the values straight to the caller's
 * callbacks. read_record and read_sequence open a container, step through it with next_key or
 * next_element, and call back for the value, which the callback takes with a typed reader or a
 * nested record. Two pieces of state link these calls: frames_ holds the open containers, and
 * colon_pending_ tells value_start that a key was read and its colon is still ahead. A failure
 * comes back as a ReadError and the cursor is not rewound, so reading cannot resume after one.
 */
#include "vorn_ext/qa/record_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "vorn/utf8.h"
#include "vorn_ext/qa/common_text.h"
#include "vorn/hex_digit.h"

namespace vorn_ext::qa {
namespace {

using vorn::Unit;

constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
constexpr std::string_view EOF_LIST = "EOF while parsing a list";
constexpr std::string_view EOF_OBJECT = "EOF while parsing an object";
constexpr std::string_view EOF_STRING = "EOF while parsing a string";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leaves the value type open, so one helper serves functions returning ReadResult of Unit, bool,
// Number and the rest.
vorn::Err<ReadError> fail(ReadError e) { return vorn::err(std::move(e)); }

}  // namespace

// JSON counts just these four characters as white space. Another one, such as a form feed, stops
// the loop and is refused by whichever reader looks next.
void RecordReader::skip_whitespace() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
    ++pos_;
  }
}

ReadError RecordReader::error_at(std::size_t index, std::string message) const {
  // At the end of the text peek_error asks for one byte too many; the clamp keeps the loop in
  // bounds and points at the last character.
  index = std::min(index, text_.size());
  std::size_t line = 1;
  std::size_t start_of_line = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      start_of_line = i + 1;
    }
  }
  return ReadError{at_position(std::move(message), line, index - start_of_line)};
}

// The character about to be read.
ReadError RecordReader::peek_error(std::string message) const {
  return error_at(pos_ + 1, std::move(message));
}

// The character just read.
ReadError RecordReader::read_error(std::string message) const {
  return error_at(pos_, std::move(message));
}

ReadError RecordReader::error_here(std::string message) const {
  return peek_error(std::move(message));
}

// Before a member's value: its ":".
ReadResult<Unit> RecordReader::value_start() {
  // The flag is set after an object key, so array elements and the top-level value pass straight
  // on without looking for a colon. On success the cursor stands on an existing character that is
  // not white space, which is why callers may peek() without testing at_end() first.
  if (colon_pending_) {
    colon_pending_ = false;
    skip_whitespace();
    if (at_end()) return fail(peek_error(std::string(EOF_OBJECT)));
    if (peek() != ':') return fail(peek_error("expected `:`"));
    ++pos_;
  }
  skip_whitespace();
  if (at_end()) return fail(peek_error(std::string(EOF_VALUE)));
  return Unit{};
}

ReadResult<Unit> RecordReader::enter(bool array) {
  // Tested before the cursor moves, so the error points at the bracket itself. With 127 containers
  // open, the 128th is refused, and this holds inside skipped values too.
  if (frames_.size() + 1 > MAX_DEPTH) return fail(peek_error("recursion limit exceeded"));
  ++pos_;
  frames_.push_back(Frame{array, true});
  return Unit{};
}

// Needs an object as the innermost frame. It gives the key, or none once the closing brace is
// consumed and the frame popped. After a key the caller must read or skip the value before calling
// again, or the leftover ":" is met where "," or "}" is expected.
ReadResult<std::optional<std::string>> RecordReader::next_key() {
  Frame& frame = frames_.back();
  skip_whitespace();
  if (at_end()) return fail(peek_error(std::string(EOF_OBJECT)));
  if (peek() == '}') {
    ++pos_;
    frames_.pop_back();
    return std::optional<std::string>();
  }
  // A comma is due before every member but the first: {"a":1 "b":2} fails for the missing comma,
  // and {"a":1,} fails as a trailing comma.
  if (!frame.first) {
    if (peek() != ',') return fail(peek_error("expected `,` or `}`"));
    ++pos_;
    skip_whitespace();
    if (at_end()) return fail(peek_error(std::string(EOF_VALUE)));
    if (peek() == '}') return fail(peek_error("trailing comma"));
  }
  frame.first = false;
  if (peek() != '"') return fail(peek_error("key must be a string"));
  auto key = parse_string();
  if (!key) return fail(std::move(key.error()));
  colon_pending_ = true;
  return std::optional<std::string>(std::move(*key));
}

// Needs an array as the innermost frame. True means an element is due at the cursor, not that one
// is well formed: for "[,1]" it returns true and the value reader refuses the comma. False means
// the bracket is consumed and the frame popped.
ReadResult<bool> RecordReader::next_element() {
  Frame& frame = frames_.back();
  skip_whitespace();
  if (at_end()) return fail(peek_error(std::string(EOF_LIST)));
  if (peek() == ']') {
    ++pos_;
    frames_.pop_back();
    return false;
  }
  if (!frame.first) {
    if (peek() != ',') return fail(peek_error("expected `,` or `]`"));
    ++pos_;
    skip_whitespace();
    if (at_end()) return fail(peek_error(std::string(EOF_VALUE)));
    if (peek() == ']') return fail(peek_error("trailing comma"));
  }
  frame.first = false;
  return true;
}

// Closes an array-form record after its last field, where no further element is allowed. With two
// fields, [1,2] passes, [1,2,] fails as a trailing comma and [1,2,3] as trailing characters.
ReadResult<Unit> RecordReader::end_array_record() {
  skip_whitespace();
  if (at_end()) return fail(peek_error(std::string(EOF_LIST)));
  if (peek() == ']') {
    ++pos_;
    frames_.pop_back();
    return Unit{};
  }
  if (peek() == ',') {
    ++pos_;
    skip_whitespace();
    if (!at_end() && peek() == ']') return fail(peek_error("trailing comma"));
  }
  return fail(peek_error("trailing characters"));
}

ReadResult<Unit> RecordReader::read_record(
    std::string_view name, std::span<const RecordField> fields,
    const std::function<ReadResult<Unit>(std::size_t)>& read_field) {
  if (auto start = value_start(); !start) return start;
  const std::string expected = "struct " + std::string(name);
  if (peek() == '[') {
    if (auto entered = enter(true); !entered) return entered;
    // The loop index doubles as the count of elements read, so [1,2] for a record of three fields
    // reports length 2.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto more = next_element();
      if (!more) return fail(std::move(more.error()));
      if (!*more) {
        return fail(peek_error(invalid_length(
            i, expected + " with " + std::to_string(fields.size()) + " elements")));
      }
      if (auto field = read_field(i); !field) return field;
    }
    return end_array_record();
  }
  if (peek() != '{') return fail(invalid_type_here(expected));
  if (auto entered = enter(false); !entered) return entered;
  std::vector<bool> seen(fields.size(), false);
  while (true) {
    auto key = next_key();
    if (!key) return fail(std::move(key.error()));
    if (!*key) break;
    // The size of the list stands for "no such field", since valid indexes stop one below it.
    std::size_t index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name == **key) {
        index = i;
        break;
      }
    }
    if (index == fields.size()) {
      // Also consumes the colon that next_key left pending. Unknown keys are not marked as seen,
      // so repeating one is accepted.
      if (auto skipped = skip_value(); !skipped) return skipped;
      continue;
    }
    // Refused before the second value is read, so read_field runs at most once per field.
    if (seen[index]) return fail(peek_error(duplicate_field(fields[index].name)));
    seen[index] = true;
    // The callback must consume exactly one value; otherwise the next next_key starts in the wrong
    // place.
    if (auto field = read_field(index); !field) return field;
  }
  // The callback does not run for an absent optional field, so the caller has to set its default
  // beforehand.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && !fields[i].optional) return fail(peek_error(missing_field(fields[i].name)));
  }
  return Unit{};
}

// An empty array succeeds without calling read_element. Like read_field, the callback must consume
// exactly one value per call.
ReadResult<Unit> RecordReader::read_sequence(const std::function<ReadResult<Unit>()>& read_element) {
  if (auto start = value_start(); !start) return start;
  if (peek() != '[') return fail(invalid_type_here("a sequence"));
  if (auto entered = enter(true); !entered) return entered;
  while (true) {
    auto more = next_element();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return Unit{};
    if (auto element = read_element(); !element) return element;
  }
}

// Expects the cursor on "-" or a digit. The grammar is checked by hand because std::from_chars
// alone would accept forms that JSON forbids, such as "012" or "1.".
ReadResult<RecordReader::Number> RecordReader::parse_number() {
  const std::size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative) ++pos_;
  if (at_end()) return fail(read_error("invalid number"));
  const std::size_t int_start = pos_;
  // A leading zero must be the whole integer part: "0", "0.5" and "0e1" pass, "012" does not.
  if (peek() == '0') {
    ++pos_;
    if (!at_end() && is_digit(peek())) return fail(peek_error("invalid number"));
  } else if (is_digit(peek())) {
    while (!at_end() && is_digit(peek())) ++pos_;
  } else {
    ++pos_;
    return fail(read_error("invalid number"));
  }
  const std::size_t int_end = pos_;
  bool is_float = false;
  if (!at_end() && peek() == '.') {
    is_float = true;
    ++pos_;
    if (at_end()) return fail(read_error("EOF while parsing a value"));
    if (!is_digit(peek())) return fail(peek_error("invalid number"));
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  long exponent = 0;
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    is_float = true;
    ++pos_;
    bool exponent_negative = false;
    if (!at_end() && (peek() == '+' || peek() == '-')) {
      exponent_negative = peek() == '-';
      ++pos_;
    }
    if (at_end()) return fail(read_error("EOF while parsing a value"));
    if (!is_digit(peek())) return fail(peek_error("invalid number"));
    while (!at_end() && is_digit(peek())) {
      // Stops growing once it reaches 100,000, so it never exceeds 999,999 and cannot overflow
      // however many digits follow. The remaining digits are still consumed.
      if (exponent < 100'000) exponent = exponent * 10 + (peek() - '0');
      ++pos_;
    }
    if (exponent_negative) exponent = -exponent;
  }
  const std::string_view token = text_.substr(start, pos_ - start);
  Number number;
  // Numbers without a fraction or exponent are kept exact. "1.0" and "1e2" become Float although
  // they are whole, so the integer readers refuse them. Digits beyond 64 bits fail this parse and
  // fall through to floating point.
  if (!is_float) {
    std::uint64_t magnitude = 0;
    const auto parsed = std::from_chars(text_.data() + int_start, text_.data() + int_end, magnitude);
    if (parsed.ec == std::errc()) {
      if (!negative) {
        number.kind = NumberKind::Unsigned;
        number.u = magnitude;
        return number;
      }
      // -0 and magnitudes past the signed range are read as floating point.
      if (magnitude != 0 && magnitude <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1) {
        number.kind = NumberKind::Signed;
        // The magnitude 9223372036854775808 has no positive signed counterpart to negate, so the
        // minimum is chosen directly.
        number.i = magnitude == std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                       ? std::numeric_limits<std::int64_t>::min()
                       : -static_cast<std::int64_t>(magnitude);
        return number;
      }
    }
  }
  number.kind = NumberKind::Float;
  double value = 0;
  // The token includes the minus sign, unlike the integer parse above, so the value comes out
  // signed.
  const auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Overflow is an error; underflow reads as zero. The decimal magnitude is
    // the place of the first non-zero digit plus the exponent.
    long place = 0;
    bool found = false;
    // from_chars reports overflow and underflow alike, so the digits decide. For "1e400" the place
    // is 1 - 0 = 1, and 1 + 400 > 0 is an error. For "0.001e-400" the first non-zero digit has
    // index 3, giving 1 - 3 = -2, and -402 reads as zero.
    long digits_before_point = static_cast<long>(int_end - int_start);
    long index = 0;
    for (std::size_t i = int_start; i < pos_; ++i) {
      const char c = text_[i];
      if (c == '.') continue;
      if (c == 'e' || c == 'E') break;
      if (c != '0') {
        place = digits_before_point - index;
        found = true;
        break;
      }
      ++index;
    }
    if (found && place + exponent > 0) return fail(peek_error("number out of range"));
    value = negative ? -0.0 : 0.0;
  } else if (parsed.ec != std::errc()) {
    return fail(peek_error("invalid number"));
  }
  number.f = value;
  return number;
}

// Starts on the opening quote, which the caller has checked, and ends just past the closing one.
// Object keys and string values both come through here, so both get the same escape and UTF-8
// checks.
ReadResult<std::string> RecordReader::parse_string() {
  ++pos_;  // the opening quote
  std::string out;
  while (true) {
    // Plain ASCII is copied in whole runs; the loop stops at a quote, a backslash, a control
    // character or the start of a multi-byte sequence.
    const std::size_t run = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    out.append(text_, run, pos_ - run);
    if (at_end()) return fail(read_error(std::string(EOF_STRING)));
    const auto c = static_cast<unsigned char>(peek());
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c < 0x20) {
      ++pos_;
      return fail(read_error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c >= 0x80) {
      char32_t cp = 0;
      // scan gives the length of the sequence in bytes, and 0 rejects it, so raw bytes reach the
      // result only after this check.
      const std::size_t n = vorn::utf8::scan(text_, pos_, cp);
      if (n == 0) {
        ++pos_;
        return fail(read_error("invalid unicode code point"));
      }
      out.append(text_, pos_, n);
      pos_ += n;
      continue;
    }
    // A backslash escape.
    ++pos_;
    if (at_end()) return fail(read_error(std::string(EOF_STRING)));
    const char e = text_[pos_++];
    switch (e) {
      case '"': out.push_back('"'); continue;
      case '\\': out.push_back('\\'); continue;
      case '/': out.push_back('/'); continue;
      case 'b': out.push_back('\b'); continue;
      case 'f': out.push_back('\f'); continue;
      case 'n': out.push_back('\n'); continue;
      case 'r': out.push_back('\r'); continue;
      case 't': out.push_back('\t'); continue;
      case 'u': break;
      default: return fail(read_error("invalid escape"));
    }
    const auto hex4 = [&]() -> ReadResult<std::uint32_t> {
      std::uint32_t v = 0;
      for (int k = 0; k < 4; ++k) {
        if (at_end()) return fail(read_error(std::string(EOF_STRING)));
        // The cursor moves before the digit is tested, so that read_error counts the offending
        // character.
        const int h = vorn::hex_digit(text_[pos_++]);
        if (h < 0) return fail(read_error("invalid escape"));
        v = v * 16 + static_cast<std::uint32_t>(h);
      }
      return v;
    };
    auto first = hex4();
    if (!first) return fail(std::move(first.error()));
    std::uint32_t cp = *first;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(read_error("lone leading surrogate in hex escape"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (at_end()) return fail(read_error(std::string(EOF_STRING)));
      if (peek() != '\\') {
        ++pos_;
        return fail(read_error("unexpected end of hex escape"));
      }
      ++pos_;
      if (at_end()) return fail(read_error(std::string(EOF_STRING)));
      if (peek() != 'u') {
        ++pos_;
        return fail(read_error("unexpected end of hex escape"));
      }
      ++pos_;
      auto second = hex4();
      if (!second) return fail(std::move(second.error()));
      if (*second < 0xDC00 || *second > 0xDFFF) {
        return fail(read_error("lone leading surrogate in hex escape"));
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
    }
    vorn::utf8::append(out, static_cast<char32_t>(cp));
  }
}

// Does not look past the word: in "nullx" the x is left for the next structural check to refuse.
ReadResult<Unit> RecordReader::parse_ident(std::string_view word) {
  for (const char expected : word) {
    if (at_end()) return fail(peek_error(std::string(EOF_VALUE)));
    if (text_[pos_++] != expected) return fail(read_error("expected ident"));
  }
  return Unit{};
}

// What stands at the reader, read past, as the unexpected value of an
// invalid-type error (or the syntax error found while reading it).
ReadError RecordReader::invalid_type_here(std::string_view expected) {
  // Scalars are consumed first, so a syntax error inside the wrong value wins over the type error.
  // Arrays and objects are named from their bracket alone and left unread.
  const char c = peek();
  std::string found;
  if (c == 'n') {
    if (auto r = parse_ident("null"); !r) return std::move(r.error());
    found = "null";
  } else if (c == 't' || c == 'f') {
    if (auto r = parse_ident(c == 't' ? "true" : "false"); !r) return std::move(r.error());
    found = unexpected_bool(c == 't');
  } else if (c == '-' || is_digit(c)) {
    auto n = parse_number();
    if (!n) return std::move(n.error());
    switch (n->kind) {
      case NumberKind::Unsigned: found = unexpected_unsigned(n->u); break;
      case NumberKind::Signed: found = unexpected_signed(n->i); break;
      case NumberKind::Float: found = unexpected_float(n->f); break;
    }
  } else if (c == '"') {
    auto s = parse_string();
    if (!s) return std::move(s.error());
    found = unexpected_string(*s);
  } else if (c == '[') {
    found = "sequence";
  } else if (c == '{') {
    found = "map";
  } else {
    return peek_error("expected value");
  }
  return peek_error(invalid_type(found, expected));
}

// Signed holds nothing but negative numbers, so it fails as an invalid value. Fractions, "-0" and
// integers beyond 64 bits arrive as Float and fail as an invalid type.
ReadResult<std::uint64_t> RecordReader::read_u64() {
  if (auto start = value_start(); !start) return fail(std::move(start.error()));
  if (peek() != '-' && !is_digit(peek())) return fail(invalid_type_here("u64"));
  auto n = parse_number();
  if (!n) return fail(std::move(n.error()));
  switch (n->kind) {
    case NumberKind::Unsigned: return n->u;
    case NumberKind::Signed: return fail(peek_error(invalid_value(unexpected_signed(n->i), "u64")));
    case NumberKind::Float: break;
  }
  return fail(peek_error(invalid_type(unexpected_float(n->f), "u64")));
}

// Parses at 64 bits and then narrows: 4294967295 passes, while 4294967296 fails as an invalid
// value instead of wrapping to 0.
ReadResult<std::uint32_t> RecordReader::read_u32() {
  if (auto start = value_start(); !start) return fail(std::move(start.error()));
  if (peek() != '-' && !is_digit(peek())) return fail(invalid_type_here("u32"));
  auto n = parse_number();
  if (!n) return fail(std::move(n.error()));
  switch (n->kind) {
    case NumberKind::Unsigned:
      if (n->u > std::numeric_limits<std::uint32_t>::max()) {
        return fail(peek_error(invalid_value(unexpected_unsigned(n->u), "u32")));
      }
      return static_cast<std::uint32_t>(n->u);
    case NumberKind::Signed: return fail(peek_error(invalid_value(unexpected_signed(n->i), "u32")));
    case NumberKind::Float: break;
  }
  return fail(peek_error(invalid_type(unexpected_float(n->f), "u32")));
}

// Integers above 2^53 may be rounded by the conversion to double.
ReadResult<double> RecordReader::read_f64() {
  if (auto start = value_start(); !start) return fail(std::move(start.error()));
  if (peek() != '-' && !is_digit(peek())) return fail(invalid_type_here("f64"));
  auto n = parse_number();
  if (!n) return fail(std::move(n.error()));
  switch (n->kind) {
    case NumberKind::Unsigned: return static_cast<double>(n->u);
    case NumberKind::Signed: return static_cast<double>(n->i);
    case NumberKind::Float: break;
  }
  return n->f;
}

ReadResult<std::string> RecordReader::read_string() {
  if (auto start = value_start(); !start) return fail(std::move(start.error()));
  if (peek() != '"') return fail(invalid_type_here("a string"));
  return parse_string();
}

ReadResult<std::optional<std::string>> RecordReader::read_optional_string() {
  if (auto start = value_start(); !start) return fail(std::move(start.error()));
  if (peek() == 'n') {
    if (auto r = parse_ident("null"); !r) return fail(std::move(r.error()));
    return std::optional<std::string>();
  }
  if (peek() != '"') return fail(invalid_type_here("a string"));
  auto s = parse_string();
  if (!s) return fail(std::move(s.error()));
  return std::optional<std::string>(std::move(*s));
}

// Checks the syntax of what it drops, and uses frames_ instead of recursion to remember the
// nesting.
ReadResult<Unit> RecordReader::skip_value() {
  if (auto start = value_start(); !start) return start;
  // Taken before any container is entered, so returning to this size means the skipped value is
  // complete.
  const std::size_t base = frames_.size();
  // Expecting a value; then closing or continuing the open containers.
  while (true) {
    skip_whitespace();
    if (at_end()) return fail(peek_error(std::string(EOF_VALUE)));
    const char c = peek();
    if (c == '[' || c == '{') {
      if (auto entered = enter(c == '['); !entered) return entered;
    } else if (c == '"') {
      if (auto s = parse_string(); !s) return fail(std::move(s.error()));
    } else if (c == 't') {
      if (auto r = parse_ident("true"); !r) return r;
    } else if (c == 'f') {
      if (auto r = parse_ident("false"); !r) return r;
    } else if (c == 'n') {
      if (auto r = parse_ident("null"); !r) return r;
    } else if (c == '-' || is_digit(c)) {
      if (auto n = parse_number(); !n) return fail(std::move(n.error()));
    } else {
      return fail(peek_error("expected value"));
    }
    // Find where the next value starts, closing containers on the way.
    bool need_value = false;
    // Trace for [1,{"k":2}] with base 1: "[" makes two frames, 1 is read, "{" makes three, 2 is
    // read after its key, "}" goes back to two and "]" to one, which returns. A scalar at the top
    // returns at once.
    while (!need_value) {
      if (frames_.size() == base) return Unit{};
      if (frames_.back().array) {
        auto more = next_element();
        if (!more) return fail(std::move(more.error()));
        need_value = *more;
      } else {
        auto key = next_key();
        if (!key) return fail(std::move(key.error()));
        if (*key) {
          // Consumes the colon of the key just read; without it the loop would meet ":" where a
          // value is due.
          if (auto colon = value_start(); !colon) return colon;
          need_value = true;
        }
      }
    }
  }
}

ReadResult<Unit> RecordReader::finish() {
  skip_whitespace();
  if (!at_end()) return fail(peek_error("trailing characters"));
  return Unit{};
}

}  // namespace vorn_ext::qa
