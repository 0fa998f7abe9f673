/*
 * Turns dotenv text into a flat map node in a single forward pass. The text is first stripped of a
 * byte order mark and checked as UTF-8; then one cursor is moved along by each step of the loop,
 * which handles one blank line, comment line or assignment per turn. Comment text waits in a
 * pending list until an assignment takes it. The first malformed assignment ends the reading with
 * an error that carries its position. Detection runs the same reader in strict mode, so it builds
 * the whole map and then drops it.
 */
#include "vorn_ext/data/dotenv.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn_ext/data/ini.h"
#include "vorn_ext/data/text_scan.h"

namespace vorn_ext::data::dotenv {

namespace {

// Lies above the highest Unicode code point, 0x10FFFF, so no decoded character can equal it.
constexpr char32_t END = 0xFFFFFFFF;

// The reader's place in the text, with line and column in characters.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  Position position() const { return {line_, column_}; }
  char32_t peek() const {
    if (pos_ >= text_.size()) return END;
    char32_t c;
    vorn::utf8::decode(text_, pos_, c);
    return c;
  }
  char32_t next() {
    if (pos_ >= text_.size()) return END;
    char32_t c;
    // The offset grows by the bytes decoded but the column by one: "é" moves them by 2 and 1.
    pos_ += vorn::utf8::decode(text_, pos_, c);
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    return c;
  }
  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t') next();
  }
  // Everything up to the next line feed (consumed, not returned), one final
  // carriage return dropped.
  std::string_view rest_of_line() {
    const std::size_t start = pos_;
    std::size_t nl = text_.find('\n', pos_);
    if (nl == std::string_view::npos) nl = text_.size();
    // Columns: count the characters consumed.
    while (pos_ < nl) next();
    std::string_view out = text_.substr(start, nl - start);
    // Steps over the line feed through next(), so the line count stays right; at the end of the
    // text there is none to take.
    if (pos_ < text_.size()) next();
    if (out.ends_with('\r')) out.remove_suffix(1);
    return out;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
};

bool name_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

std::string read_name(Cursor& cur) {
  // The narrowing cast loses nothing, since name_char admits ASCII only.
  std::string name;
  while (name_char(cur.peek())) name.push_back(static_cast<char>(cur.next()));
  return name;
}

bool has_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    i += vorn::utf8::decode(s, i, c);
    if (text_scan::is_white_space(c)) return true;
  }
  return false;
}

}  // namespace

DataResult<Node> parse_with(std::string_view text, bool strict) {
  text = text_scan::skip_bom(text);
  // Must come before the cursor is used, which decodes without checking for errors.
  if (auto bad = text_scan::check_utf8(Format::Dotenv, text)) return vorn::err(std::move(*bad));
  auto fail = [](std::string_view message, Position at) { return vorn::err(DataError(Format::Dotenv, message, at)); };
  Cursor cur(text);
  ini::Entries entries;
  std::vector<std::string> pending;
  for (;;) {
    cur.skip_blanks();
    const char32_t c = cur.peek();
    if (c == END) break;
    if (c == '\n' || c == '\r') {
      cur.rest_of_line();
      // A blank line cuts comments off from what follows, so a file header set apart this way is
      // not attached to the first variable.
      pending.clear();
      continue;
    }
    if (c == '#') {
      cur.next();
      std::string_view comment = cur.rest_of_line();
      if (comment.starts_with(' ')) comment.remove_prefix(1);
      pending.emplace_back(text_scan::trim_end(comment));
      continue;
    }
    // Name, after an optional "export ".
    Position name_at = cur.position();
    std::string name = read_name(cur);
    // The blank decides: "export A=1" defines A, while "export=1" defines a variable called
    // export.
    if (name == "export" && (cur.peek() == ' ' || cur.peek() == '\t')) {
      cur.skip_blanks();
      name_at = cur.position();
      name = read_name(cur);
    }
    if (name.empty() || (name[0] >= '0' && name[0] <= '9') || name[0] == '.') {
      return fail("expected a variable name (letters, digits, `_` and `.`, not starting with a digit)", name_at);
    }
    if (!strict) cur.skip_blanks();
    if (cur.peek() != '=') return fail(fmt::format("expected `=` after `{}`", name), cur.position());
    cur.next();
    if (!strict) cur.skip_blanks();

    std::string value;
    std::optional<std::string> line_comment;
    const char32_t q = cur.peek();
    if (q == '"' || q == '\'') {
      const Position quote_at = cur.position();
      cur.next();
      // Line feeds are taken like other characters, so a quoted value may span lines. An unknown
      // escape keeps its backslash: "\d" stays as those two characters.
      for (;;) {
        const char32_t ch = cur.next();
        if (ch == END) return fail(fmt::format("unterminated {} quote", q == '"' ? "\"" : "'"), quote_at);
        if (ch == q) break;
        if (q == '"' && ch == '\\') {
          const char32_t e = cur.next();
          if (e == END) return fail("unterminated \" quote", quote_at);
          switch (e) {
            case '"': value.push_back('"'); break;
            case '\\': value.push_back('\\'); break;
            case 'n': value.push_back('\n'); break;
            case 'r': value.push_back('\r'); break;
            case 't': value.push_back('\t'); break;
            default:
              value.push_back('\\');
              vorn::utf8::append(value, e);
          }
          continue;
        }
        vorn::utf8::append(value, ch);
      }
      // Here "#" needs no blank before it: A="x"#c gives the value x and the comment c.
      cur.skip_blanks();
      const Position after = cur.position();
      const std::string_view rest = text_scan::trim_end(cur.rest_of_line());
      if (!rest.empty()) {
        if (rest[0] != '#') return fail("unexpected text after the closing quote", after);
        line_comment = std::string(text_scan::trim(rest.substr(1)));
      }
    } else {
      std::string_view rest = cur.rest_of_line();
      // With A=x#y # z the first "#" follows x and stays in the value; the second follows a blank,
      // leaving x#y and the comment z.
      for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '#' && (i == 0 || rest[i - 1] == ' ' || rest[i - 1] == '\t')) {
          line_comment = std::string(text_scan::trim(rest.substr(i + 1)));
          rest = rest.substr(0, i);
          break;
        }
      }
      const std::string_view v = text_scan::trim(rest);
      // Tested after the comment and outer blanks are gone, so "A=x # note" passes in strict mode
      // and "A=x y" fails.
      if (strict && has_white_space(v)) return fail("unquoted value with spaces", name_at);
      value = std::string(v);
    }
    // Added last, so it follows the comment lines above the assignment, joined to them by a line
    // feed.
    if (line_comment) pending.push_back(std::move(*line_comment));
    Meta meta;
    meta.set_position(name_at);
    if (!pending.empty()) {
      std::string joined;
      for (std::size_t i = 0; i < pending.size(); ++i) {
        if (i) joined.push_back('\n');
        joined += pending[i];
      }
      meta->comment = std::move(joined);
      pending.clear();
    }
    entries.insert(std::move(name), Node(Value::str(std::move(value)), std::move(meta)));
  }
  return Node(Value::map(std::move(entries).take()));
}

bool looks_like(std::string_view text) {
  auto r = parse_with(text, true);
  // Empty or comment-only text parses without error, hence the test for an empty map.
  return r.ok() && !r.value().value.as_map()->empty();
}

}  // namespace vorn_ext::data::dotenv
