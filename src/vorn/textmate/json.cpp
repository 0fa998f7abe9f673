#include "vorn/textmate/json.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn/utf8.h"

namespace vorn::textmate::json {

const Value* Value::find(std::string_view key) const {
  for (const auto& [k, v] : members_) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::string_view Value::string_at(std::string_view key) const {
  const Value* v = find(key);
  return v && v->is_string() ? std::string_view(v->string_) : std::string_view();
}

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  bool parse_document(Value& out) {
    skip_ws();
    if (!parse_value(out, 0)) return false;
    skip_ws();
    if (pos_ != s_.size()) return fail("trailing characters");
    return true;
  }

  std::string error() const { return error_ + " at byte " + std::to_string(pos_); }

 private:
  bool fail(const char* message) {
    if (error_.empty()) error_ = message;
    return false;
  }

  void skip_ws() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
      ++pos_;
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return fail("invalid literal");
    pos_ += word.size();
    return true;
  }

  bool parse_value(Value& out, int depth) {
    if (depth > MAX_DEPTH) return fail("nesting too deep");
    if (pos_ >= s_.size()) return fail("unexpected end of input");
    char c = s_[pos_];
    switch (c) {
      case '{': return parse_object(out, depth);
      case '[': return parse_array(out, depth);
      case '"':
        out.type_ = Value::Type::String;
        return parse_string(out.string_);
      case 't':
        out.type_ = Value::Type::Bool;
        out.bool_ = true;
        return literal("true");
      case 'f':
        out.type_ = Value::Type::Bool;
        return literal("false");
      case 'n': return literal("null");
      default: return parse_number(out);
    }
  }

  bool parse_number(Value& out) {
    std::size_t start = pos_;
    while (pos_ < s_.size() && (std::string_view("+-0123456789.eE").find(s_[pos_]) != std::string_view::npos))
      ++pos_;
    if (start == pos_) return fail("unexpected character");
    std::string digits(s_.substr(start, pos_ - start));
    char* end = nullptr;
    out.number_ = std::strtod(digits.c_str(), &end);
    if (end != digits.c_str() + digits.size()) return fail("invalid number");
    out.type_ = Value::Type::Number;
    return true;
  }

  bool hex4(std::uint32_t& v) {
    if (pos_ + 4 > s_.size()) return fail("bad escape");
    v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return fail("bad escape");
    }
    return true;
  }

  // The string's end is looked for with memchr rather than byte by byte: the
  // grammars' patterns are long strings, most of the bundle's bytes.
  bool parse_string(std::string& out) {
    ++pos_;  // opening quote
    const char* const base = s_.data();
    // The next quote ends the string unless it is escaped; the text up to it
    // is the most the string can hold there, reserved at once.
    std::size_t quote = 0;
    auto next_quote = [&] {
      const void* q = std::memchr(base + pos_, '"', s_.size() - pos_);
      if (!q) return false;
      quote = static_cast<std::size_t>(static_cast<const char*>(q) - base);
      return true;
    };
    if (!next_quote()) {
      pos_ = s_.size();
      return fail("unterminated string");
    }
    out.reserve(out.size() + (quote - pos_));
    while (true) {
      const void* b = std::memchr(base + pos_, '\\', quote - pos_);
      const std::size_t stop = b ? static_cast<std::size_t>(static_cast<const char*>(b) - base) : quote;
      out.append(base + pos_, stop - pos_);
      pos_ = stop + 1;  // past the quote, or the backslash
      if (!b) return true;
      if (pos_ >= s_.size()) return fail("unterminated string");
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && pos_ + 6 <= s_.size() && s_[pos_] == '\\' &&
              s_[pos_ + 1] == 'u') {
            std::size_t save = pos_;
            pos_ += 2;
            std::uint32_t lo;
            if (hex4(lo) && lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              error_.clear();
              pos_ = save;
              cp = 0xFFFD;
            }
          } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
          }
          utf8::append(out, cp);
          break;
        }
        default: return fail("bad escape");
      }
      // An escaped quote (or an escape reaching past the quote) leaves the
      // string going on to a later one.
      if (pos_ > quote && !next_quote()) {
        pos_ = s_.size();
        return fail("unterminated string");
      }
    }
  }

  bool parse_array(Value& out, int depth) {
    out.type_ = Value::Type::Array;
    ++pos_;
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      skip_ws();
      out.items_.emplace_back();
      if (!parse_value(out.items_.back(), depth + 1)) return false;
      skip_ws();
      if (pos_ >= s_.size()) return fail("unterminated array");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }

  bool parse_object(Value& out, int depth) {
    out.type_ = Value::Type::Object;
    ++pos_;
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    // Room for a few members at once: most objects of a grammar have two to
    // four, and each growth moves every member so far.
    out.members_.reserve(4);
    while (true) {
      skip_ws();
      if (pos_ >= s_.size() || s_[pos_] != '"') return fail("expected a key");
      std::string key;
      if (!parse_string(key)) return false;
      skip_ws();
      if (pos_ >= s_.size() || s_[pos_] != ':') return fail("expected ':'");
      ++pos_;
      skip_ws();
      out.members_.emplace_back(std::move(key), Value());
      if (!parse_value(out.members_.back().second, depth + 1)) return false;
      skip_ws();
      if (pos_ >= s_.size()) return fail("unterminated object");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string error_;
};

Result<Value, std::string> parse(std::string_view text) {
  Parser p(text);
  Value v;
  if (!p.parse_document(v)) return err(p.error());
  return v;
}

}  // namespace vorn::textmate::json
