// The document views: explorer, search results, flat view, document tables
// and the structural diff, checked line by line and against golden renders.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn/table.h"
#include "vorn/text_render.h"
#include "vorn/style.h"
#include "vorn_ext/data/diff.h"
#include "vorn_ext/data/display.h"
#include "vorn_ext/data/explorer.h"
#include "vorn_ext/data/flatten.h"
#include "vorn_ext/data/json.h"
#include "vorn_ext/data/search.h"
#include "vorn_ext/data/table.h"
#include "vorn_ext/data/transform.h"
#include "test_support.h"

namespace vorn_ext::data {
namespace views_test {

using vorn_ext::testing::expect_golden;
using vorn_ext::testing::make_console;
using vorn_ext::testing::options_at;
using vorn_ext::testing::plain;

Node doc(std::string_view text) { return json::parse(text).value(); }

vorn::Console color_console(std::size_t width) {
  return vorn::testing::detached_console(width, vorn::ColorSystem::Standard);
}

std::string render(const vorn::Renderable& r, std::size_t width) {
  const vorn::Console console = make_console(width);
  return plain(r.vorn_render(console, options_at(console, width)));
}

std::string styled(const vorn::Renderable& r, std::size_t width) {
  const vorn::Console console = color_console(width);
  return console.segments_to_string(r.vorn_render(console, options_at(console, width)));
}

// ---------------------------------------------------------------------------
// fit_quoted

TEST(FitQuoted, Table) {
  struct Case {
    std::string_view text;
    std::optional<std::size_t> chars;
    std::optional<std::size_t> cells;
    std::string_view expected;
  };
  const Case cases[] = {
      {"ab\ncd", std::nullopt, 5, R"("ab…")"},
      {"ab\ncd", std::nullopt, 6, R"("ab…")"},
      {"ab\ncd", std::nullopt, 8, R"("ab\ncd")"},
      {"abcdef", 3, std::nullopt, R"("abc…")"},
      {"abcdef", 3, 5, R"("ab…")"},
      {"abc", 3, 5, R"("abc")"},
      {"abcdef", std::nullopt, 2, R"("…")"},
      {"日本語", std::nullopt, 6, R"("日…")"},
      {"", std::nullopt, 0, R"("…")"},
  };
  for (const Case& c : cases) EXPECT_EQ(explorer::fit_quoted(c.text, c.chars, c.cells), c.expected) << c.text;
}

// ---------------------------------------------------------------------------
// Explorer

TEST(ExplorerTree, Lines) {
  explorer::Explorer e(doc(R"({"a": 1, "b": [true, null]})"));
  EXPECT_EQ(render(e, 40), "{…} 2 keys\n├── a: 1\n└── b\n    ├── [0]: true\n    └── [1]: null");

  struct Case {
    std::string_view document;
    std::function<void(explorer::Explorer&)> setup;
    std::string_view expected;
  };
  const Case cases[] = {
      {R"({"a": 1})", [](auto& x) { x.root_label = "doc"; }, "doc\n└── a: 1"},
      {R"({"a": 1})", [](auto& x) { x.root_label = "doc"; x.max_depth = 0; }, "doc: {…} 1 key"},
      {R"({"a": 1})", [](auto& x) { x.root_label = "doc"; x.fold(Path()); }, "doc: {…} 1 key"},
      {"42", [](auto&) {}, "42"},
      {"42", [](auto& x) { x.root_label = "n"; }, "n: 42"},
      {R"({"a": {"b": 1}, "c": 2})", [](auto& x) { x.max_depth = 1; }, "{…} 2 keys\n├── a: {…} 1 key\n└── c: 2"},
      {"[1, 2, 3, 4, 5]", [](auto& x) { x.max_length = 2; }, "[…] 5 items\n├── [0]: 1\n├── [1]: 2\n└── … 3 more"},
      {"[1, 2]", [](auto& x) { x.max_length = 0; }, "[…] 2 items\n└── … 2 more"},
      {R"({"e": [], "m": {}})", [](auto& x) { x.fold(Path().child_key("zz")); }, "{…} 2 keys\n├── e: []\n└── m: {}"},
      {R"({"a": {"b": [1]}})", [](auto& x) { x.show_paths = true; }, "{…} 1 key\n└── a\n    └── b\n        └── [0]: 1  a.b[0]"},
      {R"({"s": "abcdefgh"})", [](auto& x) { x.max_string = 3; }, "{…} 1 key\n└── s: \"abc…\""},
      {R"({"k\u001bx": "v"})", [](auto&) {}, "{…} 1 key\n└── k\\u001bx: \"v\""},
  };
  for (const Case& c : cases) {
    explorer::Explorer x(doc(c.document));
    c.setup(x);
    EXPECT_EQ(render(x, 40), c.expected) << c.document;
  }
}

TEST(ExplorerTree, WidthFitting) {
  // A long string is cut inside its quotes; a long key by the line's ellipsis.
  explorer::Explorer value(doc(R"({"key": "a long string value"})"));
  EXPECT_EQ(render(value, 16), "{…} 1 key\n└── key: \"a lo…\"");
  explorer::Explorer key(doc(R"({"a_very_long_key_name": 1})"));
  EXPECT_EQ(render(key, 14), "{…} 1 key\n└── a_very_lo…");
  EXPECT_EQ(render(key, 0), "");
}

TEST(ExplorerTree, MarksCommentsAndHighlight) {
  Node a(Value::integer(1));
  a.meta->anchor = "base";
  a.meta->comment = "note";
  Node b(Value::integer(1));
  b.meta->alias = "base";
  explorer::Explorer x(Node(Value::map({{"a", a}, {"b", b}})));
  x.show_types = true;
  const std::string out = render(x, 60);
  EXPECT_NE(out.find("a: 1 &base (int)  # note"), std::string::npos) << out;
  EXPECT_NE(out.find("b: 1 *base (int)"), std::string::npos) << out;
  x.show_paths = true;
  EXPECT_NE(render(x, 60).find("a: 1 &base (int)  # note  a"), std::string::npos);

  explorer::Explorer h(doc(R"({"a": 1, "b": 2})"));
  h.highlight(Path().child_key("a"), vorn::Style::parse("red").value());
  h.highlight(Path().child_key("a"), vorn::Style::parse("reverse").value());
  expect_golden("data/explorer_highlight", styled(h, 30));
}

// Lines of a label and a value go over as styled runs rather than texts: the
// output is what rendering each line's text gives, whatever the keys and
// strings hold (wide, combining, joined and invisible characters, controls,
// tabs, empty keys, strings cut to the width), in colour and without, through
// segments and through an encoder.
TEST(ExplorerTree, RunsPrintAsTheLinesTexts) {
  Node anchored(Value::str("shared"));
  anchored.meta->anchor = "base";
  Node commented(Value::integer(7));
  commented.meta->comment = "why\tnot";
  Node tree = doc(R"({"plain": "value", "ключ": "日本語テキスト", "e\u0301": "x\u0300y", "": "",
    "tab\there": "a\tb", "nl": "line\nbreak", "esc\u001b[31m": "\u001b]0;t\u0007", "bidi\u202e": "\u202eevil",
    "joined": "👩‍👩‍👧 🇫🇷", "wide": "ｗｉｄｅ ｔｅｘｔ ｈｅｒｅ", "del": "a\u007fb\u0085c",
    "long": "a long string that no narrow line holds whole", "q": "say \"hi\" \\ bye",
    "list": [1, -2.5, true, null, [], {}, [[["deep"]]]], "nested": {"a": {"b": {"c": "d"}}}})");
  tree.value.as_map()->emplace_back("anchored", anchored);
  tree.value.as_map()->emplace_back("commented", commented);
  const auto setups = std::vector<std::function<void(explorer::Explorer&)>>{
      [](auto&) {},
      [](auto& x) { x.root_label = "doc.json"; },
      [](auto& x) { x.highlight(Path().child_key("plain"), vorn::Style::parse("reverse").value()); },
      [](auto& x) { x.show_paths = true; x.max_length = 3; },
  };
  for (const std::optional<vorn::ColorSystem> colors : {std::optional(vorn::ColorSystem::Truecolor), std::optional<vorn::ColorSystem>()}) {
    for (const std::size_t width : {100u, 24u, 9u}) {
      const vorn::Console console = vorn::testing::detached_console(width, colors);
      const vorn::StyleResolver resolve = vorn::text_render::resolver(console);
      const vorn::Style* themed = console.theme().get("tree.line");
      for (std::size_t k = 0; k < setups.size(); ++k) {
        explorer::Explorer x(tree);
        setups[k](x);
        // Each line's text rendered after its guides, a newline between.
        std::vector<vorn::Segment> expected;
        for (explorer::Line& line : x.tree_lines(console, width)) {
          if (!expected.empty()) expected.push_back(vorn::Segment::line());
          if (!line.prefix.empty()) expected.emplace_back(line.prefix, themed ? *themed : vorn::Style());
          for (vorn::Segment& s : line.text.render(resolve, vorn::Style())) expected.push_back(std::move(s));
        }
        const std::string want = console.segments_to_string(expected);
        EXPECT_EQ(console.segments_to_string(x.vorn_render(console, options_at(console, width))), want)
            << "width " << width << ", setup " << k;
        std::string encoded;
        vorn::EncodingSink sink(console, encoded);
        x.vorn_render_stream(console, options_at(console, width), sink);
        EXPECT_EQ(encoded, want) << "width " << width << ", setup " << k;
      }
    }
  }
}

TEST(ExplorerTree, Measure) {
  const vorn::Console console = make_console(80);
  explorer::Explorer x(doc(R"({"key": "value"})"));
  const vorn::Measurement m = x.measure(console, options_at(console, 80));
  EXPECT_EQ(m.maximum, 4u + std::string_view(R"(key: "value")").size());
  EXPECT_EQ(m.minimum, 4u + 3 + 1);
  EXPECT_EQ(x.measure(console, options_at(console, 10)).maximum, 10u);
  x.view = explorer::ExplorerView::Table;
  EXPECT_EQ(x.measure(console, options_at(console, 33)).minimum, 33u);
}

// The path that ends a line, and the search for folded and highlighted paths,
// cost a line no more than its width, however long the keys above it: a key
// of a hundred thousand characters over a thousand lines draws each line cut
// as the whole path would be, and measures as the whole path does (the cost
// as the key grows is measured by bench/data_query_bench.cpp).
TEST(ExplorerTree, LongKeysAboveALineCostItNoMoreThanItsWidth) {
  const std::string key = "k k" + std::string(100000, 'k');
  const std::size_t items = 1000;
  Seq list;
  for (std::size_t i = 0; i < items; ++i) list.push_back(Node(Value::seq({Node(Value::integer(1))})));
  Node tree(Value::map({{key, Node(Value::seq(std::move(list)))}}));
  explorer::Explorer x(std::move(tree));
  x.show_paths = true;
  const Path list_path = Path().child_key(key);
  Path last = list_path;
  last.push(PathSegment::index(items - 1));
  x.highlight(last, vorn::Style::parse("reverse").value());
  Path folded = list_path;
  folded.push(PathSegment::index(1));
  x.fold(folded);
  const vorn::Console console = make_console(60);
  const std::vector<explorer::Line> lines = x.tree_lines(console, 60);
  const vorn::Measurement m = x.measure(console, options_at(console, 60));
  ASSERT_EQ(lines.size(), 2 + items + (items - 1));
  // [0] opened, [1] folded: its line ends with its path, cut to the room.
  EXPECT_EQ(lines[2].text.plain(), "[0]");
  EXPECT_EQ(lines[3].prefix, "    │   └── ");
  std::string cut = "[1]: […] 1 item  [\"k k";
  while (vorn::cells::cell_len(cut) < 60 - 8 - 1) cut += 'k';
  EXPECT_EQ(lines[4].text.plain(), cut + "…");
  // The highlighted line is the last one opened.
  const explorer::Line& highlighted = lines[lines.size() - 2];
  EXPECT_EQ(highlighted.text.plain(), "[" + std::to_string(items - 1) + "]");
  EXPECT_GT(highlighted.text.spans().size(), lines[lines.size() - 4].text.spans().size());
  EXPECT_EQ(m.maximum, 60u);
}

// Measuring counts the path that ends a line as the line would show it whole.
TEST(ExplorerTree, MeasureCountsThePathOfALine) {
  const vorn::Console console = make_console(400);
  explorer::Explorer x(doc(R"({"a b": {"e\u0301": [1, "x"], "👩‍👩‍👧": true}, "id": [{"z": null}]})"));
  x.show_paths = true;
  std::size_t widest = 0;
  for (const explorer::Line& line : x.tree_lines(console, std::numeric_limits<std::size_t>::max() / 2))
    widest = std::max(widest, vorn::cells::cell_len(line.prefix) + line.text.cell_len());
  EXPECT_EQ(x.measure(console, options_at(console, 400)).maximum, widest);
  x.show_paths = false;
  EXPECT_LT(x.measure(console, options_at(console, 400)).maximum, widest);
}

// Pairs listed from a map the test keeps, counting how often they are asked
// for.
class ListedPairs final : public explorer::Pairs {
 public:
  explicit ListedPairs(const Node& map) : map_(*map.value.as_map()) {}
  std::size_t size() const override { return map_.size(); }
  void each(const std::function<bool(const std::string&, const Node&)>& visit) const override {
    ++listed;
    for (const auto& [key, node] : map_) {
      ++handed;
      if (!visit(key, node)) return;
    }
  }
  mutable std::size_t listed = 0;
  mutable std::size_t handed = 0;

 private:
  const Map& map_;
};

// An explorer over pairs draws what one over the map of them draws, in each
// view and with each setting, and asks for no pair it does not draw.
TEST(ExplorerTree, PairsDrawAsTheirMap) {
  struct Case {
    std::string_view document;
    std::function<void(explorer::Explorer&)> setup;
  };
  const auto none = [](auto&) {};
  const Case cases[] = {
      {R"({"a": 1, "b": [true, {"c": null}], "d e": "long text that will be cut"})", none},
      {R"({"a": 1, "b": [true, {"c": null}], "d e": "x"})", [](auto& x) { x.root_label = "doc.json"; }},
      {R"({"a": 1, "b": [true, {"c": null}], "d e": "x"})", [](auto& x) { x.max_depth = 1; }},
      {R"({"a": 1, "b": [true, {"c": null}], "d e": "x"})", [](auto& x) { x.max_depth = 0; x.root_label = "r"; }},
      {R"({"a": 1, "b": [true, {"c": null}], "d e": "x"})", [](auto& x) { x.max_length = 2; x.show_paths = true; }},
      {R"({"a": 1, "b": [true, {"c": null}], "d e": "x"})", [](auto& x) { x.max_length = 0; }},
      {R"({"a": [1, 2, 3], "b": {}})", [](auto& x) { x.max_length = 1; x.show_types = true; }},
      {R"({"a": [1, 2, 3], "b": {"c": 2}})", [](auto& x) { x.fold(Path().child_key("a")); }},
      {R"({"a": [1, 2, 3], "b": {"c": 2}})",
       [](auto& x) { x.highlight(Path().child_key("b").child_key("c"), vorn::Style::parse("reverse").value()); }},
      {R"({"only": {"x": 1}})", none},
      {"{}", none},
      {"{}", [](auto& x) { x.root_label = "empty"; }},
      {R"({"a": {"b": 1}, "c": [{"d": 2}]})", [](auto& x) { x.view = explorer::ExplorerView::Table; }},
      {R"({"a": {"b": 1}, "c": [{"d": 2}]})", [](auto& x) { x.view = explorer::ExplorerView::Table; x.max_length = 1; }},
  };
  for (const Case& c : cases) {
    const Node map = doc(c.document);
    explorer::Explorer built(&map);
    c.setup(built);
    auto pairs = std::make_shared<ListedPairs>(map);
    explorer::Explorer listed(pairs);
    c.setup(listed);
    EXPECT_EQ(listed.data().value.kind(), Value::Kind::Map);
    for (const std::size_t width : {40u, 12u}) {
      EXPECT_EQ(styled(listed, width), styled(built, width)) << c.document << " at " << width;
      const vorn::Console console = make_console(width);
      const vorn::Measurement a = listed.measure(console, options_at(console, width));
      const vorn::Measurement b = built.measure(console, options_at(console, width));
      EXPECT_EQ(a.minimum, b.minimum) << c.document;
      EXPECT_EQ(a.maximum, b.maximum) << c.document;
    }
    if (listed.view == explorer::ExplorerView::Tree && listed.max_length && pairs->listed > 0) {
      EXPECT_EQ(pairs->handed, pairs->listed * std::min(*listed.max_length, pairs->size())) << c.document;
    }
  }
}

TEST(ExplorerTable, Views) {
  explorer::Explorer records(doc(R"([{"a": 1}, {"a": 2}])"));
  records.view = explorer::ExplorerView::Table;
  expect_golden("data/explorer_table_records", render(records, 30));
  explorer::Explorer mixed(doc(R"([{"a": 1}, 3])"));
  mixed.view = explorer::ExplorerView::Table;
  mixed.show_types = true;
  expect_golden("data/explorer_table_paths", render(mixed, 40));
  explorer::Explorer more(doc(R"({"x": [1, 2, 3]})"));
  more.view = explorer::ExplorerView::Table;
  more.max_length = 1;
  const std::string out = render(more, 30);
  EXPECT_LT(out.find("x[0]"), out.find("… 2 more")) << out;
  explorer::Explorer scalar(doc("[]"));
  scalar.view = explorer::ExplorerView::Table;
  EXPECT_NE(render(scalar, 30).find("(root) │ []"), std::string::npos);
  EXPECT_EQ(render(scalar, 0), "");
}

TEST(ExplorerTree, Golden) {
  explorer::Explorer x(doc(R"({"name": "vorn", "n": 3, "ok": true, "none": null, "tags": ["a", "b"], "empty": {}})"));
  x.show_types = true;
  expect_golden("data/explorer_tree", styled(x, 40));
  transform::Document d(doc(R"({"a": {"b": 1}})"));
  d.labelled("config.json");
  d.highlights.emplace_back(Path().child_key("a").child_key("b"), vorn::Style::parse("reverse").value());
  expect_golden("data/document_explorer", styled(d.explorer(), 40));
}

// ---------------------------------------------------------------------------
// Search results

std::string results(std::string_view document, search::SearchQuery q, std::size_t context = 0,
                    std::size_t width = 60) {
  const Node root = doc(document);
  search::SearchResults r(root, std::move(q));
  r.context = context;
  return render(r, width);
}

TEST(SearchResults, Lines) {
  search::SearchQuery key;
  key.key = "name";
  EXPECT_EQ(results(R"({"user": {"name": "Ada"}})", key), "user.name: \"Ada\"\n1 match");
  search::SearchQuery nothing;
  nothing.key = "zzz";
  EXPECT_EQ(results(R"({"a": 1})", nothing), "No matches");
  search::SearchQuery ab;
  ab.key = "a b";
  EXPECT_EQ(results(R"({"x": {"a b": 1}, "a b": 2})", ab), "x[\"a b\"]: 1\n[\"a b\"]: 2\n2 matches");
  search::SearchQuery idx;
  idx.path = "[0]";
  EXPECT_EQ(results("[7]", idx), "[0]: 7\n1 match");
  search::SearchQuery ctx;
  ctx.key = "c";
  EXPECT_EQ(results(R"({"a": 1, "b": [1], "c": 3, "d": "x", "e": {}})", ctx, 2),
            "c: 3\n    a: 1\n    b: […] 1 item\n    … 2 more\n1 match");
  search::SearchQuery first;
  first.path = "[0]";
  EXPECT_EQ(results("[1, 2, 3]", first, 1), "[0]: 1\n    [1]: 2\n    … 1 more\n1 match");
  const std::string long_string = "\"" + std::string(100, 'x') + "\"";
  search::SearchQuery s;
  s.path = "s";
  EXPECT_EQ(results("{\"s\": " + long_string + "}", s, 0, 200),
            "s: \"" + std::string(80, 'x') + "…\"\n1 match");
  search::SearchQuery wide;
  wide.path = "*";
  EXPECT_EQ(results(R"({"k": "a long value here", "j": 1, "i": 2})", wide, 0, 10), "k: \"a lon…\nj: 1\ni: 2\n3 matches");
}

// Every occurrence after `from` is styled, in one pass over the line: a value
// of 100,000 characters, each one an occurrence, took 8 s ignoring case
// (10,000 of them 0.1 s), the line being searched again from each occurrence.
TEST(SearchResults, HighlightsEveryOccurrenceOfALongValue) {
  const vorn::Style mark = vorn::Style::parse("reverse").value();
  struct Case {
    std::string_view line;
    std::size_t from;
    std::string_view needle;
    bool ci;
    std::vector<std::pair<std::size_t, std::size_t>> styled;
  };
  const Case cases[] = {
      {"a: \"banana\"", 3, "a", false, {{5, 6}, {7, 8}, {9, 10}}},
      {"a: \"banana\"", 3, "ana", false, {{5, 8}}},
      {"a: \"aaaa\"", 3, "aa", false, {{4, 6}, {6, 8}}},
      {"key: \"ÄbäB\"", 0, "äb", true, {{6, 9}, {9, 12}}},
      {"Straße: \"STRASSE\"", 0, "ß", true, {{4, 6}}},
      {"x: 1", 9, "x", false, {}},
      {"x: 1", 0, "", false, {}},
  };
  for (const Case& c : cases) {
    vorn::Text line{std::string(c.line)};
    search::SearchResults::highlighted(c.ci, line, c.from, std::string(c.needle), mark);
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (const vorn::Span& span : line.spans()) got.emplace_back(span.start, span.end);
    EXPECT_EQ(got, c.styled) << c.line << " " << c.needle;
  }
  // A long value of hits (its cost as it grows is measured by
  // bench/data_query_bench.cpp).
  vorn::Text line("k: \"" + std::string(10000, 'a') + "\"");
  search::SearchResults::highlighted(true, line, 3, std::string("A"), mark);
  EXPECT_EQ(line.spans().size(), 10000u);
}

// The siblings of a mapping's hits are worked out once for it, also when the
// hits inside its entries come between them (x0, x0.x, x1, x1.x, ...): each
// such hit made the sibling list of the outer mapping again, time growing
// with the square of its size (40,000 entries: 71 s; bench/data_query_bench.cpp
// measures the cost as the mapping grows).
TEST(SearchResults, ContextOfHitsThatAlternateWithTheirEntries) {
  search::SearchQuery x;
  x.text = "x";
  EXPECT_EQ(results(R"({"x0": {"x": 1, "y": 2}, "x1": {"x": 3}, "z": 4})", x, 1),
            "x0: {…} 2 keys\n    x1: {…} 1 key\n    … 1 more\n"
            "x0.x: 1\n    y: 2\n"
            "x1: {…} 1 key\n    x0: {…} 2 keys\n    … 1 more\n"
            "x1.x: 3\n"
            "4 matches");
  constexpr std::size_t n = 2000;
  Map m;
  m.reserve(n);
  for (std::size_t i = 0; i < n; ++i) m.emplace_back(fmt::format("x{}", i), Node(Value::map({{"x", Node(Value::integer(1))}})));
  const Node root(Value::map(std::move(m)));
  search::SearchResults r(root, x);
  r.context = 2;
  const vorn::Console console = make_console(60);
  const std::string drawn = plain(r.vorn_render(console, options_at(console, 60)));
  EXPECT_EQ(r.matches().size(), 2 * n);
  EXPECT_NE(drawn.find(fmt::format("x{}.x: 1\n", n - 1)), std::string::npos);
  EXPECT_NE(drawn.find(fmt::format("{} matches", 2 * n)), std::string::npos);
}

// Streamed, the view hands over one line at a time, the same segments as its
// whole render: a search of a million hits held every line drawn at once
// (3.5 GB for a list of 1.5 million numbers).
TEST(SearchResults, StreamsALineAtATime) {
  class Lines final : public vorn::SegmentSink {
   public:
    void write(std::span<vorn::Segment> segments) override {
      std::size_t breaks = 0;
      for (const vorn::Segment& s : segments) breaks += s.text == "\n" ? 1 : 0;
      EXPECT_LE(breaks, 1u) << "one line at a time";
      ++writes;
      for (vorn::Segment& s : segments) got.push_back(std::move(s));
    }
    std::size_t writes = 0;
    std::vector<vorn::Segment> got;
  };
  const Node root = doc(R"({"user": {"name": "Ada", "fruit": "banana", "x": [1, "a", {}]}, "ADA": 1, "k\u001b": "ad"})");
  struct Case {
    search::SearchQuery query;
    std::size_t context;
  };
  search::SearchQuery text;
  text.text = "a";
  text.case_insensitive = true;
  search::SearchQuery none;
  none.key = "zzz";
  search::SearchQuery path;
  path.path = "**";
  const Case cases[] = {{text, 2}, {text, 0}, {none, 1}, {path, 1}};
  for (const Case& c : cases) {
    search::SearchResults r(root, c.query);
    r.context = c.context;
    const vorn::Console console = color_console(12);
    Lines sink;
    r.vorn_render_stream(console, options_at(console, 12), sink);
    const std::vector<vorn::Segment> whole = r.vorn_render(console, options_at(console, 12));
    const std::string drawn = console.segments_to_string(whole);
    EXPECT_EQ(console.segments_to_string(sink.got), drawn);
    EXPECT_EQ(sink.writes, static_cast<std::size_t>(std::count(drawn.begin(), drawn.end(), '\n')) + 1) << drawn;
  }
}

TEST(SearchResults, GoldenHighlights) {
  const Node root = doc(R"({"user": {"name": "Ada", "fruit": "banana"}, "ADA": 1})");
  search::SearchQuery key;
  key.key = "name";
  expect_golden("data/search_key", styled(search::SearchResults(root, key), 40));
  search::SearchQuery ci;
  ci.value = "ADA";
  ci.case_insensitive = true;
  expect_golden("data/search_value_ci", styled(search::SearchResults(root, ci), 40));
  search::SearchQuery a;
  a.value = "a";
  expect_golden("data/search_value_repeated", styled(search::SearchResults(root, a), 40));
  search::SearchQuery p;
  p.path = "user.fruit";
  expect_golden("data/search_path", styled(search::SearchResults(root, p), 40));
}

// ---------------------------------------------------------------------------
// Flat view and document tables

TEST(FlatView, Render) {
  EXPECT_NE(render(flatten::FlatView(doc("{}")), 30).find("(root) │ {}"), std::string::npos);
  flatten::FlatView v(doc(R"({"a": 1, "b": [true, "x"], "c": {}})"));
  v.show_types = true;
  expect_golden("data/flat_view", styled(v, 40));
}

TEST(TableView, Render) {
  table::TableView records(doc(R"([{"name": "a", "n": 1}, {"name": "b", "n": 2.5, "extra": true}])"));
  expect_golden("data/table_records", render(records, 40));
  table::TableView mixed(doc(R"([1, {"a": 2}, "x"])"));
  expect_golden("data/table_mixed", render(mixed, 40));
  table::TableView limited(doc("[1, 2, 3, 4, 5]"));
  limited.max_rows = 2;
  limited.title = "[b]five[/b]";
  expect_golden("data/table_limited", render(limited, 40));
  limited.max_rows = 5;
  EXPECT_EQ(render(limited, 40).find("more"), std::string::npos);
  table::TableView nested(doc(R"([{"v": [1111111111, 2222222222, 3333333333, 4444444444, 5555555555]}, {"v": "a\nb"}])"));
  nested.header("v", "Values").justify.emplace_back("v", vorn::Justify::Right);
  expect_golden("data/table_nested", render(nested, 60));
  EXPECT_EQ(render(table::TableView(doc("[]")), 40), render(table::TableView(doc("[]")), 40));
}

TEST(TableView, FieldsOfRecords) {
  // A repeated key shows its last entry; a record that is not a map sits
  // under "value"; a column of numbers (nulls aside) is right-justified.
  const Node d = doc(R"([{"a": 1, "a": 2, "b": "x"}, 7, {"b": null, "c": 3}, {"c": 4.5}])");
  const vorn::Console console = make_console(60);
  const vorn::Table t = table::TableView(&d).to_table(console);
  ASSERT_EQ(t.columns.size(), 4u);
  auto cell = [&](std::size_t row, std::size_t col) { return t.rows[row].cells[col].text()->plain(); };
  EXPECT_EQ(cell(0, 0), "2");
  EXPECT_EQ(cell(0, 1), "x");
  EXPECT_EQ(cell(1, 2), "7");  // the "value" column, after a and b
  EXPECT_EQ(cell(1, 0), "");
  EXPECT_EQ(cell(2, 1), "null");
  EXPECT_EQ(t.columns[0].justify, vorn::Justify::Right);   // a: 2
  EXPECT_EQ(t.columns[1].justify, vorn::Justify::Left);    // b: "x", null
  EXPECT_EQ(t.columns[2].justify, vorn::Justify::Right);   // value: 7
  EXPECT_EQ(t.columns[3].justify, vorn::Justify::Right);   // c: 3, 4.5
  // A given column list may name a field twice, and "value" for a map.
  table::TableView given(&d);
  given.with_columns({"c", "value", "c", "zz"});
  const vorn::Table g = given.to_table(console);
  ASSERT_EQ(g.rows.size(), 4u);
  EXPECT_EQ(g.rows[2].cells[0].text()->plain(), "3");
  EXPECT_EQ(g.rows[2].cells[2].text()->plain(), "3");
  EXPECT_EQ(g.rows[1].cells[1].text()->plain(), "7");
  EXPECT_EQ(g.rows[2].cells[1].text()->plain(), "");
  EXPECT_EQ(g.columns[3].justify, vorn::Justify::Left);  // never seen
}

TEST(TableView, WideRecordsDraw) {
  // Each record's fields are found in one pass over it, where a search per
  // column cost the square of the width (2000 fields: 0.65 s for 50 records;
  // bench/data_query_bench.cpp measures the cost as the records widen).
  std::string json = "[";
  for (int r = 0; r < 20; ++r) {
    json += r ? ",{" : "{";
    for (std::size_t k = 0; k < 400; ++k) json += fmt::format("{}\"k{}\": {}", k ? "," : "", k, k + r);
    json += "}";
  }
  const Node wide = doc(json + "]");
  const vorn::Console console = make_console(200);
  const vorn::Table t = table::TableView(&wide).to_table(console);
  ASSERT_EQ(t.columns.size(), 400u);
  ASSERT_EQ(t.rows.size(), 20u);
  EXPECT_EQ(t.rows[19].cells[399].text()->plain(), "418");
  EXPECT_EQ(t.rows[7].cells[12].text()->plain(), "19");
  EXPECT_FALSE(render(table::TableView(&wide), 200).empty());
}

// A path table makes its rows as the table reads them and holds none: the
// rows come in document order with the "… more" row after the children it
// stands for, a row read again or out of order is the same row, and the
// table drawn a line at a time is its whole drawing.
TEST(TableView, PathRowsAreMadeAsTheyAreRead) {
  const vorn::Console console = color_console(50);
  const Node d = doc(R"({"a": [1, 2, 3, {"b": {}}], "c": {"d": {"e": 1}}, "f": "x\u0007"})");
  const std::unordered_set<Path, PathHash> folded{Path::from_str("c").value()};
  table::PathTable options;
  options.max_length = 3;
  options.show_types = true;
  options.folded = &folded;
  const vorn::Table t = table::path_table(console, d, options);
  EXPECT_TRUE(t.rows.empty());
  ASSERT_TRUE(t.row_source);
  const auto text = [&](std::size_t i) {
    std::string out;
    for (const vorn::Cell& cell : t.row_source->row(i).cells) out += cell.text()->plain() + "|";
    return out;
  };
  const std::vector<std::string> rows = {"a[0]|1|int|", "a[1]|2|int|", "a[2]|3|int|", "a|… 1 more||",
                                         "c|{…} 1 key|map|", "f|x\\u0007|str|"};
  ASSERT_EQ(t.row_source->size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(text(i), rows[i]) << i;
  for (std::size_t i : {4u, 4u, 1u, 5u, 0u, 3u}) EXPECT_EQ(text(i), rows[i]) << i;
  vorn::SegmentCollector streamed;
  t.vorn_render_stream(console, options_at(console, 50), streamed);
  EXPECT_EQ(console.segments_to_string(streamed.take()),
            console.segments_to_string(t.vorn_render(console, options_at(console, 50))));
  // Depth cuts the walk as folding does; a scalar document is one row.
  options.max_length.reset();
  options.max_depth = 1;
  EXPECT_EQ(table::path_table(console, d, options).row_source->size(), 3u);
  EXPECT_EQ(table::path_table(console, doc("7"), options).row_source->size(), 1u);
}

// The records' table drawn a line at a time is the table of its rows.
TEST(TableView, StreamedRecords) {
  table::TableView records(doc(R"([{"name": "a", "n": 1}, {"name": "b\u001b[1m", "n": [1, 2], "x": null}])"));
  records.max_rows = 1;
  for (std::size_t width : {12u, 40u}) {
    const vorn::Console console = color_console(width);
    vorn::SegmentCollector streamed;
    records.vorn_render_stream(console, options_at(console, width), streamed);
    const std::string drawn = console.segments_to_string(streamed.take());
    EXPECT_EQ(drawn, console.segments_to_string(records.to_table(console).vorn_render(console, options_at(console, width))));
    EXPECT_EQ(drawn, styled(records, width));
  }
}

TEST(TableView, Justification) {
  struct Case {
    std::string_view records;
    std::string_view row;  // the first body row as drawn
  };
  const Case cases[] = {
      {R"([{"c": 1}, {"c": 100}])", "│   1 │"},
      {R"([{"c": 1}, {"c": "xyz"}])", "│ 1   │"},
      {R"([{"c": 3}, {"c": null}, {"c": 1000}])", "│    3 │"},
      {R"([{"c": null}, {"c": "long"}])", "│ null │"},
      {R"([{"c": 1, "d": "longer"}, {"d": 1}])", "│ 1 │ longer │"},
  };
  for (const Case& c : cases) {
    const std::string out = render(table::TableView(doc(c.records)), 30);
    EXPECT_NE(out.find(c.row), std::string::npos) << c.records << "\n" << out;
  }
}

// ---------------------------------------------------------------------------
// Structural diff

std::string changes(std::string_view a, std::string_view b) {
  const diff::DiffView v = diff::diff(doc(a), doc(b));
  std::string out;
  for (const diff::Change& c : v.changes) {
    if (!out.empty()) out += ' ';
    out += std::string(diff::change_kind_name(c.kind)) + ":" + (c.path.empty() ? "(root)" : c.path.fmt());
  }
  return out;
}

TEST(StructuralDiff, Changes) {
  struct Case {
    std::string_view a;
    std::string_view b;
    std::string_view expected;
  };
  const Case cases[] = {
      {R"({"a": [1, {"b": 2}]})", R"({"a": [1, {"b": 2}]})", ""},
      {R"({"a": 1, "b": 2, "c": 3})", R"({"a": 1, "c": 4, "d": 5})", "removed:b changed:c added:d"},
      {R"({"x": 1})", R"({"y": 2, "x": 1})", "added:y"},
      {R"({"a": 1, "b": 2})", R"({"b": 2, "a": 1})", ""},
      {R"({"a": 1})", R"({"a": {"b": 1}})", "removed:a added:a.b"},
      {"[1, 2, 3]", "[1, 3]", "changed:[1] removed:[2]"},
      {"1", "1.0", "changed:(root)"},
      {"[]", "{}", "changed:(root)"},
      {"1", "18446744073709551615", "changed:(root)"},
      // Integers too long for 64 bits are known by their digits, though two
      // of them may round to the same double.
      {"18446744073709551617", "18446744073709551616", "changed:(root)"},
      {"[123456789012345678901234567890]", "[123456789012345678901234567891]", "changed:[0]"},
      {"[123456789012345678901234567890]", "[123456789012345678901234567890]", ""},
      {"100000000000000000000000", "1e23", "changed:(root)"},
      {"1e23", "1.0e23", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(changes(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(StructuralDiff, Render) {
  EXPECT_EQ(render(diff::DiffView(doc("[1]"), doc("[1]")), 40), "No differences");
  EXPECT_EQ(render(diff::DiffView(doc(R"({"a": 1, "b": 2, "c": 3})"), doc(R"({"a": 1, "c": 4, "d": 5})")), 40),
            "- b: 2\n~ c: 3 → 4\n+ d: 5");
  EXPECT_EQ(render(diff::DiffView(doc("1"), doc("2")), 40), "~ (root): 1 → 2");
  EXPECT_EQ(render(diff::DiffView(doc("1"), doc("1.0")), 40), "~ (root): 1 → 1.0");
  EXPECT_EQ(render(diff::DiffView(doc("[]"), doc("{}")), 40), "~ (root): [] → {}");
  const std::string hundred = "\"" + std::string(100, 'y') + "\"";
  EXPECT_EQ(render(diff::DiffView(doc("1"), doc(hundred)), 200), "~ (root): 1 → \"" + std::string(80, 'y') + "…\"");
  EXPECT_EQ(render(diff::DiffView(doc(R"({"k": "abcdefghij"})"), doc("{}")), 12), "- k: \"abcde…\n+ (root): {}");
  const vorn::Console console = make_console(40);
  EXPECT_EQ(diff::DiffView(doc("1"), doc("2")).measure(console, options_at(console, 17)).minimum, 17u);
  expect_golden("data/diff_view",
                styled(diff::DiffView(doc(R"({"a": 1, "b": 2, "c": 3})"), doc(R"({"a": 1, "c": 4, "d": 5})")), 40));
}

// ---------------------------------------------------------------------------
// Document text reaches the terminal inert in every view.

TEST(DocumentViews, DocumentTextIsInert) {
  // Keys and values holding markup, an escape sequence, a bell and a C1 code.
  const std::string hostile = "[bold red]x[/]\x1b]0;t\x07\x1b[31m\xc2\x9b";
  Map m;
  m.emplace_back(hostile, Node(Value::str(hostile)));
  m.emplace_back("list", Node(Value::seq({Node(Value::map({{hostile, Node(Value::str(hostile))}}))})));
  Node d(Value::map(std::move(m)));
  d.meta->comment = hostile;
  const Node other(Value::map({{hostile, Node(Value::integer(1))}}));

  std::vector<std::pair<std::string, std::shared_ptr<vorn::Renderable>>> views;
  auto tree = std::make_shared<explorer::Explorer>(&d);
  tree->root_label = hostile;
  tree->show_paths = true;
  views.emplace_back("explorer tree", tree);
  auto table_view = std::make_shared<explorer::Explorer>(&d);
  table_view->view = explorer::ExplorerView::Table;
  views.emplace_back("explorer table", table_view);
  auto records = std::make_shared<explorer::Explorer>(d.value.as_map()->at(1).second);
  records->view = explorer::ExplorerView::Table;
  views.emplace_back("explorer records", records);
  search::SearchQuery q;
  q.text = "bold";
  auto hits = std::make_shared<search::SearchResults>(d, q);
  hits->context = 3;
  views.emplace_back("search", hits);
  search::SearchQuery by_key;
  by_key.key = "x";
  views.emplace_back("search keys", std::make_shared<search::SearchResults>(d, by_key));
  views.emplace_back("flat", std::make_shared<flatten::FlatView>(&d));
  auto tv = std::make_shared<table::TableView>(&d);
  tv->title = hostile;
  views.emplace_back("table", tv);
  views.emplace_back("diff", std::make_shared<diff::DiffView>(d, other));
  for (const auto& [name, view] : views) {
    const std::string out = render(*view, 200);
    for (char c : out) {
      const unsigned char u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u >= 0x20 || c == '\n') << name << ": raw control byte " << int(u) << "\n" << out;
      if (u < 0x20 && c != '\n') break;
    }
    EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << name;
    EXPECT_NE(out.find("[bold red]x[/]"), std::string::npos) << name << ": markup was read\n" << out;
  }
}

}  // namespace views_test
}  // namespace vorn_ext::data
