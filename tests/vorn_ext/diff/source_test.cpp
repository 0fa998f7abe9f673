#include "vorn_ext/diff/source.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/utf8.h"
#include "vorn_ext/diff/view.h"

namespace vorn_ext::diff {
namespace {

TEST(SourceDiff, LanguageForPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"src/main.py", "py"}, {"Makefile", "Makefile"}, {".bashrc", ".bashrc"}, {"a.b/Makefile", "Makefile"},
      {"x.tar.gz", "gz"},    {"name.", ""},            {"dir\\f.rs", "rs"},    {"", ""},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(language_for_path(path), want) << path;
}

TEST(SourceDiff, HighlightsWithoutBackgroundsOneLinePerRawLine) {
  const std::vector<vorn::Text> plain = highlight_lines("a\r\nb", std::nullopt, nullptr);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].plain(), "a");
  EXPECT_TRUE(plain[0].spans().empty());
  const std::vector<vorn::Text> code = highlight_lines("def f():\n    return 1\n", std::string("py"), nullptr);
  ASSERT_EQ(code.size(), 2u);
  EXPECT_EQ(code[1].plain(), "    return 1");
  EXPECT_FALSE(code[0].spans().empty());
  for (const vorn::Text& line : code)
    for (const vorn::Span& s : line.spans()) {
      ASSERT_NE(s.style.as_style(), nullptr);
      EXPECT_EQ(s.style.as_style()->definition().find("on "), std::string::npos);
    }
  EXPECT_TRUE(highlight_lines("", std::string("py"), nullptr).empty());
}

TEST(SourceDiff, ChoosesLanguageTitlesAndLinks) {
  SourceDiff plain("a\n", "b\n");
  DiffView v = plain.view();
  EXPECT_FALSE(v.title_pair);
  EXPECT_FALSE(v.line_link);
  EXPECT_EQ(v.ops(), DiffView::make("a\n", "b\n").ops());
  SourceDiff s("x = 1\n", "x = 2\n");
  s.paths("old.txt", "new.py");
  v = s.view();
  EXPECT_EQ(v.title_pair, (std::pair<std::string, std::string>("old.txt", "new.py")));
  EXPECT_FALSE(v.new_lines()[0].spans().empty());  // highlighted as py
  s.titles = false;
  EXPECT_FALSE(s.view().title_pair);
  s.hyperlinker(diagnostic::hyperlink::Hyperlinker(true, true, true, std::nullopt, std::string("ed://{path}:{line}")));
  v = s.view();
  ASSERT_TRUE(v.line_link);
  // Relative paths are joined to the working directory before filling.
  const std::optional<std::string> old_url = (*v.line_link)(Side::Old, 4), new_url = (*v.line_link)(Side::New, 2);
  ASSERT_TRUE(old_url && new_url);
  EXPECT_TRUE(old_url->starts_with("ed://") && old_url->ends_with("/old.txt:4")) << *old_url;
  EXPECT_TRUE(new_url->ends_with("/new.py:2")) << *new_url;
  SourceDiff e("", "tail");
  EXPECT_TRUE(e.view().new_missing_newline());
}

TEST(SourceDiff, GoldenPythonFile) {
  SourceDiff s("import os\n\ndef main(argv):\n    path = os.getcwd()\n    print(path)\n    return 0\n",
               "import os\nimport sys\n\ndef main(argv):\n    path = os.getcwd()\n    print('cwd:', path)\n    return 0\n");
  s.paths("tool.py", "tool.py");
  vorn::Console console = vorn::testing::make_console(60, 25);
  vorn::testing::expect_golden_file("diff/source_python.txt", vorn::testing::render_plain(s, console, 60));
  // In colour: token colours over the diff's line styles, no token backgrounds.
  const vorn::Console colored = vorn::testing::detached_console(60, vorn::ColorSystem::Standard);
  vorn::testing::expect_golden_file("diff/source_python.ansi",
                                    colored.segments_to_string(s.vorn_render(colored, colored.options())));
}

// Encodes what a stream render hands over, runs and segments alike, as the
// command line's output does.
class Encoded final : public vorn::SegmentSink {
 public:
  explicit Encoded(const vorn::Console& console) : encoder_(console) {}
  void write(std::span<vorn::Segment> segments) override { encoder_.append(text, segments); }
  void write_runs(bool newline, std::string_view line, std::span<const vorn::StyledRun> runs,
                  std::size_t) override {
    encoder_.append_runs(text, newline, line, runs);
  }
  std::string text;

 private:
  vorn::OutputEncoder encoder_;
};

std::string encoded(const vorn::Console& console, const std::vector<vorn::Segment>& segments) {
  std::string out;
  vorn::OutputEncoder(console).append(out, segments);
  return out;
}

// The source diff draws only the lines its hunks show, streams plain rows as
// runs and skips highlighting without colours: its output is the whole
// highlighted line diff's, byte for byte, in and out of colour, unified and
// side by side, rendered whole or streamed.
TEST(SourceDiff, DrawsWhatTheWholeHighlightedViewDraws) {
  std::string old_text, new_text;
  for (int i = 0; i < 60; ++i) {
    // Rows of every kind the drawing tells apart: quotes and dashes of one
    // cell (changed in one word), tabs, blank, trailing blanks, wide
    // characters, exactly the 72 content cells of an 80-column console and
    // one over, a control code left in, a carriage return and controls made
    // visible; the rest wrap.
    const std::string line = i % 31 == 5  ? fmt::format("it\u2019s \u201cquoted\u201d {} \u2014 in one line\n", i)
                             : i % 7 == 0 ? fmt::format("\tindented {} with a tab\n", i)
                             : i % 5 == 0 ? std::string("\n")
                             : i % 19 == 1 ? fmt::format("{:x<72}\n", fmt::format("exactly the width {} ", i))
                             : i % 19 == 2 ? fmt::format("{:x<73}\n", fmt::format("one cell over {} ", i))
                             : i % 23 == 6 ? fmt::format("a bell \x07 left in {}\n", i)
                             : i % 23 == 8 ? fmt::format("carriage return {}\r\n", i)
                             : i % 29 == 9 ? fmt::format("shown \u2407 control {}\n", i)
                             : i % 11 == 0 ? fmt::format("trailing blank {}  \n", i)
                             : i % 13 == 0 ? fmt::format("caf\u00e9 \u4e16\u754c {}\n", i)
                                          : fmt::format("def f{}(x): return x + {}  # a comment long enough to wrap "
                                                        "past the edge of an eighty column console {}\n",
                                                        i, i, i);
    old_text += line;
    // The quoted line changes one word: its changed words are emphasised.
    new_text += i % 31 == 5  ? fmt::format("it\u2019s \u201ccited\u201d {} \u2014 in one line\n", i)
                : i % 9 == 4 ? fmt::format("def f{}(y): return y * {}\n", i, i)
                             : line;
    if (i % 17 == 3) new_text += "an added line\n";
  }
  old_text += "no final newline";
  // Without a carriage return anywhere, the lines shown without colours are
  // each made from its own line rather than from the whole text.
  auto without_returns = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  const std::pair<std::string, std::string> texts[] = {
      {old_text, new_text}, {without_returns(old_text), without_returns(new_text)}};
  for (const auto& [old_side, new_side] : texts) {
    for (const char* path : {"x.py", "x.txt"}) {
      for (const std::optional<vorn::ColorSystem> colors :
           {std::optional<vorn::ColorSystem>(), std::optional(vorn::ColorSystem::Truecolor)}) {
        for (const DiffLayout layout : {DiffLayout::Unified, DiffLayout::SideBySide}) {
          const vorn::Console console = vorn::testing::detached_console(80, colors);
          SourceDiff diff(old_side, new_side);
          diff.paths(path, path);
          diff.layout = layout;
          const DiffView whole = diff.view_with(&console);
          const std::string want = encoded(console, whole.vorn_render(console, console.options()));
          ASSERT_NE(want.find("@@ "), std::string::npos);
          EXPECT_EQ(encoded(console, diff.vorn_render(console, console.options())), want) << path;
          Encoded streamed(console);
          diff.vorn_render_stream(console, console.options(), streamed);
          EXPECT_EQ(streamed.text, want) << path << " colours " << colors.has_value();
          EXPECT_EQ(diff.measure(console, console.options()).maximum,
                    whole.measure(console, console.options()).maximum);
          EXPECT_EQ(diff.stats(), std::make_pair(std::get<0>(whole.stats()), std::get<1>(whole.stats())));
        }
      }
    }
  }
}

// A highlighter that counts the texts it is asked to highlight and styles
// nothing.
class CountingHighlighter final : public vorn::CodeHighlighter {
 public:
  vorn::Result<vorn::HighlightedCode, vorn::HighlightError> highlight(std::string_view, std::string_view,
                                                                      std::string_view) const override {
    ++calls;
    return vorn::HighlightedCode{};
  }
  std::string default_theme() const override { return "counted"; }
  std::vector<std::string> themes() const override { return {"counted"}; }
  std::vector<std::string> languages() const override { return {}; }
  std::optional<std::string> language_for_path(std::string_view) const override { return std::nullopt; }
  std::optional<vorn::Style> token_style(std::string_view, std::string_view) const override { return std::nullopt; }
  mutable int calls = 0;
};

// Each text is highlighted only as far as the last line its hunks show: the
// drawing is the whole highlighted view's where the changes lie early in long
// texts (one inside a string opened lines before its hunk), with any context,
// unified and side by side; texts alike are not highlighted at all.
TEST(SourceDiff, HighlightsNoLinePastTheLastHunk) {
  std::string old_text;
  for (int i = 0; i < 3000; ++i) {
    if (i == 40) old_text += "s = \"\"\"a string opened here\n";
    if (i == 60) old_text += "and closed here\"\"\"\n";
    old_text += fmt::format("def f{}(x):  # {}\n", i, i);
  }
  std::string new_text = old_text;
  new_text.replace(new_text.find("def f5("), 7, "def g5(");
  new_text.replace(new_text.find("def f50("), 8, "def g50(");
  const vorn::Console console = vorn::testing::detached_console(80, vorn::ColorSystem::Truecolor);
  for (const DiffLayout layout : {DiffLayout::Unified, DiffLayout::SideBySide}) {
    for (const std::size_t context : {0, 3, 40}) {
      SourceDiff diff(old_text, new_text);
      diff.paths("x.py", "x.py");
      diff.layout = layout;
      diff.context = context;
      DiffView whole = diff.view_with(&console);
      whole.context = context;
      const std::string want = encoded(console, whole.vorn_render(console, console.options()));
      ASSERT_NE(want.find("\x1b["), std::string::npos);
      Encoded streamed(console);
      diff.vorn_render_stream(console, console.options(), streamed);
      EXPECT_EQ(streamed.text, want) << "context " << context;
      EXPECT_EQ(encoded(console, diff.vorn_render(console, console.options())), want) << "context " << context;
    }
  }
  vorn::Console counted = vorn::testing::detached_console(80, vorn::ColorSystem::Truecolor);
  const auto highlighter = std::make_shared<CountingHighlighter>();
  counted.set_code_highlighting(vorn::CodeHighlighting{std::nullopt, highlighter});
  SourceDiff alike(old_text, old_text);
  alike.paths("x.py", "x.py");
  Encoded streamed(counted);
  alike.vorn_render_stream(counted, counted.options(), streamed);
  EXPECT_NE(streamed.text.find("no differences"), std::string::npos);
  EXPECT_EQ(highlighter->calls, 0);
  SourceDiff changed(old_text, new_text);
  changed.paths("x.py", "x.py");
  changed.vorn_render_stream(counted, counted.options(), streamed);
  EXPECT_EQ(highlighter->calls, 2);
}

// The streamed drawing makes each row as it draws it, pairing a removed run
// with the added run after it for changed words (and, side by side, for the
// rows drawn beside each other) as the whole drawing pairs them: runs longer
// and shorter than their partners, runs with no partner, added rows after
// context, restyled lines, several runs and hunks, a final line without its
// newline, in and out of colour.
TEST(SourceDiff, StreamedRowsPairRemovedAndAddedRunsAsTheWholeDrawing) {
  struct Case {
    const char* name;
    std::string old_text, new_text;
  };
  std::string far_old, far_new;
  for (int i = 0; i < 40; ++i) {
    far_old += fmt::format("line {} stays\n", i);
    far_new += i % 13 == 2 ? fmt::format("line {} moved a word\n", i) : fmt::format("line {} stays\n", i);
  }
  const Case cases[] = {
      {"more removed than added", "one two three\nfour five six\nseven eight\n", "one two 3\nlater\n"},
      {"more added than removed", "one two three\nlast\n", "one two 3\nfour five six\nseven\nlast\n"},
      {"removed with no partner", "keep\ngone one\ngone two\nkeep too\n", "keep\nkeep too\n"},
      {"added after context only", "a b c\n", "a b c\nnew one\nnew two\n"},
      {"two runs in a hunk", "x one two\nsame\ny three four\n", "x one 2\nsame\ny three 4\n"},
      {"runs in far hunks", far_old, far_new},
      {"no final newline", "alpha beta\ngamma delta", "alpha beta\ngamma epsilon"},
      {"nothing alike", "aaa\nbbb\n", "ccc\nddd\n"},
      {"restyled lines", "a\n\x1b[31mred\x1b[0m\nb c d\n", "a\n\x1b[34mred\x1b[0m\nb c e\nf\n"},
  };
  for (const Case& c : cases) {
    for (const std::optional<vorn::ColorSystem> colors :
         {std::optional<vorn::ColorSystem>(), std::optional(vorn::ColorSystem::Truecolor)}) {
      for (const std::size_t width : {std::size_t(12), std::size_t(80)}) {
        for (const DiffLayout layout : {DiffLayout::Unified, DiffLayout::SideBySide}) {
          const vorn::Console console = vorn::testing::detached_console(width, colors);
          SourceDiff diff(c.old_text, c.new_text);
          diff.paths("x.txt", "x.txt");
          diff.context = 1;
          diff.layout = layout;
          Encoded streamed(console);
          diff.vorn_render_stream(console, console.options(), streamed);
          EXPECT_EQ(streamed.text, encoded(console, diff.vorn_render(console, console.options())))
              << c.name << " at " << width << " colours " << colors.has_value() << " side by side "
              << (layout == DiffLayout::SideBySide);
        }
      }
    }
  }
}

// Rows drawn as runs are drawn as the text layout draws them: changed words
// on every line of a wrapped row (on the first line, past a wrap, across
// one, in the blanks a wrap drops, in a word cut at the width, after
// characters of several bytes), highlighted or not, and empty rows of each
// kind.
TEST(SourceDiff, StreamedWrappedAndEmptyRowsAreTheWholeDrawing) {
  struct Case {
    const char* name;
    std::string old_text, new_text;
  };
  const Case cases[] = {
      {"changed words on every line",
       "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi\n",
       "alpha BETA gamma delta epsilon zeta eta theta IOTA kappa lambda mu nu xi OMICRON pi\n"},
      {"a changed word cut at the width", "k = aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa + 1 + 2 + 3\n",
       "k = aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabb + 1 + 2 + 3\n"},
      {"changed blanks at a wrap", "first second third          fourth fifth sixth seventh eighth\n",
       "first second third fourth fifth sixth seventh eighth ninth\n"},
      {"characters of several bytes", "caf\u00e9 cr\u00e8me br\u00fbl\u00e9e au chocolat noir et amer pour finir\n",
       "caf\u00e9 cr\u00e8me br\u00fbl\u00e9e au chocolat blanc et amer pour finir\n"},
      {"empty rows", "a\n\nb\n\n\nc\nd\n", "a\n\nB\n\nc\n\nd\n"},
  };
  for (const Case& c : cases) {
    // Without a path the rows are plain; with one, highlighted.
    for (const char* path : {"", "x.txt", "x.py"}) {
      for (const std::optional<vorn::ColorSystem> colors :
           {std::optional<vorn::ColorSystem>(), std::optional(vorn::ColorSystem::Truecolor)}) {
        for (const std::size_t width : {std::size_t(12), std::size_t(30), std::size_t(80)}) {
          const vorn::Console console = vorn::testing::detached_console(width, colors);
          SourceDiff diff(c.old_text, c.new_text);
          if (*path != '\0') diff.paths(path, path);
          Encoded streamed(console);
          diff.vorn_render_stream(console, console.options(), streamed);
          EXPECT_EQ(streamed.text, encoded(console, diff.vorn_render(console, console.options())))
              << c.name << " " << path << " at " << width << " colours " << colors.has_value();
        }
      }
    }
  }
}

// A styled text's lines made one at a time are those text_lines cuts, spans
// and all: spans within a line, across lines, over a line feed or a carriage
// return, overlapping, at the very end; a text ending in a line feed or
// not; more lines asked for than the text holds.
TEST(SourceDiff, LineTextsAreTheLinesTextLinesCuts) {
  struct Case {
    const char* name;
    std::string plain;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
  };
  const Case cases[] = {
      {"one line", "abc", {{0, 2}}},
      {"spans within lines", "ab\ncd\nef\n", {{0, 1}, {3, 5}, {6, 8}}},
      {"a span across lines", "ab\ncd\nef", {{1, 7}}},
      {"spans over line ends", "ab\r\ncd\r\n\r\nx", {{2, 4}, {3, 9}, {0, 11}}},
      {"overlapping spans", "one two\nthree\n", {{0, 7}, {4, 12}, {2, 3}, {8, 13}}},
      {"empty lines", "\n\n\nz\n", {{0, 5}, {1, 2}}},
      {"a span at the end", "ab\ncd", {{4, 5}}},
      {"no spans", "a\nb\n", {}},
      {"empty text", "", {}},
  };
  const vorn::Style bold = *vorn::Style::parse("bold"), red = *vorn::Style::parse("red");
  for (const Case& c : cases) {
    vorn::Text whole(c.plain);
    for (std::size_t k = 0; k < c.spans.size(); ++k)
      whole.stylize(vorn::StyleType(k % 2 ? red : bold), c.spans[k].first, c.spans[k].second);
    const std::vector<vorn::Text> want = text_lines(whole);
    const LineTexts lines(whole, want.size() + 2);
    ASSERT_EQ(lines.count(), want.size() + 2) << c.name;
    for (std::size_t i = 0; i < lines.count(); ++i) {
      const vorn::Text got = lines.line(i);
      const vorn::Text expected = i < want.size() ? want[i] : vorn::Text();
      EXPECT_EQ(got.plain(), expected.plain()) << c.name << " line " << i;
      ASSERT_EQ(got.spans().size(), expected.spans().size()) << c.name << " line " << i;
      for (std::size_t k = 0; k < got.spans().size(); ++k) {
        EXPECT_EQ(got.spans()[k].start, expected.spans()[k].start) << c.name << " line " << i;
        EXPECT_EQ(got.spans()[k].end, expected.spans()[k].end) << c.name << " line " << i;
        EXPECT_EQ(got.spans()[k].style, expected.spans()[k].style) << c.name << " line " << i;
      }
    }
  }
}

// A highlighter that gives a text's lines many styles: per line two spans
// in colours that change from line to line, the first over a background.
class ManyStyles final : public vorn::CodeHighlighter {
 public:
  vorn::Result<vorn::HighlightedCode, vorn::HighlightError> highlight(std::string_view code, std::string_view,
                                                                      std::string_view) const override {
    vorn::HighlightedCode hc;
    std::size_t at = 0, n = 0;
    while (at <= code.size()) {
      const std::size_t nl = std::min(code.find('\n', at), code.size());
      vorn::HighlightedLine line;
      const std::size_t colour = 16 + n % 40;
      if (nl - at >= 1) line.spans.push_back({0, 1, vorn::Style::parse_or_null(fmt::format("color({}) on red", colour))});
      if (nl - at >= 2) line.spans.push_back({1, nl - at, vorn::Style::parse_or_null(fmt::format("bold color({})", colour + 1))});
      hc.lines.push_back(std::move(line));
      at = nl + 1;
      ++n;
    }
    return hc;
  }
  std::string default_theme() const override { return "many"; }
  std::vector<std::string> themes() const override { return {"many"}; }
  std::vector<std::string> languages() const override { return {}; }
  std::optional<std::string> language_for_path(std::string_view) const override { return std::nullopt; }
  std::optional<vorn::Style> token_style(std::string_view, std::string_view) const override { return std::nullopt; }
};

// A text's highlighted lines made a part at a time are those made from the
// whole text, styles and all: a string opened before a part's end and closed
// after it (the highlighter's state carried over), tabs, a last line without
// its line feed, an unknown language, no lines at all; taken as they are
// needed or all ahead, made or read in place (control codes, which a text
// drops, dropped from a line read in place too); in the theme's own
// colours, fitted to 256 colours (the same tokens in other styles, one text
// after the other), and from a highlighter of many styles.
TEST(SourceDiff, HighlightedLinesAreTheLinesOfTheWholeText) {
  std::size_t read_in_place = 0, made_apart = 0;
  std::string code;
  for (int i = 0; i < 1500; ++i) {
    if (i == 500) code += "s = \"\"\"opened\n";
    if (i == 530) code += "closed\"\"\"\n";
    code += fmt::format("\tdef f{}(x):  # {}\n", i, i);
  }
  const std::string unended = code + "x = 1";
  // Line ends of "\r\n", and characters of several bytes inside and at the
  // ends of tokens (a word, a string, a comment).
  std::string crlf, wide, controls;
  for (int i = 0; i < 700; ++i) {
    crlf += fmt::format("v{} = 'x'  # c\r\n", i);
    wide += fmt::format("é{} = \"ü{}日本\"  # 語{}\n", i, i, i);
    // Control codes a text drops from its plain text, on some lines.
    controls += i % 3 == 0 ? fmt::format("c{} = 'a\x07" "b\x0b" "c'  # \x08\x0c\n", i) : fmt::format("c{} = 'abc'\n", i);
  }
  vorn::Console truecolor = vorn::testing::detached_console(80, vorn::ColorSystem::Truecolor);
  vorn::Console eight_bit = vorn::testing::detached_console(80, vorn::ColorSystem::EightBit);
  vorn::Console many = vorn::testing::detached_console(80, vorn::ColorSystem::Truecolor);
  many.set_code_highlighting(vorn::CodeHighlighting{std::nullopt, std::make_shared<ManyStyles>()});
  struct Case {
    const char* name;
    std::string_view text;
    std::string language;
  };
  const Case cases[] = {{"python", code, "py"},        {"unended", unended, "py"}, {"crlf", crlf, "py"},
                        {"wide", wide, "py"},          {"controls", controls, "py"},
                        {"unknown", code, "nothing"}, {"empty", "", "py"}};
  // Each line made as a new text, made in a text reused, or read in place
  // (a text made from the view and its spans).
  enum class Read { Made, Reused, InPlace };
  for (const vorn::Console* shown : {&truecolor, &eight_bit, &many})
  for (const Case& c : cases) for (const bool ahead : {false, true})
  for (const Read read : {Read::Made, Read::Reused, Read::InPlace}) {
    const bool reused = read != Read::Made;
    const vorn::Console& console = *shown;
    const LineTexts whole = highlighted_line_texts(c.text, c.language, &console);
    HighlightedLines parts(std::string(c.text), c.language, &console, ahead);
    // Reused, every line is made in one text, which starts out holding
    // another text's string, spans, base style and layout settings.
    std::vector<ViewSpan> spans;
    vorn::Text room = vorn::Text::styled("a text made before, longer than most lines", "bold");
    room.stylize(*vorn::Style::parse("red"), 2, 30);
    room.set_no_wrap(true);
    room.set_tab_size(2);
    for (std::size_t i = 0; i < whole.count(); ++i) {
      std::optional<vorn::Text> made;
      const vorn::Text* got = &room;
      if (!reused || i % 7 == 3) {
        made = parts.next(i % 7 == 3);
        ASSERT_TRUE(made) << c.name << ahead << " line " << i;
        got = &*made;
      } else if (read == Read::InPlace) {
        std::string_view view;
        bool in_place = false;
        ASSERT_TRUE(parts.next_view(view, spans, in_place, room)) << c.name << ahead << " line " << i;
        if (in_place) {
          made.emplace(view);
          ASSERT_EQ(made->plain(), view) << c.name << " line " << i;
          for (const ViewSpan& span : spans) {
            EXPECT_TRUE(span.start < span.end && span.end <= view.size()) << c.name << " line " << i;
            made->stylize(*span.style, span.start, span.end);
          }
          got = &*made;
        }
        ++(in_place ? read_in_place : made_apart);
      } else {
        ASSERT_TRUE(parts.next_into(room)) << c.name << ahead << " line " << i;
      }
      if (i % 7 == 3) continue;
      const vorn::Text want = whole.line(i);
      ASSERT_EQ(got->plain(), want.plain()) << c.name << " line " << i;
      EXPECT_EQ(got->style(), want.style()) << c.name << " line " << i;
      EXPECT_EQ(got->no_wrap(), want.no_wrap()) << c.name << " line " << i;
      EXPECT_EQ(got->tab_size(), want.tab_size()) << c.name << " line " << i;
      ASSERT_EQ(got->spans().size(), want.spans().size()) << c.name << " line " << i;
      for (std::size_t k = 0; k < want.spans().size(); ++k) {
        EXPECT_EQ(got->spans()[k].start, want.spans()[k].start) << c.name << " line " << i;
        EXPECT_EQ(got->spans()[k].end, want.spans()[k].end) << c.name << " line " << i;
        EXPECT_EQ(got->spans()[k].style, want.spans()[k].style) << c.name << " line " << i;
      }
    }
    if (reused) EXPECT_FALSE(parts.next_into(room)) << c.name;
    else EXPECT_FALSE(parts.next()) << c.name;
  }
  // Every line of these texts is read in place, control codes and all.
  EXPECT_GT(read_in_place, 0u);
  EXPECT_EQ(made_apart, 0u);
  // The string's lines are styled unlike the code around them.
  const LineTexts whole = highlighted_line_texts(code, "py", &truecolor);
  EXPECT_NE(whole.line(515).spans().front().style, whole.line(600).spans().front().style);
}

// Checks every line handed over as inert against what that promises (no
// character a terminal could obey, well-formed, runs starting on characters),
// and encodes all of it as the command line's output does.
class InertChecked final : public vorn::SegmentSink {
 public:
  explicit InertChecked(const vorn::Console& console) : encoder_(console) {}
  void write(std::span<vorn::Segment> segments) override { encoder_.append(text, segments); }
  void write_runs(bool newline, std::string_view line, std::span<const vorn::StyledRun> runs,
                  std::size_t) override {
    encoder_.append_runs(text, newline, line, runs);
  }
  void write_inert_runs(bool newline, std::string_view line, std::span<const vorn::StyledRun> runs,
                        std::size_t cells) override {
    ++inert;
    EXPECT_EQ(vorn::utf8::terminal_safe_prefix(line), line.size()) << line;
    std::size_t at = 0;
    for (const vorn::StyledRun& run : runs) {
      EXPECT_TRUE(at >= line.size() || (static_cast<unsigned char>(line[at]) & 0xC0) != 0x80) << line;
      at += run.length;
    }
    EXPECT_EQ(at, line.size());
    write_runs(newline, line, runs, cells);
  }
  std::string text;
  std::size_t inert = 0;

 private:
  vorn::OutputEncoder encoder_;
};

// Lines with controls, escapes, C1 and bidi controls, DEL, malformed UTF-8
// and changes inside words of several bytes, fitting and wrapped: the ones
// streamed as inert keep that promise, the others are left to the output to
// make inert, and the stream draws what the whole render draws.
TEST(SourceDiff, RowsHandedOverAsInertHoldNothingATerminalObeys) {
  const std::vector<std::string> lines = {
      "esc \x1b[2J in the middle",
      "osc \x1b]52;c;aGk=\x07 payload",
      "c1 \xc2\x9b" "31m and \xc2\x85 next line",
      "bidi \u202eevil\u202c and \u2066isolate\u2069",
      "del \x7f and bell \x07 and backspace \x08",
      "malformed \xff\xfe bytes",
      "caf\u00e9 cr\u00e8me br\u00fbl\u00e9e",
      "\u4e16\u754c wide in a line long enough to wrap past the edge of a narrow console",
      "it\u2019s \u201cquoted\u201d \u2014 in a line long enough to wrap past the edge of it",
      "esc \x1b[31m in a long line that wraps past the edge of a narrow console, twice over",
  };
  std::string old_text, new_text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    old_text += fmt::format("context line {}\n{}\n", i, lines[i]);
    // A change inside a word outside ASCII, and one next to the controls.
    std::string changed = lines[i];
    if (const std::size_t e = changed.find("\u00e9"); e != std::string::npos) changed.replace(e, 2, "\u00e8");
    new_text += fmt::format("context line {}\n{} changed\n", i, changed);
  }
  for (const std::size_t width : {std::size_t(40), std::size_t(80), std::size_t(200)}) {
    for (const std::optional<vorn::ColorSystem> colors :
         {std::optional<vorn::ColorSystem>(), std::optional(vorn::ColorSystem::Truecolor)}) {
      const vorn::Console console = vorn::testing::detached_console(width, colors);
      SourceDiff diff(old_text, new_text);
      diff.paths("x.txt", "x.txt");
      const std::string want = encoded(console, diff.view_with(&console).vorn_render(console, console.options()));
      InertChecked streamed(console);
      diff.vorn_render_stream(console, console.options(), streamed);
      EXPECT_GT(streamed.inert, 0u) << width;
      EXPECT_EQ(streamed.text, want) << width << " colours " << colors.has_value();
    }
  }
}

// A file's escapes, C1 and other controls are drawn in their visible forms,
// highlighted or not, in and out of colour, whole or streamed, and in the
// view's lines; the diff still compares the raw lines (a changed escape is a
// changed line), and carriage returns that end lines stay line ends.
TEST(SourceDiff, ControlsInTheTextsAreDrawnVisible) {
  const std::string old_text = "same\r\nkeep \x1b[31mred\x1b[0m\r\nlast\n";
  const std::string new_text = "same\r\nkeep \x1b[32mred\x1b[0m\r\nlast \x1b]0;title\x07 \xc2\x9b" "2J \x7f\n";
  // The drawing without its own colours: nothing else a terminal obeys.
  auto drawn_text = [](std::string out) {
    std::string kept;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out.compare(i, 2, "\x1b[") == 0) {
        const std::size_t m = out.find_first_not_of("0123456789;", i + 2);
        if (m != std::string::npos && out[m] == 'm') {
          i = m;
          continue;
        }
      }
      kept.push_back(out[i]);
    }
    return kept;
  };
  for (const std::optional<std::string>& language : {std::optional<std::string>(), std::optional<std::string>("py")}) {
    for (const std::optional<vorn::ColorSystem> colors :
         {std::optional<vorn::ColorSystem>(), std::optional(vorn::ColorSystem::Truecolor)}) {
      SourceDiff diff(old_text, new_text);
      if (language) diff.language(*language);
      EXPECT_EQ(diff.stats(), std::make_pair(std::size_t(2), std::size_t(2)));
      const vorn::Console console = vorn::testing::detached_console(100, colors);
      const std::string whole = console.segments_to_string(diff.vorn_render(console, console.options()));
      Encoded streamed(console);
      diff.vorn_render_stream(console, console.options(), streamed);
      for (const std::string& out : {drawn_text(whole), drawn_text(streamed.text)}) {
        EXPECT_EQ(vorn::utf8::terminal_safe_prefix(out), out.size()) << out;
        for (const char* shown : {"keep \u241b[31mred\u241b[0m", "keep \u241b[32mred\u241b[0m",
                                  "last \u241b]0;title\u2407 \\u{009B}2J \u2421"})
          EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
        EXPECT_EQ(out.find("\u240d"), std::string::npos) << out;
      }
      const DiffView view = diff.view_with(&console);
      ASSERT_EQ(view.new_lines().size(), 3u);
      EXPECT_EQ(view.new_lines()[0].plain(), "same");
      EXPECT_EQ(view.new_lines()[2].plain(), "last \u241b]0;title\u2407 \\u{009B}2J \u2421");
    }
  }
}

// Rows streamed as runs (fitting their width, or wrapped a line at a time)
// and rows read in place draw what the text layout draws for the same rows,
// at widths that put each case at, one over and well past the content width;
// highlighted too (spans of a few styles, next to each other in one style or
// apart, over the row's start and end), with changed words inside spans,
// across their edges and through a character of several bytes.
TEST(SourceDiff, StreamedRowsDrawWhatTheTextLayoutDraws) {
  const std::vector<std::string> texts = {
      "",
      "short",
      "exactly twenty cells",
      "twenty-one cells here",
      "ends in blanks   ",
      "blanks past the width          and more words after them that wrap",
      "          ",
      "a_word_far_longer_than_any_width_so_it_has_to_be_folded_into_pieces",
      "words that wrap across several lines of the row, each one shorter than the width",
      "two  spaces  between  words  that  wrap  here  and  there",
      "tab\tinside a line long enough to wrap past the edge",
      "wide \u4e16\u754c characters in a line long enough to wrap past the edge",
      "made visible \u2407 in a line long enough to wrap past the edge",
      // One cell a character outside ASCII: drawn as runs, fitting or wrapped.
      "it\u2019s \u201cquoted\u201d \u2026",
      "it\u2019s \u201cquoted\u201d \u2014 in a line long enough to wrap past the edge",
      "\u03b4\u03b5\u03bb\u03c4\u03b1\u03b4\u03b5\u03bb\u03c4\u03b1\u03b4\u03b5\u03bb\u03c4\u03b1\u03b4\u03b5\u03bb"
      "\u03c4\u03b1\u03b4\u03b5\u03bb\u03c4\u03b1\u03b4\u03b5\u03bb\u03c4\u03b1 folded",
      "caf\u00e9 blanks past the width \u2019          and more words after them",
      // White space and marks outside ASCII: left to the text layout.
      "no\u00a0break\u00a0spaces in a line long enough to wrap past the edge",
      "an\u3000ideographic\u3000space in a line long enough to wrap past the edge",
      "a combining e\u0301 mark in a line long enough to wrap past the edge",
      // Letters each with a spacing vowel sign (two cells, one cluster), in
      // a word cut at every width: never between a letter and its sign.
      [] {
        std::string word;
        for (int i = 0; i < 30; ++i) word += "\u0915\u093e";
        return word + " folded";
      }(),
      "x"};
  for (const std::optional<vorn::ColorSystem> colors :
       {std::optional<vorn::ColorSystem>(), std::optional(vorn::ColorSystem::Standard)}) {
    for (const std::size_t width : {28, 29, 40, 12}) {
      for (const int look : {0, 1, 2}) {  // plain, read in place, highlighted
        const bool in_place = look == 1, highlighted = look == 2;
        const vorn::Style styles[] = {vorn::Style::parse_or_null("red"), vorn::Style::parse_or_null("bold blue"),
                                      vorn::Style::parse_or_null("italic")};
        Block block;
        block.header = "@@ -1,14 +1,14 @@";
        std::size_t n = 0;
        for (const std::string& t : texts) {
          for (const RowKind kind : {RowKind::Context, RowKind::Removed, RowKind::Added}) {
            Row row;
            ++n;
            if (kind != RowKind::Added) row.old_number = n;
            if (kind != RowKind::Removed) row.new_number = n;
            row.kind = kind;
            if (in_place && vorn::utf8::printable_ascii(t) && !t.empty()) row.view = t;
            else row.text = vorn::Text(t);
            if (highlighted) {
              // Each word a span, the style changing every other word, so
              // that neighbours share one; the blanks between them unstyled
              // but for every third.
              std::size_t word = 0;
              for (std::size_t at = 0; at < t.size();) {
                const std::size_t start = t.find_first_not_of(' ', at);
                if (start == std::string::npos) break;
                std::size_t end = t.find(' ', start);
                if (end == std::string::npos) end = t.size();
                const std::size_t to = word % 3 == 2 ? std::min(t.size(), end + 1) : end;
                row.text.stylize(styles[(word / 2) % 3], start, to);
                ++word;
                at = to;
              }
              if (kind != RowKind::Context)
                for (const auto& [a, b] : {std::pair<std::size_t, std::size_t>{1, 3}, {5, 12}, {15, 16}, {20, 40}})
                  if (a < t.size()) row.emphasis.emplace_back(a, std::min(b, t.size()));
            }
            block.rows.push_back(std::move(row));
          }
        }
        const std::vector<Block> blocks{block};
        const vorn::Console console = vorn::testing::detached_console(width, colors);
        const RenderOptions ro;
        const std::string want = encoded(console, draw_blocks(console, console.options(), blocks, ro));
        Encoded streamed(console);
        stream_blocks(console, console.options(), blocks, ro, streamed);
        EXPECT_EQ(streamed.text, want) << "width " << width << " colours " << colors.has_value() << " look "
                                       << look;
      }
    }
  }
}

}  // namespace
}  // namespace vorn_ext::diff
