// decode_source: the bytes of a DOT file as text, in the charset the graph
// declares.
#include <algorithm>

#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_diagram/dot.h"

namespace vorn_diagram::dot {

bool is_latin1_charset(std::string_view value) {
  for (std::string_view name : {"latin1", "latin-1", "l1", "iso-8859-1", "iso_8859-1", "iso8859-1", "iso-ir-100"})
    if (vorn::utf8::equals_ascii_lower(value, name)) return true;
  return false;
}

namespace {

// The declared charset, read from a copy of the bytes in which every byte
// above ASCII stands as the letter x: the lexer takes any such character for
// a letter, so the copy has the tokens, lines and length of the file however
// it is encoded. None when the copy does not parse.
// When the graph is refused as a whole (a record shape, say), its charset is
// still the last `charset = value` of the root body, read from the tokens.
std::optional<std::string> declared_charset(std::string_view bytes) {
  std::string masked(bytes);
  std::replace_if(masked.begin(), masked.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }, 'x');
  DotResult<DotGraph> parsed = parse(masked);
  if (parsed) return std::move(parsed->charset);
  std::optional<std::string> charset;
  Lexer lexer(masked);
  std::size_t depth = 0;
  // Whether the last two tokens before the current one, of the root body,
  // are `charset` and `=`.
  bool key = false, equals = false;
  while (true) {
    DotResult<std::optional<Token>> next = lexer.next();
    if (!next || !*next) break;
    const Token& token = **next;
    if (token.kind == Tok::OpenBrace) ++depth;
    if (token.kind == Tok::CloseBrace && depth > 0) --depth;
    if (depth == 1 && token.kind == Tok::Id && equals && key) charset = token.text;
    const bool is_key = depth == 1 && token.kind == Tok::Id && token.text == "charset";
    const bool is_equals = depth == 1 && token.kind == Tok::Equals && key;
    if (is_equals) {
      equals = true;
    } else {
      equals = false;
      key = is_key;
    }
  }
  return charset;
}

std::size_t line_of_first_invalid(std::string_view bytes) {
  std::size_t line = 1;
  char32_t c;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = vorn::utf8::scan(bytes, i, c);
    if (n == 0) break;
    if (c == '\n') ++line;
    i += n;
  }
  return line;
}

}  // namespace

SourceText decode_source(std::string_view bytes) {
  SourceText out;
  const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    out.text = std::string(bytes);
    return out;
  }
  if (const std::optional<std::string> charset = declared_charset(bytes); charset && is_latin1_charset(*charset)) {
    out.latin1 = true;
    out.text.reserve(bytes.size() * 2);
    for (char c : bytes) vorn::utf8::append(out.text, static_cast<unsigned char>(c));
    return out;
  }
  if (vorn::utf8::is_valid(bytes)) {
    out.text = std::string(bytes);
    return out;
  }
  out.invalid_line = line_of_first_invalid(bytes);
  out.text = vorn::utf8::lossy(bytes);
  return out;
}

}  // namespace vorn_diagram::dot
