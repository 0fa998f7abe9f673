#include "vorn/syntax.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "vorn/console.h"
#include "vorn/syntax/grammar_adapter.h"

#include "test_support.h"

namespace vorn::syntax {
namespace syntax_test {

using HighlightFn = std::function<Result<HighlightedCode, HighlightError>(
    std::string_view code, std::string_view language, std::string_view theme)>;

// A highlighter whose answers the test decides; it records the themes asked for.
class FakeHighlighter final : public CodeHighlighter {
 public:
  explicit FakeHighlighter(HighlightFn fn) : fn_(std::move(fn)) {}

  Result<HighlightedCode, HighlightError> highlight(std::string_view code, std::string_view language,
                                                    std::string_view theme) const override {
    asked.emplace_back(theme);
    languages_asked.emplace_back(language);
    return fn_(code, language, theme);
  }
  std::string default_theme() const override { return "fake-default"; }
  std::vector<std::string> themes() const override { return {"fake-default", "fake-other"}; }
  std::vector<std::string> languages() const override { return {}; }
  std::optional<std::string> language_for_path(std::string_view) const override {
    return std::nullopt;
  }
  std::optional<Style> token_style(std::string_view theme, std::string_view token) const override {
    token_themes.emplace_back(theme);
    if (token == "Text") return text_style;
    if (token == "Comment") return comment_style;
    return std::nullopt;
  }

  mutable std::vector<std::string> asked;
  mutable std::vector<std::string> languages_asked;
  mutable std::vector<std::string> token_themes;
  std::optional<Style> text_style;
  std::optional<Style> comment_style;

 private:
  HighlightFn fn_;
};

Style parsed(const char* def) { return Style::parse(def).value(); }

std::size_t line_count(std::string_view code) {
  return static_cast<std::size_t>(std::count(code.begin(), code.end(), '\n')) + 1;
}

// Every line plain, with an optional background.
HighlightFn plain_lines(std::optional<Color> background = std::nullopt) {
  return [background](std::string_view code, std::string_view, std::string_view) {
    HighlightedCode hc;
    hc.lines.resize(line_count(code));
    hc.background = background;
    if (background) hc.default_style.set_bgcolor(*background);
    return Result<HighlightedCode, HighlightError>(std::move(hc));
  };
}

HighlightFn failing() {
  return [](std::string_view, std::string_view, std::string_view) {
    return Result<HighlightedCode, HighlightError>(err(HighlightError::failed("boom")));
  };
}

std::shared_ptr<FakeHighlighter> fake(HighlightFn fn) {
  return std::make_shared<FakeHighlighter>(std::move(fn));
}

Console make_console(std::size_t width = 40, std::optional<ColorSystem> colors = std::nullopt) {
  return testing::detached_console(width, colors);
}

std::string plain_of(const std::vector<Segment>& segments) {
  return Console::segments_to_plain(segments);
}

std::vector<std::string> rows_of(const std::vector<Segment>& segments) {
  std::vector<std::string> rows;
  for (const Line& line : Segment::split_lines(segments)) rows.push_back(Console::segments_to_plain(line));
  return rows;
}

// ---- Construction and cleaning ----

TEST(Syntax, ConstructionDefaults) {
  const Syntax s("x", "");
  EXPECT_FALSE(s.language.has_value());
  EXPECT_FALSE(s.theme.has_value());
  EXPECT_EQ(s.start_line, 1);
  EXPECT_EQ(s.tab_size, 4u);
  EXPECT_TRUE(s.padding.all_zero());
  EXPECT_EQ(Syntax::create("x", "python").language, std::optional<std::string>("python"));
  EXPECT_EQ(Syntax("x", "").with_theme("").theme, std::optional<std::string>(""));
}

TEST(Syntax, ProcessCode) {
  struct Case {
    const char* code;
    std::size_t tab;
    const char* want;
  } cases[] = {
      {"ab\tc", 4, "ab  c"},
      {"a\tb", 0, "ab"},
      {"\xe6\x97\xa5\tx", 4, "\xe6\x97\xa5   x"},  // a wide character is one column
      {"ab\n\tc\r\td", 4, "ab\n    c\n    d"},      // line breaks reset the column
      {"x\r", 4, "x"},
      {"a\r\nb", 4, "a\nb"},
      {"a\rb", 4, "a\nb"},
      {"a\r\r", 4, "a\n"},
      {"a\r\r\n", 4, "a\n\n"},
      {"  keep\n", 4, "  keep\n"},
      // Runs longer than eight bytes before a tab or a line break.
      {"abcdefghij\tk", 4, "abcdefghij  k"},
      {"abcdefgh\tx\n12345678901\ty", 8, "abcdefgh        x\n12345678901     y"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\ta\tb", 4, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9   a   b"},
      {"0123456789abcdef\r0123\t", 4, "0123456789abcdef\n0123    "},
  };
  for (const Case& c : cases) {
    Syntax s(c.code, "");
    s.tab_size = c.tab;
    EXPECT_EQ(s.process_code(), c.want) << c.code;
  }
}

TEST(Syntax, HighlightTextAndRangeNewline) {
  auto engine = fake(plain_lines());
  const Syntax s = Syntax("a", "").with_highlighter(engine);
  EXPECT_EQ(s.highlight_range(std::nullopt, nullptr).plain(), "a\n");
  EXPECT_EQ(s.highlight().plain(), "a");
  const Text t = s.highlight_range(std::nullopt, nullptr);
  EXPECT_EQ(t.no_wrap(), std::optional<bool>(true));
  EXPECT_EQ(t.tab_size(), std::optional<std::size_t>(4));
  EXPECT_FALSE(t.justify().has_value());  // transparent
}

// ---- Highlighter and theme choice ----

TEST(Syntax, EngineAndThemeOrder) {
  auto own = fake(plain_lines());
  auto console_engine = fake(plain_lines());
  Console console = make_console();

  // Nothing set anywhere: the built-in highlighter and its default theme.
  auto [e0, t0] = Syntax("x", "").engine_and_theme(&console);
  EXPECT_EQ(e0.get(), GrammarHighlighter::shared().get());
  EXPECT_EQ(t0, "base16-ocean.dark");

  console.set_code_highlighting(CodeHighlighting{std::string("fake-other"), console_engine});
  auto [e1, t1] = Syntax("x", "").engine_and_theme(&console);
  EXPECT_EQ(e1.get(), console_engine.get());
  EXPECT_EQ(t1, "fake-other");

  // The console's theme only goes with the console's highlighter.
  auto [e2, t2] = Syntax("x", "").with_highlighter(own).engine_and_theme(&console);
  EXPECT_EQ(e2.get(), own.get());
  EXPECT_EQ(t2, "fake-default");

  auto [e3, t3] = Syntax("x", "").with_theme("mine").engine_and_theme(&console);
  EXPECT_EQ(e3.get(), console_engine.get());
  EXPECT_EQ(t3, "mine");

  // Without a console: own, else the built-in one.
  EXPECT_EQ(Syntax("x", "").engine_and_theme(nullptr).first.get(), GrammarHighlighter::shared().get());
}

// The blanks around padded code take the theme's background: the built-in
// highlighter's theme's, whatever the code, and another highlighter's answer
// for no code.
TEST(Syntax, PaddingTakesTheThemesBackground) {
  const Color asked_empty = Color::from_rgb(200, 0, 0);
  const Color asked_code = Color::from_rgb(0, 0, 200);
  auto engine = fake([&](std::string_view code, std::string_view, std::string_view) {
    HighlightedCode hc;
    hc.lines.resize(line_count(code));
    hc.background = code.empty() ? asked_empty : asked_code;
    hc.default_style.set_bgcolor(*hc.background);
    return Result<HighlightedCode, HighlightError>(std::move(hc));
  });
  struct Case {
    const char* name;
    std::shared_ptr<const CodeHighlighter> engine;
    const char* theme;
    std::optional<Color> background;
  };
  const Case cases[] = {
      {"built-in, monokai", GrammarHighlighter::shared(), "monokai", Color::from_rgb(0x27, 0x28, 0x22)},
      {"built-in, ansi", GrammarHighlighter::shared(), "ansi_dark", std::nullopt},
      {"another highlighter", engine, "fake-default", asked_empty},
  };
  const Console console = make_console(20, ColorSystem::Truecolor);
  for (const Case& c : cases) {
    Syntax s = Syntax("x = 1\ny = 2", "python").with_highlighter(c.engine).with_theme(c.theme);
    s.padding = PaddingSizes{1, 2, 1, 2};
    for (const Lines& lines : {s.render_lines(console, console.options()),
                               Segment::split_lines(s.vorn_render(console, console.options()))}) {
      ASSERT_EQ(lines.size(), 4u) << c.name;
      for (const Line* row : {&lines.front(), &lines.back()}) {
        ASSERT_EQ(row->size(), 1u) << c.name;
        EXPECT_EQ(row->front().text, std::string(20, ' ')) << c.name;
        const Color* bg = row->front().style ? row->front().style->bgcolor() : nullptr;
        EXPECT_EQ(bg ? std::optional<Color>(*bg) : std::nullopt, c.background) << c.name;
      }
      const Segment& side = lines[1].front();
      EXPECT_EQ(side.text, "  ") << c.name;
      const Color* bg = side.style ? side.style->bgcolor() : nullptr;
      EXPECT_EQ(bg ? std::optional<Color>(*bg) : std::nullopt, c.background) << c.name;
    }
  }
}

TEST(Syntax, UnknownThemeRetriedWithDefault) {
  auto engine = fake([](std::string_view code, std::string_view, std::string_view theme) {
    if (theme != "fake-default")
      return Result<HighlightedCode, HighlightError>(err(HighlightError::unknown_theme(std::string(theme))));
    HighlightedCode hc;
    hc.lines.resize(line_count(code));
    hc.lines[0].spans.push_back({0, 1, parsed("bold")});
    return Result<HighlightedCode, HighlightError>(std::move(hc));
  });
  for (const char* name : {"", "no-such-theme"}) {
    engine->asked.clear();
    const HighlightedCode hc =
        Syntax("ab", "py").with_theme(name).with_highlighter(engine).highlighted("ab", nullptr);
    EXPECT_EQ(engine->asked, (std::vector<std::string>{name, "fake-default"}));
    EXPECT_EQ(engine->languages_asked.back(), "py");
    ASSERT_EQ(hc.lines.size(), 1u);
    EXPECT_EQ(hc.lines[0].spans.size(), 1u);
  }

  // The built-in highlighter falls back to its default theme as well.
  Console console = make_console();
  const std::string code = "def f():\n    return 1\n";
  const auto unknown = Syntax(code, "python").with_theme("no-such-theme").highlighted(code, &console);
  const auto fallback = Syntax(code, "python").with_theme("base16-ocean.dark").highlighted(code, &console);
  EXPECT_EQ(unknown, fallback);
  EXPECT_TRUE(unknown.background.has_value());
}

TEST(Syntax, FailureShowsPlainCode) {
  // A failing highlighter, and a retry that fails too.
  auto broken = fake(failing());
  auto unknown_always = fake([](std::string_view, std::string_view, std::string_view theme) {
    return Result<HighlightedCode, HighlightError>(err(HighlightError::unknown_theme(std::string(theme))));
  });
  for (const auto& engine : {broken, unknown_always}) {
    Syntax s = Syntax("a\nb", "").with_highlighter(engine);
    engine->asked.clear();
    const HighlightedCode hc = s.highlighted("a\nb", nullptr);
    // Only an unknown theme is asked again.
    EXPECT_EQ(engine->asked.size(), engine == broken ? 1u : 2u);
    EXPECT_EQ(hc.lines.size(), 2u);
    EXPECT_FALSE(hc.background.has_value());
    EXPECT_TRUE(hc.default_style.is_null());
    const Text t = s.highlight_range(std::nullopt, nullptr);
    EXPECT_TRUE(t.style().is_null_style());
    EXPECT_TRUE(t.spans().empty());

    // Transparent: the line numbers are dim.
    s.line_numbers = true;
    const Console console = make_console(20, ColorSystem::Truecolor);
    const auto segs = s.vorn_render(console, console.options());
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs[1].text, "1 ");
    EXPECT_EQ(segs[1].style, std::optional<Style>(parsed("dim")));
  }
}

// ---- Checking the highlighter's spans ----

TEST(Syntax, SpansAreChecked) {
  const std::string line = "ab\xc3\xa9" "cd";  // "abécd": é is bytes 2..4
  struct Case {
    std::vector<std::pair<std::size_t, std::size_t>> given;
    std::vector<std::pair<std::size_t, std::size_t>> kept;
  } cases[] = {
      {{{0, 3}, {2, 5}}, {{0, 2}}},                          // placeholder, replaced below
      {{{0, 2}, {1, 4}, {4, 6}}, {{0, 2}, {4, 6}}},         // overlap dropped
      {{{0, 3}}, {}},                                        // ends inside é
      {{{3, 5}}, {}},                                        // starts inside é
      {{{1, 1}, {2, 1}, {0, 2}}, {{0, 2}}},                  // empty and reversed
      {{{4, 6}, {0, 2}}, {{4, 6}}},                          // out of order
      {{{5, 7}, {2, 4}}, {{2, 4}}},                          // past the end, then fine
      {{{0, 6}}, {{0, 6}}},
  };
  cases[0] = {{{0, 2}, {0, 1}, {2, 4}}, {{0, 2}, {2, 4}}};  // starts before the last end
  for (const Case& c : cases) {
    auto engine = fake([&](std::string_view, std::string_view, std::string_view) {
      HighlightedCode hc;
      hc.lines.resize(1);
      for (auto [s, e] : c.given) hc.lines[0].spans.push_back({s, e, parsed("bold")});
      return Result<HighlightedCode, HighlightError>(std::move(hc));
    });
    const HighlightedCode hc = Syntax(line, "").with_highlighter(engine).highlighted(line, nullptr);
    std::vector<std::pair<std::size_t, std::size_t>> kept;
    for (const HighlightSpan& s : hc.lines[0].spans) kept.emplace_back(s.start, s.end);
    EXPECT_EQ(kept, c.kept) << c.given.size();
  }

  // (0, 3) then (2, 5) on ASCII: the second overlaps.
  auto overlap = fake([](std::string_view, std::string_view, std::string_view) {
    HighlightedCode hc;
    hc.lines.resize(1);
    hc.lines[0].spans = {{0, 3, parsed("bold")}, {2, 5, parsed("red")}};
    return Result<HighlightedCode, HighlightError>(std::move(hc));
  });
  EXPECT_EQ(Syntax("abcdef", "").with_highlighter(overlap).highlighted("abcdef", nullptr).lines[0].spans,
            (std::vector<HighlightSpan>{{0, 3, parsed("bold")}}));
}

TEST(Syntax, LinesResizedAndLinksRemoved) {
  auto engine = fake([](std::string_view, std::string_view, std::string_view) {
    HighlightedCode hc;
    hc.lines.resize(5);
    hc.lines[0].spans = {{0, 1, parsed("bold link https://x")}};
    hc.lines[0].newline_style = parsed("red link https://y");
    hc.default_style = parsed("link https://z");
    return Result<HighlightedCode, HighlightError>(std::move(hc));
  });
  const Syntax s = Syntax("", "").with_highlighter(engine);
  const HighlightedCode two = s.highlighted("a\nb", nullptr);
  ASSERT_EQ(two.lines.size(), 2u);
  EXPECT_EQ(two.lines[0].spans[0].style, parsed("bold"));
  EXPECT_EQ(two.lines[0].newline_style, std::optional<Style>(parsed("red")));
  EXPECT_TRUE(two.default_style.is_null());

  auto short_answer = fake([](std::string_view, std::string_view, std::string_view) {
    HighlightedCode hc;
    hc.lines.resize(1);
    return Result<HighlightedCode, HighlightError>(std::move(hc));
  });
  const HighlightedCode three =
      Syntax("", "").with_highlighter(short_answer).highlighted("a\nb\n", nullptr);
  EXPECT_EQ(three.lines.size(), 3u);
  EXPECT_EQ(Syntax("", "").with_highlighter(short_answer).highlighted("", nullptr).lines.size(), 1u);
}

// ---- The highlighted text ----

// Line i gets a span over its first character in the style "color(i+1)" and a
// newline style "bold".
HighlightFn first_letters() {
  return [](std::string_view code, std::string_view, std::string_view) {
    HighlightedCode hc;
    std::size_t i = 0;
    std::size_t at = 0;
    while (true) {
      const std::size_t nl = code.find('\n', at);
      const std::size_t len = (nl == std::string_view::npos ? code.size() : nl) - at;
      HighlightedLine line;
      if (len > 0) line.spans.push_back({0, 1, Style().set_color(Color::from_ansi(static_cast<std::uint8_t>(i + 1)))});
      line.newline_style = parsed("bold");
      hc.lines.push_back(line);
      ++i;
      if (nl == std::string_view::npos) break;
      at = nl + 1;
    }
    return Result<HighlightedCode, HighlightError>(std::move(hc));
  };
}

TEST(Syntax, HighlightedTextPiecesAndRange) {
  auto engine = fake(first_letters());
  const std::string code = "ab\ncd\nef\ngh\n";
  const Syntax s = Syntax(code, "").with_highlighter(engine);
  const HighlightedCode hc = s.highlighted(code, nullptr);

  const Text all = s.highlighted_text(code, hc, std::nullopt);
  EXPECT_EQ(all.plain(), code);
  // Per line: the first letter and the line break, each styled.
  ASSERT_EQ(all.spans().size(), 8u);
  EXPECT_EQ(all.spans()[0], (Span{0, 1, StyleType(Style().set_color(Color::from_ansi(1)))}));
  EXPECT_EQ(all.spans()[1], (Span{2, 3, StyleType(parsed("bold"))}));

  struct Case {
    std::optional<std::int64_t> start, end;
    const char* text;
    std::size_t first_styled;  // byte offset of the first span
  } cases[] = {
      {3, std::nullopt, "ab\ncd\nef\ngh\n", 6},
      {3, 0, "ab\ncd\nef\ngh\n", 6},          // an end of 0 is no end
      {2, 3, "ab\ncd\nef\n", 3},
      {2, -1, "ab\ncd\n", 3},                  // a negative end stops at the start line
      {0, 1, "ab\n", 0},
      {-4, 2, "ab\ncd\n", 0},
  };
  for (const Case& c : cases) {
    const Text t = s.highlighted_text(code, hc, LineRange{c.start, c.end});
    EXPECT_EQ(t.plain(), c.text);
    ASSERT_FALSE(t.spans().empty());
    EXPECT_EQ(t.spans()[0].start, c.first_styled);
  }
}

TEST(Syntax, NewlineJoinsLastPieceOfTheSameStyle) {
  auto engine = fake([](std::string_view, std::string_view, std::string_view) {
    HighlightedCode hc;
    hc.lines.resize(2);
    hc.lines[0].spans = {{0, 2, parsed("red")}};
    hc.lines[0].newline_style = parsed("red");
    return Result<HighlightedCode, HighlightError>(std::move(hc));
  });
  const Syntax s = Syntax("ab\nc", "").with_highlighter(engine);
  const Text t = s.highlighted_text("ab\nc", s.highlighted("ab\nc", nullptr), std::nullopt);
  EXPECT_EQ(t.spans(), (std::vector<Span>{{0, 3, StyleType(parsed("red"))}}));
}

TEST(Syntax, BackgroundSpanAndStylizedRanges) {
  auto engine = fake(plain_lines());
  const std::string code = "one\ntwo\nthree";
  Syntax s = Syntax(code, "").with_highlighter(engine);
  s.background_color = "blue";
  s.stylized_ranges = {
      {StyleType("bold"), {2, 0}, {2, 99}, false},   // column clamped: all of "two"
      {StyleType("red"), {7, 0}, {7, 2}, false},     // no line 7
      {StyleType("italic"), {1, 1}, {1, 1}, false},  // empty
      {StyleType("dim"), {3, 1}, {3, 3}, true},      // beneath: goes first
  };
  const Text t = s.highlight_text(nullptr);
  EXPECT_EQ(t.spans(), (std::vector<Span>{{9, 11, StyleType("dim")},
                                           {0, 13, StyleType("on blue")},
                                           {4, 7, StyleType("bold")}}));

  // Positions are characters: "é" is two bytes.
  Syntax wide = Syntax("\xc3\xa9x\nyz", "").with_highlighter(engine);
  wide.stylized_ranges = {{StyleType("bold"), {1, 1}, {2, 1}, false}};
  EXPECT_EQ(wide.highlight_text(nullptr).spans(), (std::vector<Span>{{2, 5, StyleType("bold")}}));
}

// The parts in the small form are the parts: the same text (control codes
// left out, tabs expanded), the same spans in the same order with the same
// styles, the line breaks' styles joined to a last piece of the same style.
TEST(Syntax, PartsInTheSmallFormAreTheParts) {
  // Per line: red over the first byte, a gap, bold over the rest from the
  // fourth byte; the line break bold on even lines, red on odd ones (so it
  // joins the last piece on even lines whose last piece is bold).
  auto pieces = [](Style default_style) {
    return [default_style](std::string_view code, std::string_view, std::string_view) {
      HighlightedCode hc;
      hc.default_style = default_style;
      std::size_t at = 0, n = 0;
      while (at <= code.size()) {
        const std::size_t nl = std::min(code.find('\n', at), code.size());
        HighlightedLine line;
        const std::size_t len = nl - at;
        if (len >= 1) line.spans.push_back({0, 1, parsed("red")});
        if (len >= 4) line.spans.push_back({3, len, parsed("bold")});
        line.newline_style = parsed(n % 2 == 0 ? "bold" : "red");
        hc.lines.push_back(std::move(line));
        at = nl + 1;
        ++n;
      }
      return Result<HighlightedCode, HighlightError>(std::move(hc));
    };
  };
  std::string many;
  for (int i = 0; i < 1300; ++i) many += fmt::format("l{}\x07\tx\x0b\x0c\x08 \xc3\xa9\xe6\x97\xa5\n", i);
  const std::string awkward =
      "\x07\x08 bell\n\tx\ty\r\nab\rcd\n\xff\xe2\x82 broken\n\xe6\x97\xa5\xe6\x9c\xac wide\n\x0b\x0c\x0b\n\n\r\n";
  // Lines of 1 to 19 bytes with a byte that is left out at each place in
  // turn (so in every piece, at every place of its last eight bytes), and
  // the same lines without one.
  std::string stripped_anywhere;
  const char left_out[] = {'\x07', '\x08', '\x0b', '\x0c', '\r'};
  for (std::size_t len = 1; len < 20; ++len) {
    stripped_anywhere += std::string(len, 'q') + "\n";
    for (std::size_t at = 0; at < len; ++at) {
      std::string line(len, 'a' + char(at % 26));
      line[at] = left_out[(len + at) % 5];
      stripped_anywhere += line + "\n";
    }
  }
  struct Case {
    const char* name;
    std::string code;
    std::shared_ptr<FakeHighlighter> engine;  // none: the built-in highlighter
    std::string language;
    std::optional<std::string> background;
    bool ranges;
    std::optional<std::string> theme = std::nullopt;
  };
  const Case cases[] = {
      {"fake", awkward, fake(pieces(Style())), "", std::nullopt, false},
      {"fake over a default", awkward, fake(pieces(parsed("dim"))), "", std::nullopt, false},
      {"fake, many parts", many, fake(pieces(parsed("dim"))), "", std::nullopt, false},
      {"fake, bytes left out anywhere", stripped_anywhere, fake(pieces(Style())), "", std::nullopt, false},
      {"background option", awkward, fake(pieces(Style())), "", "blue", false},
      {"styled ranges", awkward, fake(pieces(Style())), "", "blue", true},
      {"plain", awkward, fake(plain_lines()), "", std::nullopt, false},
      {"c++", "int main() {\n\treturn '\x07'; // \xff \xe6\x97\xa5\r\n}\n" + many, nullptr, "cpp", std::nullopt,
       false},
      {"python", "s = \"\"\"\x0b\n\t\xc3\xa9\"\"\"\nx = 1  # \x08\n" + many, nullptr, "python", std::nullopt, false},
      {"empty", "", nullptr, "python", std::nullopt, false},
      {"c++, ansi theme", "int main() {\n\treturn '\x07'; // \xff \xe6\x97\xa5\r\n}\n" + many, nullptr, "cpp",
       std::nullopt, false, "ansi_dark"},
      {"python, ansi theme", "s = \"\"\"\x0b\n\t\xc3\xa9\"\"\"\nx = 1  # \x08\n" + awkward, nullptr, "python",
       std::nullopt, false, "ansi_light"},
  };
  for (const Case& c : cases) {
    Syntax s(c.code, c.language);
    if (c.engine) s = std::move(s).with_highlighter(c.engine);
    s.background_color = c.background;
    s.theme = c.theme;
    if (c.ranges) s.stylized_ranges = {{StyleType("italic"), {2, 1}, {4, 2}, false}};
    HighlightParts texts(s, nullptr), small(s, nullptr);
    // The built-in highlighter's parts are its whole text cut after line
    // breaks: the same pieces in the same styles, however the parts are made
    // from what it hands out.
    const std::optional<Text> whole = c.engine ? std::nullopt : std::optional<Text>(s.highlight_text(nullptr));
    std::size_t offset = 0, whole_span = 0;
    std::size_t parts = 0;
    PartRuns runs;
    while (std::optional<Text> want = texts.next()) {
      ++parts;
      if (whole) {
        ASSERT_EQ(want->plain(), whole->plain().substr(offset, want->plain().size())) << c.name << " part " << parts;
        for (const Span& span : want->spans()) {
          ASSERT_LT(whole_span, whole->spans().size()) << c.name << " part " << parts;
          const Span& in_whole = whole->spans()[whole_span++];
          EXPECT_EQ(span.start + offset, in_whole.start) << c.name << " part " << parts;
          EXPECT_EQ(span.end + offset, in_whole.end) << c.name << " part " << parts;
          EXPECT_EQ(span.style, in_whole.style) << c.name << " part " << parts;
        }
        offset += want->plain().size();
      }
      ASSERT_TRUE(small.next_runs(runs)) << c.name << " part " << parts;
      ASSERT_EQ(runs.plain, want->plain()) << c.name << " part " << parts;
      ASSERT_EQ(runs.runs.size(), want->spans().size()) << c.name << " part " << parts;
      for (std::size_t k = 0; k < runs.runs.size(); ++k) {
        const Span& span = want->spans()[k];
        EXPECT_EQ(runs.runs[k].start, span.start) << c.name << " part " << parts << " span " << k;
        EXPECT_EQ(runs.runs[k].end, span.end) << c.name << " part " << parts << " span " << k;
        EXPECT_EQ(small.styles().at(runs.runs[k].style), span.style) << c.name << " part " << parts << " span " << k;
      }
    }
    EXPECT_FALSE(small.next_runs(runs)) << c.name;
    EXPECT_TRUE(runs.plain.empty() && runs.runs.empty()) << c.name;
    if (whole) {
      EXPECT_EQ(offset, whole->plain().size()) << c.name;
      EXPECT_EQ(whole_span, whole->spans().size()) << c.name;
    }
    EXPECT_GE(parts, 1u) << c.name;
    // Each style is numbered once.
    const std::vector<StyleType>& styles = small.styles();
    for (std::size_t i = 0; i < styles.size(); ++i)
      for (std::size_t j = i + 1; j < styles.size(); ++j) EXPECT_NE(styles[i], styles[j]) << c.name;
  }
}

// ---- Gutter helpers ----

TEST(Syntax, NumbersColumnWidth) {
  struct Case {
    const char* code;
    std::int64_t start;
    std::size_t want;
  } cases[] = {
      {"a\nb\n", 1, 3},
      {"x", -5, 4},
      {"x\ny", 9, 4},
      {"a\rb\rc\rd\re\rf\rg\rh\ri\rj", 1, 4},  // lone carriage returns end lines too
      {"a\r\nb\r\nc", 8, 4},
      {"a\r", 9, 3},                          // a final carriage return ends nothing
      {"x\n", std::numeric_limits<std::int64_t>::max(), 21},
  };
  for (const Case& c : cases) {
    Syntax s(c.code, "");
    s.line_numbers = true;
    s.start_line = c.start;
    EXPECT_EQ(s.numbers_column_width(), c.want) << c.code;
  }
  EXPECT_EQ(Syntax("a\nb", "").numbers_column_width(), 0u);
}

TEST(Syntax, LineNumbersColor) {
  auto engine = fake(plain_lines());
  engine->text_style = Style().set_color(Color::from_rgb(255, 255, 255));
  const Syntax s = Syntax("x", "").with_highlighter(engine);
  const Style black = Style().set_bgcolor(Color::from_rgb(0, 0, 0));
  const Color c = s.line_numbers_color(0.3, nullptr, black);
  EXPECT_EQ(c.name, "#4c4c4c");
  EXPECT_EQ(c.kind, ColorType::Truecolor);
  EXPECT_FALSE(c.number.has_value());
  // 8-bit background: its palette entry (colour 16 is black).
  EXPECT_EQ(s.line_numbers_color(0.9, nullptr, Style().set_bgcolor(Color::from_ansi(16))).name, "#e5e5e5");
  // No 8-bit or truecolor background: default.
  EXPECT_EQ(s.line_numbers_color(0.3, nullptr, Style()), Color::default_color());
  EXPECT_EQ(s.line_numbers_color(0.3, nullptr, Style().set_bgcolor(Color::parse("red").value())),
            Color::default_color());
  // A "Text" colour that is neither 8-bit nor truecolor comes back unchanged.
  engine->text_style = Style().set_color(Color::parse("red").value());
  EXPECT_EQ(s.line_numbers_color(0.3, nullptr, black), Color::parse("red").value());
  engine->text_style.reset();
  EXPECT_EQ(s.line_numbers_color(0.3, nullptr, black), Color::default_color());
}

TEST(Syntax, TokenStyleUsesDefaultForUnknownTheme) {
  auto engine = fake(plain_lines());
  engine->comment_style = parsed("italic");
  EXPECT_EQ(Syntax("x", "").with_highlighter(engine).with_theme("nope").token_style(nullptr, "Comment"),
            parsed("italic"));
  EXPECT_EQ(engine->token_themes.back(), "fake-default");
  EXPECT_TRUE(Syntax("x", "").with_highlighter(engine).token_style(nullptr, "Keyword").is_null());
  EXPECT_EQ(Syntax("x", "").with_theme("ansi_dark").token_style(nullptr, "Comment"), parsed("dim"));
}

// ---- Rendering ----

TEST(SyntaxRender, RowsAndLineNumbers) {
  auto engine = fake(plain_lines());
  const Console console = make_console(20);
  Syntax s = Syntax("a\nb", "").with_highlighter(engine);
  auto segs = s.vorn_render(console, console.options());
  EXPECT_EQ(plain_of(segs), "a\nb");
  EXPECT_NE(segs.back().text, "\n");

  s.line_numbers = true;
  EXPECT_EQ(rows_of(s.vorn_render(console, console.options())), (std::vector<std::string>{"  1 a", "  2 b"}));
  s.code = "a\nb\n";
  EXPECT_EQ(rows_of(s.vorn_render(console, console.options())),
            (std::vector<std::string>{"  1 a", "  2 b", "  3 "}));

  s.code = "x\ny";
  s.start_line = 9;
  EXPECT_EQ(rows_of(s.vorn_render(console, console.options())),
            (std::vector<std::string>{"   9 x", "  10 y"}));

  // Carriage-return line ends count for the gutter width: every row is aligned.
  s.code = "a\rb\rc\rd\re\rf\rg\rh\ri\rj";
  s.start_line = 1;
  const auto rows = rows_of(s.vorn_render(console, console.options()));
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0], "   1 a");
  EXPECT_EQ(rows[9], "  10 j");
}

TEST(SyntaxRender, HighlightedLineMarker) {
  auto engine = fake(plain_lines());
  Syntax s = Syntax("a\nb", "").with_highlighter(engine);
  s.line_numbers = true;
  s.highlight_lines = {2};
  Console console = make_console(20);
  auto lines = Segment::split_lines(s.vorn_render(console, console.options()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1][0].text, "\xe2\x9d\xb1 ");
  EXPECT_EQ(lines[1][0].style, std::optional<Style>(parsed("red")));
  EXPECT_EQ(lines[1][1].text, "2 ");
  EXPECT_EQ(lines[0][0].text, "  ");

  ConsoleOptions legacy = console.options();
  legacy.legacy_windows = true;
  lines = Segment::split_lines(s.vorn_render(console, legacy));
  EXPECT_EQ(lines[1][0].text, "> ");
  // An ASCII-only output cannot write the arrow either.
  ConsoleOptions ascii = console.options();
  ascii.encoding = "ascii";
  lines = Segment::split_lines(s.vorn_render(console, ascii));
  EXPECT_EQ(lines[1][0].text, "> ");
}

TEST(SyntaxRender, LineRanges) {
  auto engine = fake(plain_lines());
  const Console console = make_console(20);
  struct Case {
    std::optional<std::int64_t> start, end;
    std::vector<std::string> rows;
  } cases[] = {
      {2, 3, {"  2 b", "  3 c"}},
      {7, std::nullopt, {}},
      {3, 2, {}},
      {4, -1, {"  4 d"}},  // a negative end: the start line alone
      {2, 0, {}},
      {std::nullopt, 2, {"  1 a", "  2 b"}},
      {5, 9, {"  5 e"}},  // without a final newline
  };
  for (const Case& c : cases) {
    for (const char* code : {"a\nb\nc\nd\ne", "a\nb\nc\nd\ne\n"}) {
      if (c.start == 5 && code[9] == '\n') continue;
      Syntax s = Syntax(code, "").with_highlighter(engine);
      s.line_numbers = true;
      s.line_range = LineRange{c.start, c.end};
      const auto segs = s.vorn_render(console, console.options());
      if (c.rows.empty())
        EXPECT_TRUE(plain_of(segs).empty()) << code;
      else
        EXPECT_EQ(rows_of(segs), c.rows) << code;
    }
  }
  // A final newline gives the code a last, empty line.
  Syntax s = Syntax("a\nb\nc\nd\ne\n", "").with_highlighter(engine);
  s.line_numbers = true;
  s.line_range = LineRange{5, 9};
  EXPECT_EQ(rows_of(s.vorn_render(console, console.options())), (std::vector<std::string>{"  5 e", "  6 "}));
}

TEST(SyntaxRender, ZeroCodeWidth) {
  auto engine = fake(plain_lines());
  const Console console = make_console(20);
  Syntax s = Syntax("ab\ncd", "").with_highlighter(engine);
  s.code_width = 0;
  s.line_numbers = true;
  s.word_wrap = true;
  EXPECT_TRUE(s.vorn_render(console, console.options()).empty());
  s.word_wrap = false;
  EXPECT_EQ(rows_of(s.vorn_render(console, console.options())), (std::vector<std::string>{"  1 ", "  2 "}));
}

TEST(SyntaxRender, WordWrapContinuationRows) {
  auto engine = fake(plain_lines());
  const Console console = make_console(10);
  Syntax s = Syntax("aaa bbb ccc\nd", "").with_highlighter(engine);
  s.line_numbers = true;
  s.word_wrap = true;
  // n = 3, w = 10 - 4 = 6.
  EXPECT_EQ(rows_of(s.vorn_render(console, console.options())),
            (std::vector<std::string>{"  1 aaa ", "    bbb ", "    ccc", "  2 d"}));
  // Without wrap the long line is cropped.
  s.word_wrap = false;
  EXPECT_EQ(rows_of(s.vorn_render(console, console.options())),
            (std::vector<std::string>{"  1 aaa bb", "  2 d"}));
}

TEST(SyntaxRender, TransparentAndBackgroundWidths) {
  const Console console = make_console(12, ColorSystem::Truecolor);
  for (bool numbers : {false, true}) {
    for (bool wrap : {false, true}) {
      Syntax clear = Syntax("ab\nlonger line here", "").with_highlighter(fake(plain_lines()));
      clear.line_numbers = numbers;
      clear.word_wrap = wrap;
      auto lines = Segment::split_lines(clear.vorn_render(console, console.options()));
      EXPECT_EQ(line_cell_length(lines[0]), numbers ? 6u : 2u);

      Syntax dark = clear.with_highlighter(fake(plain_lines(Color::from_rgb(0, 0, 0))));
      lines = Segment::split_lines(dark.vorn_render(console, console.options()));
      for (const Line& l : lines) {
        EXPECT_EQ(line_cell_length(l), 12u) << numbers << wrap;
        ASSERT_NE(l.back().style, std::nullopt);
        ASSERT_NE(l.back().style->bgcolor(), nullptr);
        EXPECT_EQ(l.back().style->bgcolor()->name, "#000000");
      }
    }
  }
}

// Soft wrapping (no wrap, overflow "ignore") leaves long lines whole for the
// terminal to wrap, over a theme background as without one, with or without
// a gutter, a range or guides; shorter lines over a background still fill
// the width.
TEST(SyntaxRender, OverflowIgnoreCutsNoLine) {
  const Console console = make_console(12, ColorSystem::Truecolor);
  const std::string code = "ab\nx = 'longer line here'\n\tend of it all\n";
  ConsoleOptions soft = console.options();
  soft.no_wrap = true;
  soft.overflow = Overflow::Ignore;
  struct Case {
    const char* name;
    bool numbers, wrap, range, guides;
  };
  const Case cases[] = {
      {"plain", false, false, false, false}, {"wrapped", false, true, false, false},
      {"numbered", true, false, false, false}, {"numbered, wrapped", true, true, false, false},
      {"range", false, true, true, false},    {"guides", false, false, false, true},
      {"wrapped guides", false, true, false, true},
  };
  for (const char* theme : {"monokai", "ansi_dark"}) {
    for (const Case& c : cases) {
      Syntax s = Syntax(code, "python").with_theme(theme);
      s.line_numbers = c.numbers;
      s.word_wrap = c.wrap;
      s.indent_guides = c.guides;
      if (c.range) s.line_range = LineRange{1, 3};
      const std::vector<std::string> rows = rows_of(s.vorn_render(console, soft));
      ASSERT_GE(rows.size(), 3u) << theme << ", " << c.name;
      const std::string gutter = c.numbers ? "  2 " : "";
      EXPECT_EQ(rows[1], gutter + "x = 'longer line here'") << theme << ", " << c.name;
      EXPECT_NE(rows[2].find("end of it all"), std::string::npos) << theme << ", " << c.name;
      // (A numbered line not wrapped is drawn as it is under no_wrap.)
      const bool padded = std::string_view(theme) == "monokai" && (c.wrap || !c.numbers);
      if (padded) {
        EXPECT_EQ(cells::cell_len(rows[0]), 12u) << theme << ", " << c.name;
      }
    }
  }
  // Without "ignore" the lines are still wrapped or cut at the width.
  Syntax cut = Syntax(code, "python").with_theme("monokai");
  ConsoleOptions crop = console.options();
  crop.no_wrap = true;
  for (const std::string& row : rows_of(cut.vorn_render(console, crop))) EXPECT_LE(cells::cell_len(row), 12u) << row;
}

// Padded code under overflow "ignore" keeps its long lines whole between the
// padding's blanks, drawn whole or a line at a time (as a document draws its
// code blocks), with a height too; shorter rows and the blank rows still fill
// the width. Without "ignore" every row is cut to the width, as before.
TEST(SyntaxRender, PaddedOverflowIgnoreCutsNoLine) {
  const Console console = make_console(16, ColorSystem::Truecolor);
  const std::string long_line = "x = 'a line longer than the width'";
  const std::string code = "ab\n" + long_line + "\n";
  struct Case {
    const char* name;
    PaddingSizes padding;
    bool numbers, wrap;
    std::optional<std::size_t> height;
  };
  const Case cases[] = {
      {"all round", {1, 1, 1, 1}, false, false, std::nullopt},
      {"sides", {0, 2, 0, 3}, false, false, std::nullopt},
      {"wrapped", {1, 1, 1, 1}, false, true, std::nullopt},
      {"numbered", {1, 2, 1, 2}, true, false, std::nullopt},
      {"height", {1, 1, 1, 1}, false, true, 6},
  };
  for (const char* theme : {"monokai", "ansi_dark"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(theme) + ", " + c.name);
      Syntax s = Syntax(code, "python").with_theme(theme);
      s.padding = c.padding;
      s.line_numbers = c.numbers;
      s.word_wrap = c.wrap;
      ConsoleOptions soft = console.options();
      soft.no_wrap = true;
      soft.overflow = Overflow::Ignore;
      soft.height = c.height;
      const std::vector<std::string> rows = rows_of(s.vorn_render(console, soft));
      const std::string left(c.padding.left, ' '), right(c.padding.right, ' ');
      const std::string gutter = c.numbers ? "  2 " : "";
      const std::size_t first = c.padding.top;
      ASSERT_GE(rows.size(), first + 3);
      EXPECT_EQ(rows[first + 1], left + gutter + long_line + right);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i != first + 1) {
          EXPECT_EQ(cells::cell_len(rows[i]), 16u) << "row " << i << ": " << rows[i];
        }
      }
      if (c.height) {
        EXPECT_EQ(rows.size(), *c.height);
      }
      EXPECT_EQ(s.render_lines(console, soft), Segment::split_lines(s.vorn_render(console, soft)));

      ConsoleOptions cut = soft;
      cut.overflow = Overflow::Crop;
      for (const std::string& row : rows_of(s.vorn_render(console, cut))) EXPECT_EQ(cells::cell_len(row), 16u) << row;
    }
  }
}

TEST(SyntaxRender, GutterStylesWithBackground) {
  auto engine = fake(plain_lines(Color::from_rgb(0, 0, 0)));
  engine->text_style = Style().set_color(Color::from_rgb(255, 255, 255));
  Syntax s = Syntax("a\nb", "").with_highlighter(engine);
  s.line_numbers = true;
  s.highlight_lines = {1};
  const Console truecolor = make_console(12, ColorSystem::Truecolor);
  auto lines = Segment::split_lines(s.vorn_render(truecolor, truecolor.options()));
  EXPECT_EQ(lines[0][1].style->color()->name, "#e5e5e5");
  EXPECT_EQ(lines[0][1].style->attr(Attr::Bold), std::optional<bool>(true));
  // A third of the way to the text is #4c4c4c, 2.3:1 on black: the numbers
  // move on until they reach 2.5:1.
  EXPECT_EQ(lines[1][1].style->color()->name, "#595959");
  EXPECT_EQ(lines[1][1].style->bgcolor()->name, "#000000");

  const Console standard = make_console(12, ColorSystem::Standard);
  lines = Segment::split_lines(s.vorn_render(standard, standard.options()));
  EXPECT_EQ(lines[0][1].style->attr(Attr::Dim), std::optional<bool>(false));
  EXPECT_EQ(lines[1][1].style->attr(Attr::Dim), std::optional<bool>(true));
}

TEST(SyntaxRender, IndentGuides) {
  auto engine = fake(plain_lines());
  Syntax s = Syntax("if x:\n    y\n", "").with_highlighter(engine);
  s.indent_guides = true;
  const Console console = make_console(20);
  for (bool numbers : {false, true}) {
    s.line_numbers = numbers;
    const std::string utf = plain_of(s.vorn_render(console, console.options()));
    EXPECT_NE(utf.find("\xe2\x94\x82   y"), std::string::npos) << utf;
    ConsoleOptions ascii = console.options();
    ascii.encoding = "ascii";
    const std::string plain = plain_of(s.vorn_render(console, ascii));
    EXPECT_EQ(plain.find("\xe2\x94\x82"), std::string::npos);
    EXPECT_NE(plain.find("    y"), std::string::npos);
  }
}

TEST(SyntaxRender, PaddingWithThemeBackground) {
  auto engine = fake(plain_lines(Color::from_rgb(0, 0, 0)));
  Syntax s = Syntax("ab\ncd", "").with_highlighter(engine);
  s.padding = {1, 2, 1, 2};
  const Console console = make_console(12, ColorSystem::Truecolor);
  const auto lines = Segment::split_lines(s.vorn_render(console, console.options()));
  ASSERT_EQ(lines.size(), 4u);
  for (const Line& l : lines) {
    EXPECT_EQ(line_cell_length(l), 12u);
    ASSERT_TRUE(l.front().style.has_value());
    EXPECT_EQ(l.front().style->bgcolor()->name, "#000000");
  }
  EXPECT_EQ(Console::segments_to_plain(lines[0]), std::string(12, ' '));
  EXPECT_EQ(Console::segments_to_plain(lines[1]), "  ab        ");
}

TEST(SyntaxRender, Measure) {
  const Console console = make_console(80);
  Syntax s("x\n", "");
  s.code_width = 40;
  EXPECT_EQ(s.measure(console, console.options()), (Measurement{0, 41}));
  s.code = "a\nb\nc\nd\ne\nf\ng\nh\n";
  s.line_numbers = true;
  EXPECT_EQ(s.measure(console, console.options()), (Measurement{3, 44}));
  s.code_width.reset();
  s.code = "ab\n\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\rx";  // widest line: 6 cells
  s.padding = {0, 1, 0, 2};
  EXPECT_EQ(s.measure(console, console.options()), (Measurement{3, 3 + 3 + 6 + 1}));
  s.line_numbers = false;
  EXPECT_EQ(s.measure(console, console.options()), (Measurement{0, 9}));
  // Tabs take the cells they are drawn in.
  s.padding = {};
  s.code = "\t\tx = 1\n\xe6\x97\xa5\tb";
  EXPECT_EQ(s.measure(console, console.options()), (Measurement{0, 13}));
  s.tab_size = 0;
  EXPECT_EQ(s.measure(console, console.options()), (Measurement{0, 5}));
}

TEST(SyntaxRender, JoinLines) {
  EXPECT_TRUE(join_lines(Lines{}).empty());
  const Lines lines = {{Segment("a")}, {}};
  EXPECT_EQ(join_lines(lines), (std::vector<Segment>{Segment("a"), Segment::line(), Segment("")}));
  Lines moved = lines;
  EXPECT_EQ(join_lines(std::move(moved)), join_lines(lines));
}

// Spans over every word in turn: a red one, a linked blue one, one with no
// style (or a green one); gaps in the default style; the line break in the
// style of the line's last span on every other line, so that it joins that
// piece.
// With `fresh`, every word's style is made anew (its own colour object), one of
// a hundred colours.
HighlightFn word_spans(std::optional<Color> background, bool unstyled = true, bool fresh = false) {
  return [background, unstyled, fresh](std::string_view code, std::string_view, std::string_view) {
    HighlightedCode hc;
    hc.background = background;
    if (background) hc.default_style.set_bgcolor(*background);
    const Style kinds[] = {parsed("red"), parsed("bold blue link https://x.example"),
                           unstyled ? Style() : parsed("green")};
    std::size_t line_start = 0;
    std::size_t k = 0;
    while (true) {
      const std::size_t nl = code.find('\n', line_start);
      const std::string_view line =
          code.substr(line_start, nl == std::string_view::npos ? std::string_view::npos : nl - line_start);
      HighlightedLine hl;
      for (std::size_t at = 0; at < line.size();) {
        const std::size_t word = line.find_first_not_of(' ', at);
        if (word == std::string_view::npos) break;
        const std::size_t end = std::min(line.find(' ', word), line.size());
        Style style = kinds[k % 3];
        if (fresh) style = Style().set_color(Color::from_rgb(static_cast<std::uint8_t>(k % 100), 7, 9));
        ++k;
        hl.spans.push_back(HighlightSpan{word, end, std::move(style)});
        at = end;
      }
      if (hc.lines.size() % 2 == 0 && !hl.spans.empty()) hl.newline_style = hl.spans.back().style;
      hc.lines.push_back(std::move(hl));
      if (nl == std::string_view::npos) break;
      line_start = nl + 1;
    }
    return Result<HighlightedCode, HighlightError>(std::move(hc));
  };
}

// Collects a streamed render, counting the lines handed over as runs.
class RunCountingSink final : public SegmentSink {
 public:
  void write(std::span<Segment> segments) override {
    for (Segment& s : segments) segments_.push_back(std::move(s));
  }
  void write_runs(bool newline, std::string_view text, std::span<const StyledRun> runs,
                  std::size_t cells) override {
    ++run_lines_;
    SegmentSink::write_runs(newline, text, runs, cells);
  }
  std::vector<Segment> segments_;
  std::size_t run_lines_ = 0;
};

// The ways of laying out wrapped code (a text per line, one text, lines drawn
// straight from the spans) give the same segments: an open line range takes
// the per-line way and must show what no range shows. A streamed render,
// where lines drawn from the spans go as runs, gives them too, and so do
// padded lines asked for as runs.
TEST(SyntaxRender, LayoutsGiveTheSameSegments) {
  using detail::CodeLayout;
  const Color dark = Color::from_rgb(10, 20, 30);
  std::string many_words;
  for (int line = 0; line < 40; ++line) many_words += "a b c d e f g h i j\n";
  const char* codes[] = {
      "",
      "\n",
      "x = 1\n\n  y = 2   \n",
      "def f(a, b):\n    return a + b  # a longer comment than the width\nf(1, 2)",
      "tabs\tand\ttabs\r\nwindows\rold mac\n",
      "wide \xe4\xbd\xa0\xe5\xa5\xbd \xe4\xb8\x96\xe7\x95\x8c and e\xcc\x81 accents\n",
      "bell\x07 and escape\x1b[31m inside\nplain after\n",
      "trailing spaces that go past the edge                    \nend",
      "a\nab\nabc\nabcdefg\nabcdefgh\nabc defgh\n",
      // Wrapped where words are longer than the width, where spaces fall on
      // the break or run past it, and a line of spaces alone.
      "x = averyveryverylongname_that_is_folded + b   # then words  and   spaces\n"
      "                                                     \n"
      "ab  cd       ef gh    \n",
      // More words than the combined styles kept while streaming.
      many_words.c_str(),
  };
  struct Case {
    const char* name;
    std::shared_ptr<const CodeHighlighter> engine;
    const char* theme;
    std::optional<std::string> background_option;
    bool styled_range;
    std::optional<Overflow> overflow;
    CodeLayout expected;
  };
  const Case cases[] = {
      {"grammar, theme background", GrammarHighlighter::shared(), "monokai", {}, false, {}, CodeLayout::Direct},
      {"grammar, ansi theme", GrammarHighlighter::shared(), "ansi_dark", {}, false, {}, CodeLayout::WholeText},
      {"words, background", fake(word_spans(dark)), "fake-default", {}, false, {}, CodeLayout::Direct},
      {"styled words, background", fake(word_spans(dark, false)), "fake-default", {}, false, {},
       CodeLayout::Direct},
      {"new style each word, background", fake(word_spans(dark, false, true)), "fake-default", {}, false, {},
       CodeLayout::Direct},
      {"words, ellipsis", fake(word_spans(dark)), "fake-default", {}, false, Overflow::Ellipsis, CodeLayout::Direct},
      {"words, ignore", fake(word_spans(dark)), "fake-default", {}, false, Overflow::Ignore, CodeLayout::WholeText},
      {"words, no background", fake(word_spans({})), "fake-default", {}, false, {}, CodeLayout::WholeText},
      {"words, background option", fake(word_spans(dark)), "fake-default", "#203040", false, {},
       CodeLayout::WholeText},
      {"words, styled range", fake(word_spans(dark)), "fake-default", {}, true, {}, CodeLayout::WholeText},
  };
  const Console console = make_console(80, ColorSystem::Truecolor);
  std::size_t direct_rows = 0;
  std::size_t streamed_runs = 0;
  std::size_t run_rows = 0;
  for (const Case& c : cases) {
    for (const char* code : codes) {
      for (std::size_t width : {1, 2, 7, 24, 80}) {
        Syntax s = Syntax(code, "python").with_highlighter(c.engine).with_theme(c.theme);
        s.word_wrap = true;
        s.background_color = c.background_option;
        if (c.styled_range) s.stylized_ranges.push_back({StyleType(parsed("underline")), {1, 2}, {2, 3}});
        ConsoleOptions options = console.options();
        options.max_width = width;
        options.overflow = c.overflow;
        const bool theme_background = s.highlighted("", &console).background.has_value();
        ASSERT_EQ(detail::code_layout(s, width, options, theme_background), c.expected) << c.name;
        const std::vector<Segment> shown = s.vorn_render(console, options);
        Syntax general = s;
        general.line_range = LineRange{};
        ASSERT_EQ(detail::code_layout(general, width, options, theme_background), CodeLayout::PerLine);
        EXPECT_EQ(shown, general.vorn_render(console, options))
            << c.name << " at width " << width << ": " << ::testing::PrintToString(std::string(code));
        if (c.expected == CodeLayout::Direct) direct_rows += Segment::split_lines(shown).size();
        for (std::size_t pad : {0, 1}) {
          Syntax framed = s;
          framed.padding = PaddingSizes{pad, pad, pad, pad};
          RunCountingSink sink;
          framed.vorn_render_stream(console, options, sink);
          EXPECT_EQ(sink.segments_, framed.vorn_render(console, options))
              << c.name << " streamed at width " << width << ", padding " << pad << ": "
              << ::testing::PrintToString(std::string(code));
          if (pad == 1) {
            EXPECT_EQ(sink.run_lines_, 0u);
          }
          streamed_runs += sink.run_lines_;
        }
        // Drawn as lines (padded code without joining and splitting), the
        // output is the render's lines, for even and uneven padding.
        for (const PaddingSizes& sizes : {PaddingSizes{0, 0, 0, 0}, PaddingSizes{1, 1, 1, 1}, PaddingSizes{2, 3, 0, 1}}) {
          Syntax framed = s;
          framed.padding = sizes;
          EXPECT_EQ(framed.render_lines(console, options), Segment::split_lines(framed.vorn_render(console, options)))
              << c.name << " as lines at width " << width << ", padding " << sizes.left << "/" << sizes.right << ": "
              << ::testing::PrintToString(std::string(code));
          // Asked for rows as runs too, the lines drawn from the spans come
          // that way, in their place among the others, as the same lines.
          Lines mixed;
          framed.for_each_line(
              console, options, [&](Line& line) { mixed.push_back(std::move(line)); },
              [&](std::string_view text, std::span<const StyledRun> runs) {
                Line line;
                std::size_t at = 0;
                for (const StyledRun& r : runs) {
                  EXPECT_GT(r.length, 0u);
                  line.emplace_back(std::string(text.substr(at, r.length)),
                                    r.style ? std::optional<Style>(*r.style) : std::nullopt);
                  at += r.length;
                }
                EXPECT_EQ(at, text.size());
                mixed.push_back(std::move(line));
                ++run_rows;
              });
          EXPECT_EQ(mixed, framed.render_lines(console, options))
              << c.name << " as lines and runs at width " << width << ", padding " << sizes.left << "/"
              << sizes.right << ": " << ::testing::PrintToString(std::string(code));
        }
      }
    }
  }
  EXPECT_GT(direct_rows, 0u);
  EXPECT_GT(streamed_runs, 0u);
  EXPECT_GT(run_rows, 0u);
}

// Code with a gutter, a range, guides or no wrapping, and code over a theme
// without a background, is made into text and drawn a part of its lines at a
// time: what it shows, whole or streamed, is what one text of the whole code
// shows. A styled range that falls on no line keeps the whole text, the way
// of drawing it in one pass. The long code is more than one window of the
// built-in highlighter, with blank runs (guides wait for the next line with
// text) across its windows and across the parts of 512 lines.
TEST(SyntaxRender, PartsShowWhatTheWholeTextShows) {
  std::string long_code;
  for (int i = 0; i < 33000; ++i) {
    if (i % 700 >= 500) {
      long_code += "\n";
    } else if (i % 3 == 0) {
      long_code += "def f():\n";
    } else {
      long_code += "        x\n";
    }
  }
  const std::string short_codes[] = {
      "",
      "\n",
      "x",
      "if x:\n    y\n\n\n        z\n\n",
      "def f(a, b):\n\treturn a + b\r\n\r\n    \x07" "bell\nf(1, 2)",
      "    \n  \n",
      "wide \xe4\xbd\xa0\xe5\xa5\xbd \xe4\xb8\x96\xe7\x95\x8c and a line longer than the width of forty cells\nend",
  };
  struct Options {
    const char* name;
    bool numbers;
    bool wrap;
    bool guides;
    std::optional<LineRange> range;
    std::optional<std::string> background;
    std::int64_t start_line;
  };
  const Options sets[] = {
      {"numbers", true, true, false, {}, {}, 1},
      {"numbers, no wrap", true, false, false, {}, {}, 1},
      {"head", false, true, false, LineRange{1, 40}, {}, 1},
      {"tail", false, true, false, LineRange{32000, 33001}, {}, 1},
      {"numbers, range inside", true, true, false, LineRange{600, 33600}, {}, -5},
      {"negative end", true, true, false, LineRange{3, -1}, {}, 1},
      {"zero end", true, true, false, LineRange{2, 0}, {}, 1},
      {"guides", false, true, true, {}, {}, 1},
      {"guides, numbers", true, true, true, {}, {}, 1},
      {"guides, tail", false, true, true, LineRange{32700, std::nullopt}, {}, 1},
      {"no wrap", false, false, false, {}, {}, 1},
      {"no wrap, guides", false, false, true, {}, {}, 1},
      {"wrap", false, true, false, {}, {}, 1},
      {"wrap, background option", false, true, false, {}, "#203040", 1},
      {"numbers, background option", true, true, false, {}, "#203040", 1},
  };
  const Console console = make_console(40, ColorSystem::Truecolor);
  for (const char* theme : {"monokai", "ansi_dark"}) {
    for (const Options& o : sets) {
      std::vector<std::string_view> codes(std::begin(short_codes), std::end(short_codes));
      codes.push_back(long_code);
      for (std::string_view code : codes) {
        Syntax s = Syntax(std::string(code), "python").with_theme(theme);
        s.line_numbers = o.numbers;
        s.word_wrap = o.wrap;
        s.indent_guides = o.guides;
        s.line_range = o.range;
        s.background_color = o.background;
        s.start_line = o.start_line;
        s.highlight_lines = {2, 33000};
        Syntax whole = s;
        whole.stylized_ranges.push_back({StyleType(parsed("underline")), {1000000000, 0}, {1000000001, 0}});
        const std::vector<Segment> expected = whole.vorn_render(console, console.options());
        const std::string label = std::string(theme) + ", " + o.name + ", " +
                                  (code.size() > 100 ? std::string("long code") : ::testing::PrintToString(std::string(code)));
        if (code.size() < 100) {
          EXPECT_EQ(s.vorn_render(console, console.options()), expected) << label;
        }
        // Unwrapped code without a gutter is handed over without the empty
        // segment that stands for an empty last row.
        std::vector<Segment> expected_streamed = expected;
        if (!o.numbers && !o.wrap && !o.range && !expected_streamed.empty() && expected_streamed.back() == Segment())
          expected_streamed.pop_back();
        SegmentCollector streamed;
        s.vorn_render_stream(console, console.options(), streamed);
        EXPECT_EQ(streamed.take(), expected_streamed) << label << ", streamed";
      }
    }
  }
}

// ---- Golden output through the ANSI themes ----

void expect_golden(const std::string& name, const std::string& actual) {
  testing::expect_golden_file("syntax/" + name, actual);
}

const char* SAMPLE =
    "import os\n"
    "\n"
    "@cache\n"
    "def greet(name, times=2):\n"
    "    # say hello\n"
    "    if name and times > 0:\n"
    "        return f\"hi {name}\" * times\n"
    "    return None\n";

TEST(SyntaxGolden, AnsiDarkWithGutter) {
  Syntax s = Syntax(SAMPLE, "python").with_theme("ansi_dark");
  s.line_numbers = true;
  s.highlight_lines = {12};
  s.indent_guides = true;
  s.start_line = 9;
  const Console console = make_console(40, ColorSystem::Standard);
  expect_golden("ansi_dark.txt", console.segments_to_string(s.vorn_render(console, console.options())));
}

TEST(SyntaxGolden, AnsiLightWrappedWithBackground) {
  Syntax s = Syntax(SAMPLE, "python").with_theme("ansi_light");
  s.word_wrap = true;
  s.background_color = "white";
  s.padding = {1, 1, 0, 1};
  s.line_range = LineRange{3, 7};
  const Console console = make_console(28, ColorSystem::Standard);
  expect_golden("ansi_light.txt", console.segments_to_string(s.vorn_render(console, console.options())));
}

// Code drawn on a thread after other code shows what it shows on a thread of
// its own: what drawing keeps from one block to the next (the styles made
// over a theme's background, with padding or without, for runs or for
// segments, and a language's styles by number) never shows in another block.
TEST(SyntaxRender, CodeDrawnAfterOtherCodeShowsWhatItShowsAlone) {
  struct Case {
    const char* code;
    const char* language;
    const char* theme;
    bool padded;
    bool runs;  // asked for as lines and runs, else streamed
  };
  const char* python = "def f(a, b):\n    return a + b  # sum\n\nx  =  f(1, 2)\n";
  const Case cases[] = {
      {python, "python", "monokai", true, true},
      {"function f(a) { return a; }\nvar x = 'y';\n", "javascript", "base16-ocean.dark", true, true},
      {python, "python", "base16-ocean.dark", true, true},
      {python, "python", "base16-ocean.dark", false, false},
      {python, "python", "catppuccin-latte", false, true},
      {"int main(void) { return 0; }\n", "c", "monokai", true, false},
      {python, "python", "monokai", false, false},
  };
  const Console console = make_console(40, ColorSystem::Truecolor);
  auto draw = [&](const Case& c) {
    Syntax s = Syntax(c.code, c.language).with_theme(c.theme);
    s.word_wrap = true;
    if (c.padded) s.padding = PaddingSizes{1, 2, 1, 2};
    Lines lines;
    if (c.runs) {
      s.for_each_line(
          console, console.options(), [&](Line& line) { lines.push_back(std::move(line)); },
          [&](std::string_view text, std::span<const StyledRun> runs) {
            Line& line = lines.emplace_back();
            std::size_t at = 0;
            for (const StyledRun& r : runs) {
              line.emplace_back(std::string(text.substr(at, r.length)),
                                r.style ? std::optional<Style>(*r.style) : std::nullopt);
              at += r.length;
            }
          });
    } else {
      RunCountingSink sink;
      s.vorn_render_stream(console, console.options(), sink);
      lines = Segment::split_lines(sink.segments_);
    }
    return lines;
  };
  std::vector<Lines> alone;
  for (const Case& c : cases) {
    std::thread own([&] { alone.push_back(draw(c)); });
    own.join();
  }
  const std::size_t n = std::size(cases);
  for (std::size_t k = 0; k < 2 * n; ++k) {
    const std::size_t i = k < n ? k : 2 * n - 1 - k;
    EXPECT_EQ(draw(cases[i]), alone[i]) << "case " << i << (k < n ? " forwards" : " backwards");
  }
}

}  // namespace syntax_test
}  // namespace vorn::syntax
