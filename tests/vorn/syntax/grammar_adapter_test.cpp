#include "vorn/syntax/grammar_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vorn/color.h"
#include "vorn/syntax.h"
#include "vorn/console.h"
#include "vorn/terminal_theme.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/tokenizer.h"

namespace vorn::syntax {
namespace {

const GrammarHighlighter& hl() {
  static const GrammarHighlighter h;
  return h;
}

Style parsed(const char* def) { return Style::parse(def).value(); }

TEST(GrammarHighlighter, NamesAndSharedInstance) {
  EXPECT_EQ(hl().default_theme(), "base16-ocean.dark");
  EXPECT_EQ(GrammarHighlighter::shared().get(), GrammarHighlighter::shared().get());

  auto themes = hl().themes();
  EXPECT_TRUE(std::is_sorted(themes.begin(), themes.end()));
  for (const char* name : {"base16-ocean.dark", "ansi_dark", "ansi_light", "monokai"})
    EXPECT_NE(std::find(themes.begin(), themes.end(), name), themes.end()) << name;

  auto langs = hl().languages();
  EXPECT_TRUE(std::is_sorted(langs.begin(), langs.end()));
  EXPECT_EQ(std::adjacent_find(langs.begin(), langs.end()), langs.end());
  for (const char* name : {"python", "rust", "markdown", "plaintext"})
    EXPECT_NE(std::find(langs.begin(), langs.end(), name), langs.end()) << name;
}

TEST(GrammarHighlighter, UnknownThemeFailsFirst) {
  for (const char* code : {"", "x = 1\n"}) {
    auto r = hl().highlight(code, "python", "no-such-theme");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), HighlightError::Kind::UnknownTheme);
    EXPECT_EQ(r.error().detail(), "no-such-theme");
  }
}

TEST(GrammarHighlighter, LineCountsFollowNewlines) {
  struct Case {
    const char* code;
    std::size_t lines;
  };
  for (Case c : {Case{"", 1}, Case{"x = 1\n", 2}, Case{"a\nb", 2}, Case{"\n\n", 3}}) {
    auto r = hl().highlight(c.code, "python", "base16-ocean.dark");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().lines.size(), c.lines) << c.code;
  }
  auto empty = hl().highlight("", "", "base16-ocean.dark");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().lines[0].spans.empty());
}

TEST(GrammarHighlighter, EngineThemeSpansStopBeforeNewline) {
  auto r = hl().highlight("x\n", "python", "base16-ocean.dark");
  ASSERT_TRUE(r.ok());
  const HighlightedCode& code = r.value();
  ASSERT_TRUE(code.background.has_value());
  EXPECT_EQ(code.background->name, "#2b303b");
  ASSERT_NE(code.default_style.bgcolor(), nullptr);
  EXPECT_EQ(code.default_style.bgcolor()->name, "#2b303b");
  EXPECT_EQ(code.default_style.color(), nullptr);
  ASSERT_EQ(code.lines.size(), 2u);
  const HighlightedLine& line = code.lines[0];
  ASSERT_FALSE(line.spans.empty());
  EXPECT_EQ(line.spans.back().end, 1u);
  ASSERT_TRUE(line.newline_style.has_value());
  // The piece holding "\n" is the plain text after "x": the theme's colours.
  EXPECT_EQ(line.newline_style->color()->name, "#c0c5ce");
  EXPECT_EQ(line.newline_style->bgcolor()->name, "#2b303b");

  // "\r" before the "\n" may be covered; the "\n" never is.
  auto cr = hl().highlight("ab\r\n", "python", "base16-ocean.dark");
  ASSERT_TRUE(cr.ok());
  for (const HighlightSpan& s : cr.value().lines[0].spans) EXPECT_LE(s.end, 3u);
}

TEST(GrammarHighlighter, EngineThemeColoursAndFonts) {
  auto r = hl().highlight("# note\nreturn 1\n", "python", "base16-ocean.dark");
  ASSERT_TRUE(r.ok());
  const auto& comment = r.value().lines[0].spans;
  ASSERT_FALSE(comment.empty());
  EXPECT_EQ(comment[0].style.color()->name, "#65737e");
  const auto& code = r.value().lines[1].spans;
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(code[0].start, 0u);
  EXPECT_EQ(code[0].end, 6u);
  EXPECT_EQ(code[0].style.color()->name, "#b48ead");  // keyword
  EXPECT_EQ(code[0].style.color()->triplet, (ColorTriplet{0xb4, 0x8e, 0xad}));

  // Markdown bold text carries the bold attribute.
  auto md = hl().highlight("**b**\n", "markdown", "base16-ocean.dark");
  ASSERT_TRUE(md.ok());
  bool bold = false;
  for (const HighlightSpan& s : md.value().lines[0].spans) bold = bold || s.style.is_on(Attr::Bold);
  EXPECT_TRUE(bold);
}

TEST(GrammarHighlighter, AnsiThemes) {
  auto r = hl().highlight("# c\nif x: s = 'y'\n", "python", "ansi_dark");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().background.has_value());
  EXPECT_TRUE(r.value().default_style.is_null());
  auto style_at = [&](std::size_t line, std::size_t byte) {
    for (const HighlightSpan& s : r.value().lines[line].spans)
      if (s.start <= byte && byte < s.end) return s.style;
    return Style();
  };
  EXPECT_EQ(style_at(0, 2), parsed("dim"));
  EXPECT_EQ(style_at(1, 0), parsed("bright_blue"));  // "if"
  EXPECT_EQ(style_at(1, 11), parsed("yellow"));      // the string
  EXPECT_TRUE(style_at(1, 3).is_null());             // "x"

  auto light = hl().highlight("if x: pass\n", "python", "ansi_light");
  ASSERT_TRUE(light.ok());
  ASSERT_FALSE(light.value().lines[0].spans.empty());
  EXPECT_EQ(light.value().lines[0].spans[0].style, parsed("blue"));

  EXPECT_EQ(ansi_style(true).size(), TOKEN_TYPE_COUNT);
  EXPECT_TRUE(ansi_style(false)[static_cast<std::size_t>(TokenType::Operator)].is_null());
  EXPECT_EQ(ansi_style(false)[static_cast<std::size_t>(TokenType::Error)], parsed("red underline"));
}

TEST(GrammarHighlighter, LanguageLookupAndFallback) {
  // By name, alias or extension; unknown names use plain text (unstyled).
  for (const char* lang : {"python", "Python", "py"}) {
    auto r = hl().highlight("def f(): pass\n", lang, "ansi_dark");
    ASSERT_TRUE(r.ok());
    const auto& spans = r.value().lines[0].spans;
    EXPECT_TRUE(std::any_of(spans.begin(), spans.end(), [](const HighlightSpan& s) { return !s.style.is_null(); }))
        << lang;
  }
  auto unknown = hl().highlight("def f(): pass\n", "no-such-language", "ansi_dark");
  ASSERT_TRUE(unknown.ok());
  for (const HighlightSpan& s : unknown.value().lines[0].spans) EXPECT_TRUE(s.style.is_null());

  struct Case {
    const char* path;
    std::optional<std::string> language;
  };
  const Case cases[] = {
      {"src/main.rs", "rust"},     {"a/b/setup.py", "python"}, {"Gemfile", "ruby"},
      {"/home/u/.bashrc", "shellscript"}, {"x.tar.hpp", "cpp"}, {"README", std::nullopt},
      {"file.unknownext", std::nullopt}, {"", std::nullopt},   {"dir/..", std::nullopt},
      {"bad\xff.py", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hl().language_for_path(c.path), c.language) << c.path;
}

TEST(GrammarHighlighter, TokenStyles) {
  EXPECT_EQ(hl().token_style("ansi_light", "Comment"), parsed("dim"));
  EXPECT_FALSE(hl().token_style("ansi_dark", "Text").has_value());
  EXPECT_FALSE(hl().token_style("base16-ocean.dark", "Keyword").has_value());
  EXPECT_FALSE(hl().token_style("no-such-theme", "Comment").has_value());
  auto comment = hl().token_style("base16-ocean.dark", "Comment");
  ASSERT_TRUE(comment.has_value());
  EXPECT_EQ(comment->color()->name, "#65737e");
  EXPECT_EQ(comment->bgcolor(), nullptr);
  auto text = hl().token_style("base16-ocean.dark", "Text");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->color()->name, "#c0c5ce");
  EXPECT_EQ(text->bgcolor(), nullptr);
}

TEST(PaletteFit, BuiltOncePerThemeAndSystem) {
  const textmate::Theme* theme = resolve_theme("base16-ocean.dark").value().theme;
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(palette_fit(*theme, ColorSystem::Truecolor), nullptr);
  const PaletteFit* standard = palette_fit(*theme, ColorSystem::Standard);
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(palette_fit(*theme, ColorSystem::Standard), standard);
  EXPECT_NE(palette_fit(*theme, ColorSystem::Windows), standard);
  // The colours come in the system's own kind, and none on the background's entry.
  ASSERT_TRUE(standard->background);
  EXPECT_EQ(standard->background->kind, ColorType::Standard);
  for (const PaletteFit::Entry& e : standard->foregrounds) {
    EXPECT_EQ(e.color.kind, ColorType::Standard);
    EXPECT_NE(e.color.number, standard->background->number) << e.color.name;
  }
  // Highlighting for the system gives those colours; the plain answer stays truecolor.
  auto fitted = hl().highlight_for("# note\nx = 1\n", "python", "base16-ocean.dark", ColorSystem::Standard).value();
  EXPECT_EQ(fitted.background, standard->background);
  ASSERT_FALSE(fitted.lines[0].spans.empty());
  EXPECT_EQ(fitted.lines[0].spans[0].style.color()->kind, ColorType::Standard);
  auto plain = hl().highlight("# note\n", "python", "base16-ocean.dark").value();
  EXPECT_EQ(plain.lines[0].spans[0].style.color()->kind, ColorType::Truecolor);
}

// At 256 and 16 colours the background takes its nearest entry (greys
// included) and every token stays readable on it: at least nine tenths of its
// truecolour contrast, and at least 2.5:1 (4.5:1 for plain text).
TEST(PaletteFit, EveryThemeKeepsItsContrast) {
  auto packed = [](const textmate::Rgba& c) {
    return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
  };
  auto triplet = [](std::uint32_t v) {
    return ColorTriplet{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                        static_cast<std::uint8_t>(v)};
  };
  std::size_t checked = 0;
  for (const std::string& name : hl().themes()) {
    const textmate::Theme* theme = resolve_theme(name).value().theme;
    if (theme == nullptr || !theme->settings().background) continue;
    const ColorTriplet background = triplet(packed(*theme->settings().background));
    const std::uint32_t text = packed(theme->settings().foreground.value_or(textmate::TokenStyle{}.foreground));
    for (const ColorSystem system : {ColorSystem::EightBit, ColorSystem::Standard}) {
      const PaletteFit* fit = palette_fit(*theme, system);
      ASSERT_TRUE(fit && fit->background) << name;
      const ColorTriplet* palette = system == ColorSystem::EightBit ? EIGHT_BIT_PALETTE.data() : STANDARD_PALETTE.data();
      const ColorTriplet fitted_background = palette[*fit->background->number];
      for (const PaletteFit::Entry& e : fit->foregrounds) {
        const double own = contrast_ratio(triplet(e.rgb), background);
        const double floor = e.rgb == text ? 4.5 : 2.5;
        const double got = contrast_ratio(palette[*e.color.number], fitted_background);
        EXPECT_GE(got, std::max(floor, 0.9 * own) - 1e-9)
            << name << " " << e.color.name << " at " << (system == ColorSystem::EightBit ? 256 : 16)
            << " colours: " << got << ":1 against " << own << ":1";
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100u);
  // The default theme's #2b303b: the dark grey 236, not the teal 23.
  const textmate::Theme* ocean = resolve_theme("base16-ocean.dark").value().theme;
  EXPECT_EQ(palette_fit(*ocean, ColorSystem::EightBit)->background->number, 236);
}

// Line numbers of the default theme stand out from its background as far as
// every token does, in truecolour and in the 256 colours the terminal shows.
TEST(PaletteFit, LineNumbersKeepTheTokensContrast) {
  for (const ColorSystem system : {ColorSystem::Truecolor, ColorSystem::EightBit}) {
    ConsoleBuilder b;
    b.width = 30;
    b.color_system = std::optional<ColorSystem>(system);
    b.is_terminal = false;
    const Console console = b.build();
    Syntax code = Syntax("x = 1\ny = 2\nz = 3\n", "python").with_highlighter(GrammarHighlighter::shared());
    code.line_numbers = true;
    const std::vector<Segment> segments = code.vorn_render(console, console.options());
    auto shown = [&](const Color& c) {
      const Color d = c.downgrade(system);
      return d.kind == ColorType::EightBit ? EIGHT_BIT_PALETTE[*d.number] : *d.triplet;
    };
    std::size_t numbers = 0;
    for (const Segment& s : segments) {
      if (s.text != "1 " && s.text != "2 " && s.text != "3 ") continue;
      ASSERT_TRUE(s.style && s.style->color() && s.style->bgcolor()) << s.text;
      const double got = contrast_ratio(shown(*s.style->color()), shown(*s.style->bgcolor()));
      EXPECT_GE(got, 2.5) << (system == ColorSystem::EightBit ? 256 : 16777216) << " colours: " << got << ":1 "
                          << s.style->color()->name << " on " << s.style->bgcolor()->name;
      ++numbers;
    }
    EXPECT_EQ(numbers, 3u);
  }
}

TEST(GrammarHighlighter, ConcurrentCallsAgree) {
  const std::string code = "def f(x):\n    return [i * 2 for i in x]  # double\n";
  auto expected = hl().highlight(code, "python", "monokai");
  ASSERT_TRUE(expected.ok());
  std::vector<std::thread> threads;
  std::vector<int> same(4, 0);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      bool ok = true;
      for (int k = 0; k < 20; ++k) {
        auto r = hl().highlight(code, k % 2 ? "python" : "rust", "monokai");
        if (k % 2 && (!r.ok() || !(r.value() == expected.value()))) ok = false;
      }
      same[static_cast<std::size_t>(i)] = ok;
    });
  for (auto& t : threads) t.join();
  for (int s : same) EXPECT_TRUE(s);
}

// A thread keeps its colorers for the next document of the same grammar,
// theme and colours: documents that end inside a string or comment, one after
// another in a language or with documents of many other languages, themes and
// colour systems in between, highlight as they do on a thread that never
// highlighted anything.
TEST(GrammarHighlighter, KeptColorersHighlightAsNewOnes) {
  struct Doc {
    std::string code, language, theme;
    std::optional<ColorSystem> system = std::nullopt;
  };
  const std::optional<ColorSystem> eight_bit = ColorSystem::EightBit;
  const std::vector<Doc> docs = {
      {"s = '''open\nstill open\n", "python", "monokai"},
      {"x = 1  # done\n", "python", "monokai"},
      {"/* open comment\n", "c", "monokai"},
      {"int main(void) { return 0; }\n", "c", "ansi_dark"},
      {"def f():\n    return \"\"\"doc\n", "python", "ansi_dark"},
      {"fn main() { let s = \"x\"; }\n", "rust", "monokai"},
      {"def g(): pass\n", "python", "monokai"},
      {"\"\"\"\n", "python", "base16-ocean.dark"},
      {"const t = `open\n", "js", "monokai"},
      {"echo \"open\n", "bash", "monokai"},
      {"{\"a\": [1, \"open\n", "json", "monokai"},
      {"var s = `raw\n", "go", "monokai"},
      {"<a href=\"open\n", "html", "monokai"},
      {"x = 1  # after five other languages\n", "python", "monokai"},
      {"let x = 1;\n", "js", "monokai"},
      {"let x = 1;\n", "js", "monokai", eight_bit},
      {"s = '''open\n", "python", "monokai", eight_bit},
      {"x = 1\n", "python", "monokai", eight_bit},
      {"x = 1\n", "python", "monokai"},
  };
  std::vector<HighlightedCode> fresh(docs.size());
  for (std::size_t i = 0; i < docs.size(); ++i) {
    std::thread([&, i] {
      auto r = hl().highlight_for(docs[i].code, docs[i].language, docs[i].theme, docs[i].system);
      if (r.ok()) fresh[i] = std::move(r).value();
    }).join();
    ASSERT_FALSE(fresh[i].lines.empty()) << i;
  }
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < docs.size(); ++i) {
      auto r = hl().highlight_for(docs[i].code, docs[i].language, docs[i].theme, docs[i].system);
      ASSERT_TRUE(r.ok());
      EXPECT_TRUE(r.value() == fresh[i]) << "document " << i << " round " << round;
    }
  }
}

// The highlighted lines of `code` from one tokenizer going through it in order.
std::vector<HighlightedLine> one_pass(std::string_view code, std::string_view language, std::string_view theme) {
  const textmate::Registry& registry = textmate::Registry::builtin();
  const textmate::Grammar& grammar = *registry.grammar(*registry.find_by_token(language)).value();
  textmate::LineHighlighter highlighter(grammar, *resolve_theme(theme).value().theme);
  std::vector<HighlightedLine> out;
  for (std::size_t start = 0; start < code.size();) {
    const std::size_t end = code.find('\n', start) + 1;
    const std::string_view line = code.substr(start, end - start);
    HighlightedLine hl;
    for (const auto& piece : highlighter.highlight_line(line)) {
      if (piece.end == line.size()) hl.newline_style = to_style(piece.style);
      const std::size_t span_end = std::min<std::size_t>(piece.end, line.size() - 1);
      if (piece.start < span_end) hl.spans.push_back(HighlightSpan{piece.start, span_end, to_style(piece.style)});
    }
    out.push_back(std::move(hl));
    start = end;
  }
  return out;
}

// A Python document of `lines` lines whose strings open at `opens` and close
// at `closes` (line numbers), its other lines statements and their bodies.
std::string python_document(int lines, const std::vector<int>& opens, const std::vector<int>& closes) {
  std::string code;
  for (int i = 0; i < lines; ++i) {
    if (std::find(opens.begin(), opens.end(), i) != opens.end()) code += "x = \"\"\"a string over\n";
    else if (std::find(closes.begin(), closes.end(), i) != closes.end()) code += "the boundary\"\"\" + 'end'\n";
    else if (i % 7 == 0) code += "def f" + std::to_string(i) + "(a, b=\"s\"):  # note\n";
    else code += "    return a + b * " + std::to_string(i) + "\n";
  }
  return code;
}

// A C++ document of `lines` lines: a namespace over all but the first and
// last few, whose functions hold braces in strings and characters and a
// comment with an unmatched one, then statements outside it.
std::string cpp_document(int lines) {
  std::string code = "#include <x>\nint before = 1;\nnamespace n {\n";
  for (int i = 3; i + 3 < lines; ++i) {
    if (i % 9 == 0) code += "int f" + std::to_string(i) + "(int a) {\n";
    else if (i % 9 == 8) code += "}\n";
    else if (i % 9 == 4) code += "  const char* s = \"{\\\"\"; char c = '}';  // {\n";
    else code += "  a += " + std::to_string(i) + ";\n";
  }
  code += "}  // namespace n\nint after = 2;\nint last = 3;\n";
  return code;
}

// A C++ document of `lines` lines: statements, from line `from` to line `to`
// a macro continued over lines that look like statements, statements again,
// and from line `nested` on the lines of a macro each beginning another (the
// regions go deeper than the tokenizer's stack).
std::string cpp_macro_document(int lines, int from, int to, int nested) {
  std::string code;
  for (int i = 0; i < lines; ++i) {
    if (i == from) code += "#define BIG(x) \\\n";
    else if (i > from && i < to) code += "f" + std::to_string(i) + "(x); \\\n";
    else if (i >= nested) code += i % 2 ? "#define a(x) \\\n" : "  do { f(x); } while (0) \\\n";
    else code += "int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  }
  return code;
}

TEST(GrammarHighlighter, LongDocumentsMatchOnePass) {
  // Long documents are highlighted in windows of lines, each in parts on
  // several threads; each part guesses that its first line starts at the top
  // level. Here the guesses are right, wrong for a few lines (a string
  // spanning a part's or a window's boundary), and wrong for whole parts and
  // windows (strings of thousands of lines whose lines look like statements);
  // every line still comes out as one pass gives it, whole or a few lines at
  // a time: 1,024 lines in full at most, the rest of a window of some 32,768
  // lines kept small until their turn. Parts do not start inside braces (a C++
  // namespace) or on a line continued from the one before (a long macro),
  // where they would never meet: such a window makes one part.
  struct Document {
    std::string language;
    std::string code;
    std::size_t most_lines;  // handed out at a time
  };
  const Document documents[] = {
      {"python", python_document(9000, {1490, 2990, 3000, 4490, 5990, 7490}, {1510, 3010, 4510, 6010, 7000, 7510}),
       1024},
      {"python", python_document(110000, {1490, 32760, 40000, 98300}, {1510, 32790, 70000, 98310}), 1024},
      {"cpp", cpp_document(9000), 1024},
      {"cpp", cpp_document(40000), 1024},
      {"cpp", cpp_macro_document(9000, 1500, 4500, 6000), 1024},
      {"cpp", cpp_macro_document(40000, 30000, 36000, 39000), 1024},
  };
  for (const auto& [language, code, most_lines] : documents) {
    const std::vector<HighlightedLine> expected = one_pass(code, language, "monokai");
    auto whole = hl().highlight(code, language, "monokai");
    ASSERT_TRUE(whole.ok());
    ASSERT_EQ(whole.value().lines.size(), expected.size() + 1);  // the empty line after the last newline
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(whole.value().lines[i], expected[i]) << "line " << i;

    auto parts = hl().parts(code, language, "monokai", std::nullopt);
    ASSERT_TRUE(parts.ok());
    EXPECT_EQ(parts.value()->head().background, whole.value().background);
    std::vector<HighlightedLine> window, joined;
    std::size_t windows = 0;
    while (parts.value()->next(window)) {
      ++windows;
      EXPECT_LE(window.size(), most_lines + 1);  // the last may add the empty line
      joined.insert(joined.end(), window.begin(), window.end());
    }
    EXPECT_TRUE(window.empty());
    EXPECT_GE(windows * most_lines, expected.size());
    // At most one short handout per window, besides the last.
    EXPECT_LE(windows * most_lines, expected.size() + (expected.size() / 32768 + 2) * most_lines);
    EXPECT_TRUE(joined == whole.value().lines);
  }
}

// Plain text has nothing to look for: its lines are each one piece of the
// root scope, handed out again line after line. They come out as the
// tokenizer makes them whatever they hold, in a short document, in a long one
// (parts on threads), and again from a kept highlighter.
TEST(GrammarHighlighter, PlainTextLinesMatchOnePass) {
  const std::string lines[] = {
      "plain words\n",
      "\n",
      "\tindented\tby tabs\n",
      "carriage\rreturn\r\n",
      "bad \xff\xfe bytes \xc3\x28\n",
      "controls \x1b[31m\x07\x08\n",
      "wide \xe4\xb8\xad\xe6\x96\x87 e\xcc\x81\n",
      std::string(textmate::MAX_LINE_LENGTH + 5, 'x') + "\n",
      "after the long line\n",
  };
  std::string short_code;
  for (const std::string& line : lines) short_code += line;
  std::string long_code;
  for (std::size_t i = 0; i < 3000; ++i) long_code += lines[i % std::size(lines)];
  for (const std::string* code : {&short_code, &long_code, &short_code}) {
    const std::vector<HighlightedLine> expected = one_pass(*code, "plaintext", "monokai");
    auto r = hl().highlight(*code, "plaintext", "monokai");
    ASSERT_TRUE(r.ok());
    const std::vector<HighlightedLine>& got = r.value().lines;
    ASSERT_EQ(got.size(), expected.size() + 1);  // the empty line after the last newline
    EXPECT_TRUE(got.back().spans.empty());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "line " << i;
  }
}

}  // namespace
}  // namespace vorn::syntax
