#include "vorn_ext/data/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "vorn/json.h"
#include "vorn/utf8.h"
#include "vorn_ext/data/key_index.h"
#include "vorn_ext/data/text_scan.h"

namespace vorn_ext::data::json {

namespace {

constexpr std::size_t NESTING_LIMIT = 128;  // the level that fails
constexpr std::size_t npos = std::string_view::npos;

struct Problem {
  std::string message;
  std::size_t offset = 0;  // byte offset in the text
  bool at_end = false;     // reported at the end of the input
};

// Byte offset of (line, column in characters) as the engine reader reports it.
std::size_t offset_of(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t at = 0;
  for (std::size_t l = 1; l < line; ++l) {
    const std::size_t nl = text.find('\n', at);
    if (nl == npos) return text.size();
    at = nl + 1;
  }
  for (std::size_t c = 1; c < column && at < text.size(); ++c) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

// Splits the engine's "message at line L column C".
Problem engine_problem(std::string_view text, const std::string& display) {
  const std::size_t cut = display.rfind(" at line ");
  if (cut == std::string::npos) return {display, 0};
  std::size_t line = 0;
  std::size_t column = 0;
  const char* p = display.data() + cut + 9;
  const char* end = display.data() + display.size();
  auto r = std::from_chars(p, end, line);
  if (r.ptr + 8 <= end && std::string_view(r.ptr, 8) == " column ") std::from_chars(r.ptr + 8, end, column);
  return {display.substr(0, cut), offset_of(text, line, column)};
}

std::size_t skip_ws_back(std::string_view text, std::size_t at) {
  while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t' || text[at - 1] == '\n' || text[at - 1] == '\r')) --at;
  return at;
}

// Turns the engine's wording into the reader's where they differ.
Problem refine(std::string_view text, Problem p) {
  if (p.offset >= text.size()) {
    p.at_end = true;
    if (p.message == "expected `,` or `]`") p.message = "EOF while parsing a list";
    if (p.message == "expected `,` or `}`" || p.message == "key must be a string" || p.message == "expected `:`") {
      p.message = "EOF while parsing an object";
    }
    return p;
  }
  const char c = text[p.offset];
  if ((p.message == "expected value" && c == ']') || (p.message == "key must be a string" && c == '}')) {
    const std::size_t before = skip_ws_back(text, p.offset);
    if (before > 0 && text[before - 1] == ',') p.message = "trailing comma";
    return p;
  }
  // String errors: point at the offending character, not the opening quote.
  const bool control = p.message.starts_with("control character");
  if ((control || p.message == "invalid escape") && c == '"') {
    for (std::size_t i = p.offset + 1; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\') {
        if (!control && (i + 1 >= text.size() || std::string_view("\"\\/bfnrtu").find(text[i + 1]) == npos)) {
          p.offset = i + 1;
          break;
        }
        ++i;
      } else if (control && static_cast<unsigned char>(text[i]) < 0x20) {
        p.offset = i;
        break;
      }
    }
  }
  return p;
}

// The first place where 128 containers are open, outside string literals.
// Bytes that are neither brackets nor quotes (nor, inside a string, quotes or
// backslashes) are passed over through a table.
std::size_t nesting_overflow(std::string_view text) {
  static constexpr auto MARKS = [] {
    std::array<std::uint8_t, 256> t{};
    t['"'] = 1;
    t['['] = t['{'] = 2;
    t[']'] = t['}'] = 3;
    t['\\'] = 4;
    return t;
  }();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t depth = 0;
  for (std::size_t i = 0; i < n; ++i) {
    while (i < n && MARKS[bytes[i]] == 0) ++i;
    if (i >= n) break;
    const std::uint8_t mark = MARKS[bytes[i]];
    if (mark == 1) {
      for (++i; i < n; ++i) {
        const std::uint8_t in = MARKS[bytes[i]];
        if (in == 1) break;
        if (in == 4) ++i;
      }
    } else if (mark == 2) {
      if (++depth >= NESTING_LIMIT) return i;
    } else if (mark == 3 && depth > 0) {
      --depth;
    }
  }
  return npos;
}

bool is_hex4(std::string_view s, std::size_t at, unsigned& v) {
  if (at + 4 > s.size()) return false;
  v = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char c = s[k];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return true;
}

// What the engine reader accepts beyond standard JSON: the words NaN, Infinity
// and -Infinity, and lone surrogate escapes. A number too large for a double
// is read as an infinity with its sign, as Python's reader reads it.
// The first of them, scanning in text order.
std::optional<Problem> nonstandard(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] != '\\') continue;
        unsigned v = 0;
        if (i + 1 < text.size() && text[i + 1] == 'u' && is_hex4(text, i + 2, v) && v >= 0xD800 && v <= 0xDFFF) {
          unsigned w = 0;
          if (v >= 0xDC00) return Problem{"lone leading surrogate in hex escape", i};
          if (i + 7 >= text.size() || text[i + 6] != '\\' || text[i + 7] != 'u') {
            return Problem{"unexpected end of hex escape", i};
          }
          if (!is_hex4(text, i + 8, w) || w < 0xDC00 || w > 0xDFFF) {
            return Problem{"lone leading surrogate in hex escape", i};
          }
          i += 11;
          continue;
        }
        ++i;
      }
      ++i;
      continue;
    }
    if (c == 'N' || c == 'I') return Problem{"expected value", i};
    if (c == '-' && i + 1 < text.size() && text[i + 1] == 'I') return Problem{"invalid number", i + 1};
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t j = i;
      while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == '+' || text[j] == '-' ||
                                 text[j] == '.' || text[j] == 'e' || text[j] == 'E')) {
        ++j;
      }
      i = j;
      continue;
    }
    ++i;
  }
  return std::nullopt;
}

// Keeps nothing below the root: a read that only checks the text.
class KeepNothing final : public vorn::json::KeepRule {
 public:
  vorn::json::Keep member(std::size_t, std::string_view) const override { return vorn::json::Keep::None; }
  vorn::json::Keep element(std::size_t, std::size_t) const override { return vorn::json::Keep::None; }
};

// Keeps everything: a whole read, which still learns whether a value a
// repeated key replaced was nonstandard (and so refuses the text as a read
// that let that value go does).
class KeepEverything final : public vorn::json::KeepRule {
 public:
  vorn::json::Keep member(std::size_t, std::string_view) const override { return vorn::json::Keep::All; }
  vorn::json::Keep element(std::size_t, std::size_t) const override { return vorn::json::Keep::All; }
};

// Reads the text (kept whole, or as much as `rule` keeps); on failure the
// problem with its byte offset.
vorn::Result<vorn::json::Node, Problem> read(std::string_view text, const vorn::json::KeepRule* rule = nullptr) {
  static const KeepEverything everything;
  if (!rule) rule = &everything;
  const std::size_t bad_utf8 = text_scan::first_invalid_utf8(text);
  const std::size_t deep = nesting_overflow(text);
  const std::size_t cut = std::min(bad_utf8, deep);
  if (cut != npos) {
    // Read up to the problem (a too deep bracket included) to see whether
    // something before it fails first; failing at the end of that head means
    // the problem itself is the first one.
    const std::string_view head = text.substr(0, cut == deep ? cut + 1 : cut);
    auto r = vorn::json::Parser::parse(head);
    if (!r) {
      const Problem p = engine_problem(head, r.error().message());
      if (p.offset < head.size()) {
        if (auto odd = nonstandard(text.substr(0, p.offset))) return vorn::err(*odd);
        return vorn::err(refine(text, p));
      }
    }
    if (auto odd = nonstandard(head)) return vorn::err(*odd);
    if (cut == deep) return vorn::err(Problem{"recursion limit exceeded", deep});
    return vorn::err(Problem{"invalid unicode code point", bad_utf8});
  }
  auto r = vorn::json::Parser::parse_pruned(text, *rule);
  if (!r) {
    Problem p = refine(text, engine_problem(text, r.error().message()));
    if (auto odd = nonstandard(text.substr(0, std::min(p.offset, text.size())))) return vorn::err(*odd);
    return vorn::err(p);
  }
  vorn::json::Pruned read = std::move(r).value();
  if (read.dropped_nonstandard || vorn::json::holds_nonstandard(read.root)) {
    if (auto odd = nonstandard(text)) return vorn::err(*odd);
  }
  return std::move(read.root);
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The number of children of each container of a text that reads, in the
// order the containers open.
std::vector<std::uint32_t> child_counts(std::string_view text) {
  struct Open {
    std::size_t at;  // in the counts
    bool any;        // a child was seen
  };
  std::vector<std::uint32_t> counts;
  std::vector<Open> open;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (is_ws(c)) continue;
    if (c == ']' || c == '}') {
      if (!open.empty() && open.back().any) ++counts[open.back().at];
      if (!open.empty()) open.pop_back();
      continue;
    }
    if (c == ',') {
      if (!open.empty()) ++counts[open.back().at];
      continue;
    }
    if (!open.empty()) open.back().any = true;
    if (c == '[' || c == '{') {
      open.push_back(Open{counts.size(), false});
      counts.push_back(0);
    } else if (c == '"') {
      for (++i; i < n && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
    }
  }
  return counts;
}

// Reads a text that the engine reader accepts (the caller has checked it)
// straight into the document tree, each container's children in one array
// of the size counted beforehand, so that no other tree of the document is
// ever held. None when the text holds what only the engine's tree reads the
// reader's way: a non-finite word, a number beyond a double's range, a string
// or key that is not UTF-8 once read.
std::optional<Node> read_direct(std::string_view text) {
  const std::vector<std::uint32_t> counts = child_counts(text);
  std::size_t next_count = 0;
  struct Frame {
    bool object = false;
    Seq items;
    Map pairs;
    KeyIndex keys;
    std::string key;  // the key of the value being read
  };
  std::vector<Frame> frames;
  std::size_t pos = 0;
  const auto skip_ws = [&] {
    while (pos < text.size() && is_ws(text[pos])) ++pos;
  };
  // A string at its opening quote: its text in the input when it holds no
  // escape, else the text read into `decoded`; none when it is not UTF-8 once
  // read.
  const auto read_string = [&](std::string& decoded) -> std::optional<std::string_view> {
    std::size_t end = pos + 1;
    while (end < text.size() && text[end] != '"' && text[end] != '\\') ++end;
    if (end >= text.size()) return std::nullopt;
    if (text[end] == '"') {
      const std::string_view plain = text.substr(pos + 1, end - pos - 1);
      pos = end + 1;
      return plain;
    }
    vorn::json::Parser reader(text.substr(pos));
    auto read = reader.parse_string();
    if (!read || !vorn::utf8::is_valid(*read)) return std::nullopt;
    pos += reader.position();
    decoded = std::move(read).value();
    return std::string_view(decoded);
  };
  std::string decoded;
  const auto read_key = [&](Frame& f) -> bool {
    skip_ws();
    const std::optional<std::string_view> key = read_string(decoded);
    if (!key) return false;
    f.key.assign(*key);
    skip_ws();
    ++pos;  // the ":"
    return pos <= text.size();
  };
  // The text was checked: the bounds below only keep a surprise from reading
  // past it.
  for (;;) {
    skip_ws();
    if (pos >= text.size() || next_count > counts.size()) return std::nullopt;
    Node value;
    const char c = text[pos];
    if (c == '[' || c == '{') {
      if (next_count == counts.size()) return std::nullopt;
      Frame f;
      f.object = c == '{';
      const std::uint32_t count = counts[next_count++];
      ++pos;
      skip_ws();
      if (pos >= text.size()) return std::nullopt;
      if (text[pos] != (f.object ? '}' : ']')) {
        if (f.object) {
          f.pairs.reserve(count);
          if (!read_key(f)) return std::nullopt;
        } else {
          f.items.reserve(count);
        }
        frames.push_back(std::move(f));
        continue;
      }
      ++pos;
      value = Node(f.object ? Value::map(Map()) : Value::seq(Seq()));
    } else if (c == '"') {
      const std::optional<std::string_view> str = read_string(decoded);
      if (!str) return std::nullopt;
      value = Node(Value::str(*str));
    } else if (c == 't' || c == 'f') {
      value = Node(Value::boolean(c == 't'));
      pos += c == 't' ? 4 : 5;
    } else if (c == 'n') {
      pos += 4;
    } else {
      std::size_t end = pos;
      while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '-' || text[end] == '+' ||
                                   text[end] == '.' || text[end] == 'e' || text[end] == 'E')) {
        ++end;
      }
      const std::string_view number = text.substr(pos, end - pos);
      if (number.empty() || number == "-") return std::nullopt;  // a non-finite word
      if (number.find_first_of(".eE") != npos) {
        // A float the engine writes back as the same double: one it reads
        // within range.
        double d = 0;
        const auto r = std::from_chars(number.data(), number.data() + number.size(), d);
        if (r.ec != std::errc() || std::isinf(d)) return std::nullopt;
      }
      value = Node::from(vorn::json::Node::number(std::string(number)));
      pos = end;
    }

    // Complete the value, closing every container it finishes.
    for (;;) {
      if (frames.empty()) return value;
      Frame& f = frames.back();
      if (f.object) {
        const Map& pairs = f.pairs;
        const auto key_of = [&pairs](std::size_t i) -> const std::string& { return pairs[i].first; };
        // A repeated key keeps its first place and takes the last value.
        if (const std::optional<std::size_t> seen = f.keys.find(f.key, key_of)) {
          f.pairs[*seen].second = std::move(value);
        } else {
          f.pairs.emplace_back(std::move(f.key), std::move(value));
          f.keys.add(key_of);
        }
      } else {
        f.items.push_back(std::move(value));
      }
      skip_ws();
      if (pos >= text.size()) return std::nullopt;
      if (text[pos] == ',') {
        ++pos;
        if (f.object && !read_key(f)) return std::nullopt;
        break;  // read the next value
      }
      ++pos;  // the closing bracket
      value = Node(f.object ? Value::map(std::move(f.pairs)) : Value::seq(std::move(f.items)));
      frames.pop_back();
    }
  }
}

DataResult<Node> parse_read(std::string_view text, const vorn::json::KeepRule* rule) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!rule && text_scan::first_invalid_utf8(text) == npos && nesting_overflow(text) == npos &&
      !vorn::json::Parser::first_error(text)) {
    if (std::optional<Node> direct = read_direct(text)) return std::move(*direct);
  }
  auto r = read(text, rule);
  if (!r) {
    const Problem& p = r.error();
    std::size_t offset = std::min(p.offset, text.size());
    LineIndex index(text);
    if (p.at_end || offset == text.size()) {
      // At the end, the last character read is the one shown.
      const std::size_t line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
      const std::size_t start = line_start == npos ? 0 : line_start + 1;
      if (offset > start && !(offset > 0 && text[offset - 1] == '\n')) --offset;
    }
    return vorn::err(DataError(Format::Json, p.message, index.position(offset)));
  }
  return Node::from(std::move(r).value());
}

}  // namespace

DataResult<Node> parse(std::string_view text) { return parse_read(text, nullptr); }

DataResult<Node> parse_pruned(std::string_view text, const vorn::json::KeepRule& rule) {
  return parse_read(text, &rule);
}

// Only whether the text reads matters: nothing of it is kept.
bool is_document(std::string_view text) {
  static const KeepNothing nothing;
  return read(text, &nothing).ok();
}

}  // namespace vorn_ext::data::json
