/*
 * Checks how Mermaid sources become terminal drawings, mostly by comparing the printed text. A
 * source goes through a Mermaid object into styled segments on a console of fixed size, and plain
 * turns those into the string compared. Two tests go below that level, calling the parser and the
 * layout directly, to count shared cells or to measure a width before cropping. Two others look at
 * the segments themselves, because the plain string loses their styles. A source that cannot be
 * drawn must come out as a note, in some cases followed by the source text.
 */
#include "vorn_mermaid/mermaid.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "test_support.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn_diagram/cell_check.h"

namespace vorn_mermaid {
namespace {

using vorn::testing::make_console;
using vorn::testing::options_at;
using vorn::testing::plain;

// The width goes to both the console and the options, so the two cannot disagree. With ascii left
// as nullopt the console decides the character set; a value there overrules the console.
std::string rendered(std::string_view source, DrawBackend backend = DrawBackend::AsText,
                     std::optional<bool> ascii = std::nullopt, std::size_t width = 80, bool ascii_console = false) {
  auto console = make_console(width, 25, ascii_console);
  return plain(Mermaid(std::string(source), backend, ascii).vorn_render(console, options_at(console, width)));
}

// There is no newline at the end: the text of a drawing ends with its last row, so notes are
// appended after an explicit newline.
constexpr const char* AB_LR = "┌───┐  ┌───┐\n│ A ├─►│ B │\n└───┘  └───┘";

TEST(Mermaid, Renders) {
  EXPECT_EQ(rendered("graph LR\nA-->B"), AB_LR);
  // Asking for the mmdc backend still gives the full text drawing; only the note below it tells
  // the two backends apart.
  EXPECT_EQ(rendered("graph LR\nA-->B", DrawBackend::Mmdc),
            std::string(AB_LR) + "\nMermaid: this build has no mmdc backend; drawn as text");
  // A subgraph is a frame with its title in the top border; one whose
  // nodes cannot stand together is named under the drawing.
  EXPECT_EQ(rendered("graph LR\nsubgraph s [\"CRITICAL MODULE\"]\nA-->B\nend"),
            "┌─ CRITICAL MODULE ─┐\n"
            "│                   │\n"
            "│   ┌───┐  ┌───┐    │\n"
            "│   │ A ├─►│ B │    │\n"
            "│   └───┘  └───┘    │\n"
            "│                   │\n"
            "└───────────────────┘");
  // In the chain A, B, C, D the members of the two subgraphs alternate, so each frame would have
  // to enclose a node of the other. Odd keeps its frame and Even loses it, and the note lists
  // Even's nodes.
  const std::string interleaved =
      rendered("graph LR\nA-->B-->C-->D\nsubgraph o [Odd]\nA\nC\nend\nsubgraph e [Even]\nB\nD\nend");
  // A failure prints the whole drawing, as the position of a missing frame says more than the
  // failed search.
  EXPECT_NE(interleaved.find("┌─ Odd ─"), std::string::npos) << interleaved;
  EXPECT_EQ(interleaved.substr(interleaved.rfind('\n') + 1),
            "Mermaid: subgraphs are drawn without their frames: Even (B, D)")
      << interleaved;
  // The front matter's title stands above the drawing.
  EXPECT_EQ(rendered("---\ntitle: Flow\n---\ngraph LR\nA-->B"), "Flow\n" + std::string(AB_LR));
  EXPECT_EQ(rendered(""), "Mermaid: the diagram is empty");
  // The console is ASCII only and no choice is passed, so borders and arrows fall back to plus,
  // minus, bar and the greater-than sign.
  EXPECT_EQ(rendered("graph LR\nA-->B", DrawBackend::AsText, std::nullopt, 80, true),
            "+---+  +---+\n| A +->| B |\n+---+  +---+");
  // An explicit false beats the ASCII console, and the box-drawing characters come back.
  EXPECT_EQ(rendered("graph LR\nA-->B", DrawBackend::AsText, false, 80, true), AB_LR);
}

// Mermaid's own example of fanned-out links: every edge stays a line of its
// own, crossing the others, never joined to a line of another source.
TEST(Mermaid, FannedLinksNeverShareCells) {
  // Two sources with two targets make 4 edges and three with three make 9. Both are tried
  // downwards and to the right, since the two orientations are laid out differently.
  for (const char* source : {"graph TD\nA & B --> C & D", "graph LR\nA & B --> C & D",
                             "graph TB\na & b & c --> d & e & f", "graph LR\na & b & c --> d & e & f"}) {
    auto chart = flowchart::parse(source);
    ASSERT_TRUE(chart) << source;
    // The graph is built from the parsed parts and laid out here rather than through rendered,
    // because the cell counts need the layout itself and not its text.
    const auto graph = vorn_diagram::graph::Graph::from_parts(chart->direction, chart->nodes, chart->edges);
    auto laid = vorn_diagram::layout::layout(graph, chart->direction == vorn_diagram::graph::Direction::LR);
    ASSERT_TRUE(laid);
    // Both counts must be zero; the drawing is rendered again only for the failure message.
    const auto counts = vorn_diagram::testing::count_cells(graph, *laid);
    EXPECT_EQ(counts.merged, 0u) << source << ": " << counts.first_problem << "\n" << rendered(source);
    EXPECT_EQ(counts.off_box_tees, 0u) << source << "\n" << rendered(source);
  }
}

// A Markdown-string label is drawn wrapped, without its markers, every word
// kept.
TEST(Mermaid, MarkdownStringLabelsWrap) {
  // The backticks inside the quotes mark the label as a Markdown string. The blank line in it
  // starts a second paragraph.
  const std::string out = rendered(
      "graph TD\nA[\"`**Source Decomposition**\n\nBreaking up the _big_ source files into modules built alone`\"]"
      " --> B");
  // The words are searched for one at a time, since a line break may fall between any two of them
  // and a longer phrase might not be found.
  for (const char* word : {"Source", "Decomposition", "Breaking", "big", "files", "modules", "alone"}) {
    EXPECT_NE(out.find(word), std::string::npos) << word << "\n" << out;
  }
  EXPECT_EQ(out.find("**"), std::string::npos) << out;
  EXPECT_EQ(out.find("_big_"), std::string::npos) << out;
  std::size_t widest = 0, start = 0;
  while (start < out.size()) {
    // On the last line find returns npos, which min turns into the length of the text. The start
    // then moves one past the end and the loop stops.
    const std::size_t nl = std::min(out.find('\n', start), out.size());
    // Width is counted in terminal cells, not bytes: a box-drawing character takes three bytes in
    // UTF-8 but one column.
    widest = std::max(widest, vorn::cells::cell_len(std::string_view(out).substr(start, nl - start)));
    start = nl + 1;
  }
  EXPECT_LE(widest, 35u) << out;
}

// Its bold and italic words are drawn bold and italic, whether they stand in
// a box or beside an edge, wrapped or not; the rest of the drawing is plain.
TEST(Mermaid, MarkdownStringLabelsAreBoldAndItalic) {
  auto console = make_console(80, 25, false);
  const auto segments =
      Mermaid("graph TD\nA[\"`**Source Decomposition** is *really* about __many__ _small_ files`\"]"
              " -->|\"`the **next** step`\"| B[\"`***both*** kept`\"]")
          .vorn_render(console, options_at(console, 80));
  // Text is grouped by style, with a bar after each segment so that the splits show too: one bold
  // phrase of two words arrives as "Source|Decomposition|".
  std::map<std::string, std::string> by_style;
  for (const auto& s : segments) {
    // Line breaks are segments of their own and would otherwise add entries to the groups.
    if (s.text == "\n") continue;
    by_style[s.style ? s.style->definition() : ""] += s.text + "|";
  }
  EXPECT_EQ(by_style["bold"], "Source|Decomposition|many|next|") << plain(segments);
  EXPECT_EQ(by_style["italic"], "really|small|") << plain(segments);
  EXPECT_EQ(by_style["bold italic"], "both|") << plain(segments);
  // Three styled groups and one for the rest make four. A fifth key would mean that some part of
  // the drawing had picked up a style of its own.
  EXPECT_EQ(by_style.size(), 4u) << plain(segments);
  const std::string text = plain(segments);
  // The labels hold no literal asterisk or underscore, so one found here is a marker left behind.
  EXPECT_EQ(text.find('*'), std::string::npos) << text;
  EXPECT_EQ(text.find('_'), std::string::npos) << text;
}

TEST(Mermaid, SourceBlocks) {
  // A header without nodes gives the note first and then the source, indented by one space.
  const std::string none = rendered("graph TD");
  EXPECT_EQ(none.substr(0, none.find('\n')), "Mermaid: the flowchart has no nodes");
  EXPECT_NE(none.find(" graph TD"), std::string::npos);

  // Only the escape byte is dropped from the shown source. The rest of the sequence stays visible
  // as ordinary text and can no longer colour the terminal.
  const std::string pie = rendered("pie\n\x1b[31mx");
  EXPECT_EQ(pie.substr(0, pie.find('\n')), "Mermaid: pie chart diagrams are not drawn as text");
  EXPECT_EQ(pie.find('\x1b'), std::string::npos);
  EXPECT_NE(pie.find("[31mx"), std::string::npos);

  // The joined note is 81 characters long, one more than the default width, so a wider console
  // keeps it on the first line.
  const std::string mmdc = rendered("pie", DrawBackend::Mmdc, std::nullopt, 120);
  EXPECT_EQ(mmdc.substr(0, mmdc.find('\n')),
            "Mermaid: this build has no mmdc backend; pie chart diagrams are not drawn as text");

  // A source over the limit is refused with its note alone: laid out as code
  // it would cost many times its size. At the limit it is still shown.
  std::string over = "graph TD\n";
  while (over.size() <= flowchart::MAX_SOURCE) over += "A --> B\n";
  EXPECT_EQ(rendered(over), fmt::format("Mermaid: the diagram is too large: {} bytes, more than 65536", over.size()));
  EXPECT_EQ(rendered(over, DrawBackend::Mmdc, std::nullopt, 200),
            fmt::format("Mermaid: this build has no mmdc backend; the diagram is too large: {} bytes, more than 65536",
                        over.size()));
  // The first line takes 4 bytes and the filler the rest, which makes exactly the limit: the
  // refusal starts one byte later.
  std::string at_limit = "pie\n" + std::string(flowchart::MAX_SOURCE - 4, 'x');
  EXPECT_NE(rendered(at_limit).find(" pie"), std::string::npos);
}

TEST(Mermaid, CropsWithANote) {
  std::string source = "graph LR\n";
  // Twelve links chain thirteen nodes, n0 to n12, in one row.
  for (int i = 0; i < 12; ++i) source += "n" + std::to_string(i) + " --> n" + std::to_string(i + 1) + "\n";
  auto parsed = flowchart::parse(source);
  ASSERT_TRUE(parsed);
  const std::size_t full = layout::draw(parsed.value(), false)->width;
  // Without this check a narrower layout would fit the console and leave nothing to crop, and the
  // search for the note would fail for an unclear reason.
  ASSERT_GT(full, 80u);
  const std::string out = rendered(source);
  EXPECT_NE(out.find("Mermaid: cropped to 80 of " + std::to_string(full) + " columns"), std::string::npos);
}

TEST(Mermaid, NotesAreDimItalic) {
  auto console = make_console();
  auto segments = note("x", console, console.options());
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ(segments[0].style, vorn::Style::parse_or_null("dim italic"));
  // A note ends its own line, so whatever is printed next starts on a fresh one.
  EXPECT_EQ(segments.back().text, "\n");
}

// The language must match as a whole word in any letter case: "mermaid2" shows that a matching
// start is not enough.
TEST(Mermaid, FencesAcceptOnlyMermaid) {
  MermaidFences fences;
  auto console = make_console();
  for (const char* language : {"mermaid", "Mermaid", "MERMAID"}) {
    EXPECT_TRUE(fences.render_fence(language, "graph\nA", console, console.options())) << language;
  }
  for (const char* language : {"mermaid2", "mmd", "dot"}) {
    EXPECT_FALSE(fences.render_fence(language, "graph\nA", console, console.options())) << language;
  }
  // Besides writing a fence to a console, the same object can hand back something to render later,
  // and both ways lead to the same drawing.
  auto made = fences.render("graph LR\nA-->B");
  ASSERT_TRUE(made);
  EXPECT_EQ(plain(made.value()->vorn_render(console, console.options())), AB_LR);
}

}  // namespace
}  // namespace vorn_mermaid
