/*
 * Feeds DOT sources to parse and checks the graphs, clusters, notes and errors that come back.
 * Many cases go through summary, which flattens a result or an error into one line and leaves out
 * settings at their defaults, so a detail absent from an expected line is itself being checked.
 * edges_2000 supplies input exactly at the edge limit to both the accepting and the refusing test.
 * decode_source is tested apart, on raw bytes, since it has to give text even for sources that
 * parse refuses.
 */
#include <gtest/gtest.h>

#include "vorn_diagram/dot.h"

namespace vorn_diagram::dot {
namespace {

using graph::Head;
using graph::Stroke;

// A summary: nodes as id(label,shape), edges as s>t with their settings.
std::string summary(std::string_view source) {
  auto r = parse(source);
  if (!r) {
    // The bracketed part appears only when the error names an unsupported construct; a syntax
    // error has none.
    return "error " + r.error().display() + (r.error().construct() ? " [" + *r.error().construct() + "]" : "");
  }
  const auto& g = r->graph;
  std::string out;
  for (const auto& n : g.nodes()) {
    out += n.id;
    if (n.label != n.id) out += "'" + n.label + "'";
    // Round is the default, so a node printed without a shape is Round: `shape=box` with
    // `style="rounded,filled"` gives just `a`.
    if (n.shape != graph::Shape::Round) out += "(" + std::string(graph::shape_name(n.shape)) + ")";
    out += ' ';
  }
  out += '|';
  for (const auto& e : g.edges()) {
    out += ' ' + std::to_string(e.source) + '>' + std::to_string(e.target);
    if (e.label) out += "'" + *e.label + "'";
    if (e.stroke != Stroke::Solid) out += std::string(":") + std::string(graph::stroke_name(e.stroke));
    // The default end head depends on the graph: an arrow in a digraph, none in an undirected
    // graph. So `a -> b` with `arrowhead=none` prints `<,>`, while a plain `a -- b` prints no
    // heads at all.
    if (e.start != Head::None || e.end != (r->directed ? Head::Arrow : Head::None)) {
      out += "<" + std::string(graph::head_name(e.start)) + "," + std::string(graph::head_name(e.end)) + ">";
    }
    if (e.min_length != 1) out += "*" + std::to_string(e.min_length);
  }
  return out;
}

// A group of 40 tails to a group of 50 heads: 2000 edges, body left open.
std::string edges_2000() {
  // The groups make only 90 nodes, well under the limit of 500, so a test of the edge limit cannot
  // fail on the node limit instead. With the body open, a caller can close it at 40 * 50 edges or
  // add one more first.
  std::string s = "digraph { {";
  for (int i = 0; i < 40; ++i) s += " t" + std::to_string(i);
  s += " } -> {";
  for (int i = 0; i < 50; ++i) s += " h" + std::to_string(i);
  return s + " }";
}

TEST(DotParser, Graphs) {
  // A chain joins each member of one group to each member of the next, so `{a b} -> {c d}` gives
  // four edges. In a strict undirected graph `b -- a` repeats `a -- b` and is merged; without
  // `strict` both stay. Node defaults apply when a node is first named, so `a` keeps its box after
  // the default changes to circle. Defaults set in a subgraph end with it, so `c -> d` is bold
  // again. `a = b` is an assignment and makes no nodes.
  struct Case {
    const char* source;
    const char* summary;
  } cases[] = {
      {"digraph { a -> b }", "a b | 0>1"},
      {"Graph { }", "|"},
      {"DIGRAPH { }", "|"},
      {"digraph { a -> {b c} -> d }", "a b c d | 0>1 0>2 1>3 2>3"},
      {"digraph { {a b} -> {c d} }", "a b c d | 0>2 0>3 1>2 1>3"},
      {"strict graph { a -- b; b -- a [color=red] }", "a b | 0>1"},
      {"graph { a -- b; b -- a [color=red] }", "a b | 0>1 1>0"},
      {"digraph { node [shape=box]; a; node [shape=circle]; b; a }", "a(rect) b(circle) |"},
      {"digraph { a = b }", "|"},
      {"digraph { a [b] }", "a |"},
      {"digraph { a -> a }", "a | 0>0"},
      {"digraph { subgraph s { a } b }", "a b |"},
      {"digraph { edge [style=bold]; subgraph { edge [style=dotted]; a -> b } c -> d }",
       "a b c d | 0>1:dotted 2>3:thick"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.source), c.summary) << c.source;
}

TEST(DotParser, Errors) {
  std::string deep = "digraph {";
  // These 65 braces come on top of the graph's own, one past the limit; the 64 in `fine` are
  // closed again and must parse.
  for (int i = 0; i < 65; ++i) deep += "{";
  std::string fine = "digraph {";
  for (int i = 0; i < 64; ++i) fine += "{";
  for (int i = 0; i < 64; ++i) fine += "}";
  fine += "}";
  std::string many_nodes = "digraph {";
  for (int i = 0; i < 501; ++i) many_nodes += " n" + std::to_string(i) + "\n";
  many_nodes += "}";
  const std::string many_edges = edges_2000() + "\n x -> y }";
  // A quoted `"graph"` is an identifier, not the keyword, so it cannot start a file. Reading goes
  // on after the closing brace: an unclosed comment there is still an error, and a lone `;` is
  // refused as a second graph. An attribute may be followed by one separator only, so in `x=1 ;,
  // y=2` the comma stands where a name is expected.
  struct Case {
    std::string source;
    const char* summary;
  } cases[] = {
      {"", "error line 1: a DOT file starts with `graph` or `digraph`"},
      {"\"graph\" { }", "error line 1: a DOT file starts with `graph` or `digraph`"},
      {"graph {", "error line 1: a `{` is never closed"},
      {"digraph { a -- b }", "error line 1: `--` in a `digraph`; use `->`"},
      {"graph {\n a -> b }", "error line 2: `->` in an undirected `graph`; use `--`"},
      {"digraph { a:p -> b }",
       "error line 1: a node port (`a:…`) is not supported (connect the node itself) [a node port (`a:…`)]"},
      {"digraph {\n a [shape=Record] }",
       "error line 2: the `Record` shape is not supported (use a box with a multi-line label) [the `Record` shape]"},
      {"digraph { a [shape=Mrecord] }",
       "error line 1: the `Mrecord` shape is not supported (use a box with a multi-line label) [the `Mrecord` shape]"},
      {"digraph { a [shape=MRECORD] }", "a(rect) |"},
      {"digraph { }\ndigraph { }",
       "error line 2: more than one graph in a file is not supported (split them into files of their own) [more than "
       "one graph in a file]"},
      {"digraph { } ;",
       "error line 1: more than one graph in a file is not supported (split them into files of their own) [more than "
       "one graph in a file]"},
      {"digraph { } /* x", "error line 1: a /* comment is never closed"},
      {"digraph { node }", "error line 1: expected `[` and attributes"},
      {"digraph { graph { a } }", "error line 1: expected `[` and attributes"},
      {"digraph { a [x=1 ;, y=2] }", "error line 1: expected an attribute name, found `,`"},
      {"digraph { a -> subgraph s; }",
       "error line 1: a reference to subgraph `s` without a body is not supported (repeat its nodes) [a reference to "
       "subgraph `s` without a body]"},
      // A name in a refusal shows its controls and line breaks escaped, so
      // the message stays one line and carries no escape sequence.
      {"digraph { \"a\x1b[2J\nb\\c\":p -> b }",
       "error line 1: a node port (`a\\u{1b}[2J\\nb\\c:…`) is not supported (connect the node itself) [a node port "
       "(`a\\u{1b}[2J\\nb\\c:…`)]"},
      {"digraph { a -> subgraph \"s\xc2\x9b\u202e\"; }",
       "error line 1: a reference to subgraph `s\\u{9b}\\u{202e}` without a body is not supported (repeat its nodes) "
       "[a reference to subgraph `s\\u{9b}\\u{202e}` without a body]"},
      {"digraph { digraph }",
       "error line 1: a graph inside a graph is not supported (use `subgraph`) [a graph inside a graph]"},
      {"digraph { a [label=<b>] }",
       "error line 1: an HTML-like label is not supported (use a quoted string) [an HTML-like label]"},
      {"digraph { a -> }", "error line 1: expected a node, `subgraph` or `{`, found `}`"},
      {"digraph { a -> ", "error line 1: expected a node, `subgraph` or `{`, found the end of the file"},
      {"digraph { a [x=", "error line 1: expected an attribute value, found the end of the file"},
      {"digraph G [", "error line 1: expected `{`, found `[`"},
      {"digraph { edge -> a }", "error line 1: expected `[` and attributes"},
      {deep,
       "error line 1: nesting deeper than 64 levels of `{ … }` and subgraphs is not supported (flatten the subgraphs) "
       "[nesting deeper than 64 levels of `{ … }` and subgraphs]"},
      {many_nodes,
       "error line 501: a graph of more than 500 nodes is not supported (split the graph) [a graph of more than 500 "
       "nodes]"},
      {many_edges,
       "error line 2: a graph of more than 2000 edges is not supported (`{ … }` groups count each edge they make; "
       "split the graph) [a graph of more than 2000 edges]"},
      {std::string(65537, ' '),
       "error line 1: a source over 65536 bytes (65537) is not supported (split the graph) [a source over 65536 bytes "
       "(65537)]"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.source), c.summary) << c.source.substr(0, 60);
  EXPECT_TRUE(parse(fine));
}

TEST(DotParser, LimitsAcceptTheLastAllowed) {
  std::string nodes = "digraph {";
  // 500 nodes, and below 2000 edges, are still accepted, so both limits are inclusive; the
  // refusing cases above go over by exactly one.
  for (int i = 0; i < 500; ++i) nodes += " n" + std::to_string(i);
  EXPECT_TRUE(parse(nodes + " }"));
  auto r = parse(edges_2000() + " }");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->graph.edges().size(), 2000u);
}

TEST(DotParser, NameStrictAndClusters) {
  auto r = parse("strict digraph G { a -> b; a -> b }");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->strict);
  EXPECT_TRUE(r->directed);
  EXPECT_EQ(r->name, "G");
  EXPECT_EQ(r->graph.edges().size(), 1u);

  auto s = parse("strict graph G { }");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->directed);

  auto c = parse("digraph { subgraph cluster_x { label=X; a } subgraph cluster_x { b } }");
  ASSERT_TRUE(c);
  ASSERT_EQ(c->clusters.size(), 1u);
  // Two subgraphs of the same name form one cluster: it keeps the label X from the first body and
  // gains b, node 1, from the second.
  EXPECT_EQ(c->clusters[0], (Cluster{"cluster_x", {0, 1}, "X"}));

  auto inherited = parse("digraph { label=G; subgraph cluster_a { a } }");
  ASSERT_TRUE(inherited);
  // The cluster sets no label of its own and takes the one already set on the graph around it.
  EXPECT_EQ(inherited->clusters[0].label, "G");

  auto plain = parse("digraph { subgraph s { a } { b } { c } }");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->clusters.empty());

  auto nested = parse("digraph { subgraph CLUSTER_o { a subgraph cluster_i { b } } }");
  ASSERT_TRUE(nested);
  ASSERT_EQ(nested->clusters.size(), 2u);
  // The `cluster` prefix matches in any case. The outer cluster comes first and also lists the
  // nodes of the inner one, so b, node 1, stands in both.
  EXPECT_EQ(nested->clusters[0].nodes, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(nested->clusters[1].nodes, (std::vector<std::size_t>{1}));
}

TEST(DotAttributes, NodesAndEdges) {
  // Shape names ignore case, but style names do not: `style=Bold` leaves a solid line. In a list
  // of styles the later one decides, so `dashed, bold` is thick. In labels `\N`, `\G` and `\E`
  // become the node, graph and edge names; `\G` is empty in an unnamed graph, and `\E` on a node
  // is just `E`. `\l` ends a line, and one at the end adds no empty line. A point is drawn as a
  // circle without its label.
  struct Case {
    const char* source;
    const char* summary;
  } cases[] = {
      {"digraph { a [shape=box] }", "a(rect) |"},
      {"digraph { a [shape=box style=\"rounded,filled\"] }", "a |"},
      {"digraph { a [shape=POINT] }", "a''(circle) |"},
      {"digraph { a [shape=Circle] }", "a(circle) |"},
      {"digraph G { a [label=\"\\N at \\G\"] }", "a'a at G' |"},
      {"digraph { a [label=\"\\N at \\G\"] }", "a'a at ' |"},
      {"digraph { a -> b [label=\"\\E\"] }", "a b | 0>1'a->b'"},
      {"graph { a -- b [label=\"\\E\"] }", "a b | 0>1'a--b'"},
      {"digraph { a [label=\"\\E\"] }", "a'E' |"},
      {"digraph { a [label=\"left\\lright\\l\"] }", "a'left\nright' |"},
      {"digraph { a [label=\"x\\\\n\"] }", "a'x\\n' |"},
      {"digraph { a -> b [style=\"dashed, bold\"] }", "a b | 0>1:thick"},
      {"digraph { a -> b [style=\"bold, invis\"] }", "a b | 0>1:invisible"},
      {"digraph { a -> b [style=Bold] }", "a b | 0>1"},
      {"digraph { a -> b [dir=both] }", "a b | 0>1<arrow,arrow>"},
      {"digraph { a -> b [dir=back] }", "a b | 0>1<arrow,>"},
      {"digraph { a -> b [arrowhead=none] }", "a b | 0>1<,>"},
      {"digraph { a -> b [arrowhead=odot] }", "a b | 0>1<,circle>"},
      {"digraph { a -> b [arrowhead=ONORMAL] }", "a b | 0>1"},
      {"digraph { a -> b [arrowhead=tee dir=both arrowtail=dot] }", "a b | 0>1<circle,cross>"},
      {"graph { a -- b }", "a b | 0>1"},
      {"graph { a -- b [dir=forward] }", "a b | 0>1<,arrow>"},
      {"digraph { a -> b [label=\"\"] }", "a b | 0>1"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.source), c.summary) << c.source;
}

TEST(DotAttributes, MinLengthAndDirection) {
  // The number is cut to a whole one and kept between 1 and 10: 2.9 gives 2, -4 gives 1 and 50
  // gives 10. A value too large to represent counts as large, so `1e400` gives 10 like `inf`,
  // while `1e-400` gives 1. Text that is not entirely a number, even by one space at either end,
  // falls back to 1, as does NaN.
  struct Case {
    const char* value;
    std::uint64_t length;
  } lengths[] = {{"3", 3},  {"2.9", 2},  {"0", 1},    {"-4", 1},  {"50", 10}, {"x", 1},   {"+3", 3},
                 {"inf", 10}, {"NaN", 1}, {"1e400", 10}, {" 3", 1}, {"3 ", 1}, {"1e-400", 1}, {"++3", 1}};
  for (const auto& c : lengths) EXPECT_EQ(min_length(c.value), c.length) << c.value;

  // `TB` is the same direction as TD, an unknown value leaves TD, and a rankdir inside a subgraph
  // does not turn the whole graph.
  struct Dir {
    const char* source;
    graph::Direction direction;
  } dirs[] = {{"digraph { rankdir=lr; a }", graph::Direction::LR},
              {"digraph { rankdir=TB; a }", graph::Direction::TD},
              {"digraph { rankdir=XY; a }", graph::Direction::TD},
              {"digraph { graph [rankdir=BT]; a }", graph::Direction::BT},
              {"digraph { subgraph { rankdir=LR } a }", graph::Direction::TD}};
  for (const auto& d : dirs) {
    auto r = parse(d.source);
    ASSERT_TRUE(r) << d.source;
    EXPECT_EQ(r->graph.direction(), d.direction) << d.source;
  }
}

TEST(DotAttributes, SideLabelsAreNamedInTheNote) {
  auto r = parse(
      "digraph G { a -> b [headlabel=\"1\", taillabel=\"n\\nm\"]; c [xlabel=\"ext \\N\"]; c -> a [xlabel=x];"
      " d [xlabel=\"\"] }");
  ASSERT_TRUE(r);
  // The entries follow a fixed order, not the written one: nodes come before edges, and taillabel
  // before headlabel although the source has them the other way round. The line break in `n\nm`
  // becomes a space to keep the note on one line, `\N` is expanded to `c`, and the empty xlabel of
  // d is left out.
  EXPECT_EQ(r->notes, (std::vector<std::string>{
                          "labels beside edge ends and nodes (`headlabel`, `taillabel`, `xlabel`) are not drawn: "
                          "c: xlabel \"ext c\"; a -> b: taillabel \"n m\"; a -> b: headlabel \"1\"; c -> a: xlabel "
                          "\"x\"",
                      }));
  auto undirected = parse("graph { a -- b [headlabel=h] }");
  ASSERT_TRUE(undirected);
  EXPECT_EQ(undirected->notes, (std::vector<std::string>{
                                   "labels beside edge ends and nodes (`headlabel`, `taillabel`, `xlabel`) are not "
                                   "drawn: a -- b: headlabel \"h\"",
                               }));
}

TEST(DotAttributes, LabelAndNotes) {
  auto empty = parse("digraph { label=\"\"; a }");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->label);

  auto r = parse(
      "digraph { subgraph cluster_a { label=A; x; y } subgraph cluster_b { z }\n"
      " subgraph { rank=same; rank=same; a; b }\n"
      " p [style=invis] q [shape=plaintext] r [shape=None] }");
  ASSERT_TRUE(r);
  // Each kind of remark gives one note with its nodes gathered: `rank=same` stands twice in the
  // source but is noted once, and q and r share a note.
  EXPECT_EQ(r->notes, (std::vector<std::string>{
                          "`rank` constraints are not applied",
                          "invisible nodes (`style=invis`) are drawn: p",
                          "nodes without an outline (`shape=plaintext`, `plain` or `none`) are drawn boxed: q, r",
                      }));
  // Clusters are the graph's groups: framed when drawn, or named under the
  // drawing (by their id when they have no label).
  EXPECT_EQ(r->graph.groups(), (std::vector<graph::Group>{{"A", "A", {0, 1}}, {"", "cluster_b", {2}}}));
}

// String labels decode HTML character references wherever they stand: node,
// edge, cluster and graph labels; an unknown name stays as written.
TEST(DotAttributes, LabelsDecodeCharacterReferences) {
  auto r = parse(
      "digraph { label=\"a &amp; b\"; subgraph cluster_x { label=\"&lt;x&gt;\"; n }\n"
      " n [label=\"&#945; &#x3B2; &rarr; &nosuch; &amp\"] n -> m [label=\"&quot;go&quot;\"] }");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->label, "a & b");
  EXPECT_EQ(r->clusters.at(0).label, "<x>");
  // 945 is decimal and 3B2 hexadecimal, for U+03B1 and U+03B2. The last `&amp` has no semicolon,
  // so it stays as written.
  EXPECT_EQ(r->graph.nodes().at(0).label, "α β → &nosuch; &amp");
  EXPECT_EQ(r->graph.edges().at(0).label, "\"go\"");
}

TEST(DotSource, DecodedInTheDeclaredCharset) {
  struct Case {
    std::string bytes;
    std::string text;
    bool latin1;
    std::optional<std::size_t> invalid_line;
  } cases[] = {
      {"digraph { a }", "digraph { a }", false, std::nullopt},
      {"digraph { a [label=\"caf\xC3\xA9\"] }", "digraph { a [label=\"caf\xC3\xA9\"] }", false, std::nullopt},
      // Declared by an attribute statement, an assignment, in any case, as
      // any of Latin-1's names; an unquoted identifier may hold the bytes too.
      {"digraph {\ngraph [charset=latin1]\na [label=\"caf\xE9\"] }",
       "digraph {\ngraph [charset=latin1]\na [label=\"caf\xC3\xA9\"] }", true, std::nullopt},
      {"graph { charset=\"ISO-8859-1\"; \xE9t\xE9 }", "graph { charset=\"ISO-8859-1\"; \xC3\xA9t\xC3\xA9 }", true,
       std::nullopt},
      {"graph { charset = L1 \xFF }", "graph { charset = L1 \xC3\xBF }", true, std::nullopt},
      // Graphviz reads a declared Latin-1 file as Latin-1 even when it is
      // also UTF-8.
      {"graph { charset=latin1 \xC3\xA9 }", "graph { charset=latin1 \xC3\x83\xC2\xA9 }", true, std::nullopt},
      // Not UTF-8 and no Latin-1 declared: the line of the first bad byte.
      {"digraph {\n a -> b\n c [label=\"caf\xE9\"]\n d [label=\"\xFF\"] }",
       "digraph {\n a -> b\n c [label=\"caf\xEF\xBF\xBD\"]\n d [label=\"\xEF\xBF\xBD\"] }", false, 3},
      {"digraph { charset=utf-8 \xE9 }", "digraph { charset=utf-8 \xEF\xBF\xBD }", false, 1},
      // Only the root graph's charset counts.
      {"digraph { subgraph { charset=latin1 }\n\xE9 }", "digraph { subgraph { charset=latin1 }\n\xEF\xBF\xBD }", false, 2},
      // A graph that is refused or does not parse still declares its charset
      // (a record shape, a missing brace); without one it is read as UTF-8.
      {"digraph { charset=latin1; a [shape=record, label=\"caf\xE9|x\"] }",
       "digraph { charset=latin1; a [shape=record, label=\"caf\xC3\xA9|x\"] }", true, std::nullopt},
      {"digraph { charset=latin1 \xE9 ", "digraph { charset=latin1 \xC3\xA9 ", true, std::nullopt},
      {"digraph { a [shape=record]; \xE9 ", "digraph { a [shape=record]; \xEF\xBF\xBD ", false, 1},
      {"digraph { subgraph { charset=latin1 \xE9 ", "digraph { subgraph { charset=latin1 \xEF\xBF\xBD ", false, 1},
  };
  for (const Case& c : cases) {
    // With Latin-1 declared, each byte is converted by itself, so the pair C3 A9 becomes two
    // characters, C3 83 and C2 A9, and not one `é`. Without it, bad bytes are replaced by U+FFFD
    // and the rest of the text is kept.
    const SourceText got = decode_source(c.bytes);
    EXPECT_EQ(got.text, c.text) << c.bytes;
    EXPECT_EQ(got.latin1, c.latin1) << c.bytes;
    EXPECT_EQ(got.invalid_line, c.invalid_line) << c.bytes;
  }
}

}  // namespace
}  // namespace vorn_diagram::dot
