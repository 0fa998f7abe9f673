/*
 * Checks the conversion of a document into a list of leaves, each a path with its value, and back
 * again. The helpers write both sides compactly: pairs parses paths and JSON values into leaves,
 * and shown prints leaves as `path=value`. Lists that describe no single document must be refused
 * with an error naming the path at fault.
 */
#include "vorn_ext/data/flatten.h"

#include <gtest/gtest.h>

#include "vorn_ext/data/display.h"
#include "vorn_ext/data/json.h"

namespace vorn_ext::data::flatten {
namespace {

Node doc(std::string_view text) { return json::parse(text).value(); }

std::string shown(const Leaves& leaves) {
  std::string out;
  for (const auto& [path, node] : leaves) {
    if (!out.empty()) out += ' ';
    out += path.fmt() + "=" + compact_json(node);
  }
  return out;
}

Path p(std::string_view text) { return Path::from_str(text).value(); }

Leaves pairs(std::initializer_list<std::pair<std::string_view, std::string_view>> list) {
  Leaves out;
  for (const auto& [path, value] : list) out.emplace_back(p(path), doc(value));
  return out;
}

TEST(Flatten, Leaves) {
  // Empty containers count as leaves; without that they would vanish on the way back. A root that
  // is itself a leaf has an empty path, hence `=5`.
  EXPECT_EQ(shown(flatten(doc(R"({"a": 1, "b": [true, null], "c": {}})"))), "a=1 b[0]=true b[1]=null c={}");
  EXPECT_EQ(shown(flatten(doc("5"))), "=5");
  EXPECT_EQ(shown(flatten(doc("[]"))), "=[]");
}

TEST(Flatten, UnflattenErrors) {
  struct Case {
    Leaves in;
    std::string_view error;
  };
  // A path cannot be both leaf and container, whichever comes first in the list. Indices must have
  // no gaps: 0 and 2 without 1 is an error, as is mixing indices and keys below one path.
  Case cases[] = {
      {{}, "Empty"},
      {pairs({{"a", "1"}, {"a.b", "2"}}), R"(LeafAndContainer(Path([Key("a")])))"},
      {pairs({{"a.b", "2"}, {"a", "1"}}), R"(LeafAndContainer(Path([Key("a")])))"},
      {pairs({{"a[0]", "1"}, {"a[2]", "3"}}), R"(SparseIndex { path: Path([Key("a")]), missing: 1 })"},
      {pairs({{"a[0]", "1"}, {"a.x", "2"}}), R"(MixedSegments(Path([Key("a")])))"},
      {pairs({{"a", "1"}, {"a", "1"}}), R"(Duplicate(Path([Key("a")])))"},
      {pairs({{"a[0].b", "1"}, {"a[0].b[1]", "1"}}), R"(LeafAndContainer(Path([Key("a"), Index(0), Key("b")])))"},
  };
  for (Case& c : cases) {
    // Each case gives up its leaves here, which is why the array is not const.
    auto r = unflatten(std::move(c.in));
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error().fmt(), c.error);
  }
}

TEST(Flatten, UnflattenBuilds) {
  // Indices may arrive in any order, as long as the set is complete in the end.
  EXPECT_EQ(compact_json(unflatten(pairs({{"a[1]", "2"}, {"a[0]", "1"}})).value()), R"({"a":[1,2]})");
  EXPECT_EQ(compact_json(unflatten(pairs({{"", "5"}})).value()), "5");
  const Node d = doc(R"({"x": [{"y": [1, {}]}, []], "z": "s"})");
  EXPECT_TRUE(value_eq(unflatten(flatten(d)).value(), d));
  // A deep path is rebuilt without recursion.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += ".k";
  // The path is 5000 keys long; the substr drops the leading dot left by the loop.
  EXPECT_TRUE(unflatten(pairs({{deep.substr(1), "1"}})).ok());
}

}  // namespace
}  // namespace vorn_ext::data::flatten
