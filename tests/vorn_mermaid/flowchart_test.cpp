#include "vorn_mermaid/flowchart.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace vorn_mermaid::flowchart {
namespace {

namespace g = vorn_diagram::graph;

// Nodes as id'label'(shape) and edges as s>t with their settings, or the error.
std::string summary(std::string_view source) {
  auto r = parse(source);
  if (!r) {
    return "error " + r.error().display();
  }
  std::string out = std::string(g::direction_name(r->direction)) + ":";
  for (const auto& n : r->nodes) {
    out += " " + n.id;
    if (n.label != n.id) out += "'" + n.label + "'";
    if (n.shape != g::Shape::Rect) out += "(" + std::string(g::shape_name(n.shape)) + ")";
  }
  out += " |";
  for (const auto& e : r->edges) {
    out += " " + std::to_string(e.source) + ">" + std::to_string(e.target);
    if (e.label) out += "'" + *e.label + "'";
    if (e.stroke != g::Stroke::Solid) out += ":" + std::string(g::stroke_name(e.stroke));
    if (e.start != g::Head::None || e.end != g::Head::Arrow) {
      out += "<" + std::string(g::head_name(e.start)) + "," + std::string(g::head_name(e.end)) + ">";
    }
    if (e.min_length != 1) out += "*" + std::to_string(e.min_length);
  }
  for (const auto& group : r->groups) {
    std::vector<std::string> ids;
    for (std::size_t n : group.nodes) ids.push_back(r->nodes[n].id);
    out += " group:" + group.title + " (" + fmt::format("{}", fmt::join(ids, ", ")) + ")";
  }
  for (const auto& n : r->notes) out += " note:" + n;
  if (r->title) out += " title:" + *r->title;
  return out;
}

// A Markdown string's emphasis, per visible character of its label: 1 bold,
// 2 italic, 3 both; a plain label has none, as has a quoted one.
TEST(Flowchart, MarkdownEmphasisPerCharacter) {
  struct Case {
    const char* source;
    const char* label;
    std::vector<std::uint8_t> emphasis;
  } cases[] = {
      {"graph\nA[\"`**ab** c _de_`\"]", "ab c de", {1, 1, 0, 2, 2}},
      {"graph\nA[\"`x\n***y***`\"]", "x\ny", {0, 3}},
      {"graph\nA[\"`snake_case __b__`\"]", "snake_case b", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"graph\nA[\"`fa:fa-car **Car**`\"]", "Car", {1, 1, 1}},
      {"graph\nA[\"`plain`\"]", "plain", {}},
      {"graph\nA[\"**not markdown**\"]", "**not markdown**", {}},
  };
  for (const auto& c : cases) {
    auto r = parse(c.source);
    ASSERT_TRUE(r) << c.source;
    ASSERT_EQ(r->nodes.size(), 1u) << c.source;
    EXPECT_EQ(r->nodes[0].label, c.label) << c.source;
    EXPECT_EQ(r->nodes[0].emphasis, c.emphasis) << c.source;
  }
  auto edge = parse("graph\nA -->|\"`go **on**`\"| B");
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->edges.at(0).label, "go on");
  EXPECT_EQ(edge->edges.at(0).emphasis, (std::vector<std::uint8_t>{0, 0, 1, 1}));
  auto titled = parse("graph\nsubgraph s [\"`**Bold** title`\"]\na\nend");
  ASSERT_TRUE(titled);
  EXPECT_EQ(titled->groups.at(0).title, "Bold title");
}

TEST(Flowchart, Charts) {
  struct Case {
    const char* source;
    const char* summary;
  } cases[] = {
      {"graph", "TD: |"},
      {"flowchart TB", "TD: |"},
      {"graph LR\nA-->B", "LR: A B | 0>1"},
      {"graph LR; A-->B", "LR: A B | 0>1"},
      {"graph LR\r\nA-->B\r\n", "LR: A B | 0>1"},
      {"---\ntitle: x\n---\nflowchart-elk BT\n%% c\nA --> B %% tail", "BT: A B | 0>1 title:x"},
      {"---\nconfig:\n  theme: dark\ntitle: \"Big picture\"\n---\ngraph\nA", "TD: A | title:Big picture"},
      {"graph\nA --- B", "TD: A B | 0>1<,>"},
      {"graph\nA ----> B", "TD: A B | 0>1*3"},
      {"graph\nA ==> B", "TD: A B | 0>1:thick"},
      {"graph\nA -.-> B", "TD: A B | 0>1:dotted"},
      {"graph\nA -..-> B", "TD: A B | 0>1:dotted*2"},
      {"graph\nA -.- B", "TD: A B | 0>1:dotted<,>"},
      {"graph\nA ~~~ B", "TD: A B | 0>1:invisible<,>"},
      {"graph\nA <--> B", "TD: A B | 0>1<arrow,arrow>"},
      {"graph\nA o--x B", "TD: A B | 0>1<circle,cross>"},
      {"graph\nA --o B", "TD: A B | 0>1<,circle>"},
      {"graph\nA -- yes --> B", "TD: A B | 0>1'yes'"},
      {"graph\nA -->|yes| B", "TD: A B | 0>1'yes'"},
      {"graph\nA -. yes .-> B", "TD: A B | 0>1'yes':dotted"},
      {"graph\nA -- no -->|yes| B", "TD: A B | 0>1'yes'"},
      {"graph\nA -- t --- B", "TD: A B | 0>1't'<,>"},
      {"graph\nA -- t ---> B", "TD: A B | 0>1't'*2"},
      {"graph\nA == t ==> B", "TD: A B | 0>1't':thick"},
      {"graph\nA ------------> B", "TD: A B | 0>1*10"},
      {"graph\nA & B --> C & D", "TD: A B C D | 0>2 0>3 1>2 1>3"},
      {"graph\nA --> B --> C", "TD: A B C | 0>1 1>2"},
      {"graph\nA[Start] --> B((End))\nA --> C", "TD: A'Start' B'End'(circle) C | 0>1 0>2"},
      {"graph\nA[Start]\nA{Ask}", "TD: A'Ask'(rhombus) |"},
      {"graph\nA[/x\\]\nB[/x/]\nC[\\x\\]\nD[\\x/]", "TD: A'x'(trapezoid) B'x'(parallelogram) C'x'(parallelogram_alt) "
                                                   "D'x'(trapezoid_alt) |"},
      {"graph\nA((x))\nB(((x)))\nC>x]\nD([x])\nE[[x]]\nF[(x)]\nG{{x}}\nH(x)",
       "TD: A'x'(circle) B'x'(double_circle) C'x'(asymmetric) D'x'(stadium) E'x'(subroutine) F'x'(cylinder) "
       "G'x'(hexagon) H'x'(round) |"},
      {"graph\nA[\"a ] b\"]", "TD: A'a ] b' |"},
      {"graph\nA --> B;C --> D", "TD: A B C D | 0>1 2>3"},
      {"graph\nA[x;y] --> B", "TD: A'x;y' B | 0>1"},
      // The ";" of a character reference ends no statement, outside brackets
      // too: in an edge label, a text label or an asymmetric node.
      {"graph\nA -->|#quot;yes#quot;| B;C", "TD: A B C | 0>1'\"yes\"'"},
      {"graph\nA -- #lt;b#gt; --> B", "TD: A B | 0>1'<b>'"},
      {"graph\nA>#9829; love] --> B", "TD: A'\u2665 love'(asymmetric) B | 0>1"},
      // A quoted edge label holds the characters that would end it: a bar,
      // the doubled line of its link, the dotted link's ".-".
      {"graph\nA -->|\"cat | grep\"| B", "TD: A B | 0>1'cat | grep'"},
      {"graph\nA -- \"a -- b\" --> B -- \"c\" --> C", "TD: A B C | 0>1'a -- b' 1>2'c'"},
      {"graph\nA == \" x == y \" ==> B", "TD: A B | 0>1'x == y':thick"},
      {"graph\nA -. \"a .- b\" .-> B", "TD: A B | 0>1'a .- b':dotted"},
      {"graph\nA -->|\"x\" y| B", "TD: A B | 0>1'\"x\" y'"},
      // Each subgraph is a group of its title and the nodes inside it,
      // nested ones included.
      {"graph\nsubgraph one\nA-->B\nend\nsubgraph two\nend",
       "TD: A B | 0>1 group:one (A, B) group:two ()"},
      {"graph\nsubgraph SG_RED [\"CRITICAL MODULE\"]\n  a --> b\n  subgraph inner [Inner part]\n    c\n  end\nend\n"
       "subgraph Title with spaces\nd\nend\ne",
       "TD: a b c d e | 0>1 group:CRITICAL MODULE (a, b, c) group:Inner part (c) group:Title with spaces (d)"},
      {"graph\nstyle A fill:#f9f\nclassDef c fill:red\nclick A go\nA:::c\nlinkStyle 0 x\naccTitle: t\naccDescr x",
       "TD: A |"},
      {"graph\nA@{ shape: rect } --> B", "TD: A B | 0>1"},
      {"graph\na-b --> a.b", "TD: a-b a.b | 0>1"},
      // Identifiers as Mermaid reads them: "/", a leading ".", and the like;
      // "-." still starts a dotted link.
      {"graph BT\n/ === ibin[bin]\n.workdirs --> x", "BT: / ibin'bin' .workdirs x | 0>1:thick<,> 2>3"},
      {"graph\nC#? --> a+b*c!\\d --> $x%", "TD: C#? a+b*c!\\d $x% | 0>1 1>2"},
      {"graph\nA-.->B", "TD: A B | 0>1:dotted"},
      {"graph\nA-->B", "TD: A B | 0>1"},
      {"graph\nü --> 東", "TD: ü 東 | 0>1"},
      // Icon-font names are left out, and named.
      {"graph\nA[fa:fa-car Car] -->|fab:fa-github push| B[snafu:fa-x]",
       "TD: A'Car' B'snafu:fa-x' | 0>1'push' note:icons are left out: fa:fa-car, fab:fa-github"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.source), c.summary) << c.source;
}

TEST(Flowchart, AsTheDocumentationWritesIt) {
  struct Case {
    const char* source;
    const char* summary;
  } cases[] = {
      // Shape data: its label, and its shape mapped to the nearest drawn one.
      {"graph\nA@{ shape: rect, label: \"Process step\" }", "TD: A'Process step' |"},
      {"graph\nA@{ shape: diamond, label: 'Yes, or no?' } --> B@{ shape: cyl }",
       "TD: A'Yes, or no?'(rhombus) B(cylinder) | 0>1"},
      {"graph\nA@{shape: stadium,label: \"a } b\"}\nA --> C@{ shape: notch-rect, label: x<br>y }",
       "TD: A'a } b'(stadium) C'x\ny' | 0>1"},
      {"graph\nA[Old] --> B\nA@{ label: \"New\" }", "TD: A'New' B | 0>1"},
      // A shape name Mermaid does not know is drawn as a rectangle, and named.
      {"graph\nA@{ shape: notashape } --> B@{ shape: doc }\nC@{ shape: cloudy }",
       "TD: A B C | 0>1 note:unknown shapes are drawn as rectangles: notashape (A), cloudy (C)"},
      {"graph\nA@{\n  shape: hex\n  label: \"Over lines\"\n}\nA --> B", "TD: A'Over lines'(hexagon) B | 0>1"},
      // A block that cannot be read is named in the note.
      {"graph\nA@{ label: \"open } --> B\nC@{ nothing here }",
       "TD: A C | note:shape data (`@{ … }`) that cannot be read is left out: A, C"},
      // Edge ids, and the data given to them, change nothing.
      {"graph\nA e1@--> B\nB e2@==> C\nC e3@-.-> D\ne1@{ animate: true }",
       "TD: A B C D | 0>1 1>2:thick 2>3:dotted"},
      // A multi-line accDescr block is skipped to its closing brace.
      {"graph\naccDescr {\n  A long --> description\n  over lines\n}\nA --> B", "TD: A B | 0>1"},
      // Quoted labels over several lines keep their line breaks.
      {"graph\nA[\"first line\n  second line\n  last line\"] --> B", "TD: A'first line\nsecond line\nlast line' B | 0>1"},
      {"graph\nA(\"one\ntwo\")\nB --> A", "TD: A'one\ntwo'(round) B | 1>0"},
      // Edges to subgraphs end at a box of the subgraph's name, and say so.
      {"graph\nsubgraph one\n  a\nend\nsubgraph two [Two]\n  b\nend\none --> two\na --> b",
       "TD: a b one two | 2>3 0>1 group:one (a) group:Two (b) "
       "note:edges to a subgraph end at a box of its name: one, two"},
      // A link continued on the next line, as in Mermaid's rendering tests.
      {"flowchart LR\n  a[\"Start\"]\n  --> b[\"End\"]", "LR: a'Start' b'End' | 0>1"},
      {"graph\na --> b\n--> c\n  -- yes --> d\nc --> e", "TD: a b c d e | 0>1 1>2 2>3'yes' 2>4"},
      {"graph\na\n-.-> b[\"two\nlines\"]\nb --> c", "TD: a b'two\nlines' c | 0>1:dotted 1>2"},
      // A directive over several lines is a comment, whatever it holds.
      {"%%{\n  init: {\n    \"theme\": \"forest\"\n  }\n}%%\nflowchart LR\n  a --> b", "LR: a b | 0>1"},
      {"%%{init: {\n  \"flowchart\": {\"curve\": \"basis\"}\n}}%%\ngraph\na --> b", "TD: a b | 0>1"},
      // A quoted tooltip of a click over two lines is skipped with the click.
      {"graph\na --> b\nclick a callback \"Tooltip for\n  a callback\"\nb --> c", "TD: a b c | 0>1 1>2"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.source), c.summary) << c.source;
}

TEST(Flowchart, Errors) {
  std::string nodes501 = "graph\n";
  for (int i = 0; i < 501; ++i) nodes501 += "n" + std::to_string(i) + "\n";
  std::string nodes500 = "graph\n";
  for (int i = 0; i < 500; ++i) nodes500 += "n" + std::to_string(i) + "\n";
  std::string edges = "graph\n";
  for (int i = 0; i < 2001; ++i) edges += "a --> b\n";
  std::string exact(65536, ' ');
  exact.replace(0, 5, "graph");
  struct Case {
    std::string source;
    const char* summary;
  } cases[] = {
      {"", "error the diagram is empty"},
      {"%% only a comment", "error the diagram is empty"},
      {"---\ntitle: x\n---\n", "error the diagram is empty"},
      {"sequenceDiagram\nA->>B: hi", "error sequence diagrams are not drawn as text"},
      {"pie", "error pie chart diagrams are not drawn as text"},
      {"C4Deployment", "error C4 diagrams are not drawn as text"},
      {"xychart\n  x-axis [a]", "error XY chart diagrams are not drawn as text"},
      {"block", "error block diagrams are not drawn as text"},
      {"sankey", "error Sankey diagrams are not drawn as text"},
      {"packet", "error packet diagrams are not drawn as text"},
      {"treemap", "error treemap diagrams are not drawn as text"},
      {"architecture", "error architecture diagrams are not drawn as text"},
      {"radar", "error radar diagrams are not drawn as text"},
      {"venn-beta", "error Venn diagrams are not drawn as text"},
      {"wardley-beta", "error Wardley map diagrams are not drawn as text"},
      {"ishikawa-beta", "error Ishikawa diagrams are not drawn as text"},
      {"treeView-beta", "error tree view diagrams are not drawn as text"},
      {"eventmodeling", "error event modeling diagrams are not drawn as text"},
      {"info", "error info diagrams are not drawn as text"},
      {"gitGraph:\n  commit", "error Git graph diagrams are not drawn as text"},
      {"graph:", "error line 1: expected `graph` or `flowchart`, found `graph:`"},
      {"%%{\n  init: { \"theme\": \"dark\" }\n}%%\nsequenceDiagram\n  A->>B: hi", "error sequence diagrams are not drawn as text"},
      // A quoted label left open to the end stays an error on its own line.
      {"graph TD\nA[\"open\nB --> C", "error line 2: `[` is never closed"},
      // A statement read over several lines fails on the line of its fault.
      {"graph TD\nA\n--> B\n--> C\n--> D[open\nE", "error line 5: `[` is never closed"},
      {"graph TD\nA[\"two\nlines\"] -->", "error line 3: an arrow needs a node after it"},
      {"graph TD\nA@{ label: \"x\",\n  shape: rect\n} --> B[x", "error line 4: `[` is never closed"},
      {"graph TD\nA --> B\n  --> C -->|y\n  --> D", "error line 3: `|` starts a link label that is never closed"},
      {"graph TD\nA[\"x\n\"] --> B; C[", "error line 3: `[` is never closed"},
      {"Graph TD", "error line 1: expected `graph` or `flowchart`, found `Graph`"},
      {"\n\nwhat\x1b" "ever", "error line 3: expected `graph` or `flowchart`, found `whatever`"},
      {"graph td", "error line 1: unknown direction `td`: use TD, TB, BT, LR or RL"},
      {"graph TD\nA -->", "error line 2: an arrow needs a node after it"},
      {"graph TD\nA -> B", "error line 2: expected an arrow or the end of the statement at `-> B`"},
      {"graph TD\nA => B", "error line 2: expected an arrow or the end of the statement at `=> B`"},
      {"graph TD\nA -- B", "error line 2: `--` starts a link that is never finished"},
      {"graph TD\nA == B", "error line 2: `==` starts a link that is never finished"},
      {"graph TD\nA -. B", "error line 2: `-.` starts a link that is never finished"},
      {"graph TD\nA -.", "error line 2: `-.` starts a link that is never finished"},
      {"graph TD\nA -->|x B", "error line 2: `|` starts a link label that is never closed"},
      {"graph TD\nA[a", "error line 2: `[` is never closed"},
      {"graph TD\nA --> --> B", "error line 2: expected a node at `--> B`"},
      {"graph TD\nA B", "error line 2: expected an arrow or the end of the statement at `B`"},
      {"graph TD\na=b --> c", "error line 2: a node identifier with `=` inside is not supported, at `a=b --> c`"},
      {"graph TD\n< B", "error line 2: expected a node at `< B`"},
      {"graph TD\nA --> " + std::string(30, '&'), "error line 2: expected a node at `&&&&&&&&&&&&&&&&&&&&…`"},
      {nodes501, "error the diagram is too large: more than 500 nodes"},
      {edges, "error the diagram is too large: more than 2000 edges"},
      {std::string(65537, ' '), "error the diagram is too large: 65537 bytes, more than 65536"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.source), c.summary) << c.source.substr(0, 40);
  EXPECT_TRUE(parse(nodes500));
  EXPECT_TRUE(parse(exact));
}

// Large charts read, up to the source limit: a long chain of labelled links
// on one line, and many mentions inside deeply nested subgraphs (the
// reading's cost as they grow, once quadratic, is measured by
// bench/diagram_scaling_bench.cpp).
TEST(Flowchart, ReadsLargeCharts) {
  std::string chain = "graph TD\na";
  for (int i = 0; i < 1990; ++i) chain += " -->|" + std::string(24, 'x') + "| a";
  std::string nested = "graph TD\n";
  for (int i = 0; i < 1200; ++i) nested += "subgraph s" + std::to_string(i) + "\n";
  for (int i = 0; i < 18000; ++i) nested += i == 0 ? "A" : "&A";
  nested += "\n";
  for (int i = 0; i < 1200; ++i) nested += "end\n";
  const std::pair<const std::string*, std::size_t> cases[] = {{&chain, 1990}, {&nested, 0}};
  for (const auto& [source, edges] : cases) {
    ASSERT_LE(source->size(), MAX_SOURCE);
    auto r = parse(*source);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->edges.size(), edges);
  }
}

TEST(Flowchart, CleanLabelAndPrintable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\"a<br/>b\"", "a\nb"},
      {"#quot;hi#quot;", "\"hi\""},
      {"#9829;", "♥"},
      {"#+65;", "A"},
      {"#foo;", "#foo;"},
      {"#;", "#;"},
      {"#+;", "#+;"},
      {"#-;", "#-;"},
      {"#55296;", "#55296;"},
      {"#lt;b#gt; #amp; x#nbsp;y", "<b> & x y"},
      {"a<BR >b", "a\nb"},
      // Markdown strings lose their emphasis markers and keep their lines.
      {"\"`**Source Decomposition**\n\nBreaking up _big_ files`\"", "Source Decomposition\n\nBreaking up big files"},
      {"\"`snake_case and 2*3*4 and **open`\"", "snake_case and 234 and **open"},
      {"\"**not markdown**\"", "**not markdown**"},
      // Other tags are dropped with their text kept; an image leaves its alt.
      {"H<sub>2</sub>O <b>bold</b>", "H2O bold"},
      {"<img src='x.png' alt='logo' /> text", "logo text"},
      {"List<T> a < b <nosuch>", "List<T> a < b <nosuch>"},
      {"a<Br />b", "a\nb"},
      {"x<br>", "x"},
      {"  \"`code`\"  ", "code"},
      {"a\tb\x1b", "a b"},
      {"a<br><br>b", "a\n\nb"},
      {"\"", "\""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_label(c.in), c.out) << c.in;
  EXPECT_EQ(printable(std::string(30, 'x'), 20), std::string(20, 'x') + "…");
  EXPECT_EQ(printable("a\x1b\x7f" "b", 20), "ab");
}

}  // namespace
}  // namespace vorn_mermaid::flowchart
