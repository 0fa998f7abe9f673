#include "vorn/json.h"
#include "vorn/json_source.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <forward_list>
#include <functional>

#include <fmt/format.h>

#include "vorn/pyformat.h"
#include "vorn/text.h"
#include "vorn/utf8.h"
#include "vorn/hex_digit.h"

namespace vorn::json {

// ---------------------------------------------------------------------------
// Node

Node::Node(Node&& other) noexcept : kind_(other.kind_), value_(std::move(other.value_)) {
  other.kind_ = Kind::Null;
  other.value_.emplace<std::monostate>();
}

Node& Node::operator=(Node&& other) noexcept {
  if (this == &other) return *this;
  if (kind_ != Kind::Array && kind_ != Kind::Object) {
    // A leaf holds no other node, so `other` cannot live inside it.
    kind_ = other.kind_;
    value_ = std::move(other.value_);
    other.kind_ = Kind::Null;
    other.value_.emplace<std::monostate>();
  } else {
    // `other` may live inside this node: move it out first, then let the old
    // value go with `old`.
    Node old(std::move(other));
    std::swap(kind_, old.kind_);
    value_.swap(old.value_);
  }
  return *this;
}

Node Node::boolean(bool b) {
  Node n;
  n.kind_ = Kind::Bool;
  n.value_.emplace<bool>(b);
  return n;
}

Node Node::number(std::string text) {
  Node n;
  n.kind_ = Kind::Number;
  n.value_.emplace<std::string>(std::move(text));
  return n;
}

Node Node::non_finite(std::string_view word) {
  Node n;
  n.kind_ = Kind::NonFinite;
  n.value_.emplace<std::string>(word);
  return n;
}

Node Node::string(std::string bytes) {
  Node n;
  n.kind_ = Kind::String;
  n.value_.emplace<std::string>(std::move(bytes));
  return n;
}

Node Node::array(Array elements) {
  Node n;
  n.kind_ = Kind::Array;
  n.value_.emplace<Array>(std::move(elements));
  return n;
}

Node Node::object(Object members) {
  Node n;
  n.kind_ = Kind::Object;
  n.value_.emplace<Object>(std::move(members));
  return n;
}

bool Node::as_bool() const {
  const bool* b = std::get_if<bool>(&value_);
  return b != nullptr && *b;
}

const std::string& Node::text() const {
  static const std::string empty;
  const std::string* s = std::get_if<std::string>(&value_);
  return s != nullptr ? *s : empty;
}

std::string Node::take_text() {
  std::string* s = std::get_if<std::string>(&value_);
  return s != nullptr ? std::move(*s) : std::string();
}

const Node::Array& Node::elements() const {
  static const Array empty;
  const Array* a = std::get_if<Array>(&value_);
  return a != nullptr ? *a : empty;
}

const Node::Object& Node::members() const {
  static const Object empty;
  const Object* o = std::get_if<Object>(&value_);
  return o != nullptr ? *o : empty;
}

Node::Array& Node::elements() {
  if (Array* a = std::get_if<Array>(&value_)) return *a;
  *this = Node::array({});
  return *std::get_if<Array>(&value_);
}

Node::Object& Node::members() {
  if (Object* o = std::get_if<Object>(&value_)) return *o;
  *this = Node::object({});
  return *std::get_if<Object>(&value_);
}

void Node::take_children(std::vector<Node>& out) {
  if (Array* a = std::get_if<Array>(&value_)) {
    for (Node& child : *a) out.push_back(std::move(child));
    Array().swap(*a);
  } else if (Object* o = std::get_if<Object>(&value_)) {
    for (Member& m : *o) out.push_back(std::move(m.second));
    Object().swap(*o);
  }
}

namespace {

bool has_children(const Node& n) {
  switch (n.kind()) {
    case Node::Kind::Array: return !n.elements().empty();
    case Node::Kind::Object: return !n.members().empty();
    default: return false;
  }
}

}  // namespace

Node::~Node() {
  if (has_children(*this)) dispose();
}

void Node::dispose() noexcept {
  // Depth first, without moving a node: a container lets its children go
  // once none of them holds nodes of its own, so that no destructor below
  // here recurses. Each open container has the index of the next child to
  // look at.
  std::vector<std::pair<Node*, std::size_t>> open;
  open.emplace_back(this, 0);
  while (!open.empty()) {
    Node* node = open.back().first;
    std::size_t next = open.back().second;
    Array* array = std::get_if<Array>(&node->value_);
    Object* object = array != nullptr ? nullptr : std::get_if<Object>(&node->value_);
    const std::size_t count = array != nullptr ? array->size() : object != nullptr ? object->size() : 0;
    auto child = [&](std::size_t k) -> Node& { return array != nullptr ? (*array)[k] : (*object)[k].second; };
    while (next < count && !has_children(child(next))) ++next;
    if (next < count) {
      open.back().second = next + 1;
      open.emplace_back(&child(next), 0);
      continue;
    }
    if (array != nullptr) Array().swap(*array);
    if (object != nullptr) Object().swap(*object);
    open.pop_back();
  }
}

// ---------------------------------------------------------------------------
// Strings

namespace {

// Byte tests on eight bytes at once, for the scans of string text.
constexpr std::uint64_t ONES = 0x0101010101010101ull;
constexpr std::uint64_t HIGH = 0x8080808080808080ull;

std::uint64_t has_zero_byte(std::uint64_t x) { return (x - ONES) & ~x & HIGH; }

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The high bits of the bytes of `w` that are a quote, a backslash or below
// 0x20; the lowest bit set is always that of the first such byte (a borrow
// can mark a byte only above one that is marked rightly).
std::uint64_t string_special_mask(std::uint64_t w) {
  const std::uint64_t below_space = (w - ONES * 0x20) & ~w & HIGH;
  return below_space | has_zero_byte(w ^ (ONES * '"')) | has_zero_byte(w ^ (ONES * '\\'));
}

// Whether any of the eight bytes of `w` is a quote, a backslash or below 0x20.
bool has_string_special(std::uint64_t w) { return string_special_mask(w) != 0; }

// The same, or a byte of 0x7F and above.
bool has_quote_special(std::uint64_t w) { return (w & HIGH) != 0 || has_string_special(w) || has_zero_byte(w ^ (ONES * 0x7F)); }

enum class DecodeError { None, Control, InvalidEscape, Eof, LoneSurrogate, HexEnd };

const char* decode_message(DecodeError e) {
  switch (e) {
    case DecodeError::Control: return "control character (\\u0000-\\u001F) found while parsing a string";
    case DecodeError::InvalidEscape: return "invalid escape";
    case DecodeError::Eof: return "EOF while parsing a string";
    case DecodeError::LoneSurrogate: return "lone leading surrogate in hex escape";
    case DecodeError::HexEnd: return "unexpected end of hex escape";
    case DecodeError::None: break;
  }
  return "";
}

// Four hexadecimal digits at `at`.
DecodeError read_hex4(std::string_view s, std::size_t at, std::uint32_t& value) {
  if (at + 4 > s.size()) return DecodeError::Eof;
  value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int h = vorn::hex_digit(s[at + k]);
    if (h < 0) return DecodeError::InvalidEscape;
    value = (value << 4) | static_cast<std::uint32_t>(h);
  }
  return DecodeError::None;
}

bool is_low(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool is_high(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// Decodes the inside of a string literal. Strict mode refuses lone surrogates;
// lenient mode keeps them as three-byte forms.
DecodeError decode_string(std::string_view s, std::string& out, bool lenient) {
  out.clear();
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    std::size_t run = i;
    while (i < n && s[i] != '\\' && static_cast<unsigned char>(s[i]) >= 0x20) ++i;
    out.append(s, run, i - run);
    if (i >= n) break;
    if (s[i] != '\\') return DecodeError::Control;
    if (i + 1 >= n) return DecodeError::Eof;
    const char e = s[i + 1];
    i += 2;
    switch (e) {
      case '"': out += '"'; continue;
      case '\\': out += '\\'; continue;
      case '/': out += '/'; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'u': break;
      default: return DecodeError::InvalidEscape;
    }
    std::uint32_t u = 0;
    if (DecodeError r = read_hex4(s, i, u); r != DecodeError::None) return r;
    i += 4;
    if (is_low(u)) {
      if (!lenient) return DecodeError::LoneSurrogate;
      utf8::append_generalized(out, u);
    } else if (is_high(u)) {
      if (lenient) {
        std::uint32_t low = 0;
        if (i + 1 < n && s[i] == '\\' && s[i + 1] == 'u' &&
            read_hex4(s, i + 2, low) == DecodeError::None && is_low(low)) {
          utf8::append_generalized(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          i += 6;
        } else {
          utf8::append_generalized(out, u);
        }
        continue;
      }
      if (i >= n || s[i] != '\\') return DecodeError::HexEnd;
      if (i + 1 >= n || s[i + 1] != 'u') return DecodeError::HexEnd;
      std::uint32_t low = 0;
      if (DecodeError r = read_hex4(s, i + 2, low); r != DecodeError::None) return r;
      if (!is_low(low)) return DecodeError::LoneSurrogate;
      utf8::append_generalized(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      i += 6;
    } else {
      utf8::append_generalized(out, u);
    }
  }
  return DecodeError::None;
}

}  // namespace

namespace {

// The inside of a string with escapes as the reader takes it: strictly, or
// keeping lone surrogates where only they fail.
DecodeError decode_as_reader(std::string_view inside, std::string& out) {
  const DecodeError strict = decode_string(inside, out, false);
  if (strict == DecodeError::None) return strict;
  if (strict == DecodeError::LoneSurrogate || strict == DecodeError::HexEnd) {
    if (decode_string(inside, out, true) == DecodeError::None) return DecodeError::None;
  }
  return strict;
}

// The closing quote of the string whose opening quote is at `open`, npos when
// the text ends first; `plain` tells whether the inside holds no escape and no
// control character (it is then the string's value).
std::size_t string_end(std::string_view text, std::size_t open, bool& plain) {
  const std::size_t n = text.size();
  std::size_t i = open + 1;
  plain = true;
  while (i < n) {
    // Eight bytes at a time: past them when all are ordinary, else straight
    // to the first that is not.
    if (n - i >= 8) {
      const std::uint64_t special = string_special_mask(load8(text.data() + i));
      if (special == 0) {
        i += 8;
        continue;
      }
      if constexpr (std::endian::native == std::endian::little) {
        i += static_cast<std::size_t>(std::countr_zero(special)) / 8;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') return i;
    if (c == '\\') {
      plain = false;
      i += 2;
      continue;
    }
    if (c < 0x20) plain = false;
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::string> decode_with_surrogates(std::string_view quoted_inside) {
  std::string out;
  if (decode_string(quoted_inside, out, true) != DecodeError::None) return std::nullopt;
  return out;
}

std::size_t surrogate_form_length(std::string_view s, std::size_t i) {
  const bool surrogate = static_cast<unsigned char>(s[i]) == 0xED && i + 2 < s.size() &&
                         (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0 &&
                         (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80;
  return surrogate ? 3 : 1;
}

namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
  const char buf[6] = {'\\', 'u', HEX[(unit >> 12) & 0xF], HEX[(unit >> 8) & 0xF],
                       HEX[(unit >> 4) & 0xF], HEX[unit & 0xF]};
  out.append(buf, 6);
}

// The UTF-16 unit that stands for the malformed bytes at s[i]: the surrogate
// of a three-byte surrogate form, else U+DC00 + the byte.
std::uint32_t stored_unit_at(std::string_view s, std::size_t i) {
  if (surrogate_form_length(s, i) == 3) {
    return 0xD800 | ((static_cast<std::uint32_t>(s[i + 1]) & 0x3F) << 6) |
           (static_cast<std::uint32_t>(s[i + 2]) & 0x3F);
  }
  return 0xDC00 | static_cast<unsigned char>(s[i]);
}

void quote_into(std::string& out, std::string_view s, bool ascii) {
  out += '"';
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t run = i;
    while (n - i >= 8 && !has_quote_special(load8(s.data() + i))) i += 8;
    while (i < n) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
      ++i;
    }
    out.append(s, run, i - run);
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case 0x7F:
          if (ascii) {
            append_u_escape(out, c);
          } else {
            out += static_cast<char>(c);
          }
          break;
        default: append_u_escape(out, c); break;
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    if (const std::size_t len = utf8::scan(s, i, cp)) {
      if (cp <= 0x9F) {
        append_u_escape(out, cp);  // C1 controls never reach the output raw
      } else if (!ascii) {
        out.append(s, i, len);
      } else if (cp < 0x10000) {
        append_u_escape(out, cp);
      } else {
        const std::uint32_t v = cp - 0x10000;
        append_u_escape(out, 0xD800 | (v >> 10));
        append_u_escape(out, 0xDC00 | (v & 0x3FF));
      }
      i += len;
      continue;
    }
    // What cannot be written as text is escaped, so that distinct strings stay
    // distinct: a lone surrogate as itself, any other malformed byte b as the
    // lone surrogate U+DC00 + b that stands for an undecodable byte.
    append_u_escape(out, stored_unit_at(s, i));
    i += surrogate_form_length(s, i);
  }
  out += '"';
}

}  // namespace

namespace {

// Key order under sort_keys: by the characters the written keys read back as
// (code points, with the escaped units of quote_into for malformed bytes). For
// well-formed keys this is the order of their bytes.
bool key_less(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  auto next = [](std::string_view s, std::size_t& at) -> char32_t {
    char32_t cp = 0;
    if (const std::size_t len = utf8::scan(s, at, cp)) {
      at += len;
      return cp;
    }
    cp = stored_unit_at(s, at);
    at += surrogate_form_length(s, at);
    return cp;
  };
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j] && static_cast<unsigned char>(a[i]) < 0x80) {
      ++i;
      ++j;
      continue;
    }
    const char32_t x = next(a, i), y = next(b, j);
    if (x != y) return x < y;
  }
  return i == a.size() && j < b.size();
}

}  // namespace

std::string quote_py(std::string_view bytes, bool ensure_ascii) {
  std::string out;
  out.reserve(bytes.size() + 2);
  quote_into(out, bytes, ensure_ascii);
  return out;
}

// ---------------------------------------------------------------------------
// Reader

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Member index of an object being read, keyed by the members' own key bytes:
// the first few members are looked through in order, a larger object gets a
// hash table (open addressing; slots hold index + 1, 0 is free).
class KeyIndex {
 public:
  void reset() {
    if (count_ > LINEAR) {
      if (slots_.size() > 64) {
        std::vector<std::size_t>().swap(slots_);
      } else {
        std::fill(slots_.begin(), slots_.end(), 0);
      }
    }
    count_ = 0;
  }

  // The index of the member with this key among `members` (the object's own
  // members, in order), or none after recording the next index for it.
  std::optional<std::size_t> find_or_add(std::string_view key, const Node::Member* members) {
    if (count_ < LINEAR) {
      for (std::size_t idx = 0; idx < count_; ++idx) {
        if (members[idx].first == key) return idx;
      }
      ++count_;
      return std::nullopt;
    }
    if (count_ == LINEAR || (count_ + 1) * 2 > slots_.size()) grow(members);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(key) & mask;
    while (slots_[at] != 0) {
      const std::size_t idx = slots_[at] - 1;
      if (members[idx].first == key) return idx;
      at = (at + 1) & mask;
    }
    slots_[at] = ++count_;
    return std::nullopt;
  }

 private:
  static constexpr std::size_t LINEAR = 8;

  // A table at most half full after the next member, with every member so far.
  void grow(const Node::Member* members) {
    std::size_t size = 16;
    while ((count_ + 1) * 2 > size) size *= 2;
    slots_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t idx = 0; idx < count_; ++idx) {
      std::size_t at = std::hash<std::string_view>{}(members[idx].first) & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = idx + 1;
    }
  }

  std::vector<std::size_t> slots_;  // member index + 1; 0 is free; all free up to LINEAR members
  std::size_t count_ = 0;
};

// One open container. Its elements or members so far sit on the parser's shared
// pending lists from `start` on, so that each finished container is built with
// one allocation of its exact size.
struct Frame {
  bool is_object = false;
  std::size_t start = 0;
  std::string pending_key;
  KeyIndex index;
  // In a pruned read: what is kept of this container's children, of the one
  // being read, and how many elements were read.
  Keep keep = Keep::All;
  Keep child = Keep::All;
  std::size_t count = 0;
};

}  // namespace

VornError Parser::error_at(std::size_t position, std::string_view message) const {
  std::size_t p = std::min(position, text_.size());
  while (p > 0 && p < text_.size() && (static_cast<unsigned char>(text_[p]) & 0xC0) == 0x80) --p;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < p; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < p; ++i) {
    column += (static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80;
  }
  return VornError::json(fmt::format("{} at line {} column {}", message, line, column));
}

VornResult<std::string> Parser::parse_string() {
  const std::size_t open = pos_;
  bool plain = true;
  const std::size_t i = string_end(text_, open, plain);
  if (i == std::string_view::npos) return err(error_at(text_.size(), "EOF while parsing a string"));
  const std::string_view inside = text_.substr(open + 1, i - open - 1);
  pos_ = i + 1;
  if (plain) return std::string(inside);
  std::string out;
  const DecodeError read = decode_as_reader(inside, out);
  if (read == DecodeError::None) return out;
  return err(error_at(open, decode_message(read)));
}

VornResult<std::string> Parser::parse_key() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  if (pos_ >= text_.size() || text_[pos_] != '"') return err(error_at(pos_, "key must be a string"));
  auto key = parse_string();
  if (!key) return key;
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  if (pos_ >= text_.size() || text_[pos_] != ':') return err(error_at(pos_, "expected `:`"));
  ++pos_;
  return key;
}

VornResult<Node> Parser::parse(std::string_view text, bool numbers_as_written) {
  Parser parser(text);
  parser.numbers_as_written_ = numbers_as_written;
  return parser.run();
}

VornResult<Pruned> Parser::parse_pruned(std::string_view text, const KeepRule& rule) {
  Parser parser(text);
  parser.rule_ = &rule;
  auto root = parser.run();
  if (!root) return err(std::move(root).error());
  return Pruned{std::move(root).value(), parser.dropped_nonstandard_};
}

namespace {

// Converts a decimal candidate that failed to fit a double: too large gives
// infinity, too small a zero, each with the sign.
double out_of_range_value(std::string_view c) {
  const bool negative = !c.empty() && c[0] == '-';
  std::size_t i = negative ? 1 : 0;
  const std::size_t exp_at = std::min(c.find_first_of("eE"), c.size());
  const std::size_t point = std::min(c.find('.'), exp_at);
  // Decimal power of the first non-zero digit of the mantissa.
  std::optional<long long> power;
  for (; i < exp_at && !power; ++i) {
    if (c[i] == '.' || c[i] == '0') continue;
    power = i < point ? static_cast<long long>(point - i) - 1 : -static_cast<long long>(i - point);
  }
  long long exponent = 0;
  if (exp_at < c.size()) {
    std::size_t k = exp_at + 1;
    bool exp_negative = false;
    if (k < c.size() && (c[k] == '+' || c[k] == '-')) exp_negative = c[k++] == '-';
    for (; k < c.size(); ++k) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (c[k] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  const bool overflow = power && *power + exponent > 0;
  const double magnitude = overflow ? HUGE_VAL : 0.0;
  return negative ? -magnitude : magnitude;
}

}  // namespace

namespace {

// Python's repr layout of a double's shortest digits (at most 17, the first
// not zero) whose first digit has the decimal power `power`: positional from
// 1e-4 up to below 1e16, else with an exponent of at least two digits.
void lay_out_repr(const char* digits, std::size_t count, long long power, bool negative, std::string& out) {
  // Laid out in a buffer, then stored at once: a sign, at most 16 digits
  // before the point or 3 zeros after it, the other digits, and ".0" or an
  // exponent of at most 3 digits take under 40 bytes.
  char buffer[40];
  char* at = buffer;
  auto put = [&at](const char* from, std::size_t n) {
    std::memcpy(at, from, n);
    at += n;
  };
  auto put_zeros = [&at](std::size_t n) {
    std::memset(at, '0', n);
    at += n;
  };
  if (negative) *at++ = '-';
  if (power >= 16 || power < -4) {
    *at++ = digits[0];
    if (count > 1) {
      *at++ = '.';
      put(digits + 1, count - 1);
    }
    *at++ = 'e';
    *at++ = power < 0 ? '-' : '+';
    const long long magnitude = power < 0 ? -power : power;
    if (magnitude >= 100) *at++ = static_cast<char>('0' + magnitude / 100);
    *at++ = static_cast<char>('0' + magnitude / 10 % 10);
    *at++ = static_cast<char>('0' + magnitude % 10);
  } else if (power >= 0) {
    const std::size_t whole = static_cast<std::size_t>(power) + 1;
    if (count <= whole) {
      put(digits, count);
      put_zeros(whole - count);
      put(".0", 2);
    } else {
      put(digits, whole);
      *at++ = '.';
      put(digits + whole, count - whole);
    }
  } else {
    put("0.", 2);
    put_zeros(static_cast<std::size_t>(-power - 1));
    put(digits, count);
  }
  out.assign(buffer, static_cast<std::size_t>(at - buffer));
}

}  // namespace

bool short_float_repr(std::string_view number, std::string& out) {
  std::size_t i = 0;
  const bool negative = !number.empty() && number[0] == '-';
  if (negative) ++i;
  // The significant digits: from the first non-zero mantissa digit to the last.
  char digits[15];
  std::size_t count = 0;
  std::size_t zeros = 0;  // zeros after the last non-zero digit so far
  long long position = 0;  // mantissa digits read
  long long first = -1;    // position of the first non-zero digit
  long long point = -1;    // mantissa digits before the point
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    const char c = number[i];
    if (c == '.') {
      point = position;
      continue;
    }
    if (c < '0' || c > '9') return false;
    ++position;
    if (c == '0') {
      zeros += first >= 0;
      continue;
    }
    if (first < 0) first = position - 1;
    if (count + zeros + 1 > sizeof digits) return false;
    for (; zeros > 0; --zeros) digits[count++] = '0';
    digits[count++] = c;
  }
  if (point < 0) point = position;
  long long exponent = 0;
  if (i < number.size()) {
    ++i;
    bool exp_negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) exp_negative = number[i++] == '-';
    if (i >= number.size()) return false;
    for (; i < number.size(); ++i) {
      if (number[i] < '0' || number[i] > '9') return false;
      exponent = exponent * 10 + (number[i] - '0');
      if (exponent > 100000) return false;
    }
    if (exp_negative) exponent = -exponent;
  }
  if (first < 0) {
    out = negative ? "-0.0" : "0.0";
    return true;
  }
  // The decimal power of the first significant digit; far from the ends of
  // the double range, so that no rounding to a subnormal or infinity is near.
  const long long power = point - first - 1 + exponent;
  if (power < -300 || power > 300) return false;
  lay_out_repr(digits, count, power, negative, out);
  return true;
}

namespace {

// A number as the reader checks it: its text, whether it is an integer, and
// whether it is well formed.
struct NumberToken {
  std::string_view text;
  std::size_t end = 0;
  bool integer = true;
  bool ok = true;
};

// The number that starts at `start` (a minus sign or a digit).
NumberToken scan_number(std::string_view text, std::size_t start) {
  const std::size_t n = text.size();
  std::size_t end = start;
  while (end < n && (is_digit(text[end]) || text[end] == '+' || text[end] == '-' || text[end] == '.' ||
                     text[end] == 'e' || text[end] == 'E')) {
    ++end;
  }
  NumberToken out;
  out.text = text.substr(start, end - start);
  out.end = end;
  const std::string_view cand = out.text;
  std::size_t i = 0;
  const std::size_t len = cand.size();
  bool ok = true;
  if (cand[i] == '-') ++i;
  if (i < len && cand[i] == '0') {
    ++i;
  } else if (i < len && is_digit(cand[i])) {
    while (i < len && is_digit(cand[i])) ++i;
  } else {
    ok = false;
  }
  if (ok && i < len && cand[i] == '.') {
    out.integer = false;
    ++i;
    if (i >= len || !is_digit(cand[i])) ok = false;
    while (i < len && is_digit(cand[i])) ++i;
  }
  if (ok && i < len && (cand[i] == 'e' || cand[i] == 'E')) {
    out.integer = false;
    ++i;
    if (i < len && (cand[i] == '+' || cand[i] == '-')) ++i;
    if (i >= len || !is_digit(cand[i])) ok = false;
    while (i < len && is_digit(cand[i])) ++i;
  }
  out.ok = ok && i == len;
  return out;
}

std::string depth_message(bool is_object) {
  return fmt::format("maximum recursion depth exceeded while decoding a JSON {} from a unicode string",
                     is_object ? "object" : "array");
}

enum class FloatForm { Finite, Infinity, MinusInfinity };

// The written form of a well-formed number that is not an integer: Python's
// repr of the double it reads as, into `out`, or an infinity it overflows to.
FloatForm written_float(std::string_view cand, std::string& out) {
  if (short_float_repr(cand, out)) return FloatForm::Finite;
  double d = 0;
  const auto r = std::from_chars(cand.data(), cand.data() + cand.size(), d);
  if (r.ec == std::errc::result_out_of_range) d = out_of_range_value(cand);
  if (std::isinf(d)) return d < 0 ? FloatForm::MinusInfinity : FloatForm::Infinity;
  if (d == 0) {
    out = std::signbit(d) ? "-0.0" : "0.0";
    return FloatForm::Finite;
  }
  // The shortest digits that read back as the double (those repr shows), in
  // scientific form: d[.ddd]e±XX.
  char buffer[40];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(d), std::chars_format::scientific);
  if (written.ec != std::errc()) {
    out = pyformat::float_repr(d);
    return FloatForm::Finite;
  }
  char digits[20];
  std::size_t count = 0;
  const char* at = buffer;
  for (; at < written.ptr && *at != 'e'; ++at) {
    if (*at != '.' && count < sizeof digits) digits[count++] = *at;
  }
  long long power = 0;
  bool exp_negative = false;
  if (at < written.ptr) ++at;  // the 'e'
  if (at < written.ptr && (*at == '+' || *at == '-')) exp_negative = *at++ == '-';
  for (; at < written.ptr; ++at) power = power * 10 + (*at - '0');
  if (exp_negative) power = -power;
  if (count == 0 || count > 17) {
    out = pyformat::float_repr(d);
    return FloatForm::Finite;
  }
  lay_out_repr(digits, count, power, std::signbit(d), out);
  return FloatForm::Finite;
}

}  // namespace

bool holds_nonstandard(const Node& root) {
  std::vector<const Node*> work{&root};
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    switch (n->kind()) {
      case Node::Kind::NonFinite: return true;
      case Node::Kind::String:
        if (!utf8::is_valid(n->text())) return true;
        break;
      case Node::Kind::Array:
        for (const Node& e : n->elements()) work.push_back(&e);
        break;
      case Node::Kind::Object:
        for (const auto& [k, v] : n->members()) {
          if (!utf8::is_valid(k)) return true;
          work.push_back(&v);
        }
        break;
      default: break;
    }
  }
  return false;
}

VornResult<Node> Parser::run() {
  // What is kept of the next child of `f`, the container at `level`.
  auto decide = [this](Frame& f, std::size_t level) {
    if (f.keep != Keep::Some) {
      f.child = f.keep;
      return;
    }
    f.child = f.is_object ? rule_->member(level, f.pending_key) : rule_->element(level, f.count);
  };
  // A value let go in a pruned read is still looked at for what the kept
  // tree would have shown to be nonstandard (its children were, as they went).
  auto drop = [this](const Node& v, const std::string* key) {
    if (dropped_nonstandard_) return;
    if (key && !utf8::is_valid(*key)) dropped_nonstandard_ = true;
    if (v.kind() == Node::Kind::NonFinite) dropped_nonstandard_ = true;
    if (v.kind() == Node::Kind::String && !utf8::is_valid(v.text())) dropped_nonstandard_ = true;
  };
  std::vector<Frame> frames;
  std::size_t depth = 0;
  std::vector<Node> elements;         // pending elements of the open arrays
  std::vector<Node::Member> members;  // pending members of the open objects
  const std::size_t n = text_.size();
  auto skip_ws = [&] {
    while (pos_ < n && is_ws(text_[pos_])) ++pos_;
  };
  auto word = [&](std::string_view w) { return text_.substr(pos_, w.size()) == w; };

  Node value;
  for (;;) {
    // Read a value.
    skip_ws();
    if (pos_ >= n) return err(error_at(n, "EOF while parsing a value"));
    const char c = text_[pos_];
    switch (c) {
      case '[':
      case '{': {
        const bool is_object = c == '{';
        if (depth >= MAX_DEPTH) return err(error_at(pos_, depth_message(is_object)));
        ++pos_;
        skip_ws();
        if (pos_ < n && text_[pos_] == (is_object ? '}' : ']')) {
          ++pos_;
          if (is_object) {
            value.become(Node::Kind::Object, Node::Object());
          } else {
            value.become(Node::Kind::Array, Node::Array());
          }
          break;
        }
        const Keep keep = depth == 0 ? (rule_ ? Keep::Some : Keep::All) : frames[depth - 1].child;
        if (depth == frames.size()) frames.emplace_back();
        Frame& f = frames[depth++];
        f.is_object = is_object;
        f.start = is_object ? members.size() : elements.size();
        f.index.reset();
        f.keep = keep;
        f.count = 0;
        if (is_object) {
          auto key = parse_key();
          if (!key) return err(std::move(key).error());
          f.pending_key = std::move(key).value();
        }
        decide(f, depth - 1);
        continue;
      }
      case '"': {
        auto s = parse_string();
        if (!s) return err(std::move(s).error());
        value.become(Node::Kind::String, std::move(s).value());
        break;
      }
      case 'n':
      case 't':
      case 'f':
      case 'N':
      case 'I': {
        static constexpr std::string_view words[] = {"null", "true", "false", "NaN", "Infinity"};
        const std::string_view w = c == 'n' ? words[0]
                                   : c == 't' ? words[1]
                                   : c == 'f' ? words[2]
                                   : c == 'N' ? words[3]
                                              : words[4];
        if (!word(w)) return err(error_at(pos_, "expected value"));
        pos_ += w.size();
        // `value` is null until a value is read (null stays so).
        if (c == 't' || c == 'f') {
          value.become(Node::Kind::Bool, c == 't');
        } else if (c != 'n') {
          value.become(Node::Kind::NonFinite, std::string(w));
        }
        break;
      }
      default: {
        if (c == '-' && word("-Infinity")) {
          pos_ += 9;
          value.become(Node::Kind::NonFinite, std::string("-Infinity"));
          break;
        }
        if (c != '-' && !is_digit(c)) return err(error_at(pos_, "expected value"));
        const NumberToken number = scan_number(text_, pos_);
        if (!number.ok) return err(error_at(pos_, "invalid number"));
        pos_ = number.end;
        if (number.integer) {
          value.become(Node::Kind::Number, number.text == "-0" ? std::string("0") : std::string(number.text));
          break;
        }
        std::string repr;
        const FloatForm form = written_float(number.text, repr);
        if (form != FloatForm::Finite && numbers_as_written_) {
          value.become(Node::Kind::Number, std::string(number.text));
          break;
        }
        switch (form) {
          case FloatForm::Finite: value.become(Node::Kind::Number, std::move(repr)); break;
          case FloatForm::Infinity: value.become(Node::Kind::NonFinite, std::string("Infinity")); break;
          case FloatForm::MinusInfinity: value.become(Node::Kind::NonFinite, std::string("-Infinity")); break;
        }
        break;
      }
    }

    // Complete the value, closing every container it finishes.
    for (;;) {
      if (depth == 0) {
        skip_ws();
        if (pos_ < n) return err(error_at(pos_, "trailing characters"));
        return value;
      }
      Frame& f = frames[depth - 1];
      if (f.child == Keep::None) {
        drop(value, f.is_object ? &f.pending_key : nullptr);
        value = Node();
        f.pending_key.clear();
      } else if (f.is_object) {
        Node::Member* own = members.data() + f.start;
        if (const auto existing = f.index.find_or_add(f.pending_key, own)) {
          // The value a repeated key replaces is let go as a pruned read lets
          // a value go (each value is replaced once at most: linear).
          if (rule_ && !dropped_nonstandard_ && holds_nonstandard(own[*existing].second)) dropped_nonstandard_ = true;
          own[*existing].second = std::move(value);
        } else {
          members.emplace_back(std::move(f.pending_key), std::move(value));
          held_ += sizeof(Node::Member) + 2 * sizeof(std::size_t);
        }
        f.pending_key.clear();
      } else {
        elements.push_back(std::move(value));
        held_ += sizeof(Node);
      }
      if (held_ > check_at_) [[unlikely]] {
        check_at_ = SIZE_MAX;
        std::vector<bool> open(depth);
        for (std::size_t k = 0; k < depth; ++k) open[k] = frames[k].is_object;
        Parser rest(text_);
        rest.pos_ = pos_;
        if (std::optional<VornError> e = rest.check_rest(std::move(open), true, nullptr, nullptr)) {
          return err(std::move(*e));
        }
      }
      const char* expected = f.is_object ? "expected `,` or `}`" : "expected `,` or `]`";
      skip_ws();
      if (pos_ >= n) return err(error_at(n, expected));
      const char d = text_[pos_];
      if (d == ',') {
        ++pos_;
        ++f.count;
        if (f.is_object) {
          auto key = parse_key();
          if (!key) return err(std::move(key).error());
          f.pending_key = std::move(key).value();
        }
        decide(f, depth - 1);
        break;  // read the next value
      }
      if (d == (f.is_object ? '}' : ']')) {
        ++pos_;
        if (f.is_object) {
          Node::Object own(std::make_move_iterator(members.begin() + static_cast<std::ptrdiff_t>(f.start)),
                           std::make_move_iterator(members.end()));
          members.resize(f.start);
          value.become(Node::Kind::Object, std::move(own));
        } else {
          Node::Array own(std::make_move_iterator(elements.begin() + static_cast<std::ptrdiff_t>(f.start)),
                          std::make_move_iterator(elements.end()));
          elements.resize(f.start);
          value.become(Node::Kind::Array, std::move(own));
        }
        --depth;
        continue;
      }
      return err(error_at(pos_, expected));
    }
  }
}

VornResult<Node> Parser::parse_bounded(std::string_view text, bool numbers_as_written) {
  // Nodes take 48 bytes and more: a text of small values holds a tree of
  // over twenty times its size, a text of records (names, numbers, short
  // lists) about seven.
  static constexpr std::size_t HELD_PER_BYTE = 8;
  Parser parser(text);
  parser.numbers_as_written_ = numbers_as_written;
  parser.check_at_ = text.size() * HELD_PER_BYTE;
  return parser.run();
}

std::optional<VornError> Parser::first_error(std::string_view text, bool (*probe)(std::string_view), bool* probed) {
  if (probed) *probed = false;
  Parser parser(text);
  return parser.check_rest({}, false, probe, probed);
}

std::optional<VornError> Parser::check_rest(std::vector<bool> open, bool after_value,
                                            bool (*probe)(std::string_view), bool* probed) {
  const std::size_t n = text_.size();
  std::string scratch;
  auto skip_ws = [&] {
    while (pos_ < n && is_ws(text_[pos_])) ++pos_;
  };
  auto show = [&](std::string_view bytes) {
    if (probe && !*probed) *probed = probe(bytes);
  };
  // The string at the opening quote at pos_, with the errors of parse_string.
  auto string = [&]() -> std::optional<VornError> {
    const std::size_t opening = pos_;
    bool plain = true;
    const std::size_t close = string_end(text_, opening, plain);
    if (close == std::string_view::npos) return error_at(n, "EOF while parsing a string");
    const std::string_view inside = text_.substr(opening + 1, close - opening - 1);
    pos_ = close + 1;
    if (plain) {
      show(inside);
      return std::nullopt;
    }
    const DecodeError read = decode_as_reader(inside, scratch);
    if (read != DecodeError::None) return error_at(opening, decode_message(read));
    show(scratch);
    return std::nullopt;
  };
  // A key and its colon, with the errors of parse_key.
  auto key = [&]() -> std::optional<VornError> {
    skip_ws();
    if (pos_ >= n || text_[pos_] != '"') return error_at(pos_, "key must be a string");
    if (std::optional<VornError> e = string()) return e;
    skip_ws();
    if (pos_ >= n || text_[pos_] != ':') return error_at(pos_, "expected `:`");
    ++pos_;
    return std::nullopt;
  };
  auto word = [&](std::string_view w) {
    if (text_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  };
  for (;;) {
    if (!after_value) {
      skip_ws();
      if (pos_ >= n) return error_at(n, "EOF while parsing a value");
      const char c = text_[pos_];
      bool opened = false;
      switch (c) {
        case '[':
        case '{': {
          const bool is_object = c == '{';
          if (open.size() >= MAX_DEPTH) return error_at(pos_, depth_message(is_object));
          ++pos_;
          skip_ws();
          if (pos_ < n && text_[pos_] == (is_object ? '}' : ']')) {
            ++pos_;
            break;
          }
          open.push_back(is_object);
          if (is_object) {
            if (std::optional<VornError> e = key()) return e;
          }
          opened = true;
          break;
        }
        case '"':
          if (std::optional<VornError> e = string()) return e;
          break;
        case 'n': if (!word("null")) return error_at(pos_, "expected value"); break;
        case 't': if (!word("true")) return error_at(pos_, "expected value"); break;
        case 'f': if (!word("false")) return error_at(pos_, "expected value"); break;
        case 'N': if (!word("NaN")) return error_at(pos_, "expected value"); break;
        case 'I': if (!word("Infinity")) return error_at(pos_, "expected value"); break;
        default: {
          // An integer that no other character of a number follows, the
          // commonest value, is passed over at once.
          if (c >= '0' && c <= '9') {
            std::size_t end = pos_ + 1;
            if (c != '0') {
              while (end < n && is_digit(text_[end])) ++end;
            }
            const char after = end < n ? text_[end] : ' ';
            if (!is_digit(after) && after != '.' && after != 'e' && after != 'E' && after != '+' && after != '-') {
              pos_ = end;
              break;
            }
          }
          if (c == '-' && word("-Infinity")) break;
          if (c != '-' && !is_digit(c)) return error_at(pos_, "expected value");
          const NumberToken number = scan_number(text_, pos_);
          if (!number.ok) return error_at(pos_, "invalid number");
          pos_ = number.end;
          break;
        }
      }
      if (opened) continue;
    }
    after_value = false;
    // Past a value: separators and the closing of containers.
    for (;;) {
      if (open.empty()) {
        skip_ws();
        if (pos_ < n) return error_at(pos_, "trailing characters");
        return std::nullopt;
      }
      const bool is_object = open.back();
      const char* expected = is_object ? "expected `,` or `}`" : "expected `,` or `]`";
      skip_ws();
      if (pos_ >= n) return error_at(n, expected);
      const char d = text_[pos_];
      if (d == ',') {
        ++pos_;
        if (is_object) {
          if (std::optional<VornError> e = key()) return e;
        }
        break;
      }
      if (d != (is_object ? '}' : ']')) return error_at(pos_, expected);
      ++pos_;
      open.pop_back();
    }
  }
}

// ---------------------------------------------------------------------------
// Writer

std::string_view style_name(TokenStyle style) {
  switch (style) {
    case TokenStyle::Brace: return "json.brace";
    case TokenStyle::Null: return "json.null";
    case TokenStyle::BoolTrue: return "json.bool_true";
    case TokenStyle::BoolFalse: return "json.bool_false";
    case TokenStyle::Number: return "json.number";
    case TokenStyle::Str: return "json.str";
    case TokenStyle::Key: return "json.key";
  }
  return "";
}

std::vector<Span> text_spans(const Dumped& dumped) {
  std::vector<Span> out;
  out.reserve(dumped.spans.size() + dumped.key_spans.size());
  for (const auto* list : {&dumped.spans, &dumped.key_spans}) {
    for (const TokenSpan& s : *list) out.push_back(Span{s.start, s.end, StyleType(style_name(s.style))});
  }
  return out;
}

namespace {

struct Cursor {
  const Node* node;
  std::size_t next;
  std::size_t depth;
  std::vector<std::size_t> order;  // member order under sort_keys
};

// A close estimate of the written size and the number of spans, so that the
// output is allocated once: a walk over the tree with its own work list.
struct Estimate {
  std::size_t bytes = 0;
  std::size_t spans = 0;
  std::size_t keys = 0;
};

Estimate estimate(const Node& root, std::size_t indent_size, bool pretty) {
  std::size_t bytes = 0;
  std::size_t spans = 0;
  std::size_t keys = 0;
  std::vector<std::pair<const Node*, std::size_t>> work{{&root, 0}};
  while (!work.empty()) {
    const auto [node, depth] = work.back();
    work.pop_back();
    const std::size_t line = pretty ? 1 + indent_size * (depth + 1) : 0;
    switch (node->kind()) {
      case Node::Kind::Null: case Node::Kind::Bool: bytes += 5; ++spans; break;
      case Node::Kind::Number: case Node::Kind::NonFinite: bytes += node->text().size(); ++spans; break;
      case Node::Kind::String: bytes += node->text().size() + 2; ++spans; break;
      case Node::Kind::Array:
        bytes += 2 + line;
        spans += 2;
        for (const Node& child : node->elements()) {
          bytes += 2 + line;
          work.emplace_back(&child, depth + 1);
        }
        break;
      case Node::Kind::Object:
        bytes += 2 + line;
        spans += 2;
        for (const Node::Member& m : node->members()) {
          bytes += m.first.size() + 6 + line;
          ++spans;
          ++keys;
          work.emplace_back(&m.second, depth + 1);
        }
        break;
    }
  }
  return {bytes + bytes / 16, spans, keys};
}

// The writer, handing each span to `record`: token(start, end, style) for a
// token, key(start, end) for a written key (after the token span of its
// string). `out` is anything with `text` and `spans_exact`; `root` is written
// after what it holds.
template <class Out, class Record>
void write_tree(const Node& root, const JsonOptions& options, Out& out, Record& record) {
  const bool pretty = options.indent.has_value();
  const std::string_view indent = pretty ? std::string_view(*options.indent) : std::string_view();
  out.spans_exact =
      !pretty || std::all_of(indent.begin(), indent.end(), [](char c) { return c == ' ' || c == '\t'; });
  const std::string_view item_separator = pretty ? "," : ", ";
  const bool ascii = options.ensure_ascii;
  const Estimate sizes = estimate(root, indent.size(), pretty);
  if (out.text.empty()) out.text.reserve(sizes.bytes);
  record.reserve(sizes);
  auto styled = [&](std::string_view piece, TokenStyle style) {
    const std::size_t start = out.text.size();
    out.text += piece;
    record.token(start, out.text.size(), style);
  };

  // A line break and the indents of the deepest line so far: each break is
  // a prefix of it.
  std::string breaks = "\n";
  auto newline = [&](std::size_t depth) {
    const std::size_t length = 1 + depth * indent.size();
    while (breaks.size() < length) breaks += indent;
    out.text.append(breaks, 0, length);
  };
  auto quoted = [&](const std::string& bytes) {
    const std::size_t start = out.text.size();
    quote_into(out.text, bytes, ascii);
    const std::size_t end = out.text.size();
    record.token(start, end, TokenStyle::Str);
    if (out.text[end - 2] == '\\') out.spans_exact = false;
    return std::pair{start, end};
  };

  std::vector<Cursor> stack;
  // Writes a leaf or an empty container, or opens a container for the loop.
  auto write = [&](const Node& node, std::size_t depth) {
    switch (node.kind()) {
      case Node::Kind::Null: styled("null", TokenStyle::Null); break;
      case Node::Kind::Bool:
        if (node.as_bool()) {
          styled("true", TokenStyle::BoolTrue);
        } else {
          styled("false", TokenStyle::BoolFalse);
        }
        break;
      case Node::Kind::Number: styled(node.text(), TokenStyle::Number); break;
      case Node::Kind::NonFinite: out.text += node.text(); break;
      case Node::Kind::String: quoted(node.text()); break;
      case Node::Kind::Array:
        styled("[", TokenStyle::Brace);
        if (node.elements().empty()) {
          styled("]", TokenStyle::Brace);
        } else {
          stack.push_back({&node, 0, depth, {}});
        }
        break;
      case Node::Kind::Object: {
        styled("{", TokenStyle::Brace);
        const Node::Object& members = node.members();
        if (members.empty()) {
          styled("}", TokenStyle::Brace);
          break;
        }
        std::vector<std::size_t> order;
        if (options.sort_keys) {
          order.resize(members.size());
          for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
          std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return key_less(members[a].first, members[b].first);
          });
        }
        stack.push_back({&node, 0, depth, std::move(order)});
        break;
      }
    }
  };

  write(root, 0);
  while (!stack.empty()) {
    Cursor& c = stack.back();
    const bool is_object = c.node->kind() == Node::Kind::Object;
    const std::size_t count = is_object ? c.node->members().size() : c.node->elements().size();
    if (c.next == count) {
      if (pretty) newline(c.depth);
      styled(is_object ? "}" : "]", TokenStyle::Brace);
      stack.pop_back();
      continue;
    }
    if (c.next > 0) out.text += item_separator;
    if (pretty) newline(c.depth + 1);
    const std::size_t idx = c.order.empty() ? c.next : c.order[c.next];
    ++c.next;
    const std::size_t depth = c.depth + 1;
    const Node* child;
    if (is_object) {
      const Node::Member& m = c.node->members()[idx];
      const auto [start, end] = quoted(m.first);
      record.key(start, end);
      out.text += ": ";
      child = &m.second;
    } else {
      child = &c.node->elements()[idx];
    }
    write(*child, depth);  // may grow the stack; `c` is not used after this
  }
}

}  // namespace

Dumped dumps(const Node& root, const JsonOptions& options) {
  struct Lists {
    Dumped& out;
    void reserve(const Estimate& sizes) {
      out.spans.reserve(sizes.spans);
      out.key_spans.reserve(sizes.keys);
    }
    void token(std::size_t start, std::size_t end, TokenStyle style) { out.spans.push_back({start, end, style}); }
    void key(std::size_t start, std::size_t end) { out.key_spans.push_back({start, end, TokenStyle::Key}); }
  };
  Dumped out;
  Lists lists{out};
  write_tree(root, options, out, lists);
  return out;
}

MarkedDump dumps_marked(const Node& root, const JsonOptions& options) {
  struct Marks {
    MarkedDump& out;
    std::uint32_t tokens = 0;
    std::uint32_t keys = 0;
    void reserve(const Estimate& sizes) { out.marks.reserve(sizes.spans + sizes.keys); }
    // Empty spans colour nothing and get no mark, but keep their place.
    void token(std::size_t start, std::size_t end, TokenStyle style) {
      if (start < end) {
        out.marks.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end),
                             static_cast<std::uint32_t>(style), tokens});
      }
      ++tokens;
    }
    void key(std::size_t start, std::size_t end) {
      out.marks.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end),
                           static_cast<std::uint32_t>(TokenStyle::Key), keys++});
    }
  };
  MarkedDump out;
  Marks marks{out};
  write_tree(root, options, out, marks);
  out.spans = static_cast<std::size_t>(marks.tokens) + marks.keys;
  if (out.text.size() >= UINT32_MAX || out.marks.size() >= UINT32_MAX) {
    out.fits = false;
    std::vector<Mark>().swap(out.marks);
    return out;
  }
  // Key spans come after every token span in the order of the lists.
  for (Mark& m : out.marks) {
    if (m.style == static_cast<std::uint32_t>(TokenStyle::Key)) m.order += marks.tokens;
  }
  return out;
}

}  // namespace vorn::json

// ---------------------------------------------------------------------------
// Source writing

namespace vorn::json {

namespace {

constexpr std::uint32_t KEY_ORDER = 1u << 31;

// Whether string bytes hold DEL or a C1 control character (U+0080-U+009F).
bool holds_raw_controls(std::string_view s) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 8) {
      const std::uint64_t w = load8(s.data() + i);
      if ((w & HIGH) == 0 && has_zero_byte(w ^ (ONES * 0x7F)) == 0) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < n && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
    ++i;
  }
  return false;
}

// The keys of one object read so far: looked through in order for the first
// few, then through a hash table (slots hold index + 1, 0 is free).
class SeenKeys {
 public:
  void reset() {
    keys_.clear();
    slots_.clear();
  }

  // False when the object has the key already.
  bool add(std::string_view key) {
    if (keys_.size() < LINEAR) {
      for (std::string_view k : keys_) {
        if (k == key) return false;
      }
      keys_.push_back(key);
      return true;
    }
    if ((keys_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(key) & mask;
    while (slots_[at] != 0) {
      if (keys_[slots_[at] - 1] == key) return false;
      at = (at + 1) & mask;
    }
    keys_.push_back(key);
    slots_[at] = static_cast<std::uint32_t>(keys_.size());
    return true;
  }

  // The index of a key the object has.
  std::size_t index_of(std::string_view key) const {
    if (slots_.empty()) return static_cast<std::size_t>(std::find(keys_.begin(), keys_.end(), key) - keys_.begin());
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(key) & mask;
    while (keys_[slots_[at] - 1] != key) at = (at + 1) & mask;
    return slots_[at] - 1;
  }

  std::size_t size() const { return keys_.size(); }
  std::string_view operator[](std::size_t index) const { return keys_[index]; }

 private:
  static constexpr std::size_t LINEAR = 8;

  void grow() {
    std::size_t size = 16;
    while ((keys_.size() + 1) * 2 > size) size *= 2;
    slots_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t idx = 0; idx < keys_.size(); ++idx) {
      std::size_t at = std::hash<std::string_view>{}(keys_[idx]) & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = static_cast<std::uint32_t>(idx + 1);
    }
  }

  std::vector<std::string_view> keys_;
  std::vector<std::uint32_t> slots_;
};

// What check_source makes of a key with escapes, compared as read.
enum class EscapedKey : std::uint8_t { Written, Repeated, Unreadable };

// A key with escapes for check_source (`decoded` keeps what it reads as
// while `keys` looks at it); `index` is set to its place among the keys.
// Apart from the check's own loop, where plain keys go.
[[gnu::noinline]] EscapedKey add_escaped_key(std::string_view inside, SeenKeys& keys,
                                             std::forward_list<std::string>& decoded, std::string& scratch,
                                             SourceFacts& facts, std::size_t& index) {
  if (decode_as_reader(inside, scratch) != DecodeError::None) return EscapedKey::Unreadable;
  const std::string_view key = decoded.emplace_front(scratch);
  const bool added = keys.add(key);
  facts.patterned = facts.patterned || (!key.empty() && key.back() == '\\');
  facts.raw_controls = facts.raw_controls || holds_raw_controls(key);
  index = added ? keys.size() - 1 : keys.index_of(key);
  return added ? EscapedKey::Written : EscapedKey::Repeated;
}

// The members an object that repeats a key is written with: for each key in
// the order of its first appearance, where it appears last. `moved` holds,
// in the order read, the places of the keys read with escapes and of the
// keys that repeat (by index); any other key is a view of the text.
void add_merged_object(std::string_view text, std::size_t open, std::size_t close, const SeenKeys& keys,
                       const std::vector<std::pair<std::uint32_t, std::uint32_t>>& moved, SourceFacts& facts) {
  constexpr std::uint32_t UNSET = UINT32_MAX;
  const std::size_t first = facts.members.size();
  facts.merged.push_back(
      {open, close, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(keys.size())});
  facts.members.resize(first + keys.size(), UNSET);
  std::uint32_t* members = facts.members.data() + first;
  for (const auto& [index, at] : moved) members[index] = at;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Past the opening quote of a key in the text.
    if (members[i] == UNSET) members[i] = static_cast<std::uint32_t>(keys[i].data() - text.data() - 1);
  }
}

// The object of `merged` (ordered by their opening braces) that opens at
// `open`, if any.
const MergedObject* merged_at(const std::vector<MergedObject>& merged, std::size_t open) {
  const auto it = std::lower_bound(merged.begin(), merged.end(), open,
                                   [](const MergedObject& m, std::size_t at) { return m.open < at; });
  return it != merged.end() && it->open == open ? &*it : nullptr;
}

}  // namespace

std::optional<SourceFacts> check_source(std::string_view text, const JsonOptions& options, bool* unreadable) {
  bool no_read = false;
  // Where the text stops reading.
  auto stop = [&]() -> std::optional<SourceFacts> {
    if (unreadable) *unreadable = true;
    return std::nullopt;
  };
  if (options.sort_keys) return std::nullopt;
  if (options.indent && options.indent->find_first_not_of(" \t") != std::string::npos) return std::nullopt;
  if (text.size() >= UINT32_MAX) return std::nullopt;
  SourceFacts facts;
  struct Level {
    bool is_object = false;
    bool repeats = false;  // an object that repeats a key
    std::size_t open = 0;
    SeenKeys keys;
    // The key places add_merged_object takes apart from the keys' views.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moved;
  };
  std::vector<Level> levels;
  std::forward_list<std::string> decoded;  // the keys that held escapes, as read
  std::size_t depth = 0;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  std::string scratch;
  auto skip_ws = [&] {
    while (pos < n && is_ws(text[pos])) ++pos;
  };
  // A string at `pos`; a key its object has already is marked on it.
  auto string = [&](Level* object) -> bool {
    bool plain = true;
    const std::size_t at = pos;
    const std::size_t close = string_end(text, pos, plain);
    if (close == std::string_view::npos) {
      no_read = true;
      return false;
    }
    const std::string_view inside = text.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    if (object != nullptr) {
      if (!plain) [[unlikely]] {
        std::size_t index = 0;
        switch (add_escaped_key(inside, object->keys, decoded, scratch, facts, index)) {
          case EscapedKey::Written:
            object->moved.emplace_back(static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(at));
            return true;
          case EscapedKey::Repeated:
            object->repeats = true;
            object->moved.emplace_back(static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(at));
            return true;
          case EscapedKey::Unreadable: no_read = true; return false;
        }
      }
      if (!object->keys.add(inside)) [[unlikely]] {
        object->repeats = true;
        object->moved.emplace_back(static_cast<std::uint32_t>(object->keys.index_of(inside)),
                                   static_cast<std::uint32_t>(at));
        return true;
      }
      facts.raw_controls = facts.raw_controls || holds_raw_controls(inside);
      return true;
    }
    if (plain) {
      facts.raw_controls = facts.raw_controls || holds_raw_controls(inside);
      return true;
    }
    if (decode_as_reader(inside, scratch) != DecodeError::None) {
      no_read = true;
      return false;
    }
    facts.patterned = facts.patterned || (!scratch.empty() && scratch.back() == '\\');
    facts.raw_controls = facts.raw_controls || holds_raw_controls(scratch);
    return true;
  };
  auto key = [&](Level& object) -> bool {
    skip_ws();
    if (pos >= n || text[pos] != '"') {
      no_read = true;
      return false;
    }
    if (!string(&object)) return false;
    skip_ws();
    if (pos >= n || text[pos] != ':') {
      no_read = true;
      return false;
    }
    ++pos;
    return true;
  };
  auto word = [&](std::string_view w) {
    if (text.substr(pos, w.size()) != w) return false;
    pos += w.size();
    return true;
  };
  for (;;) {
    skip_ws();
    if (pos >= n) return stop();
    const char c = text[pos];
    bool opened = false;
    switch (c) {
      case '[':
      case '{': {
        const bool is_object = c == '{';
        if (depth >= MAX_DEPTH) return stop();
        const std::size_t open = pos;
        ++pos;
        skip_ws();
        if (pos < n && text[pos] == (is_object ? '}' : ']')) {
          ++pos;
          facts.depth = std::max(facts.depth, depth + 1);
          break;
        }
        if (depth == levels.size()) levels.emplace_back();
        Level& level = levels[depth++];
        facts.depth = std::max(facts.depth, depth);
        level.is_object = is_object;
        level.repeats = false;
        level.open = open;
        level.keys.reset();
        level.moved.clear();
        if (is_object && !key(level)) return no_read ? stop() : std::nullopt;
        opened = true;
        break;
      }
      case '"':
        if (!string(nullptr)) return no_read ? stop() : std::nullopt;
        break;
      case 'n': if (!word("null")) return stop(); break;
      case 't': if (!word("true")) return stop(); break;
      case 'f': if (!word("false")) return stop(); break;
      case 'N': if (!word("NaN")) return stop(); break;
      case 'I': if (!word("Infinity")) return stop(); break;
      default: {
        if (c == '-' && word("-Infinity")) break;
        if (c != '-' && !is_digit(c)) return stop();
        const NumberToken number = scan_number(text, pos);
        if (!number.ok) return stop();
        pos = number.end;
        if (number.integer) {
          facts.integer_digits = std::max(facts.integer_digits, number.text.size() - (number.text[0] == '-'));
        }
        break;
      }
    }
    if (opened) continue;
    // After a value: separators and the closing of containers.
    for (;;) {
      if (depth == 0) {
        skip_ws();
        if (pos < n) return stop();
        std::sort(facts.merged.begin(), facts.merged.end(),
                  [](const MergedObject& a, const MergedObject& b) { return a.open < b.open; });
        return facts;
      }
      Level& level = levels[depth - 1];
      skip_ws();
      if (pos >= n) return stop();
      const char d = text[pos];
      if (d == ',') {
        ++pos;
        if (level.is_object && !key(level)) return no_read ? stop() : std::nullopt;
        break;
      }
      if (d != (level.is_object ? '}' : ']')) return stop();
      ++pos;
      --depth;
      if (level.repeats) [[unlikely]] add_merged_object(text, level.open, pos, level.keys, level.moved, facts);
    }
  }
}

void write_compact(const Node& root, std::string& out, std::string (*map)(std::string_view)) {
  struct Frame {
    const Node* node;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto put = [&](const Node& node) {
    switch (node.kind()) {
      case Node::Kind::Null: out += "null"; break;
      case Node::Kind::Bool: out += node.as_bool() ? "true" : "false"; break;
      case Node::Kind::Number:
      case Node::Kind::NonFinite: out += node.text(); break;
      case Node::Kind::String:
        if (map) quote_into(out, map(node.text()), false);
        else quote_into(out, node.text(), false);
        break;
      case Node::Kind::Array:
        out += '[';
        stack.push_back({&node, 0});
        break;
      case Node::Kind::Object:
        out += '{';
        stack.push_back({&node, 0});
        break;
    }
  };
  put(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const bool array = f.node->kind() == Node::Kind::Array;
    const std::size_t size = array ? f.node->elements().size() : f.node->members().size();
    if (f.next == size) {
      out += array ? ']' : '}';
      stack.pop_back();
      continue;
    }
    if (f.next > 0) out += ',';
    const std::size_t i = f.next++;
    if (array) {
      put(f.node->elements()[i]);  // may grow the stack; `f` is not used after this
    } else {
      const Node::Member& m = f.node->members()[i];
      if (map) quote_into(out, map(m.first), false);
      else quote_into(out, m.first, false);
      out += ':';
      put(m.second);
    }
  }
}

std::optional<std::string> compact_mapped(std::string_view text, std::string (*map)(std::string_view),
                                          const SourceFacts* facts) {
  static const std::vector<MergedObject> none;
  const std::vector<MergedObject>& merged = facts != nullptr ? facts->merged : none;
  struct Level {
    bool is_object = false;
    SeenKeys keys;
    std::deque<std::string> decoded;  // the keys that held escapes, as read
    // For an object that repeats a key: its members left to write, and its end.
    const MergedObject* merged = nullptr;
    const std::uint32_t* next = nullptr;
    const std::uint32_t* end = nullptr;
  };
  std::vector<Level> levels;
  std::size_t depth = 0;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  std::string out;
  out.reserve(n);
  std::string scratch;
  std::string repr;
  auto skip_ws = [&] {
    while (pos < n && is_ws(text[pos])) ++pos;
  };
  auto string = [&](Level* object) -> bool {
    bool plain = true;
    const std::size_t close = string_end(text, pos, plain);
    if (close == std::string_view::npos) return false;
    std::string_view value = text.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    if (!plain) {
      if (decode_as_reader(value, scratch) != DecodeError::None) return false;
      value = scratch;
    }
    if (object != nullptr && object->merged == nullptr) {
      std::string_view key = value;
      if (!plain) key = object->decoded.emplace_back(scratch);
      if (!object->keys.add(key)) return false;
    }
    quote_into(out, map(value), false);
    return true;
  };
  auto key = [&](Level& object) -> bool {
    skip_ws();
    if (pos >= n || text[pos] != '"' || !string(&object)) return false;
    skip_ws();
    if (pos >= n || text[pos] != ':') return false;
    ++pos;
    out += ':';
    return true;
  };
  auto word = [&](std::string_view w) {
    if (text.substr(pos, w.size()) != w) return false;
    pos += w.size();
    out += w;
    return true;
  };
  for (;;) {
    skip_ws();
    if (pos >= n) return std::nullopt;
    const char c = text[pos];
    bool opened = false;
    switch (c) {
      case '[':
      case '{': {
        const bool is_object = c == '{';
        const char closer = is_object ? '}' : ']';
        if (depth >= MAX_DEPTH) return std::nullopt;
        const MergedObject* repeats = is_object && !merged.empty() ? merged_at(merged, pos) : nullptr;
        if (repeats != nullptr) [[unlikely]] {
          // Its members are read where the kept ones stand.
          out += '{';
          if (depth == levels.size()) levels.emplace_back();
          Level& level = levels[depth++];
          level.is_object = true;
          level.merged = repeats;
          level.next = facts->members.data() + repeats->first;
          level.end = level.next + repeats->count;
          pos = *level.next++;
          if (!key(level)) return std::nullopt;
          opened = true;
          break;
        }
        ++pos;
        out += c;
        skip_ws();
        if (pos < n && text[pos] == closer) {
          ++pos;
          out += closer;
          break;
        }
        if (depth == levels.size()) levels.emplace_back();
        Level& level = levels[depth++];
        level.is_object = is_object;
        level.keys.reset();
        level.decoded.clear();
        level.merged = nullptr;
        if (is_object && !key(level)) return std::nullopt;
        opened = true;
        break;
      }
      case '"':
        if (!string(nullptr)) return std::nullopt;
        break;
      case 'n': if (!word("null")) return std::nullopt; break;
      case 't': if (!word("true")) return std::nullopt; break;
      case 'f': if (!word("false")) return std::nullopt; break;
      case 'N': if (!word("NaN")) return std::nullopt; break;
      case 'I': if (!word("Infinity")) return std::nullopt; break;
      default: {
        if (c == '-' && word("-Infinity")) break;
        if (c != '-' && !is_digit(c)) return std::nullopt;
        const NumberToken number = scan_number(text, pos);
        if (!number.ok) return std::nullopt;
        pos = number.end;
        if (number.integer) {
          out += number.text == "-0" ? std::string_view("0") : number.text;
          break;
        }
        switch (written_float(number.text, repr)) {
          case FloatForm::Finite: out += repr; break;
          case FloatForm::Infinity: out += "Infinity"; break;
          case FloatForm::MinusInfinity: out += "-Infinity"; break;
        }
        break;
      }
    }
    if (opened) continue;
    // After a value: separators and the closing of containers.
    for (;;) {
      if (depth == 0) {
        skip_ws();
        if (pos < n) return std::nullopt;
        return out;
      }
      Level& level = levels[depth - 1];
      if (level.merged != nullptr) [[unlikely]] {
        if (level.next != level.end) {
          out += ',';
          pos = *level.next++;
          if (!key(level)) return std::nullopt;
          break;
        }
        out += '}';
        pos = level.merged->close;
        --depth;
        continue;
      }
      const char closer = level.is_object ? '}' : ']';
      skip_ws();
      if (pos >= n) return std::nullopt;
      const char d = text[pos];
      if (d == ',') {
        ++pos;
        out += ',';
        if (level.is_object && !key(level)) return std::nullopt;
        break;
      }
      if (d != closer) return std::nullopt;
      ++pos;
      out += closer;
      --depth;
    }
  }
}

SourceWriter::SourceWriter(std::string_view text, const JsonOptions& options, const SourceFacts& facts)
    : text_(text),
      options_(options),
      facts_(facts),
      pretty_(options.indent.has_value()),
      marks_(options.highlight) {}

void SourceWriter::skip_ws() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

void SourceWriter::token(MarkedDump& out, std::size_t start, std::uint32_t style) {
  if (marks_ && start < out.text.size()) {
    out.marks.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(out.text.size()), style, tokens_});
  }
  ++tokens_;
}

void SourceWriter::indent(MarkedDump& out, std::size_t depth) {
  const std::string& unit = *options_.indent;
  if (unit.empty()) return;
  const std::size_t length = depth * unit.size();
  while (indent_.size() < length) indent_ += unit;
  out.text.append(indent_, 0, length);
}

bool SourceWriter::line(MarkedDump& out, std::size_t depth, Step then, std::size_t bytes) {
  step_ = then;
  if (!pretty_) return true;
  if (out.text.size() >= bytes) {
    pending_depth_ = depth;
    return false;
  }
  out.text += '\n';
  indent(out, depth);
  return true;
}

void SourceWriter::string_token(MarkedDump& out, bool key) {
  bool plain = true;
  const std::size_t close = string_end(text_, pos_, plain);
  const std::string_view inside = text_.substr(pos_ + 1, close - pos_ - 1);
  pos_ = close + 1;
  const std::size_t start = out.text.size();
  if (plain) {
    quote_into(out.text, inside, options_.ensure_ascii);
  } else {
    (void)decode_as_reader(inside, scratch_);
    quote_into(out.text, scratch_, options_.ensure_ascii);
  }
  token(out, start, static_cast<std::uint32_t>(TokenStyle::Str));
  if (key) {
    if (marks_) {
      out.marks.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(out.text.size()),
                           static_cast<std::uint32_t>(TokenStyle::Key), KEY_ORDER + keys_});
    }
    ++keys_;
  }
}

bool SourceWriter::value(MarkedDump& out, std::size_t bytes) {
  skip_ws();
  const char c = text_[pos_];
  const std::size_t start = out.text.size();
  auto literal = [&](std::string_view w, std::optional<TokenStyle> style) {
    out.text += w;
    pos_ += w.size();
    if (style) token(out, start, static_cast<std::uint32_t>(*style));
    step_ = Step::After;
    return true;
  };
  if (c == '{' && !facts_.merged.empty()) [[unlikely]] {
    if (const MergedObject* repeats = merged_at(facts_.merged, pos_)) {
      // Its members are read where the kept ones stand.
      out.text += '{';
      token(out, start, static_cast<std::uint32_t>(TokenStyle::Brace));
      open_.push_back({true, true});
      const std::uint32_t* members = facts_.members.data() + repeats->first;
      merged_open_.push_back({members + 1, members + repeats->count, repeats->close});
      pos_ = members[0];
      return line(out, open_.size(), Step::Member, bytes);
    }
  }
  switch (c) {
    case '[':
    case '{': {
      const bool is_object = c == '{';
      ++pos_;
      out.text += c;
      token(out, start, static_cast<std::uint32_t>(TokenStyle::Brace));
      skip_ws();
      const char closer = is_object ? '}' : ']';
      if (text_[pos_] == closer) {
        ++pos_;
        const std::size_t at = out.text.size();
        out.text += closer;
        token(out, at, static_cast<std::uint32_t>(TokenStyle::Brace));
        step_ = Step::After;
        return true;
      }
      open_.push_back({is_object});
      return line(out, open_.size(), is_object ? Step::Member : Step::Value, bytes);
    }
    case '"':
      string_token(out, false);
      step_ = Step::After;
      return true;
    case 'n': return literal("null", TokenStyle::Null);
    case 't': return literal("true", TokenStyle::BoolTrue);
    case 'f': return literal("false", TokenStyle::BoolFalse);
    case 'N': return literal("NaN", std::nullopt);
    case 'I': return literal("Infinity", std::nullopt);
    default: break;
  }
  if (text_.substr(pos_, 9) == "-Infinity") return literal("-Infinity", std::nullopt);
  const NumberToken number = scan_number(text_, pos_);
  pos_ = number.end;
  step_ = Step::After;
  if (number.integer) {
    out.text += number.text == "-0" ? std::string_view("0") : number.text;
    token(out, start, static_cast<std::uint32_t>(TokenStyle::Number));
    return true;
  }
  const FloatForm form = written_float(number.text, scratch_);
  if (form != FloatForm::Finite && options_.numbers_as_written) {
    out.text += number.text;
    token(out, start, static_cast<std::uint32_t>(TokenStyle::Number));
    return true;
  }
  switch (form) {
    case FloatForm::Finite:
      out.text += scratch_;
      token(out, start, static_cast<std::uint32_t>(TokenStyle::Number));
      break;
    case FloatForm::Infinity: out.text += "Infinity"; break;
    case FloatForm::MinusInfinity: out.text += "-Infinity"; break;
  }
  return true;
}

bool SourceWriter::next(MarkedDump& out, std::size_t bytes) {
  out.text.clear();
  out.marks.clear();
  out.spans_exact = true;
  out.fits = true;
  if (step_ == Step::Done) return false;
  // A piece ends at the first line break past `bytes`.
  if (bytes < (std::size_t{1} << 30)) out.text.reserve(bytes + bytes / 4);
  if (pending_depth_) {
    indent(out, *pending_depth_);
    pending_depth_.reset();
  }
  for (;;) {
    switch (step_) {
      case Step::Value:
        if (!value(out, bytes)) return true;
        break;
      case Step::Member:
        skip_ws();
        string_token(out, true);
        skip_ws();
        ++pos_;  // the colon
        out.text += ": ";
        step_ = Step::Value;
        break;
      case Step::After: {
        if (open_.empty()) {
          step_ = Step::Done;
          return true;
        }
        if (open_.back().merged) [[unlikely]] {
          OpenMerged& object = merged_open_.back();
          if (object.next != object.end) {
            pos_ = *object.next++;
            out.text += pretty_ ? std::string_view(",") : std::string_view(", ");
            if (!line(out, open_.size(), Step::Member, bytes)) return true;
          } else {
            pos_ = object.close;
            if (!line(out, open_.size() - 1, Step::Close, bytes)) return true;
          }
          break;
        }
        skip_ws();
        const char d = text_[pos_++];
        const bool is_object = open_.back().is_object;
        if (d == ',') {
          out.text += pretty_ ? std::string_view(",") : std::string_view(", ");
          if (!line(out, open_.size(), is_object ? Step::Member : Step::Value, bytes)) return true;
        } else if (!line(out, open_.size() - 1, Step::Close, bytes)) {
          return true;
        }
        break;
      }
      case Step::Close: {
        const std::size_t at = out.text.size();
        out.text += open_.back().is_object ? '}' : ']';
        token(out, at, static_cast<std::uint32_t>(TokenStyle::Brace));
        if (open_.back().merged) merged_open_.pop_back();
        open_.pop_back();
        step_ = Step::After;
        break;
      }
      case Step::Done: return true;
    }
  }
}

std::string command_message(const VornError& error) {
  static constexpr std::string_view DEPTH = "maximum recursion depth exceeded while decoding a JSON ";
  std::string message = error.message();
  if (!std::string_view(message).starts_with(DEPTH)) return message;
  const std::size_t at = message.find(" at line ");
  return fmt::format("nested more than {} levels deep{}", MAX_DEPTH,
                     at == std::string::npos ? std::string_view() : std::string_view(message).substr(at));
}

}  // namespace vorn::json
