/*
 * Covers the naming of data formats and the path of a parse error from its message to a drawn
 * diagnostic. A DataError holds a format, a message and perhaps a line and column; to_diagnostic
 * looks that position up in the source and builds a snippet with a marked span. LineIndex does the
 * reverse, from byte offset to line and column.
 */
#include "vorn_ext/data/format.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn_ext/data/support.h"
#include "vorn_ext/diagnostic/diagnostic.h"

namespace vorn_ext::data {
namespace {

TEST(DataFormat, Lookups) {
  // Names and extensions are separate lists, both read without regard to case: `cfg` is only an
  // extension and `dotenv` only a name.
  EXPECT_EQ(Format::from_name("YML"), Format(Format::Yaml));
  EXPECT_EQ(Format::from_name("Env"), Format(Format::Dotenv));
  EXPECT_EQ(Format::from_name("dotenv"), Format(Format::Dotenv));
  EXPECT_EQ(Format::from_name("cfg"), std::nullopt);
  EXPECT_EQ(Format::from_name(""), std::nullopt);
  EXPECT_EQ(Format::from_extension(".CFG"), Format(Format::Ini));
  EXPECT_EQ(Format::from_extension("dotenv"), std::nullopt);
  EXPECT_EQ(Format::from_extension(""), std::nullopt);
  // For dotenv the whole file name decides: `.env` itself or `.env.` with a suffix, but not
  // `.envrc`. Directories are cut off at either kind of slash.
  EXPECT_EQ(Format::from_file_name("conf/.env.production"), Format(Format::Dotenv));
  EXPECT_EQ(Format::from_file_name(".env"), Format(Format::Dotenv));
  EXPECT_EQ(Format::from_file_name("C:\\cfg\\x.YAML"), Format(Format::Yaml));
  EXPECT_EQ(Format::from_file_name("archive.tar.json"), Format(Format::Json));
  // A leading dot marks a hidden file, not an extension, so nothing is left to look up.
  EXPECT_EQ(Format::from_file_name(".json"), std::nullopt);
  EXPECT_EQ(Format::from_file_name("Makefile"), std::nullopt);
  EXPECT_EQ(Format::from_file_name("name."), std::nullopt);
  EXPECT_EQ(Format::from_file_name(".envrc"), std::nullopt);
  EXPECT_EQ(Format(Format::Dotenv).fmt(), "dotenv");
  EXPECT_EQ(Format(Format::Toml).name(), "toml");
}

TEST(DataError, TextAndEscaping) {
  EXPECT_EQ(DataError(Format::Json, "expected value", Position{2, 5}).fmt(),
            "invalid JSON at line 2, column 5: expected value");
  EXPECT_EQ(DataError(Format::Json, "expected value").fmt(), "invalid JSON: expected value");
  const DataError e(Format::Yaml, "bad\x1b[31m\n", Position{1, 1});
  // The message is already escaped when the error is made, so every later use of it keeps to one
  // line.
  EXPECT_EQ(e.message(), "bad\\u001b[31m\\n");
  EXPECT_EQ(e.fmt(), "invalid YAML at line 1, column 1: bad\\u001b[31m\\n");
}

TEST(DataError, DiagnosticPointsAtTheCharacter) {
  using diagnostic::Location;
  {
    const DataError e(Format::Toml, "bad", Position{2, 1});
    const diagnostic::Diagnostic d = e.to_diagnostic("a = 1\n\tb\n", "x.toml");
    EXPECT_EQ(d.message(), "invalid TOML: bad");
    EXPECT_EQ(d.level(), diagnostic::Level::Error);
    EXPECT_EQ(d.view(), diagnostic::View::Expanded);
    EXPECT_EQ(d.location(), (Location{"x.toml", 2, 1}));
    ASSERT_EQ(d.snippets().size(), 1u);
    const diagnostic::SourceSnippet& s = d.snippets()[0];
    ASSERT_EQ(s.spans.size(), 1u);
    EXPECT_EQ(s.spans[0], (diagnostic::SpanLabel{"bad", 6, 7, true}));
    EXPECT_EQ(s.context_lines, 1u);
  }
  {
    const std::string src = "ab\ncd";
    // A position beyond the text is moved to its end and marks an empty span, so the snippet is
    // still drawn.
    const diagnostic::Diagnostic d = DataError(Format::Ini, "m", Position{7, 3}).to_diagnostic(src, "s");
    ASSERT_EQ(d.snippets().size(), 1u);
    EXPECT_EQ(d.snippets()[0].spans[0].start, src.size());
    EXPECT_EQ(d.snippets()[0].spans[0].end, src.size());
  }
  {
    // Control characters are shown as pictures and the span follows them.
    const diagnostic::Diagnostic d = DataError(Format::Ini, "m", Position{1, 3}).to_diagnostic("a\rb\x01\r\n", "s");
    ASSERT_EQ(d.snippets().size(), 1u);
    const diagnostic::SourceSnippet& s = d.snippets()[0];
    EXPECT_EQ(s.source, "a\u240Db\u2401\r\n");
    // The picture for the carriage return takes three bytes instead of one, so `b` moves from byte
    // 2 to byte 4 and the span has to move with it. The CRLF at the end stays a line end.
    EXPECT_EQ(s.source.substr(s.spans[0].start, s.spans[0].end - s.spans[0].start), "b");
  }
  {
    // So are bidirectional controls, as escapes: none can reorder the line.
    const diagnostic::Diagnostic d =
        DataError(Format::Json, "m", Position{1, 6}).to_diagnostic("[\"\u202E\u2066\", x]", "s");
    ASSERT_EQ(d.snippets().size(), 1u);
    const diagnostic::SourceSnippet& s = d.snippets()[0];
    EXPECT_EQ(s.source, "[\"\\u{202E}\\u{2066}\", x]");
    EXPECT_EQ(s.source.substr(s.spans[0].start, s.spans[0].end - s.spans[0].start), ",");
  }
  // Without a position there is nothing to point at, so neither snippet nor location is made.
  EXPECT_TRUE(DataError(Format::Ini, "m").to_diagnostic("x", "s").snippets().empty());
  EXPECT_EQ(DataError(Format::Ini, "m").to_diagnostic("x", "s").location(), std::nullopt);
}

TEST(DataError, DiagnosticDrawsTheSnippet) {
  const vorn::Console console = vorn::testing::detached_console(60);
  const diagnostic::Diagnostic d = DataError(Format::Json, "key must be a string", Position{1, 9})
                                       .to_diagnostic("{\"a\": 1,\n", "bad.json");
  EXPECT_EQ(vorn::testing::render_plain(d, console, 60),
            "error: invalid JSON: key must be a string\n"
            "  --> bad.json:1:9\n"
            "1 | {\"a\": 1,\n"
            "  |         ^ key must be a string\n"
            "2 | ");
}

// The source given from a later line on, the rows keep their numbers and the
// diagnostic draws as from the whole text.
TEST(DataError, DiagnosticOfAPartOfTheTextDrawsAsOfTheWhole) {
  const vorn::Console console = vorn::testing::detached_console(60);
  std::string text;
  for (int i = 1; i <= 120; ++i) text += "[" + std::to_string(i) + ", \"\xc3\xa9\"],\n";
  // The start of each line, by number.
  std::vector<std::size_t> starts{0, 0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  struct Case {
    Position at;
    std::size_t first_line;
  };
  const Case cases[] = {{{100, 7}, 99}, {{9, 2}, 8}, {{10, 1}, 9}, {{1, 3}, 1}, {{121, 1}, 120}, {{200, 1}, 120}};
  for (const Case& c : cases) {
    const DataError e(Format::Json, "expected value", c.at);
    const std::string whole = vorn::testing::render_plain(e.to_diagnostic(text, "a.json"), console, 60);
    const std::string part = vorn::testing::render_plain(
        e.to_diagnostic(std::string_view(text).substr(starts[c.first_line]), "a.json", c.first_line), console, 60);
    EXPECT_EQ(part, whole) << c.at.line;
    // A line past the end is drawn as the last one, 121.
    EXPECT_NE(whole.find(fmt::format("{} | ", std::min<std::size_t>(c.at.line, 121))), std::string::npos) << whole;
  }
}

TEST(DataLineIndex, Positions) {
  const std::string text = "ab\nc\xc3\xa9\nd";
  LineIndex index(text);
  struct Case {
    std::size_t offset;
    Position expected;
  };
  // Columns count characters: é covers bytes 4 and 5, and both give column 2. An offset past the
  // end gives the place after the last character. The offsets jump back and forth on one index, so
  // earlier questions must not affect later answers.
  const Case cases[] = {{0, {1, 1}}, {6, {2, 3}}, {7, {3, 1}}, {100, {3, 2}}, {5, {2, 2}}, {4, {2, 2}},
                        {1, {1, 2}}, {2, {1, 3}}, {3, {2, 1}}};
  for (const Case& c : cases) EXPECT_EQ(index.position(c.offset), c.expected) << c.offset;
  LineIndex crlf("a\r\nb\rc");
  EXPECT_EQ(crlf.position(2), (Position{1, 3}));
  EXPECT_EQ(crlf.position(5), (Position{2, 3}));
}

}  // namespace
}  // namespace vorn_ext::data
