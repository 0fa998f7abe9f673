// The DOT lexer and the reader's error values.
#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn_diagram/dot.h"

namespace vorn_diagram::dot {

namespace {

bool is_white(char32_t c) { return vorn::utf8::is_unicode_space(c); }
// Every character from U+0080 up counts as a letter, so accented and non-Latin names need no
// quotes.
bool is_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Characters written as \u{hex} in messages: controls, line and paragraph
// separators, and the invisible format and direction marks.
bool hidden(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0x200b && c <= 0x200f) ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2069) || c == 0xfeff;
}

void escape_into(std::string& out, char32_t c, char quote) {
  if (c == static_cast<char32_t>(quote) || c == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(c));
  } else if (c == '\t') {
    out += "\\t";
  } else if (c == '\r') {
    out += "\\r";
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == 0) {
    out += "\\0";
  } else if (hidden(c)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  } else {
    vorn::utf8::append(out, c);
  }
}

}  // namespace

DotError DotError::syntax(std::size_t line, std::string message) {
  DotError e;
  e.line_ = line;
  e.message_ = std::move(message);
  return e;
}

DotError DotError::unsupported(std::size_t line, std::string construct, std::string_view hint) {
  DotError e;
  e.line_ = line;
  // The message is built before construct is moved away on the next line; the order matters.
  e.message_ = fmt::format("{} is not supported ({})", construct, hint);
  e.construct_ = std::move(construct);
  return e;
}

std::string DotError::display() const { return fmt::format("line {}: {}", line_, message_); }

std::string shown_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  char32_t c;
  for (std::size_t i = 0; i < name.size();) {
    i += vorn::utf8::decode(name, i, c);
    if (hidden(c)) {
      escape_into(out, c, '"');  // the quote and the backslash stay as written
    } else {
      vorn::utf8::append(out, c);
    }
  }
  return out;
}

std::string describe(const Token& token) {
  switch (token.kind) {
    case Tok::Html: return "an HTML string";
    case Tok::OpenBrace: return "`{`";
    case Tok::CloseBrace: return "`}`";
    case Tok::OpenBracket: return "`[`";
    case Tok::CloseBracket: return "`]`";
    case Tok::Equals: return "`=`";
    case Tok::Semicolon: return "`;`";
    case Tok::Comma: return "`,`";
    case Tok::Colon: return "`:`";
    case Tok::Arrow: return "`->`";
    case Tok::DoubleDash: return "`--`";
    case Tok::Id: break;
  }
  if (!token.quoted) return "`" + token.text + "`";
  // The text still holds the backslashes that quoted() kept, and each is doubled here: the source
  // string "a\n" is described as "a\\n".
  std::string out = "\"";
  char32_t c;
  for (std::size_t i = 0; i < token.text.size();) {
    i += vorn::utf8::decode(token.text, i, c);
    escape_into(out, c, '"');
  }
  out.push_back('"');
  return out;
}

std::optional<char32_t> Lexer::peek_char() const {
  if (pos_ >= source_.size()) return std::nullopt;
  char32_t c;
  vorn::utf8::decode(source_, pos_, c);
  return c;
}

std::optional<char32_t> Lexer::peek_second() const {
  if (pos_ >= source_.size()) return std::nullopt;
  char32_t c;
  const std::size_t n = vorn::utf8::decode(source_, pos_, c);
  // The second character starts after all the bytes of the first, so the offset is the decoded
  // length rather than 1.
  if (pos_ + n >= source_.size()) return std::nullopt;
  vorn::utf8::decode(source_, pos_ + n, c);
  return c;
}

// The only place that advances pos_, so line counting and the line-start flag stay right as long
// as all reading goes through it. Callers peek first; there must be a character left. Only a line
// feed counts as a new line, so "\r\n" counts once.
char32_t Lexer::bump() {
  char32_t c;
  pos_ += vorn::utf8::decode(source_, pos_, c);
  if (c == '\n') {
    ++line_;
    at_line_start_ = true;
  }
  return c;
}

DotResult<vorn::Unit> Lexer::skip() {
  while (auto c = peek_char()) {
    if (is_white(*c)) {
      // White space does not clear the line-start flag, so an indented "#" still opens a comment,
      // while the one in "a # b" does not and ends as an unexpected character.
      bump();
    } else if (*c == '#' && at_line_start_) {
      while (auto d = peek_char()) {
        // The line feed is left for the white-space branch, which counts it and marks the new
        // line's start.
        if (*d == '\n') break;
        bump();
      }
    } else if (*c == '/' && peek_second() == U'/') {
      while (auto d = peek_char()) {
        if (*d == '\n') break;
        bump();
      }
    } else if (*c == '/' && peek_second() == U'*') {
      const std::size_t start = line_;
      bump();
      bump();
      bool closed = false;
      while (auto d = peek_char()) {
        bump();
        if (*d == '*' && peek_char() == U'/') {
          bump();
          closed = true;
          break;
        }
      }
      // Reports the line where the comment opened rather than the end of the input.
      if (!closed) return vorn::err(DotError::syntax(start, "a /* comment is never closed"));
    } else {
      break;
    }
  }
  return vorn::Unit{};
}

// Called with the opening quote already consumed, and returns just past the closing one. Plain
// line breaks inside the string are kept. Most escapes stay as written for label_text to expand
// later; only an escaped quote loses its backslash here.
DotResult<std::string> Lexer::quoted(std::size_t start_line) {
  std::string out;
  while (true) {
    auto c = peek_char();
    if (!c) return vorn::err(DotError::syntax(start_line, "a quoted string is never closed"));
    bump();
    if (*c == '"') return out;
    if (*c == '\\') {
      auto d = peek_char();
      if (!d) return vorn::err(DotError::syntax(start_line, "a quoted string is never closed"));
      if (*d == '"') {
        bump();
        out.push_back('"');
      } else if (*d == '\n') {
        // A backslash before a line break joins the two lines: neither is added to the text. The
        // next branch does the same for "\r\n" and a lone carriage return.
        bump();
      } else if (*d == '\r') {
        bump();
        if (peek_char() == U'\n') bump();
      } else if (*d == '\\') {
        // An escaped backslash: both stay for the label's reading (one
        // backslash drawn), and a quote after them closes the string.
        bump();
        out.append("\\\\");
      } else {
        // The backslash stays; the next character is read as an ordinary one.
        out.push_back('\\');
      }
      continue;
    }
    vorn::utf8::append(out, *c);
  }
}

// Reads digits, then at most one dot with more digits; text arrives holding the sign, if any. "1."
// and ".5" are accepted, while "." and "-." fail for want of a digit. In "1.2.3" it stops after
// "1.2", and ".3" becomes the next token.
DotResult<std::string> Lexer::numeral(std::size_t start_line, std::string text) {
  bool digit = false;
  while (auto c = peek_char()) {
    if (!is_digit(*c)) break;
    bump();
    text.push_back(static_cast<char>(*c));
    digit = true;
  }
  if (peek_char() == U'.') {
    bump();
    text.push_back('.');
    while (auto c = peek_char()) {
      if (!is_digit(*c)) break;
      bump();
      text.push_back(static_cast<char>(*c));
      digit = true;
    }
  }
  if (!digit) return vorn::err(DotError::syntax(start_line, fmt::format("expected a digit with the `.` in `{}`", text)));
  return text;
}

DotResult<std::optional<Token>> Lexer::next() {
  if (auto s = skip(); !s) return vorn::err(std::move(s).error());
  auto c = peek_char();
  if (!c) return std::optional<Token>();
  Token token;
  token.line = line_;
  // Cleared only after skip(), which reads the flag to recognise "#" comments.
  at_line_start_ = false;
  auto single = [&](Tok kind) {
    bump();
    token.kind = kind;
    // The token is moved out, so every use of this lambda must return at once.
    return std::optional<Token>(std::move(token));
  };
  switch (*c) {
    case '{': return single(Tok::OpenBrace);
    case '}': return single(Tok::CloseBrace);
    case '[': return single(Tok::OpenBracket);
    case ']': return single(Tok::CloseBracket);
    case '=': return single(Tok::Equals);
    case ';': return single(Tok::Semicolon);
    case ',': return single(Tok::Comma);
    case ':': return single(Tok::Colon);
    default: break;
  }
  if (*c == '-') {
    auto d = peek_second();
    // The edge operators are tried first, then a negative number; a minus before anything else, as
    // in "a -b", is an error.
    if (d == U'-' || d == U'>') {
      bump();
      bump();
      token.kind = *d == '-' ? Tok::DoubleDash : Tok::Arrow;
      return std::optional<Token>(std::move(token));
    }
    if (d && (is_digit(*d) || *d == '.')) {
      bump();
      // The minus is already consumed and travels as the prefix, so "-.5" keeps its sign in the
      // token text.
      auto text = numeral(token.line, "-");
      if (!text) return vorn::err(std::move(text).error());
      token.text = std::move(text).value();
      return std::optional<Token>(std::move(token));
    }
    return vorn::err(DotError::syntax(token.line, "unexpected `-`"));
  }
  if (is_digit(*c) || *c == '.') {
    auto text = numeral(token.line, "");
    if (!text) return vorn::err(std::move(text).error());
    token.text = std::move(text).value();
    return std::optional<Token>(std::move(token));
  }
  if (*c == '<') {
    bump();
    std::size_t depth = 1;
    while (true) {
      auto d = peek_char();
      if (!d) return vorn::err(DotError::syntax(token.line, "an HTML string is never closed"));
      bump();
      if (*d == '<') {
        ++depth;
      } else if (*d == '>' && --depth == 0) {
        break;
      }
    }
    token.kind = Tok::Html;
    return std::optional<Token>(std::move(token));
  }
  if (*c == '"') {
    bump();
    auto text = quoted(token.line);
    if (!text) return vorn::err(std::move(text).error());
    token.text = std::move(text).value();
    token.quoted = true;
    // Joins pieces linked by "+", with white space and comments allowed around it: "a" + "b"
    // becomes one token with text ab, keeping the line of the first piece. Skipping ahead when no
    // "+" follows loses nothing, because the next call would skip the same characters.
    while (true) {
      if (auto s = skip(); !s) return vorn::err(std::move(s).error());
      if (peek_char() != U'+') break;
      bump();
      if (auto s = skip(); !s) return vorn::err(std::move(s).error());
      if (peek_char() != U'"') return vorn::err(DotError::syntax(line_, "`+` must join two quoted strings"));
      // An unclosed later piece is reported on its own line, not on the line of the first.
      const std::size_t piece_line = line_;
      bump();
      auto more = quoted(piece_line);
      if (!more) return vorn::err(std::move(more).error());
      token.text += more.value();
    }
    return std::optional<Token>(std::move(token));
  }
  if (is_letter(*c)) {
    // The first character is known to be a letter; digits may follow. Keywords get no special kind
    // here and come out as ordinary unquoted Id tokens, the default kind of Token.
    while (auto d = peek_char()) {
      if (!is_letter(*d) && !is_digit(*d)) break;
      bump();
      vorn::utf8::append(token.text, *d);
    }
    return std::optional<Token>(std::move(token));
  }
  // The character is shown escaped, so a control character cannot break the message. It is not
  // consumed, and another call would report it again.
  std::string shown = "'";
  escape_into(shown, *c, '\'');
  shown.push_back('\'');
  return vorn::err(DotError::syntax(token.line, fmt::format("unexpected {}", shown)));
}

}  // namespace vorn_diagram::dot
