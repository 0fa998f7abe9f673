#include "vorn_ext/rst/render.h"

#include <gtest/gtest.h>

#include <utility>
#include <variant>

#include "test_support.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/markdown/entities.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/table.h"
#include "vorn/theme.h"
#include "vorn/text_filter.h"
#include "vorn_ext/rst/nested_tables.h"

namespace vorn_ext::rst::render {
namespace {

using vorn::Segment;

std::string plain_render(std::string_view source, std::size_t width = 40) {
  const vorn::Console console = vorn::testing::make_console(width);
  return vorn::testing::render_plain(RestructuredText(source), console, width);
}

std::vector<Segment> segments(std::string_view source, std::size_t width = 60) {
  const vorn::Console console = vorn::testing::detached_console(width, vorn::ColorSystem::Truecolor);
  return RestructuredText(source).vorn_render(console, console.options().update_width(width));
}

// The linked pieces of the output: text -> link, in order.
std::vector<std::pair<std::string, std::string>> links(std::string_view source) {
  std::vector<std::pair<std::string, std::string>> out;
  bool joined = false;
  for (const Segment& s : segments(source)) {
    if (!s.style || s.style->link() == nullptr) {
      joined = false;
      continue;
    }
    if (joined && out.back().second == *s.style->link()) out.back().first += s.text;
    else out.emplace_back(s.text, *s.style->link());
    joined = true;
  }
  return out;
}

std::string read_source(const std::string& name) {
  return vorn::testing::read_file(vorn::testing::fixture_path("rst/" + name + ".rst"));
}

// Each block kind, the inline kinds, the lists and quotes, and the text that
// must never be read as console markup, drawn at 40 cells as plain text.
TEST(RstRender, GoldenDocuments) {
  for (const char* name : {"blocks", "lists", "quotes", "directives", "tables", "document_text", "inline"}) {
    SCOPED_TRACE(name);
    vorn::testing::expect_golden_file(std::string("rst/") + name + ".txt", plain_render(read_source(name)));
  }
}

TEST(RstRender, EmptyAndTrailingClean) {
  EXPECT_TRUE(segments("").empty());
  EXPECT_TRUE(segments("\n\n.. comment\n").empty());
  EXPECT_EQ(plain_render("one\n\ntwo"), "one\n\ntwo");
  // A literal block follows its paragraph on the next line.
  EXPECT_EQ(plain_render("Code::\n\n    x", 20).substr(0, 6), "Code:\n");
  // An empty default lexer: no highlighting and an empty title.
  const vorn::Console console = vorn::testing::make_console(20);
  const std::string untitled = vorn::testing::render_plain(
      RestructuredText("::\n\n    x").default_lexer(""), console, 20);
  EXPECT_EQ(untitled.substr(0, untitled.find('\n')), "\u250c" + [] {
    std::string s;
    for (int k = 0; k < 18; ++k) s += "\u2500";
    return s;
  }() + "\u2510");
}

TEST(RstRender, ListTextWrapsWithinTheWidth) {
  const std::string out = plain_render("- " + std::string(30, 'a') + " " + std::string(30, 'b') + "\n", 40);
  EXPECT_EQ(out, " \u2022 " + std::string(30, 'a') + " \n   " + std::string(30, 'b'));
  for (std::size_t width : {1u, 3u, 4u, 10u}) {
    SCOPED_TRACE(width);
    const vorn::Console console = vorn::testing::detached_console(width);
    // A field list is drawn as a bordered table: it too keeps to the width.
    for (const char* source : {"- word word word\n\n  - nested entry\n\n1. x y z", ":f:", ":name: value\n:other: more text"}) {
      SCOPED_TRACE(source);
      const auto out_segments = RestructuredText(source).vorn_render(console, console.options().update_width(width));
      for (const vorn::Line& line : Segment::split_lines(out_segments)) {
        std::string text;
        for (const Segment& s : line) text += s.text;
        EXPECT_LE(vorn::line_cell_length(line), width) << text;
      }
    }
  }
}

// A field list's table is sized by all of its rows, the widest last, and
// draws them in order, texts and blocks among them; two field lists in a row
// make one table.
TEST(RstRender, FieldTablesOfManyRows) {
  const std::vector<std::string> expect = {
      "\u250f\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2533"
      "\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2513",
      "\u2503 Field Name    \u2503 Field Value \u2503",
      "\u2521\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2547"
      "\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2529",
      "\u2502 a             \u2502 1           \u2502",
      "\u251c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u253c"
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2524",
      "\u2502 bb            \u2502  \u2022 x        \u2502",
      "\u2502               \u2502  \u2022 y        \u2502",
      "\u251c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u253c"
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2524",
      "\u2502 c             \u2502 3           \u2502",
      "\u251c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u253c"
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2524",
      "\u2502 a longer name \u2502 4           \u2502",
      "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2534"
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2518",
  };
  for (const char* source : {":a: 1\n:bb: - x\n      - y\n:c: *3*\n:a longer name: 4\n",
                             ":a: 1\n:bb: - x\n      - y\n\n.. comment\n\n:c: *3*\n:a longer name: 4\n"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(vorn::testing::output_lines(plain_render(source, 40)), expect);
  }
}

// The lines of the plain output, trailing blanks removed.
std::vector<std::string> lines_of(const std::string& out) { return vorn::testing::output_lines(out); }

// Whether some line holds each of `parts`, in order.
bool has_line(const std::string& out, std::initializer_list<std::string_view> parts) {
  for (const std::string& line : lines_of(out)) {
    std::size_t at = 0;
    bool all = true;
    for (std::string_view part : parts) {
      at = line.find(part, at);
      if (at == std::string::npos) {
        all = false;
        break;
      }
      at += part.size();
    }
    if (all) return true;
  }
  return false;
}

// Blocks drawn as a field value's cell draws them: the table's justification
// and overflow do not reach them, and they measure by their drawing.
class ValueBlocks final : public vorn::Renderable {
 public:
  explicit ValueBlocks(std::string_view source) : document_(source) {}
  std::vector<Segment> vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& given) const override {
    vorn::ConsoleOptions options = given;
    options.justify = vorn::Justify::Default;
    options.overflow.reset();
    options.no_wrap.reset();
    return document_.vorn_render(console, options);
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    if (options.max_width == 0) return {0, 0};
    std::size_t widest = 0, word = 0;
    for (const vorn::Line& line : Segment::split_lines(vorn_render(console, options))) {
      widest = std::max(widest, vorn::line_cell_length(line));
      std::size_t run = 0;
      for (const Segment& s : line)
        for (const char c : s.text) word = c == ' ' ? std::max(word, std::exchange(run, 0)) : std::max(word, ++run);
    }
    return {std::min(word, widest), widest};
  }

 private:
  RestructuredText document_;
};

// A field list's rows whose values are blocks or paragraphs are drawn a line
// at a time beside their names: the same lines, segment for segment, as the
// table drawing each value whole in its cell, whichever of name and value is
// the taller, among short rows, or with a value that draws no line.
TEST(RstRender, TallFieldValuesAsTheWholeTable) {
  using Value = std::variant<std::string, std::string_view>;  // a text, or the source of blocks
  const struct {
    std::string source;
    std::vector<std::pair<std::string, Value>> rows;
  } cases[] = {
      {":a:\n\n  p one two three four\n\n  p two\n\n  three\n",
       {{"a", std::string("p one two three four\n\np two\n\nthree")}}},
      {":a long name of many words:\n\n  x\n\n  y\n", {{"a long name of many words", std::string("x\n\ny")}}},
      {":a:\n\n  - b\n  - c words words\n\n  para\n", {{"a", std::string_view("- b\n- c words words\n\npara\n")}}},
      {":s: 1\n:t:\n\n  - x\n  - y\n:u: 2\n",
       {{"s", std::string("1")}, {"t", std::string_view("- x\n- y\n")}, {"u", std::string("2")}}},
      {":a name that wraps:\n\n  .. _t: http://x.example\n\n:b: c\n",
       {{"a name that wraps", std::string_view(".. _t: http://x.example\n")}, {"b", std::string("c")}}},
  };
  for (const auto& c : cases) {
    for (const std::size_t width : {16, 24, 40, 80}) {
      SCOPED_TRACE(c.source + " at " + std::to_string(width));
      const vorn::Console console = vorn::testing::detached_console(width, vorn::ColorSystem::Truecolor);
      const vorn::ConsoleOptions options = console.options().update_width(width);
      vorn::Table table;
      table.show_lines = true;
      table.add_column_cell(vorn::Cell(vorn::Text("Field Name")), vorn::Justify::Left);
      table.add_column_cell(vorn::Cell(vorn::Text("Field Value")), vorn::Justify::Left);
      for (vorn::Column& column : table.columns) column.overflow = vorn::Overflow::Fold;
      for (const auto& [name, value] : c.rows) {
        vorn::Text shown;
        shown.append(name, vorn::StyleType("bold"));
        vorn::Cell cell = std::holds_alternative<std::string>(value)
                              ? vorn::Cell(vorn::Text(std::get<std::string>(value)))
                              : vorn::Cell(std::make_shared<ValueBlocks>(std::get<std::string_view>(value)));
        table.push_row({vorn::Cell(std::move(shown)), std::move(cell)});
      }
      EXPECT_EQ(Segment::split_lines(RestructuredText(c.source).vorn_render(console, options)),
                Segment::split_lines(table.vorn_render(console, options)));
    }
  }
}

// A quote's children beside its bar and indent, drawn a line at a time:
// before an attribution, packed ones among them (past the first few), in a
// quote packed in the document, or drawing no line at all.
TEST(RstRender, QuoteBodies) {
  std::string paragraphs, before_list, shown_paragraphs;
  for (int k = 0; k < 10; ++k) {
    const std::string p = "p" + std::to_string(k);
    paragraphs += "  " + p + "\n\n";
    if (k < 9) before_list += "  " + p + "\n\n";
    shown_paragraphs += (k == 0 ? "\u258c " : "\n  \n  ") + p;
  }
  const std::string shown_before_list = shown_paragraphs.substr(0, shown_paragraphs.rfind("\n  \n"));
  const struct {
    std::string source;
    std::size_t width;
    std::string shown;
  } cases[] = {
      {paragraphs + "  -- Me", 40, shown_paragraphs + "\n  - Me"},
      {before_list + "  - a\n\n  -- Me", 40, shown_before_list + "\n  \n   \u2022 a\n  - Me"},
      {"x\n\n  - a\n  - b\n\n  -- Me\n\ny\n\n  - c\n\n  -- You", 40,
       "x\n\n\u258c  \u2022 a\n   \u2022 b\n  - Me\n\ny\n\n\u258c  \u2022 c\n  - You"},
      {"a\n\n  .. _t: http://x.y\n\n  - b\n  - c", 40, "a\n\n    \n\n     \u2022 b\n     \u2022 c"},
      {"a\n\n  .. _t: http://x.y\n\n  - b\n  - c", 4, "a\n\n    \n\n\n    \n \u2022 b\n \u2022 c"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_render(c.source, c.width), c.shown) << c.source;
}

// Every directive's content, the tables' rows, substitutions, inline
// targets and footnote labels reach the output.
TEST(RstRender, EveryWordOfADocumentIsShown) {
  const std::string source = read_source("every_word");
  const std::string out = plain_render(source, 100);
  SCOPED_TRACE(out);
  for (const char* word : {"Settings", "Name", "Value", "alpha", "one", "Pairs", "Key", "Val", "k1", "v1",
                           "Quoted wisdom here.", "Frobnicates the widget at the given level.", "Figure caption words.",
                           "Legend words.", "Highlighted words.", "Pulled words.", "Classed words.",
                           "Contained words.", "Compound words.", "Rubric words"})
    EXPECT_NE(out.find(word), std::string::npos) << word;
  // Table cells: one line per row, the header first.
  EXPECT_TRUE(has_line(out, {"Name", "Value"}));
  EXPECT_TRUE(has_line(out, {"alpha", "one"}));
  EXPECT_TRUE(has_line(out, {"Key", "Val"}));
  EXPECT_TRUE(has_line(out, {"k1", "v1"}));
  // An unknown directive: its argument (an object's description says not
  // its kind), its content indented.
  EXPECT_TRUE(has_line(out, {"frobnicate(level)"}));
  EXPECT_TRUE(has_line(out, {"    Frobnicates the widget"}));
  EXPECT_TRUE(has_line(out, {"\u258c Quoted wisdom here."}));
  EXPECT_TRUE(has_line(out, {"  - Somebody"}));
  EXPECT_TRUE(has_line(out, {"\U0001F306 pic.png"}) || has_line(out, {"\U0001F306 Image"}));
  EXPECT_TRUE(has_line(out, {"An inline target phrase in a sentence."}));
  EXPECT_TRUE(has_line(out, {"Auto-numbered [1] and symbol [*] footnotes, and a named one, [2]."}));
  EXPECT_TRUE(has_line(out, {"The Vorntest is at version 3.1 \u00a9 and \U0001F306 Logo."}));
  // Definitions are shown where they are used, not where they stand.
  EXPECT_EQ(out.find("Vorntest", out.find("Vorntest") + 1), std::string::npos);
  // The footer labels the footnotes as the references show them.
  EXPECT_NE(out.find("[1] First note."), std::string::npos);
  EXPECT_NE(out.find("First note."), std::string::npos);
  EXPECT_NE(out.find("Starred note."), std::string::npos);
  const std::size_t footer = out.find("Footer");
  ASSERT_NE(footer, std::string::npos);
  EXPECT_NE(out.find("[*] Starred note.", footer), std::string::npos);
  // References take their labels in document order, in a directive's
  // content too.
  const std::string nested = plain_render(".. function:: f\n\n   See [#]_.\n\nAnd [#]_.\n\n.. [#] A.\n.. [#] B.\n", 40);
  EXPECT_TRUE(has_line(nested, {"    See [1]."})) << nested;
  EXPECT_TRUE(has_line(nested, {"And [2]."})) << nested;
}

// The line of `out` at or after `from` that holds `part`; npos when none.
std::size_t line_with(const std::vector<std::string>& lines, std::string_view part, std::size_t from) {
  for (std::size_t k = from; k < lines.size(); ++k)
    if (lines[k].find(part) != std::string::npos) return k;
  return std::string::npos;
}

// Every container draws the blocks it holds as the document does: each
// container of a small document holds each kind of content, and the content
// keeps its lines, links, rows and order.
TEST(RstRender, NestedBlocksKeepTheirStructure) {
  struct Container {
    const char* name;
    const char* before;  // the lines before the body
    const char* first;   // put before the body's first line
    const char* indent;  // put before each later line
    const char* after;
  };
  const Container containers[] = {
      {"list item", "", "- ", "  ", "- next\n"},
      {"enumerated item", "", "1. ", "   ", "2. next\n"},
      {"block quote", "Intro.\n\n", "    ", "    ", "\nnext\n"},
      {"definition", "", "term\n    ", "    ", "\nnext\n"},
      {"field body", "", ":field:\n    ", "    ", ":other: next\n"},
      {"admonition", "", ".. note::\n\n   ", "   ", "\nnext\n"},
      {"footnote", "See [1]_.\n\n", ".. [1]\n   ", "   ", "\nnext\n"},
  };
  enum class Check { Lines, Link, Bold, Rows };
  struct Content {
    const char* name;
    const char* body;
    Check check;
    std::vector<std::string_view> parts;  // lines in order; a link's text and target; a row's cells
  };
  const Content contents[] = {
      {"code block", "Code::\n\n    first = 1\n    second = 2\n    third = 3", Check::Lines,
       {"first = 1", "second = 2", "third = 3"}},
      {"doctest", ">>> a = 1\n>>> b = 2\n>>> print(a + b)", Check::Lines, {">>> a = 1", ">>> b = 2", ">>> print(a + b)"}},
      {"link", "See `Docs <https://example.org/docs>`_ here.", Check::Link, {"Docs", "https://example.org/docs"}},
      {"bold", "Some **strong** words.", Check::Bold, {"strong"}},
      {"table", "=====  =====\nKey    Value\n=====  =====\nalpha  one\nbeta   two\n=====  =====", Check::Rows,
       {"Key", "Value", "alpha", "one", "beta", "two"}},
      {"list then paragraph", "Steps:\n\n#. first step\n#. second step\n\nAfter the steps.", Check::Lines,
       {"Steps:", "first step", "second step", "After the steps."}},
      {"directive first", ".. code-block:: c\n\n   int x;\n   int y;", Check::Lines, {"\u2500 c \u2500", "int x;", "int y;"}},
  };
  for (const Container& c : containers) {
    for (const Content& content : contents) {
      SCOPED_TRACE(std::string(c.name) + " holding a " + content.name);
      std::string source = c.before;
      std::string_view body = content.body;
      for (bool first = true; !body.empty(); first = false) {
        const std::size_t end = std::min(body.find('\n'), body.size());
        const std::string_view line = body.substr(0, end);
        if (!line.empty()) source += first ? c.first : c.indent;
        source += line;
        source += '\n';
        body.remove_prefix(std::min(end + 1, body.size()));
      }
      source += c.after;
      const std::string out = plain_render(source, 60);
      SCOPED_TRACE(source + "\n----\n" + out);
      const std::vector<std::string> lines = lines_of(out);
      switch (content.check) {
        case Check::Lines: {
          // Each on a line of its own, in order, and only once.
          std::size_t at = 0;
          for (std::string_view part : content.parts) {
            const std::size_t found = line_with(lines, part, at);
            ASSERT_NE(found, std::string::npos) << part;
            EXPECT_EQ(line_with(lines, part, found + 1), std::string::npos) << part;
            at = found + 1;
          }
          break;
        }
        case Check::Link: {
          const auto linked = links(source);
          EXPECT_NE(std::find(linked.begin(), linked.end(),
                              std::pair<std::string, std::string>(content.parts[0], content.parts[1])),
                    linked.end());
          EXPECT_EQ(line_with(lines, "See Docs here.", 0) != std::string::npos, true);
          break;
        }
        case Check::Bold: {
          bool bold = false;
          for (const Segment& s : segments(source))
            if (s.text.find("strong") != std::string::npos && s.style && s.style->is_on(vorn::Attr::Bold)) bold = true;
          EXPECT_TRUE(bold);
          EXPECT_NE(line_with(lines, "Some strong words.", 0), std::string::npos);
          break;
        }
        case Check::Rows:
          // Each row on one line, in order.
          for (std::size_t k = 0; k + 1 < content.parts.size(); k += 2)
            EXPECT_TRUE(has_line(out, {"\u2502" , content.parts[k], "\u2502", content.parts[k + 1]}) ||
                        has_line(out, {"\u2503", content.parts[k], "\u2503", content.parts[k + 1]}))
                << content.parts[k];
          EXPECT_LT(line_with(lines, "alpha", 0), line_with(lines, "beta", 0));
          break;
      }
      // The text around the container keeps its place; footnotes are shown
      // at the end.
      const std::size_t next = line_with(lines, "next", 0);
      EXPECT_NE(next, std::string::npos);
      const bool footer = std::string_view(c.name) == "footnote";
      if (content.check == Check::Lines) {
        for (std::string_view part : content.parts) EXPECT_EQ(line_with(lines, part, 0) < next, !footer) << part;
      }
    }
  }
}

// A paragraph-only item keeps its one line beside the marker, its
// paragraphs joined by two blanks; nested lists follow it, and a block
// quote of one paragraph keeps its indentation.
TEST(RstRender, FlatBodiesKeepTheirLines) {
  EXPECT_EQ(plain_render("- one *two*\n\n  three\n- four\n\n  - five\n"),
            " \u2022 one two  three\n \u2022 four\n   \u2218 five");
  EXPECT_EQ(plain_render("term\n    Defined `here <https://a.org/>`_.\n"), "term\n    Defined here.");
  EXPECT_EQ(links("- See `here <https://a.org/>`_.\n\n.. _later: https://b.org/\n\n- later_\n"),
            (std::vector<std::pair<std::string, std::string>>{{"here", "https://a.org/"}, {"later", "https://b.org/"}}));
}

// A directive that opens a list item or a list-table cell keeps its body
// once, as one titled code panel.
TEST(RstRender, DirectiveOpeningAnItemKeepsItsBody) {
  for (const char* source : {"- .. code-block:: python\n\n     import os\n     import sys\n",
                             ".. list-table::\n\n   * - .. code-block:: python\n\n          import os\n          import sys\n"
                             "     - text\n"}) {
    SCOPED_TRACE(source);
    const std::string out = plain_render(source, 60);
    SCOPED_TRACE(out);
    const std::vector<std::string> lines = lines_of(out);
    const std::size_t title = line_with(lines, "\u2500 python \u2500", 0);
    ASSERT_NE(title, std::string::npos);
    EXPECT_EQ(line_with(lines, "\u2500 python \u2500", title + 1), std::string::npos);
    EXPECT_EQ(line_with(lines, "import os", 0), title + 1);
    EXPECT_EQ(line_with(lines, "import sys", 0), title + 2);
    EXPECT_EQ(line_with(lines, "import os import sys", 0), std::string::npos);
  }
}

// "|name|_" shows the substitution's text, linked to the target of that
// name; a simple table with a column-spanning row is a table; an RFC's part
// shows the RFC.
TEST(RstRender, SubstitutionLinksSpanningRowsAndRfcParts) {
  using Links = std::vector<std::pair<std::string, std::string>>;
  const std::string subst = "Use |name|_ and |name|.\n\n.. |name| replace:: the tool\n.. _name: https://a.org/\n";
  EXPECT_EQ(plain_render(subst), "Use the tool and the tool.");
  EXPECT_EQ(links(subst), (Links{{"the tool", "https://a.org/"}}));
  EXPECT_EQ(links("|x|__ here\n\n.. |x| replace:: X\n"), Links{});
  const std::string spanned = plain_render(
      "=====  =====  ======\n   Inputs     Output\n------------  ------\n  A      B    A or B\n=====  =====  ======\n"
      "False  False  False\n=====  =====  ======\n", 60);
  EXPECT_TRUE(has_line(spanned, {"Inputs", "Output"})) << spanned;
  EXPECT_TRUE(has_line(spanned, {"A", "\u2502", "B", "\u2502", "A or B"})) << spanned;
  EXPECT_EQ(spanned.find("------------"), std::string::npos) << spanned;
  EXPECT_EQ(plain_render("See :rfc:`822#section-3.1.1`."), "See RFC 822.");
  EXPECT_EQ(links("See :rfc:`822#section-3.1.1`."), (Links{{"RFC 822", "https://tools.ietf.org/html/rfc822.html#section-3.1.1"}}));
  // A footnote reference in a title keeps its label.
  EXPECT_TRUE(has_line(plain_render("Title [#]_\n=====\n\n.. [#] Note.\n"), {"Title [1]"}));
}

// Substitution text is charged to the document's budget in document
// order: the blocks of the document first, then the nested documents among
// them (here a note inside a list item), as they are drawn. With room for
// as many expansions as there are references at the top, the nested one
// shows the name.
TEST(RstRender, SubstitutionsSpendTheBudgetTopLevelFirst) {
  const std::string text(200000, 'x');
  const std::string head = ".. |s| replace:: " + text + "\n\n- a\n\n  .. note:: ";
  // The budget: eight times the source and a megabyte.
  std::size_t count = 0;
  for (int round = 0; round < 4; ++round) count = (8 * (head.size() + 3 + 5 * count) + (1u << 20)) / text.size();
  std::string tail;
  for (std::size_t k = 0; k < count; ++k) tail += "\n\n|s|";
  ASSERT_EQ(plain_render(head + "|s|" + tail, 400), plain_render(head + "s  " + tail, 400));
}

TEST(RstRender, TablesKeepRowsAndColumns) {
  // A grid table with a header, a spanning cell and a list in a cell.
  const std::string grid = plain_render(
      "+-------+-------+\n| H1    | H2    |\n+=======+=======+\n| a     | - x   |\n|       | - y   |\n"
      "+-------+-------+\n| wide cell     |\n+---------------+\n",
      40);
  SCOPED_TRACE(grid);
  EXPECT_TRUE(has_line(grid, {"H1", "H2"}));
  EXPECT_TRUE(has_line(grid, {"a", "\u2022 x"}));
  EXPECT_TRUE(has_line(grid, {"\u2022 y"}));
  EXPECT_TRUE(has_line(grid, {"wide cell"}));
  // The header row, then the rule under it, then the body.
  EXPECT_LT(grid.find("H1"), grid.find("\u2521"));
  EXPECT_LT(grid.find("\u2521"), grid.find(" a "));
  // A simple table: header, a row continued on the next line, a span line.
  const std::string simple = plain_render(
      "=====  =====\nHead   Other\n=====  =====\n1      two\n       more\n-----  -----\n3      4\n=====  =====\n", 40);
  SCOPED_TRACE(simple);
  EXPECT_TRUE(has_line(simple, {"Head", "Other"}));
  EXPECT_TRUE(has_line(simple, {"1", "two more"}));
  EXPECT_TRUE(has_line(simple, {"3", "4"}));
  EXPECT_EQ(simple.find("-----"), std::string::npos);
  // A simple-table cell holding a list draws it as a list, its markers
  // gone; the cells of plain text beside it keep their text.
  const std::string listed = plain_render("====  ============\nName  Aliases\n====  ============\nfind  - locate\n\n"
                                          "      - search\nshow  *display*\n====  ============\n", 40);
  SCOPED_TRACE(listed);
  EXPECT_TRUE(has_line(listed, {"find", "\u2022 locate"}));
  EXPECT_TRUE(has_line(listed, {"\u2022 search"}));
  EXPECT_TRUE(has_line(listed, {"show", "display"}));
  EXPECT_EQ(listed.find("- "), std::string::npos);
  // Twelve columns in 40 cells: borders and padding left most columns no
  // cell of text, and their cells showed nothing.
  std::string rule, head, body;
  for (int c = 0; c < 12; ++c) {
    rule += "===  ";
    head += "H" + std::string(1, char('a' + c)) + "   ";
    body += "v" + std::string(1, char('a' + c)) + "   ";
  }
  const std::string many = plain_render(rule + "\n" + head + "\n" + rule + "\n" + body + "\n" + rule + "\n", 40);
  SCOPED_TRACE(many);
  std::string seen;
  for (char ch : many)
    if (ch >= 'a' && ch <= 'l') seen += ch;
  EXPECT_EQ(seen, "abcdefghijklabcdefghijkl");
  // A malformed table keeps its lines, as a literal block.
  for (const char* bad : {"+---+---+\n| a | b|\n+---+---+\n", "=====  =====\na     cb\n=====  =====\n"}) {
    const std::string out = plain_render(bad, 40);
    SCOPED_TRACE(out);
    EXPECT_TRUE(has_line(out, {"a", "b"}));
  }
}

TEST(RstRender, EnumeratedListsKeepStyleAndNesting) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"(i) a\n(ii) b\n(iii) c", {" (i) a", " (ii) b", " (iii) c"}},
      {"a. x\nb. y", {" a. x", " b. y"}},
      {"A) x\nB) y", {" A) x", " B) y"}},
      {"3. x\n#. y", {" 3. x", " 4. y"}},
      {"IV. x\nV. y", {" IV. x", " V. y"}},
      {"1. one\n\n   a. sub\n   b. sub2\n\n2. two", {" 1. one", "   a. sub", "   b. sub2", " 2. two"}},
      {"- one\n\n  1. sub\n\n- two", {" \u2022 one", "   1. sub", " \u2022 two"}},
  };
  for (const auto& [source, expect] : cases) EXPECT_EQ(lines_of(plain_render(source)), expect) << source;
}

TEST(RstRender, LiteralLinesWrapWithinTheWidth) {
  // A doctest line of one 108-character token at 100 cells: every character
  // is shown, on more than one line.
  const std::string token = "x" + std::string(106, 'a') + "z";
  for (const std::string& source : {">>> print(1)\n" + token + "\n", "::\n\n    " + token + "\n"}) {
    const std::string out = plain_render(source, 100);
    SCOPED_TRACE(out);
    std::string shown;
    for (const std::string& line : lines_of(out)) {
      EXPECT_LE(vorn::cells::cell_len(line), 100u);
      for (char c : line)
        if (c == 'a' || c == 'x' || c == 'z') shown += c;
    }
    EXPECT_EQ(shown, token);
  }
}

TEST(RstRender, PanelsFitNarrowWidths) {
  for (std::size_t width : {1u, 2u, 3u}) {
    for (const char* source : {".. note:: A d\n", "Title\n=====\n", "::\n\n  code\n", ".. [CIT] c\n",
                               "See [#]_.\n\n.. [#] Note::\n\n       x = 1\n", "- .. note:: A d\n\n  ::\n\n    code\n"}) {
      SCOPED_TRACE(std::to_string(width) + " " + source);
      const vorn::Console console = vorn::testing::detached_console(width);
      const auto out = RestructuredText(source).vorn_render(console, console.options().update_width(width));
      std::string text;
      for (const vorn::Line& line : Segment::split_lines(out)) {
        EXPECT_LE(vorn::line_cell_length(line), width);
        for (const Segment& s : line) text += s.text;
      }
      if (std::string_view(source).starts_with(".. note")) {
        EXPECT_NE(text.find('A'), std::string::npos);
        EXPECT_NE(text.find('d'), std::string::npos);
      }
    }
  }
}

TEST(RstRender, OptionsAndAdmonitionTitles) {
  const std::string options = plain_render("-v, --verbose  Talk more.\n-q  Quiet.\n");
  EXPECT_EQ(lines_of(options), (std::vector<std::string>{"-v, --verbose", "    Talk more.", "-q", "    Quiet."}));
  const std::string note = plain_render(".. note:: Body.\n", 30);
  EXPECT_EQ(lines_of(note)[0].find("Note: \u2500"), lines_of(note)[0].find("Note:")) << note;
  EXPECT_EQ(note.find("Note:  "), std::string::npos) << note;
  // A custom admonition is titled with its own title, which its body does not repeat.
  const std::string custom = plain_render(".. admonition:: Own title\n\n   Body text.\n", 30);
  SCOPED_TRACE(custom);
  EXPECT_NE(lines_of(custom)[0].find("Own title"), std::string::npos);
  EXPECT_EQ(custom.find("Own title", custom.find("Own title") + 1), std::string::npos);
  EXPECT_NE(custom.find("Body text."), std::string::npos);
}

TEST(RstRender, ReferencesAndTargets) {
  using Links = std::vector<std::pair<std::string, std::string>>;
  // References resolve as the whole document settles them: an embedded URI
  // links its text and an earlier reference of the same name; a target links
  // every reference of its name, before or after it, through indirect and
  // chained targets; anonymous references take the anonymous targets in
  // order, and have no link without one.
  EXPECT_EQ(links("docs_ then `docs <https://a.org/>`_"),
            (Links{{"docs", "https://a.org/"}, {"docs", "https://a.org/"}}));
  EXPECT_EQ(links("first_ and again first_\n\n.. _first: https://b.org/\n\nlate first_"),
            (Links{{"first", "https://b.org/"}, {"first", "https://b.org/"}, {"first", "https://b.org/"}}));
  EXPECT_EQ(links(".. _first: https://b.org/\n.. _alias: first_\n.. _inner:\n.. _outer: https://i.org/\n\n"
                  "alias_ inner_ outer_"),
            (Links{{"alias", "https://b.org/"}, {"inner", "https://i.org/"}, {"outer", "https://i.org/"}}));
  // A long chain resolves; a circle leads nowhere.
  std::string chain = "a0_\n\n";
  for (int k = 0; k < 40; ++k) chain += ".. _a" + std::to_string(k) + ": a" + std::to_string(k + 1) + "_\n";
  EXPECT_EQ(links(chain + ".. _a40: https://l.org/\n"), (Links{{"a0", "https://l.org/"}}));
  EXPECT_EQ(links(".. _a: b_\n.. _b: a_\n\na_ b_"), Links{});
  EXPECT_EQ(links("anon__ and `x <https://c.org/>`__"), (Links{{"x", "https://c.org/"}}));
  EXPECT_EQ(links("`one`__, `two`__ and |s|__\n\n__ https://1.org/\n\n.. __: https://2.org/\n\n__ https://3.org/\n\n"
                  ".. |s| replace:: three"),
            (Links{{"one", "https://1.org/"}, {"two", "https://2.org/"}, {"three", "https://3.org/"}}));
  // Terms and directive arguments keep their links too.
  EXPECT_EQ(links("term `a <https://t.org/>`_\n    Definition.\n\n.. deprecated:: 2.0 Use b_.\n\n.. _b: https://b.org/"),
            (Links{{"a", "https://t.org/"}, {"b", "https://b.org/"}}));
  EXPECT_EQ(links("see https://d.org/x."), (Links{{"https://d.org/x", "https://d.org/x"}}));
  EXPECT_EQ(links("mail a@b.org"), (Links{{"a@b.org", "mailto:a@b.org"}}));
  // Unsafe schemes and control characters never become links.
  EXPECT_EQ(links("`x <javascript:alert(1)>`_ `y <JavaScript:z>`_ `z <data:text/html,x>`_ `v <vbscript:x>`_"),
            Links{});
  EXPECT_EQ(links("bad_\n\n.. _bad: javascript:alert(1)"), Links{});
  // Control characters of the source are made visible before anything else,
  // so no link can carry one.
  EXPECT_EQ(links("`x <https://e.org/\x1b]8;;evil\x07>`_"),
            (Links{{"x", "https://e.org/\u241b]8;;evil\u2407"}}));
  // An image links through its target option, and only to a safe address.
  EXPECT_EQ(links(".. image:: a.png\n   :target: https://f.org/\n   :alt: Pic"), (Links{{"Pic", "https://f.org/"}}));
  EXPECT_EQ(links(".. image:: a.png\n   :target: javascript:x"), Links{});
  // References in table cells, drawn once the document is read, find their
  // target wherever it stands: one cell linked by a target after the table
  // (which links the earlier paragraph's reference too), another by the
  // embedded URI of a later cell.
  EXPECT_EQ(links("intro t_\n\n=====  =====\nt_     a_\nb      `a <https://g.org/>`_\n=====  =====\n\n"
                  ".. _t: https://h.org/\n\nlast"),
            (Links{{"t", "https://h.org/"}, {"t", "https://h.org/"}, {"a", "https://g.org/"}, {"a", "https://g.org/"}}));
}

// Sphinx's directives: version notes with their arguments read as inline
// markup, the options of a described object, epigraphs, captions and table
// of contents entries are shown; metadata, settings, a document's own fields
// and raw HTML of tags alone are not.
TEST(RstRender, SphinxDirectives) {
  struct Case {
    const char* source;
    std::vector<std::string> shown;   // each on a line of its own
    std::vector<std::string> hidden;  // nowhere in the output
  };
  const Case cases[] = {
      {".. versionchanged:: 6.1\n   ``xunit2`` is the default, see :func:`foo`.",
       {"Changed in version 6.1: xunit2 is the default, see foo."}, {"``", ":func:", "versionchanged"}},
      {".. versionadded:: 2.0", {"Added in version 2.0."}, {}},
      {".. deprecated:: 4.0 Use **other** instead.\n\n   More.", {"Deprecated since version 4.0: Use other instead.", "More."}, {"**"}},
      {".. sidebar:: **Next Open Trainings**\n\n   Visit the shop.", {"Next Open Trainings", "Visit the shop."}, {"**"}},
      {".. confval:: xunit_family\n   :type: ``str``\n   :default: ``\"xunit2\"``\n\n   The family.",
       {"confval xunit_family", "Type: str", "Default: \"xunit2\"", "The family."}, {"``"}},
      {".. py:attribute:: limit\n   :value: 10", {"Value: 10"}, {}},
      {".. epigraph:: No one is an island.", {"No one is an island."}, {}},
      {".. code-block:: python\n   :caption: conftest.py\n\n   import pytest", {"conftest.py", "import pytest"}, {}},
      {".. toctree::\n   :maxdepth: 2\n   :caption: Contents\n\n   getting-started\n   How to <how-to/index>",
       {"Contents", "\u2022 getting-started", "\u2022 How to"}, {"<how-to", "toctree", "maxdepth"}},
      {".. toctree::\n   :hidden:\n\n   secret\n\nshown", {"shown"}, {"secret"}},
      {".. index:: single: foo\n.. currentmodule:: foo\n.. py:module:: foo.bar\n.. tabularcolumns:: |l|l|\n"
       ".. meta::\n   :keywords: a\n.. highlight:: rst\n\nText.",
       {"Text."}, {"index", "foo", "tabularcolumns", "meta", "keywords", "highlight", "rst"}},
      {":orphan:\n:tocdepth: 2\n\nBody.", {"Body."}, {"orphan", "tocdepth", "Field"}},
      {":Author: Me\n\nBody.", {"Author", "Me", "Body."}, {}},
      {".. raw:: html\n\n   <div class=\"x\">\n   </div>\n\nafter", {"after"}, {"raw", "\u2500"}},
      {"|sub| term\n   Definition.\n\n.. |sub| replace:: Substituted", {"Substituted term"}, {"|sub|", "sub term"}},
      {".. note::\n\n   First.\n\n   Second.", {"First.", "Second."}, {"First.  Second."}},
      // An option right after the "::" is an option, not an argument.
      {".. contents::   :depth: 4\n\n.. widget::  :colour: blue\n\n   Body.",
       {"Contents", "widget", "Colour: blue", "Body."}, {":depth:", "depth", ":colour:"}},
      {".. sectnum::    :depth: 4\n.. section-numbering::\n\nText.", {"Text."}, {"sectnum", "numbering", "Depth"}},
      {".. code-block:: python\n   :caption: A long\n      caption\n   :linenos:\n\n   x = 1",
       {"A long caption", "x = 1"}, {":linenos:", "linenos"}},
      {".. autoclass:: Integer\n   :members: isValue, tagMap,\n             subtypeSpec\n\n   Body.",
       {"autoclass Integer", "Members: isValue, tagMap, subtypeSpec", "Body."}, {}},
      // A blank before the "::" still makes a directive.
      {".. note ::\n\n  Experimental. Gated.", {"Experimental. Gated."}, {"note ::"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string out = plain_render(c.source, 80);
    SCOPED_TRACE(out);
    for (const std::string& line : c.shown) EXPECT_TRUE(has_line(out, {line})) << line;
    for (const std::string& word : c.hidden) EXPECT_EQ(out.find(word), std::string::npos) << word;
  }
}

// ".. only::" shows its body where its expression holds for a text builder.
TEST(RstRender, OnlyByTheTextBuildersTags) {
  const std::pair<const char*, bool> cases[] = {
      {"html", false},          {"latex", false},          {"epub", false},          {"man", false},
      {"texinfo", false},       {"text", true},            {"not html", true},       {"html or text", true},
      {"html and text", false}, {"internal", true},        {"not (latex or html)", true},
      {"(latex or html) and not epub", false},             {"html and", true},
  };
  for (const auto& [expression, shown] : cases) {
    SCOPED_TRACE(expression);
    const std::string out = plain_render(std::string(".. only:: ") + expression + "\n\n   Body words.\n\nafter");
    EXPECT_EQ(out.find("Body words.") != std::string::npos, shown) << out;
    EXPECT_EQ(out.find("only"), std::string::npos) << out;
  }
}

// ".. highlight::" sets the language of the literal blocks after it that
// name none.
TEST(RstRender, HighlightSetsTheDefaultLanguage) {
  const std::string out = plain_render(
      "Before::\n\n    a = 1\n\n.. highlight:: rst\n\nAfter::\n\n    Title\n    =====\n\n.. code-block::\n\n    x\n\n"
      ".. code-block:: c\n\n    int x;\n", 60);
  const std::vector<std::string> lines = lines_of(out);
  const std::size_t python = line_with(lines, "\u2500 python \u2500", 0);
  const std::size_t rst = line_with(lines, "\u2500 rst \u2500", 0);
  ASSERT_NE(python, std::string::npos) << out;
  ASSERT_NE(rst, std::string::npos) << out;
  EXPECT_LT(python, rst);
  EXPECT_NE(line_with(lines, "\u2500 rst \u2500", rst + 1), std::string::npos) << out;
  EXPECT_NE(line_with(lines, "\u2500 c \u2500", rst + 1), std::string::npos) << out;
}

// Without hyperlinks every link's address follows its text, at any depth;
// a text that is its address is shown once.
TEST(RstRender, AddressesShownWithoutHyperlinks) {
  const vorn::Console console = vorn::testing::make_console(100);
  auto shown = [&](std::string_view source) {
    return vorn::testing::render_plain(RestructuredText(source).hyperlinks(false), console, 100);
  };
  const std::string out = shown(
      "See `docs <https://d.org/>`_, python_, `anon`__ and https://bare.org/ or a@b.org.\n\n"
      "__ https://a.org/\n\n.. _python: https://python.org/\n\n"
      "- item `x <https://x.org/>`_\n\n  .. note:: `y <https://y.org/>`_\n\n"
      "=====  =====\nz_     w\n=====  =====\n\n.. _z: https://z.org/\n");
  SCOPED_TRACE(out);
  for (const char* part : {"docs (https://d.org/)", "python (https://python.org/)", "anon (https://a.org/)",
                           "x (https://x.org/)", "y (https://y.org/)", "z (https://z.org/)"})
    EXPECT_NE(out.find(part), std::string::npos) << part;
  EXPECT_EQ(out.find("https://bare.org/ ("), std::string::npos);
  EXPECT_EQ(out.find("a@b.org ("), std::string::npos);
  // Unsafe addresses are neither linked nor shown.
  EXPECT_EQ(shown("`x <javascript:alert(1)>`_"), "x");
  // With hyperlinks the address is the link, not text.
  EXPECT_EQ(plain_render("`docs <https://d.org/>`_"), "docs");
}

// A paragraph is drawn from its styled runs a line at a time as it is
// wrapped; a text filter in force has it drawn as one Text of spans
// instead. Both give the same segments, at every width and justification,
// with links as hyperlinks or as addresses.
TEST(RstRender, ParagraphsDrawAsTheirTextDoes) {
  struct Unchanged final : vorn::TextFilter {
    std::optional<vorn::Text> apply(const vorn::Text&) const override { return std::nullopt; }
  };
  std::string long_paragraph;
  for (int k = 0; k < 300; ++k) long_paragraph += "*a* **b** ``c`` `d <http://d/>`_ e_ :sub:`2` \u4e2d [1]_ ";
  const std::string source =
      "Plain words only, then *emphasis*, **strong**, ``literal``, `text <http://x.org/>`_, a_, mail@x.org "
      "and http://x.org/a_b; trailing blanks\\   \n\n- an *item* with `a`_\n\n  quoted `a`_ text\n\n" +
      long_paragraph + "\n\n.. _a: http://a/\n.. _e: http://e/\n";
  const vorn::Console console = vorn::testing::detached_console(80, vorn::ColorSystem::Truecolor);
  for (bool links : {true, false}) {
    const RestructuredText doc = RestructuredText(source).hyperlinks(links);
    for (std::size_t width : {1u, 8u, 20u, 80u}) {
      for (vorn::Justify justify : {vorn::Justify::Default, vorn::Justify::Left, vorn::Justify::Center,
                                    vorn::Justify::Right, vorn::Justify::Full}) {
        SCOPED_TRACE(::testing::Message() << links << " " << width << " " << static_cast<int>(justify));
        vorn::ConsoleOptions options = console.options().update_width(width);
        options.justify = justify;
        const std::vector<Segment> runs = doc.vorn_render(console, options);
        const Unchanged unchanged;
        const vorn::TextFilterScope scope(unchanged);
        EXPECT_EQ(runs, doc.vorn_render(console, options));
      }
    }
  }
}

TEST(RstRender, ThemeKeysAndFallbacks) {
  vorn::Console console = vorn::testing::detached_console(40, vorn::ColorSystem::Truecolor);
  auto style_of = [&](const std::vector<Segment>& segs, std::string_view text) -> vorn::Style {
    for (const Segment& s : segs)
      if (s.text == text) return s.style.value_or(vorn::Style());
    ADD_FAILURE() << "no segment " << text;
    return vorn::Style();
  };
  const RestructuredText doc("*word*\n\n- item");
  auto out = doc.vorn_render(console, console.options());
  EXPECT_EQ(style_of(out, "word").is_on(vorn::Attr::Italic), true);
  EXPECT_EQ(style_of(out, " \u2022 ").is_on(vorn::Attr::Bold), true);
  EXPECT_EQ(style_of(out, " \u2022 ").color()->name, "yellow");
  vorn::Theme theme;
  theme.insert("restructuredtext.emphasis", vorn::Style::parse_or_null("bold red"));
  auto guard = console.use_theme(std::move(theme));
  out = doc.vorn_render(console, console.options());
  EXPECT_EQ(style_of(out, "word").is_on(vorn::Attr::Bold), true);
  EXPECT_EQ(style_of(out, "word").color()->name, "red");
}

TEST(RstRender, ControlCharactersNeverLeave) {
  const std::string hostile =
      "Title \x1b[31mred\n===============\n\npara \x07 bell \x9b\xc2\x9b c1 \x7f del\n\n"
      ".. raw:: html\n\n   <p>\x1b]0;title\x07</p>\n\n.. code:: text\n\n   \x1b[2J\n\n"
      ".. raw:: latex\n\n   \x1b[5m\n\n| line \x1b\n\n.. [1] foot \x1b[1m\n";
  const vorn::Console console = vorn::testing::detached_console(60, vorn::ColorSystem::Truecolor);
  const std::vector<Segment> out = RestructuredText(hostile).vorn_render(console, console.options());
  std::string all;
  for (const Segment& s : out) all += s.text;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(all[i]);
    EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7F) << "byte " << int(c) << " at " << i;
    EXPECT_FALSE(c == 0xC2 && i + 1 < all.size() && static_cast<unsigned char>(all[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(all[i + 1]) <= 0x9F)
        << "C1 at " << i;
  }
  EXPECT_NE(all.find("\u241b[31mred"), std::string::npos);
  EXPECT_NE(all.find("\u2407"), std::string::npos);
}

// Footnote references and anonymous references in simple-table cells take
// their numbers and addresses in document order with those around them: a
// cell's "[#]_" took the number of the next paragraph's, and its "`a`__"
// left the paragraph after it the cell's address.
TEST(RstRender, SimpleTableCellsCountInDocumentOrder) {
  const std::string source =
      "=======  =====\nA [#]_   `a`__\n=======  =====\n\nPara [#]_ `b`__.\n\n"
      "=======  =====\nC [#]_   - x\n=======  =====\n\nEnd [#]_.\n\n"
      "__ https://one.org/\n__ https://two.org/\n\n.. [#] one\n.. [#] two\n.. [#] three\n.. [#] four\n";
  const std::string out = plain_render(source, 60);
  SCOPED_TRACE(out);
  EXPECT_TRUE(has_line(out, {"A [1]", "a"}));
  EXPECT_TRUE(has_line(out, {"Para [2] b."}));
  EXPECT_TRUE(has_line(out, {"C [3]", "\u2022 x"}));
  EXPECT_TRUE(has_line(out, {"End [4]."}));
  using Links = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(links(source), (Links{{"a", "https://one.org/"}, {"b", "https://two.org/"}}));
}

// A line block's lines keep their inline markup: an image substitution
// shows its line (a README's row of badges showed the substitution names),
// a footnote reference its number, and references count in document order
// with those after them (the paragraph's "[#]_" was numbered 1, and its
// "`b`__" took the line's address).
TEST(RstRender, LineBlockLinesKeepTheirMarkup) {
  const std::string source =
      "| |badge| *em* [#]_\n|    ``deeper`` one\n|    deeper two\n| `a`__\n\nPara [#]_ `b`__.\n\n"
      ".. |badge| image:: b.svg\n   :alt: Downloads\n\n__ https://one.org/\n__ https://two.org/\n\n"
      ".. [#] one\n.. [#] two\n";
  const std::string out = plain_render(source, 60);
  SCOPED_TRACE(out);
  EXPECT_TRUE(has_line(out, {"\U0001F306 Downloads em [1]"}));
  EXPECT_TRUE(has_line(out, {"Para [2] b."}));
  // A run of deeper lines still draws an empty line between its lines.
  const std::vector<std::string> lines = lines_of(out);
  const auto deeper = std::find(lines.begin(), lines.end(), "deeper one");
  ASSERT_NE(deeper, lines.end());
  ASSERT_LT(deeper + 3, lines.end());
  EXPECT_EQ(deeper[1], "");
  EXPECT_EQ(deeper[2], "deeper two");
  EXPECT_EQ(deeper[3], "a");
  using Links = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(links(source), (Links{{"a", "https://one.org/"}, {"b", "https://two.org/"}}));
  // A line of thousands of nodes, held packed, is read the same.
  std::string many = "| ";
  for (int k = 0; k < 5000; ++k) many += "*w* ";
  const std::string long_out = plain_render(many + "[#]_\n\nPara [#]_.\n\n.. [#] one\n.. [#] two\n", 400);
  const std::string line = long_out.substr(0, long_out.find("Para"));
  EXPECT_EQ(std::count(line.begin(), line.end(), 'w'), 5000);
  EXPECT_LT(long_out.find("[1]"), long_out.find("Para [2]."));
}

// A form feed (a page break) or a vertical tab is white space: the line
// holding one alone separates paragraphs, and no symbol shows for either.
TEST(RstRender, FormFeedIsWhiteSpace) {
  const std::string out = plain_render("One.\n\f\nTwo\vthree.\n\n- a\n\f\n- b\n", 40);
  SCOPED_TRACE(out);
  EXPECT_TRUE(has_line(out, {"One."}));
  EXPECT_FALSE(has_line(out, {"One.", "Two"}));
  EXPECT_TRUE(has_line(out, {"Two three."}));
  EXPECT_TRUE(has_line(out, {"\u2022 a"}));
  EXPECT_TRUE(has_line(out, {"\u2022 b"}));
  EXPECT_EQ(out.find("\u240c"), std::string::npos);
  EXPECT_EQ(out.find("\u240b"), std::string::npos);
}

TEST(RstRender, Translate) {
  EXPECT_EQ(translate("H2O", Script::Sub), "H\u2082O");
  EXPECT_EQ(translate("x2", Script::Super), "\u02e3\u00b2");
  EXPECT_EQ(translate("n+1=k", Script::Sub), "\u2099\u208a\u2081\u208c\u2096");
  EXPECT_EQ(translate("\u00e9Q", Script::Super), "\u00e9Q");
}

TEST(RstHtml, StripTags) {
  const std::pair<const char*, const char*> cases[] = {
      {"<p>word</p>", "word"},
      {"a<!-- gone -->b", "ab"},
      {"a<!-- never closed", "a"},
      {"<script>if (a && b < c) {}</script>x", "if (a && b < c) {}x"},
      {"<STYLE>p { }</style>", "p { }"},
      {"a < b, 1 <2", "a < b, 1 <2"},
      {"x<", "x"},
      {"<a href='>'>t</a>", "t"},
      {"<!DOCTYPE html><?xml x?>k", "k"},
      {"<b unclosed", ""},
      {"&amp; &amp &ampx &nosuch; &lt;", "& & &x &nosuch; <"},
      {"&#65;&#x41;&#X41;&#0;&#xD800;&#128;&#1;&#13;", "AAA\ufffd\ufffd\u20ac\r"},
      {"&#; &#x; &", "&#; &#x; &"},
      {"&#99999999999;", "\ufffd"},
      {"&CounterClockwiseContourIntegralX;", "&CounterClockwiseContourIntegralX;"},
      {"&hellip;&notin;&notit;", "\u2026\u2209\u00acit;"},
      // The last chunk is kept whole, references decoded, "&" at its end too.
      {"<p>x</p>tail &amp; more &", "xtail & more &"},
      {"tail &am", "tail &am"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_tags(in), out) << in;
}

TEST(RstHtml, EntityTable) {
  EXPECT_EQ(vorn::markdown::named_reference_count(), 2231u);
  EXPECT_EQ(entity("amp"), "&");
  EXPECT_EQ(entity("amp;"), "&");
  EXPECT_EQ(entity("AElig"), "\u00c6");
  EXPECT_EQ(entity("hellip;"), "\u2026");
  EXPECT_EQ(entity("hellip"), std::nullopt);
  EXPECT_EQ(entity("AMP;"), "&");
  EXPECT_EQ(entity("Amp;"), std::nullopt);
  // The table's ends, a value of two characters, one of plain letters, and
  // names that are prefixes of others or one byte off.
  EXPECT_EQ(entity("AElig;"), "\u00c6");
  EXPECT_EQ(entity("zwnj;"), "\u200c");
  EXPECT_EQ(entity("NotEqualTilde;"), "\u2242\u0338");
  EXPECT_EQ(entity("fjlig;"), "fj");
  EXPECT_EQ(entity("zwn;"), std::nullopt);
  EXPECT_EQ(entity("zwnjx;"), std::nullopt);
  EXPECT_EQ(entity(""), std::nullopt);
  // The Markdown reader's names stay those without the ";".
  EXPECT_EQ(vorn::markdown::lookup_entity("hellip"), "\u2026");
  EXPECT_EQ(vorn::markdown::lookup_entity("hellip;"), std::nullopt);
}

TEST(RstLinks, SafeLinks) {
  const std::pair<const char*, bool> cases[] = {
      {"https://x.org/", true},   {"relative/path", true},       {"mailto:a@b", true},
      {"JAVASCRIPT:x", false},    {"  javascript:x", false},      {"data:text/html,x", false},
      {"vbscript:x", false},      {"https://x/\x1b", false},      {"https://x/\x07", false},
      {"https://x/\xc2\x9b", false}, {"urn:a:b", true},           {"a b:c", true},
  };
  for (const auto& [uri, safe] : cases) EXPECT_EQ(is_safe_link(uri), safe) << uri;
}

// What readers of documentation trees need shown: every option of a
// directive that is not ours, "seealso" as an admonition, addresses that end
// in "_", Python targets without their leading ".", PEP titles and anchors,
// targets written with a blank before the colon, and a default literal block
// that holds a shell session. Each case: the source, what the plain output
// (without hyperlinks) holds, and what it must not hold.
// Tables and field lists nested in each other: every level is drawn to
// measure it and again to show it, which doubled the work with each level
// (a 14-line field list took ten seconds at 150 columns, 24 grid tables
// inside each other half a minute). Past a budget a nested document takes the
// width it is given; all of it is still shown (bench/rst_scaling_bench.cpp
// measures the cost).
TEST(RstRender, DeeplyNestedTablesShowWhole) {
  std::string fields;
  for (std::size_t d = 0; d < 14; ++d) fields += std::string(2 * d, ' ') + ":f" + std::to_string(d) + ": v\n\n";
  const struct {
    std::string source;
    std::size_t width;
    std::string innermost;
  } cases[] = {{fields, 150, "f8"}, {fields, 200, "f11"}, {vorn_ext::rst::testing::nested_grid_table(22), 200, "innermost"}};
  for (const auto& c : cases) {
    const std::string out = plain_render(c.source, c.width);
    EXPECT_NE(out.find(c.innermost), std::string::npos) << out;
  }
}

TEST(RstRender, DocumentationTreesReadWhole) {
  struct Case {
    const char* source;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  const Case cases[] = {
      {".. changelog::\n   :version: 1.4.54\n   :released: September 5, 2024\n\n"
       "   .. change::\n      :tags: bug, orm\n      :tickets: 11728\n\n      Fixed it.\n",
       {"Version: 1.4.54", "Released: September 5, 2024", "Tags: bug, orm", "Tickets: 11728", "Fixed it."},
       {}},
      // Options that only index or name a directive say nothing.
      {".. widget:: w\n   :noindex:\n   :name: w-1\n   :colour: blue\n\n   Body.\n",
       {"widget w", "Colour: blue", "Body."},
       {"noindex", "Noindex", "w-1"}},
      // A domain's object description and a glossary show no kind.
      {".. py:data:: DEBUG\n\n   Whether to debug.\n\n.. glossary::\n\n   term\n      Meaning.\n",
       {"DEBUG", "Whether to debug.", "term"},
       {"py:data", "glossary"}},
      {".. seealso:: :meth:`.Session.execute` and ``x``\n",
       {"See also", "Session.execute and x"},
       {"seealso", ":meth:", ".Session"}},
      {".. seealso::\n\n   The :ref:`guide <g>`.\n", {"See also", "The guide."}, {"seealso", ":ref:"}},
      {"See `r <https://d.org/ref.html#object.__ror__>`_ now.\n",
       {"r (https://d.org/ref.html#object.__ror__) now."},
       {}},
      // An alias still names its target.
      {"See `py <python_>`_.\n\n.. _python: https://python.org/\n", {"py (https://python.org/)."}, {}},
      {":meth:`.Session.execute`, :class:`~.orm.Query`, :func:`!.f`, :py:attr:`.a.b` and :c:func:`.keep`\n",
       {"Session.execute, Query, f, a.b and .keep"},
       {}},
      {":pep:`PEP 484: Type aliases <484#type-aliases>` and :pep:`8`\n",
       {"PEP 484: Type aliases (https://peps.python.org/pep-0484/#type-aliases) and PEP 8",
        "(https://peps.python.org/pep-0008)"},
       {":pep:"}},
      {"Read `NEP 15`_.\n\n.. _`NEP 15` : http://n.org/15\n", {"NEP 15 (http://n.org/15)."}, {}},
      {"::\n\n   $ stubgen -m foo\n", {"console", "$ stubgen -m foo"}, {"python"}},
      // Substitutions are expanded in titles, rubrics and topic titles, and
      // a title's references keep their address.
      {"About |proj|\n============\n\n.. rubric:: Using |proj|\n\n.. topic:: On |proj|\n\n   Body.\n\n"
       ".. |proj| replace:: Vorn\n",
       {"About Vorn", "Using Vorn", "On Vorn", "Body."},
       {"|proj|"}},
      {"Reading text and CSV_ files\n===========================\n\n.. _CSV: https://c.org/\n",
       {"Reading text and CSV (https://c.org/) files"},
       {}},
      // Footnote references read as labels, not as digits glued to the text.
      {"Of this class [1]_, see [#]_.\n\n.. [1] When a class.\n.. [#] ::\n\n      code\n",
       {"Of this class [1], see [2].", "[1] When a class.", "[2]"},
       {"class 1", "]_"}},
      {"::\n\n   # pip install foo\n   # foo --help\n", {"console"}, {"python"}},
      // Signatures a line each, and Sphinx's ".. class::" of a Python class.
      {".. function:: foo(a, \\\n              b)\n              bar(c)\n\n   Doc.\n\n"
       ".. class:: Crc(poly[, rev])\n\n   Returns a Crc.\n",
       {"foo(a, b)\nbar(c)\n    Doc.", "Crc(poly[, rev])\n    Returns a Crc."},
       {"\\", "class"}},
      // A comment that starts Python code keeps the code Python.
      {"::\n\n   # set up\n   import foo\n", {"python", "import foo"}, {"console"}},
  };
  const vorn::Console console = vorn::testing::make_console(100);
  for (const Case& c : cases) {
    const std::string out =
        vorn::testing::render_plain(RestructuredText(c.source).hyperlinks(false), console, 100);
    SCOPED_TRACE(std::string(c.source) + "\n" + out);
    for (const std::string& part : c.shown) EXPECT_NE(out.find(part), std::string::npos) << part;
    for (const std::string& part : c.hidden) EXPECT_EQ(out.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace vorn_ext::rst::render
