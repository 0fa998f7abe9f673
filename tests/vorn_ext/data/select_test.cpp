#include "vorn_ext/data/select.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "vorn_ext/data/display.h"
#include "vorn_ext/data/json.h"
#include "vorn_ext/data/select/jsonpath.h"

namespace vorn_ext::data::select {
namespace {

using jsonpath::JsonPathSelector;

Node doc(std::string_view text) { return json::parse(text).value(); }

// "path=value" for every hit, joined with spaces.
std::string shown(const Hits& hits) {
  std::string out;
  for (const auto& [path, node] : hits) {
    if (!out.empty()) out += ' ';
    out += path.fmt() + "=" + compact_json(*node);
  }
  return out;
}

std::string run(std::string_view document, std::string_view expr) {
  auto sel = JsonPathSelector::parse(expr);
  if (!sel) return "parse error: " + sel.error().fmt();
  const Node root = doc(document);
  auto hits = sel->select(root);
  if (!hits) return "error: " + hits.error().fmt();
  return shown(hits.value());
}

TEST(JsonPathParse, ErrorsCarryMessageAndColumn) {
  struct Case {
    std::string_view expr;
    std::string_view message;
    std::size_t column;
  };
  const Case cases[] = {
      {"", "empty expression", 1},
      {"   ", "empty expression", 1},
      {"$.a .b", "unexpected text after the path", 5},
      {"$ .a", "unexpected text after the path", 3},
      {"$foo", "unexpected `f`", 2},
      {"$.", "expected a key", 3},
      {"$.[0]", "unexpected `[`, expected a key", 3},
      {"$[]", "unexpected `]` in brackets", 3},
      {"$[a]", "unexpected `a` in brackets", 3},
      {"$[", "expected `]`", 3},
      {"$[1 2]", "expected `]`", 5},
      {"$[1", "expected `]`", 4},
      {"$[::0]", "slice step cannot be 0", 5},
      {"$[-]", "expected an integer", 3},
      {"$[99999999999999999999]", "expected an integer", 3},
      {"$['a\\x']", "unknown escape `\\x`", 6},
      {"$['ab", "unterminated string", 3},
      {"$['ab\\", "unterminated string", 7},
      {"$[?@.a = 1]", "expected `==`", 8},
      {"$[?@.a ==]", "unexpected `]` in filter", 10},
      {"$[?@.a ==", "unexpected end of filter", 10},
      {"$[?True]", "unexpected `True`; expected `@`, `$` or a literal", 4},
      {"$[?length(@)]", "unexpected `length`; expected `@`, `$` or a literal", 4},
      {"$[?@.a > 1e]", "invalid number `1e`", 10},
      {"$[?@.a > 1-2]", "invalid number `1-2`", 10},
      {"$[?(@.a > 1]", "expected `)`", 12},
      {"$[?(@.a) == 1]", "expected `]`", 10},
      {"$[?@.*]", "unexpected `*`, expected a key", 6},
      {"$[?@[x]]", "expected an integer", 6},
      {"$[?@[0 1]]", "expected `]`", 8},
      {"$[?#]", "unexpected `#` in filter", 4},
      {"$.é]", "unexpected `]`", 4},
  };
  for (const Case& c : cases) {
    auto r = JsonPathSelector::parse(c.expr);
    ASSERT_FALSE(r.ok()) << c.expr;
    EXPECT_EQ(r.error().message, c.message) << c.expr;
    EXPECT_EQ(r.error().column, c.column) << c.expr;
  }
}

TEST(JsonPathParse, NestingLimit) {
  auto nested = [](std::size_t n, std::string_view open) {
    std::string e = "$[?";
    for (std::size_t i = 0; i < n; ++i) e += open;
    e += "@.a";
    if (open == "(") e += std::string(n, ')');
    return e + "]";
  };
  EXPECT_TRUE(JsonPathSelector::parse(nested(128, "(")).ok());
  EXPECT_TRUE(JsonPathSelector::parse(nested(128, "!")).ok());
  for (std::string_view open : {"(", "!"}) {
    auto r = JsonPathSelector::parse(nested(129, open));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "filter nested too deeply (more than 128 levels)");
    EXPECT_EQ(r.error().column, 4u + 128);
  }
  // A hostile depth fails at the limit instead of exhausting the stack.
  EXPECT_FALSE(JsonPathSelector::parse(nested(100000, "(")).ok());
}

TEST(JsonPathParse, Shapes) {
  EXPECT_TRUE(JsonPathSelector::parse("$")->steps().empty());
  EXPECT_TRUE(JsonPathSelector::parse("  $  ")->steps().empty());
  const auto slice = JsonPathSelector::parse("$[1:3, :2, -2:, ::-1, :, ::]").value();
  ASSERT_EQ(slice.steps().size(), 1u);
  ASSERT_EQ(slice.steps()[0].sels.size(), 6u);
  for (const auto& s : slice.steps()[0].sels) EXPECT_EQ(s.kind, jsonpath::Sel::Kind::Slice);
  EXPECT_EQ(slice.steps()[0].sels[3].step, -1);
  EXPECT_EQ(slice.steps()[0].sels[5].step, 1);
  const auto desc = JsonPathSelector::parse("..a").value();
  ASSERT_EQ(desc.steps().size(), 1u);
  EXPECT_TRUE(desc.steps()[0].descendant);
  const auto bare = JsonPathSelector::parse("a.b[0]").value();
  EXPECT_EQ(bare.steps().size(), 3u);
  EXPECT_EQ(bare.steps()[0].sels[0].name, "a");
  const auto names = JsonPathSelector::parse("$['a-b', \"c d\"]").value();
  EXPECT_EQ(names.steps()[0].sels[1].name, "c d");
  EXPECT_EQ(JsonPathSelector::parse("$.a-b")->steps()[0].sels[0].name, "a-b");
  const auto neg = JsonPathSelector::parse("$[?!@.a]").value();
  const jsonpath::Expr& e = *neg.steps()[0].sels[0].filter;
  EXPECT_EQ(e.kind, jsonpath::Expr::Kind::Not);
  EXPECT_EQ(e.items[0].kind, jsonpath::Expr::Kind::Truthy);
  EXPECT_EQ(e.items[0].left.path.path.fmt(), "a");
  const auto paren = JsonPathSelector::parse("$[?(@.a > 1)]").value();
  EXPECT_EQ(paren.steps()[0].sels[0].filter->kind, jsonpath::Expr::Kind::Compare);
  const auto nums = JsonPathSelector::parse("$[?@.a == 10 || @.a == 1e3 || @.a == 99999999999999999999]").value();
  const jsonpath::Expr& ors = *nums.steps()[0].sels[0].filter;
  EXPECT_EQ(ors.items.size(), 3u);
  EXPECT_EQ(ors.items[0].right.literal.value.kind(), Value::Kind::Int);
  EXPECT_EQ(ors.items[1].right.literal.value.kind(), Value::Kind::Float);
  EXPECT_EQ(ors.items[2].right.literal.value.kind(), Value::Kind::Float);
}

TEST(JsonPathSelect, Table) {
  struct Case {
    std::string_view document;
    std::string_view expr;
    std::string_view expected;
  };
  const Case cases[] = {
      {"[1]", "$", "=[1]"},
      {"[5]", "$.0", ""},
      {R"({"0": 7})", "$.0", "[\"0\"]=7"},
      {"[5]", "$[0]", "[0]=5"},
      {"[]", "$[-1]", ""},
      {"[1,2,3]", "$[5]", ""},
      {"[1,2,3]", "$[-1]", "[2]=3"},
      {"[10,20,30,40]", "$[1:3]", "[1]=20 [2]=30"},
      {"[10,20,30,40]", "$[::-1]", "[3]=40 [2]=30 [1]=20 [0]=10"},
      {"[10,20,30,40]", "$[-2:]", "[2]=30 [3]=40"},
      {"[10,20,30,40]", "$[3:1]", ""},
      {"[10,20,30,40]", "$[3:1:-1]", "[3]=40 [2]=30"},
      {"[10,20,30,40]", "$[::2]", "[0]=10 [2]=30"},
      {"[10,20,30,40]", "$[-100:100]", "[0]=10 [1]=20 [2]=30 [3]=40"},
      {"[10,20,30,40]", "$[0:4:9223372036854775807]", "[0]=10"},
      {"[10,20,30,40]", "$[::-9223372036854775808]", "[3]=40"},
      {R"({"a": {"a": 1}})", "$..a", "a={\"a\":1} a.a=1"},
      {R"({"a": {"b": {"a": {"b": 1}}}})", "$..a..b", "a.b={\"a\":{\"b\":1}} a.b.a.b=1 a.b.a.b=1"},
      {"[1,2]", "$[0,0]", "[0]=1 [0]=1"},
      {R"({"x": {"y": 1}})", "$.*", "x={\"y\":1}"},
      {R"({"x": [1, {"y": 2}]})", "$..*", "x=[1,{\"y\":2}] x[0]=1 x[1]={\"y\":2} x[1].y=2"},
      {R"({"@": {"a": 1}})", "@.a", "[\"@\"].a=1"},
      {R"([{"active": false}, {"active": null}, {"b": 1}])", "$[?@.active]", "[0]={\"active\":false} [1]={\"active\":null}"},
      {"[1,2]", "$[?true]", "[0]=1 [1]=2"},
      {"[1,2]", "$[?false]", ""},
      {"[1,2]", "$[?null]", ""},
      {"[1,2]", "$[?1]", ""},
      {R"([{"n": 1}, {"n": 1.0}, {"n": 18446744073709551615}, {"n": "1"}])", "$[?@.n == 1]",
       "[0]={\"n\":1} [1]={\"n\":1.0}"},
      {R"([{"n": 1}, {"n": "1"}])", "$[?@.n == '1']", "[1]={\"n\":\"1\"}"},
      {"[{}]", "$[?@.missing == @.other_missing]", "[0]={}"},
      {"[{}]", "$[?@.missing != 1]", "[0]={}"},
      {"[{}]", "$[?@.missing < 1]", ""},
      {R"([{"s": "a"}, {"s": ""}, {"s": "b"}])", "$[?@.s < 'b']", "[0]={\"s\":\"a\"} [1]={\"s\":\"\"}"},
      {R"([{"b": true}])", "$[?@.b <= true]", ""},
      {R"([{"b": true}])", "$[?@.b == true]", "[0]={\"b\":true}"},
      {R"([{"a": [1, 2, 3]}, {"a": [4]}])", "$[?@.a[-1] == 3]", "[0]={\"a\":[1,2,3]}"},
      {R"([{"a": [1]}, {"a": []}])", "$[?@.a[-1]]", "[0]={\"a\":[1]}"},
      {R"({"limit": 2, "xs": [1, 2, 3]})", "$.xs[?@ >= $.limit]", "xs[1]=2 xs[2]=3"},
      {R"([{"a": 1, "b": 2}, {"a": 1}, {"b": 2}])", "$[?@.a == 1 && @.b == 2 || !@.a]",
       "[0]={\"a\":1,\"b\":2} [2]={\"b\":2}"},
      {R"([{"x": "a b"}])", "$[?@['x'] == \"a b\"]", "[0]={\"x\":\"a b\"}"},
      {R"({"k": [1, 2]})", "$.k..[0]", "k[0]=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.document, c.expr), c.expected) << c.document << " " << c.expr;
}

TEST(JsonPathSelect, RepeatedKeys) {
  // A name step takes the last entry of a repeated key, a filter path the first.
  const Node twice(Value::map({{"a", Node(Value::integer(1))}, {"a", Node(Value::integer(2))}}));
  const auto last = JsonPathSelector::parse("$.a").value().select(twice).value();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].second, &twice.value.as_map()->at(1).second);
  const Node list(Value::seq({twice, Node(Value::map({{"a", Node(Value::integer(2))}}))}));
  EXPECT_EQ(shown(JsonPathSelector::parse("$[?@.a == 1]").value().select(list).value()), "[0]={\"a\":2}");
}

TEST(JsonPathSelect, Budget) {
  // 1,000,001 nodes in all: the root and a million items.
  Seq items(1000000, Node(Value::integer(0)));
  const Node root(Value::seq(std::move(items)));
  const auto all = JsonPathSelector::parse("$..*").value().select(root);
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().fmt(), "the selection matches more than 1000000 nodes");
  EXPECT_FALSE(all.error().column.has_value());
  // One step's result passing the budget fails as well.
  const auto twice = JsonPathSelector::parse("$[*,0]").value().select(root);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().message, "the selection matches more than 1000000 nodes");
  EXPECT_TRUE(JsonPathSelector::parse("$[*]").value().select(root).ok());
}

// A filter's root path reaches the same node for every child it tests, and a
// wide map is looked through once per selection, not once per child (100,000
// children of a map compared with `$.m.last` took 16 s, 10,000 of them 0.15 s).
TEST(JsonPathSelect, RootPathsOfAFilterOverAWideMap) {
  // (bench/data_query_bench.cpp measures the cost as the map grows.)
  {
    constexpr std::size_t n = 10000;
    Map m;
    m.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      m.emplace_back(fmt::format("k{}", i), Node(Value::map({{"v", Node(Value::integer(static_cast<std::int64_t>(i)))}})));
    }
    const Node root(Value::map({{"m", Node(Value::map(std::move(m)))}}));
    const auto sel = JsonPathSelector::parse(fmt::format("$.m[?@.v == $.m.k{}.v || $.m.k0.v > @.v]", n - 1)).value();
    const Hits hits = sel.select(root).value();
    EXPECT_EQ(shown(hits), fmt::format("m.k{}={{\"v\":{}}}", n - 1, n - 1));
  }
  // The root path is still followed from the root: one that reaches nothing
  // is missing for every child, one into a list from its end as written.
  EXPECT_EQ(run(R"({"xs": [1, 2, 3], "last": 3})", "$.xs[?@ == $.xs[-1]]"), "xs[2]=3");
  EXPECT_EQ(run(R"({"xs": [1, 2]})", "$.xs[?$.none == @.none]"), "xs[0]=1 xs[1]=2");
  EXPECT_EQ(run(R"({"xs": [1, 2]})", "$.xs[?$.none]"), "");
  EXPECT_EQ(run(R"({"xs": [1, 2]})", "$.xs[?$.xs && $]"), "xs[0]=1 xs[1]=2");
}

TEST(Selectors, Registry) {
  EXPECT_EQ(Selectors().names(), std::vector<std::string>{"jsonpath"});
  const auto upper = Selectors().compile("JSONPath", "$");
  ASSERT_FALSE(upper.ok());
  EXPECT_EQ(upper.error().fmt(), "no selector backend named `JSONPath`");

  struct Named final : SelectorBackend {
    explicit Named(std::string n) : n_(std::move(n)) {}
    std::string name() const override { return n_; }
    vorn::Result<std::unique_ptr<Selector>, SelectError> compile(std::string_view) const override {
      return vorn::err(SelectError{std::nullopt, "named " + n_});
    }
    std::string n_;
  };
  Selectors r;
  r.register_backend(std::make_unique<Named>("jsonpath"));
  EXPECT_EQ(r.names(), std::vector<std::string>{"jsonpath"});
  EXPECT_EQ(r.compile("jsonpath", "$").error().message, "named jsonpath");
  Selectors s = Selectors()
                    .register_backend(std::make_unique<Named>("alpha"))
                    .register_backend(std::make_unique<Named>("beta"))
                    .register_backend(std::make_unique<Named>("alpha"));
  EXPECT_EQ(s.names(), (std::vector<std::string>{"jsonpath", "beta", "alpha"}));

  EXPECT_EQ((SelectError{3, "expected a key"}).fmt(), "expected a key at column 3");
  EXPECT_EQ((SelectError{std::nullopt, "expected a key"}).fmt(), "expected a key");
  const auto bad = Selectors().compile("jsonpath", "$[0");
  EXPECT_EQ(bad.error().fmt(), "expected `]` at column 4");
  const Node root = doc(R"({"a": [1]})");
  const auto sel = Selectors().compile("jsonpath", "$.a[0]").value();
  EXPECT_EQ(shown(sel->select(root).value()), "a[0]=1");
}

// A document read keeping only what a selection can reach gives the
// selection the hits the whole document gives it, and fails as it fails.
TEST(JsonPathSelect, PrunedDocumentsGiveTheSameHits) {
  const std::string_view documents[] = {
      R"({"records": [{"id": 1, "name": "a", "tags": ["x", "y"], "address": {"city": "T", "zip": "1"}},
                      {"id": 2, "name": "b", "tags": [], "address": {"city": "U"}, "name": "b2"},
                      {"id": 3, "tags": ["z"], "extra": [1, [2, [3]]]}, 7, [1, 2, 3]],
          "meta": {"name": "m", "count": 3, "records": [{"name": "inner"}]}, "name": "top"})",
      R"([[0, 1, 2], {"a": [10, 11, 12]}, [{"a": 1}, {"b": 2}], "s", null, [[[4]]]])",
      R"("just a string")",
  };
  const std::string_view expressions[] = {
      "$", "$.records[*].name", "$.records[*]", "$.records[0]", "$.records[-1]", "$.records[-1][1]",
      "$.records[1:3].tags[0]", "$.records[::-1].id", "$..name", "$.meta..name", "$..[0]", "$.*",
      "$.*.*", "$['meta','name']", "$.records[0,0].name", "$.records[?(@.id > 1)].name",
      "$.records[?(@.tags[0] == 'z')].extra[1][1]", "$.records[?(@.id == $.meta.count)].name", "$[0][1]",
      "$[1].a[-1]", "$[*][0]", "$[2][?(@.b)]", "$[5][0][0][0]", "$.nothing[*].x", "$.records.name",
      "$[*].a[1:]", "name", "$.meta.records[*].name",
  };
  for (const std::string_view document : documents) {
    const Node whole = doc(document);
    for (const std::string_view expr : expressions) {
      auto sel = JsonPathSelector::parse(expr);
      ASSERT_TRUE(sel) << expr;
      auto keep = jsonpath::SelectionKeep::of(*sel);
      if (expr.find("$.meta.count") != std::string_view::npos) {
        EXPECT_FALSE(keep) << expr;
        continue;
      }
      ASSERT_TRUE(keep) << expr;
      auto pruned = json::parse_pruned(document, *keep);
      ASSERT_TRUE(pruned) << expr;
      auto from_whole = sel->select(whole);
      auto from_pruned = sel->select(pruned.value());
      ASSERT_TRUE(from_whole && from_pruned) << expr;
      EXPECT_EQ(shown(from_pruned.value()), shown(from_whole.value())) << document.substr(0, 20) << " " << expr;
    }
  }
  // What a whole read refuses, a pruned one refuses with the same message,
  // wherever the refused value lies.
  auto sel = JsonPathSelector::parse("$.a").value();
  const auto keep = jsonpath::SelectionKeep::of(sel).value();
  for (const std::string_view bad : {R"({"a": 1, "b": [NaN]})", R"({"a": 1, "b": {"\udc00": 1}})",
                                     R"({"a": 1, "b": [1,]})", R"({"b": "\ud800", "a": 1})"}) {
    const auto whole = json::parse(bad);
    const auto pruned = json::parse_pruned(bad, keep);
    ASSERT_FALSE(whole) << bad;
    ASSERT_FALSE(pruned) << bad;
    EXPECT_EQ(pruned.error(), whole.error()) << bad;
  }
  // A number beyond the double range is read, as an infinity, by both.
  EXPECT_TRUE(json::parse(R"({"a": 1, "b": [1e999]})"));
  EXPECT_TRUE(json::parse_pruned(R"({"a": 1, "b": [1e999]})", keep));
}

// A rule that says it keeps the whole document keeps all of it, whatever the
// document; one that does not may drop a part of some document.
TEST(JsonPathSelect, RulesThatKeepAll) {
  const std::string_view documents[] = {
      R"({"a": [{"a": 1, "b": [2, {"c": 3}]}, 4], "b": {"a": {"x": [5]}}, "c": "s"})",
      R"([[{"a": 1}, [2, 3]], {"b": [4]}, 5])",
  };
  const std::pair<std::string_view, bool> cases[] = {
      {"$", true},          {"$[*]", true},        {"$.*", true},       {"$[*][*]", true},  {"$..a", true},
      {"$[*]..b", true},    {"$[0,*]", true},      {"$[?@.a]", true},   {"$[*][?@]", true}, {"$.a", false},
      {"$[0]", false},      {"$[*].a", false},     {"$.a[*]", false},   {"$[1:]", false},   {"$.*.b..c", false},
  };
  for (const auto& [expr, all] : cases) {
    const auto sel = JsonPathSelector::parse(expr).value();
    const auto keep = jsonpath::SelectionKeep::of(sel).value();
    EXPECT_EQ(keep.keeps_all(), all) << expr;
    if (!all) continue;
    for (const std::string_view document : documents)
      EXPECT_TRUE(value_eq(json::parse_pruned(document, keep).value(), doc(document))) << expr << " " << document;
  }
}

// The hits handed on one at a time are those `select` lists, in its order,
// each with its parent's path and its own segment; a visitor may stop them.
TEST(JsonPathSelect, EachHandsOnTheHitsInOrder) {
  const Node root = doc(R"({"a": [1, {"a": 2, "b c": [3]}], "b c": {"a": [4, 5]}, "d": 6})");
  const std::string_view expressions[] = {"$", "$.a", "$[*]", "$..*", "$..a", "$..a[*]", "$..[0]", "$.a[1,0,1]",
                                          "$..[?@ > 2]", "$.a[::-1]", "$['b c'].a[-1]", "$.none", "$..a..*"};
  for (const std::string_view expr : expressions) {
    const auto sel = JsonPathSelector::parse(expr).value();
    const Hits listed = sel.select(root).value();
    Hits handed;
    const auto count = sel.each(root, [&](const Path& parent, const PathSegment* segment, const Node& node) {
      EXPECT_EQ(segment == nullptr, expr == "$") << expr;
      Path path = parent;
      if (segment) path.push(*segment);
      handed.emplace_back(std::move(path), &node);
      return true;
    });
    ASSERT_TRUE(count) << expr;
    EXPECT_EQ(*count, listed.size()) << expr;
    EXPECT_EQ(handed, listed) << expr;
  }
  const auto sel = JsonPathSelector::parse("$..*").value();
  std::vector<std::string> seen;
  const auto stopped = sel.each(root, [&](const Path& parent, const PathSegment* segment, const Node&) {
    seen.push_back(parent.fmt() + segment_text(*segment, parent.empty()));
    return seen.size() < 4;
  });
  EXPECT_EQ(stopped.value(), 4u);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "[\"b c\"]", "d", "a[0]"}));
}

TEST(JsonPathSelect, EachFailsPastTheBudgetUnlessStopped) {
  Seq items(1000000, Node(Value::integer(0)));
  const Node root(Value::seq(std::move(items)));
  const auto any = [](const Path&, const PathSegment*, const Node&) { return true; };
  for (const std::string_view expr : {"$..*", "$[*,0]", "$[*,0][*]"}) {
    const auto all = JsonPathSelector::parse(expr).value().each(root, any);
    ASSERT_FALSE(all.ok()) << expr;
    EXPECT_EQ(all.error(), JsonPathSelector::parse(expr).value().select(root).error()) << expr;
  }
  EXPECT_EQ(JsonPathSelector::parse("$[*]").value().each(root, any).value(), 1000000u);
  const auto first = JsonPathSelector::parse("$..*").value().each(
      root, [](const Path&, const PathSegment*, const Node&) { return false; });
  EXPECT_EQ(first.value(), 1u);
}

}  // namespace
}  // namespace vorn_ext::data::select
