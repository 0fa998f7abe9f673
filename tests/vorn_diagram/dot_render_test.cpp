/*
 * Drives DOT source from text to finished console output and compares it with the expected boxes,
 * notes and error messages. The tests on plain output go through rendered(), which builds a new
 * console and a new Dot for each call, so no case depends on an earlier one. The cropping and
 * caching tests keep one Dot across several calls, because they compare what that same object
 * reports each time. The last test registers the plugin with a recording registrar and then draws
 * through the objects it handed over.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn_diagram/dot.h"
#include "vorn_diagram/plugin.h"

namespace vorn_diagram::dot {
namespace {

using vorn::testing::make_console;
using vorn::testing::options_at;
using vorn::testing::plain;

// The width goes to the console and to the render options alike, so the two cannot disagree.
// Leaving ascii as nullopt makes no choice of character set, and the cases that do so expect
// Unicode boxes.
std::string rendered(std::string_view source, std::size_t width = 80, std::optional<bool> ascii = std::nullopt) {
  auto console = make_console(width);
  return plain(Dot(std::string(source), ascii).vorn_render(console, options_at(console, width)));
}

// Outputs are compared whole, so the cases also fix what must be absent, such as a newline at the
// end. In the node port case the quoted source is indented by two spaces, its tab becomes four
// more (six before `a:p`), and the carriage return and the trailing blank lines are gone. A source
// of nothing but whitespace gets the message with no source under it.
TEST(DotRender, Outputs) {
  struct Case {
    const char* source;
    std::size_t width;
    std::optional<bool> ascii;
    const char* output;
  } cases[] = {
      {"digraph { a -> b }", 80, std::nullopt,
       "╭───╮\n│ a │\n╰─┬─╯\n  │\n  ▼\n╭───╮\n│ b │\n╰───╯"},
      {"graph {", 80, std::nullopt, "DOT: line 1: a `{` is never closed\n  graph {"},
      {"digraph { }", 80, std::nullopt, "DOT: the graph has no nodes\n  digraph { }"},
      {" \n\t", 80, std::nullopt, "DOT: line 1: a DOT file starts with `graph` or `digraph`"},
      {"digraph {\n\ta:p -> b\r\n}\n\n", 80, true,
       "DOT: line 2: a node port (`a:...`) is not supported (connect the node itself)\n  digraph {\n      a:p -> "
       "b\n  }"},
      {"digraph { label=\"one\\ntwo\"; a }", 80, std::nullopt, "╭───╮\n│ a │\n╰───╯\none\ntwo"},
      {"digraph { a [style=invis] }", 80, std::nullopt,
       "╭───╮\n│ a │\n╰───╯\nDOT: invisible nodes (`style=invis`) are drawn: a"},
      {"digraph { \"a\x1b[31m\" }", 80, std::nullopt, "╭───────╮\n│ a[31m │\n╰───────╯"},
  };
  for (const auto& c : cases) EXPECT_EQ(rendered(c.source, c.width, c.ascii), c.output) << c.source;
}

// The search resumes one byte after each match, so overlapping matches count: "aa" is found twice
// in "aaa".
std::size_t count(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// A string ending in an escaped backslash closes at its quote, as Graphviz
// reads it, and the label shows one backslash.
TEST(DotRender, StringsEndingInAnEscapedBackslash) {
  // The raw string passes both backslashes on to the DOT parser. The `D:` node has no label
  // attribute, so its id has to be unescaped in the same way to appear in its box.
  const std::string out = rendered(R"(digraph { a [label="C:\\"]; slash [label="\\"]; a -> slash -> "D:\\" })");
  // Errors and notes both start with "DOT:", so its absence shows that the source parsed and drew
  // without remark.
  EXPECT_EQ(out.find("DOT:"), std::string::npos) << out;
  for (const char* label : {"│ C:\\ │", "│ \\ │", "│ D:\\ │"}) EXPECT_NE(out.find(label), std::string::npos) << label << "\n" << out;
}

// In a crowded fan no edge label is cut inside a word: where its longest word
// does not fit between its neighbours, the label goes where it fits whole.
TEST(DotRender, CrowdedEdgeLabelsKeepTheirWordsWhole) {
  const std::string out = rendered(
      "digraph { a -> b [label=\"In_QuickSort top\"]; a -> c [label=\"S(b)\"]; a -> d [label=\"partition step\"];"
      " a -> e [label=\"S(b)\"]; a -> f [label=\"In_QuickSort\"]; b->c; c->d; d->e }",
      120);
  // Words are counted one by one because a label may wrap between them. "In_QuickSort" is expected
  // twice, once from the label with "top" and once from the label of the edge to f.
  EXPECT_EQ(count(out, "In_QuickSort"), 2u) << out;
  EXPECT_EQ(count(out, "S(b)"), 2u) << out;
  EXPECT_EQ(count(out, "partition"), 1u) << out;
  EXPECT_EQ(count(out, "step"), 1u) << out;
  EXPECT_EQ(count(out, "top"), 1u) << out;
}

// An edge to a cluster's name (fdp reads it as an edge to the frame) ends at
// a box of that name, and the note says so.
TEST(DotRender, AnEdgeToAClusterIsNamedInTheNote) {
  const std::string out = rendered("digraph { subgraph cluster_x { a; b } c -> cluster_x; a -> b }");
  EXPECT_NE(out.find("DOT: edges to a cluster end at a box of its name: cluster_x"), std::string::npos) << out;
  EXPECT_EQ(rendered("digraph { subgraph cluster_x { a; b } c -> a }").find("cluster_x:"), std::string::npos);
}

TEST(DotRender, CroppedWithNoteAndMeasuredFull) {
  std::string source = "digraph { a -> {";
  // The source becomes `a -> { n0 n1 ... n11 }`, a fan of twelve leaves that is wider than the 40
  // columns given.
  for (int i = 0; i < 12; ++i) source += " n" + std::to_string(i);
  source += " } }";
  Dot dot(source);
  auto console = make_console(40);
  const std::string out = plain(dot.vorn_render(console, options_at(console, 40)));
  const auto& drawn = dot.parsed();
  ASSERT_TRUE(drawn);
  // The expected width is taken from the layout itself, so a change in box spacing does not break
  // this test as long as the drawing stays wider than 40.
  const std::size_t full = layout::draw(drawn->graph, false)->width;
  EXPECT_GT(full, 40u);
  EXPECT_NE(out.find("DOT: cropped to 40 of " + std::to_string(full) + " columns"), std::string::npos);
  for (std::size_t at = 0, next; at < out.size(); at = next + 1) {
    next = out.find('\n', at);
    // The last line has no newline after it; taking the end of the text instead lets it be checked
    // and then ends the loop.
    if (next == std::string::npos) next = out.size();
    // Width is measured in cells, since a box character is one cell but three bytes in UTF-8.
    EXPECT_LE(vorn::cells::cell_len(out.substr(at, next - at)), 40u);
  }
  // The measurement gives the full width as minimum and maximum even though the options offer only
  // 40 columns. A source that does not parse reports the width offered as its maximum, here 33.
  auto m = dot.measure(console, options_at(console, 40));
  EXPECT_EQ(m.minimum, full);
  EXPECT_EQ(m.maximum, full);
  EXPECT_EQ(Dot("graph {").measure(console, options_at(console, 33)).maximum, 33u);
}

TEST(DotRender, NotesAreDimItalicAndLabelsBold) {
  auto console = make_console();
  auto segments = Dot("digraph { label=L; a [shape=none] }").vorn_render(console, console.options());
  bool bold = false, dim = false;
  for (const auto& s : segments) {
    // The graph's label must be a segment of its own with exactly this style; "L" inside a longer
    // segment would not match.
    if (s.text == "L" && s.style == vorn::Style::parse_or_null("bold")) bold = true;
    if (s.text.rfind("DOT: ", 0) == 0 && s.style == vorn::Style::parse_or_null("dim italic")) dim = true;
  }
  EXPECT_TRUE(bold);
  EXPECT_TRUE(dim);
  // Calling back() on an empty vector is undefined, so this has to stop the test first.
  ASSERT_FALSE(segments.empty());
  EXPECT_NE(segments.back().text.back(), '\n');
}

TEST(DotRender, ParsesOnceAndDrawsOncePerCharacterSet) {
  Dot dot("digraph { a -> b }");
  const auto* first = &dot.parsed();
  auto unicode = make_console();
  auto ascii = make_console(80, 25, true);
  const std::string u1 = plain(dot.vorn_render(unicode, unicode.options()));
  const std::string a1 = plain(dot.vorn_render(ascii, ascii.options()));
  EXPECT_EQ(&dot.parsed(), first);
  EXPECT_NE(u1, a1);
  // Drawing in Unicode again after the ASCII drawing must give the first text, so a drawing kept
  // for one character set must not be returned for the other.
  EXPECT_EQ(plain(dot.vorn_render(unicode, unicode.options())), u1);
  // This is the ASCII form of `╰─┬─╯`, the bottom border of a's box where the edge leaves it.
  EXPECT_NE(a1.find("'-+-'"), std::string::npos);
}

// Plays the host's part: it notes the name of each fence and renderer in the order they arrive and
// keeps the objects for later use. The empty overrides leave no trace in `calls`.
class Recorder final : public vorn_plugin_api::PluginRegistrar {
 public:
  void highlighter(vorn_plugin_api::HighlighterFactory) override {}
  void code_highlighter(std::string_view, std::shared_ptr<const vorn::CodeHighlighter>) override {}
  void theme(std::string_view, vorn::Theme) override {}
  void box_style(std::string_view, const vorn::Box&) override {}
  void renderer(std::string_view name, std::shared_ptr<const vorn_plugin_api::SourceRenderer> r) override {
    calls.push_back("renderer " + std::string(name));
    source = r;
  }
  void fence_renderer(std::string_view language, std::shared_ptr<const vorn::FenceRenderer> r) override {
    calls.push_back("fence " + std::string(language));
    // Each registration replaces the one before, so after both fences are registered this holds
    // the one for "graphviz".
    fence = r;
  }
  void transform(std::string_view, std::shared_ptr<const vorn_plugin_api::TextTransform>) override {}

  std::vector<std::string> calls;
  std::shared_ptr<const vorn::FenceRenderer> fence;
  std::shared_ptr<const vorn_plugin_api::SourceRenderer> source;
};

TEST(DotPlugin, RegistersFencesAndRenderer) {
  plugin::DotPlugin p;
  const auto meta = p.metadata();
  EXPECT_EQ(meta.id, "dot");
  EXPECT_EQ(meta.name, "DOT diagrams");
  EXPECT_EQ(meta.version, "0.0.1");
  EXPECT_EQ(meta.description, "Graphviz DOT graphs drawn as text through pyvorn-diagram's layout");
  Recorder r;
  // A failed registration could leave the pointers in the recorder null, and they are dereferenced
  // below.
  ASSERT_TRUE(p.register_(r));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"fence dot", "fence graphviz", "renderer dot"}));

  auto console = make_console();
  // The one fence kept must answer to both names, whatever their case, and must decline a language
  // that is not its own.
  for (const char* language : {"dot", "DOT", "Graphviz"}) {
    EXPECT_TRUE(r.fence->render_fence(language, "digraph { a }", console, console.options())) << language;
  }
  EXPECT_FALSE(r.fence->render_fence("mermaid", "digraph { a }", console, console.options()));
  auto made = r.source->render("digraph { a }");
  ASSERT_TRUE(made);
  EXPECT_EQ(plain(made.value()->vorn_render(console, console.options())), "╭───╮\n│ a │\n╰───╯");
}

}  // namespace
}  // namespace vorn_diagram::dot
