/*
 * Runs the document transforms on small JSON texts and checks the node, label and highlights that
 * come out. An expression is compiled by make, which reports bad syntax, and then applied to a
 * Document, which can still fail on the size of the selection. The document is passed on by value,
 * so a result can feed the next transform.
 */
#include "vorn_ext/data/transform.h"

#include <gtest/gtest.h>

#include "vorn_ext/data/display.h"
#include "vorn_ext/data/json.h"

namespace vorn_ext::data::transform {
namespace {

Node doc(std::string_view text) { return json::parse(text).value(); }

// For transforms that must succeed, since the result is unwrapped unchecked. The full
// qualification is needed because plain transform here names the data namespace's own.
Document run(const ::vorn_ext::transform::Transform<Document>& t, Document d) { return t.apply(std::move(d)).value(); }

TEST(DocumentTransforms, Select) {
  struct Case {
    std::string_view document;
    std::string_view expr;
    std::string_view node;
    std::optional<std::string> label;
  };
  // A single hit becomes the node and its path the label. Several hits become a map keyed by path,
  // and no hit an empty map; both keep the old label.
  const Case cases[] = {
      {R"({"servers": [{"name": "a"}]})", "$.servers[0]", R"({"name":"a"})", "servers[0]"},
      {"[1]", "$", "[1]", "$"},
      {"[1]", "$.missing", "{}", "old"},
      {R"({"a": [1, 2]})", "$.a[*]", R"({"a[0]":1,"a[1]":2})", "old"},
      {"[7, 8]", "$[0,0]", R"({"[0]":7})", "old"},
      // Hits at one depth are taken out of the document; hits inside one
      // another are copied.
      {R"({"x": [{"a": [1]}, {"a": [2]}]})", "$.x[*].a", R"({"x[0].a":[1],"x[1].a":[2]})", "old"},
      {R"({"a": [{"b": 1}, {"b": [2, {"c": 3}]}]})", "$..*",
       R"({"a":[{"b":1},{"b":[2,{"c":3}]}],"a[0]":{"b":1},"a[1]":{"b":[2,{"c":3}]},"a[0].b":1,"a[1].b":[2,{"c":3}],)"
       R"("a[1].b[0]":2,"a[1].b[1]":{"c":3},"a[1].b[1].c":3})", "old"},
  };
  for (const Case& c : cases) {
    Document d = run(Select::make(c.expr).value(), Document(doc(c.document)).labelled("old"));
    EXPECT_EQ(compact_json(d.node), c.node) << c.expr;
    EXPECT_EQ(d.label, c.label) << c.expr;
  }
  // Repeated hits give repeated keys.
  Document twice = run(Select::make("$[0,0]").value(), Document(doc("[7]")));
  // Counted on the map itself, because compact_json prints a repeated key once.
  ASSERT_EQ(twice.node.value.as_map()->size(), 2u);
  EXPECT_EQ(twice.node.value.as_map()->at(1).first, "[0]");
  // Both entries must hold 7: taking the first hit out must not leave the second empty.
  for (const auto& [path, node] : *twice.node.value.as_map()) EXPECT_EQ(compact_json(node), "7");
}

TEST(DocumentTransforms, Filter) {
  struct Case {
    std::string_view document;
    std::string_view expr;
    std::string_view node;
  };
  // Kept array elements close up, so the 2 moves from index 1 to 0. Without a hit the root stays
  // an empty container of its own kind.
  const Case cases[] = {
      {R"({"a": {"b": 1, "c": 2}, "d": 3})", "$.a.b", R"({"a":{"b":1}})"},
      {"[1, 2, 3]", "$[1]", "[2]"},
      {"[1, 2, 3]", "$.none", "[]"},
      {R"({"a": 1})", "$.none", "{}"},
      {R"([{"x": 1}, {"x": 2, "y": [5]}])", "$..y", R"([{"y":[5]}])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compact_json(run(Filter::make(c.expr).value(), Document(doc(c.document))).node), c.node) << c.expr;
  }
}

TEST(DocumentTransforms, HighlightAndOrder) {
  const Highlight h = Highlight::make("$.a", vorn::Style::parse("reverse").value()).value();
  Document d = run(h, run(h, Document(doc(R"({"a": {"b": 1}})"))));
  ASSERT_EQ(d.highlights.size(), 2u);
  EXPECT_EQ(d.highlights[1].first.fmt(), "a");
  // A select clears the highlights; a highlight after it sees the new node.
  d = run(Select::make("$.a").value(), std::move(d));
  // The old path a names nothing in the selected node, whose only key is b.
  EXPECT_TRUE(d.highlights.empty());
  d = run(Highlight::make("$.b", vorn::Style()).value(), std::move(d));
  ASSERT_EQ(d.highlights.size(), 1u);
  EXPECT_EQ(d.highlights[0].first.fmt(), "b");
  // A filter clears highlights too, even when the highlighted node is kept.
  d = run(Filter::make("$.b").value(), std::move(d));
  EXPECT_TRUE(d.highlights.empty());
}

TEST(DocumentTransforms, RedactAndErrors) {
  Document d = run(Redact(), Document(doc(R"({"token": "t"})")).labelled("x"));
  EXPECT_EQ(compact_json(d.node), R"({"token":"********"})");
  EXPECT_EQ(d.label, "x");
  const auto bad = Select::make("$[");
  ASSERT_FALSE(bad.ok());
  // The expression has two characters, so column 3 is just past its end.
  EXPECT_EQ(bad.error().fmt(), "expected `]` at column 3");
  EXPECT_FALSE(Filter::make("$.").ok());
  EXPECT_FALSE(Highlight::make("", vorn::Style()).ok());
  // The selection budget at application time.
  const Node big(Value::seq(Seq(1000001, Node(Value::integer(1)))));
  // The root is not a hit of its own, so the 1000001 elements exceed the limit by exactly one;
  // make accepts the expression and only apply fails.
  const auto r = Select::make("$..*").value().apply(Document(big));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "the selection matches more than 1000000 nodes");
}

}  // namespace
}  // namespace vorn_ext::data::transform
