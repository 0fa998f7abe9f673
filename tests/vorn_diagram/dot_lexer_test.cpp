/*
 * Runs the DOT lexer over short sources and compares the tokens, their line numbers and the error
 * texts. The helper lexed calls next until it reports the end or an error and joins what it saw
 * into one string, so tokens read before an error are checked too. Quoted and unquoted identifiers
 * get different prefixes, because later stages must tell `"graph"` from the keyword.
 */
#include <gtest/gtest.h>

#include "vorn_diagram/dot.h"

namespace vorn_diagram::dot {
namespace {

// The tokens as "kind:text@line" joined by spaces, or "error: line N: ...".
std::string lexed(std::string_view source) {
  Lexer lexer(source);
  std::string out;
  while (true) {
    auto t = lexer.next();
    if (!t) return out + (out.empty() ? "" : " ") + "error: " + t.error().display();
    // A successful result without a token is the end of the source; a failed result is an error
    // and also ends the loop.
    if (!t.value()) return out;
    if (!out.empty()) out += ' ';
    const Token& tok = *t.value();
    out += tok.kind == Tok::Id ? (tok.quoted ? "q:" : "id:") + tok.text : describe(tok);
    out += "@" + std::to_string(tok.line);
  }
}

TEST(DotLexer, Tokens) {
  // `#` starts a comment only as the first thing on a line, spaces aside. A number ends where it
  // stops being one, so `1.5.2` gives `1.5` and `.2`. In a quoted string `\"` becomes a quote and
  // a backslash before a line break joins the lines, but `\n` stays as two characters. A token
  // that spans lines carries the line it starts on.
  struct Case {
    const char* source;
    const char* tokens;
  } cases[] = {
      {"", ""},
      {"  // c\n /* a\nb */ \n", ""},
      {"# pre\nx", "id:x@2"},
      {"   # after spaces\nx", "id:x@2"},
      {"x # y", "id:x@1 error: line 1: unexpected '#'"},
      {"\"a\" + \"b\"", "q:ab@1"},
      {"\"a\" + b", "error: line 1: `+` must join two quoted strings"},
      {"a + b", "id:a@1 error: line 1: unexpected '+'"},
      {"\"\\\"\"", "q:\"@1"},
      {"\"\\n\"", "q:\\n@1"},
      {"\"a\\\nb\"", "q:ab@1"},
      {"\"a\\\r\nb\"", "q:ab@1"},
      // An escaped backslash stays escaped for the label; the quote after it
      // closes the string, as in Graphviz.
      {"\"\\\\\" x", "q:\\\\@1 id:x@1"},
      {"\"C:\\\\\" -> \"D:\\\\\"", "q:C:\\\\@1 `->`@1 q:D:\\\\@1"},
      {"\"a\\\\\\\"b\"", "q:a\\\\\"b@1"},
      {"<<b>x</b>> y", "an HTML string@1 id:y@1"},
      {"<a", "error: line 1: an HTML string is never closed"},
      {"-1 -.5 .5 1.", "id:-1@1 id:-.5@1 id:.5@1 id:1.@1"},
      {".", "error: line 1: expected a digit with the `.` in `.`"},
      {"-.", "error: line 1: expected a digit with the `.` in `-.`"},
      {"-x", "error: line 1: unexpected `-`"},
      {"a->b", "id:a@1 `->`@1 id:b@1"},
      {"a--b", "id:a@1 `--`@1 id:b@1"},
      {"2abc", "id:2@1 id:abc@1"},
      {"1.5.2", "id:1.5@1 id:.2@1"},
      {"5a", "id:5@1 id:a@1"},
      {"é\u00a0x", "id:é\u00a0x@1"},
      {"\"a\nb\nc\" d", "q:a\nb\nc@1 id:d@3"},
      {"{}[]=;,:", "`{`@1 `}`@1 `[`@1 `]`@1 `=`@1 `;`@1 `,`@1 `:`@1"},
      {"\n/* open", "error: line 2: a /* comment is never closed"},
      {"/*/ x", "error: line 1: a /* comment is never closed"},
      {"/", "error: line 1: unexpected '/'"},
      {"'", "error: line 1: unexpected '\\''"},
      {"\\", "error: line 1: unexpected '\\\\'"},
      {"\x7f", "error: line 1: unexpected '\\u{7f}'"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexed(c.source), c.tokens) << c.source;
}

TEST(DotLexer, DescribesQuotedIdsEscaped) {
  Token t;
  t.kind = Tok::Id;
  t.quoted = true;
  t.text = "a\"b\\\t\x1b\n";
  EXPECT_EQ(describe(t), "\"a\\\"b\\\\\\t\\u{1b}\\n\"");
  t.quoted = false;
  t.text = "x";
  EXPECT_EQ(describe(t), "`x`");
}

TEST(DotLexer, ErrorForms) {
  EXPECT_EQ(DotError::syntax(3, "unexpected '!'").display(), "line 3: unexpected '!'");
  // An unsupported construct keeps its name apart from the full message, which adds the advice in
  // parentheses.
  const DotError e = DotError::unsupported(2, "an HTML-like label", "use a quoted string");
  EXPECT_EQ(e.message(), "an HTML-like label is not supported (use a quoted string)");
  EXPECT_EQ(e.construct(), "an HTML-like label");
  EXPECT_EQ(e.line(), 2u);
}

}  // namespace
}  // namespace vorn_diagram::dot
