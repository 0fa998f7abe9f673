#include "vorn_ext/data/search.h"

#include <gtest/gtest.h>

#include "vorn_ext/data/json.h"

namespace vorn_ext::data::search {
namespace {

Node doc(std::string_view text) { return json::parse(text).value(); }

// "path:on" per hit.
std::string hits(std::string_view document, const SearchQuery& q) {
  const Node root = doc(document);
  std::string out;
  for (const SearchMatch& m : search(root, q)) {
    if (!out.empty()) out += ' ';
    out += (m.path.empty() ? "(root)" : m.path.fmt()) + ":" + std::string(matched_on_name(m.matched_on));
  }
  return out;
}

SearchQuery path(std::string p, bool ci = false) {
  SearchQuery q;
  q.path = std::move(p);
  q.case_insensitive = ci;
  return q;
}

TEST(Search, Criteria) {
  SearchQuery none;
  EXPECT_EQ(hits(R"({"a": 1})", none), "");
  none.case_insensitive = true;
  EXPECT_EQ(hits(R"({"a": 1})", none), "");
  const std::string_view ab = R"({"a": {"b": 1}})";
  EXPECT_EQ(hits(ab, path("a.*")), "a.b:path");
  EXPECT_EQ(hits(ab, path("**")), "a:path a.b:path");
  EXPECT_EQ(hits(ab, path("$")), "");
  EXPECT_EQ(hits(ab, path("")), "");
  EXPECT_EQ(hits(ab, path("A.B", true)), "a.b:path");
  EXPECT_EQ(hits(ab, path("A.B")), "");
  const std::string_view items = R"({"items": [1, 2, 3]})";
  EXPECT_EQ(hits(items, path("items.0")), "");
  EXPECT_EQ(hits(items, path("items[0]")), "items[0]:path");
  EXPECT_EQ(hits(items, path("items[*]")), "items[0]:path items[1]:path items[2]:path");
  EXPECT_EQ(hits(items, path("items.*")), "items[0]:path items[1]:path items[2]:path");
  EXPECT_EQ(hits(items, path("items[+2]")), "items[2]:path");
  EXPECT_EQ(hits(items, path("items[ 2 ]")), "items[2]:path");
  EXPECT_EQ(hits(R"({"-1": 0, "l": [5]})", path("[-1]")), "[\"-1\"]:path");
  EXPECT_EQ(hits(R"({"a.b": 1, "a": {"b": 2}})", path("[\"a.b\"]")), "[\"a.b\"]:path");
  EXPECT_EQ(hits(R"({"a.b": 1, "a": {"b": 2}})", path("a.b")), "a.b:path");
  EXPECT_EQ(hits(R"({"x": 1})", path("['x']")), "x:path");
  EXPECT_EQ(hits(R"({"name": 1, "names": 2})", path("na?e")), "name:path");
  EXPECT_EQ(hits(R"({"a": {"b": {"c": 1}}})", path("**.c")), "a.b.c:path");

  SearchQuery key;
  key.key = "am";
  EXPECT_EQ(hits(R"({"name": 1, "x": [{"nAme": 2}]})", key), "name:key");
  key.key = "NAME";
  key.case_insensitive = true;
  EXPECT_EQ(hits(R"({"name": 1, "x": [{"nAme": 2}]})", key), "name:key x[0].nAme:key");

  SearchQuery value;
  value.value = "1";
  EXPECT_EQ(hits(R"({"a": 10, "b": 3.1, "c": "x1", "d": [1], "e": {"f": 2}})", value), "a:value b:value c:value d[0]:value");
  value.value = "true";
  EXPECT_EQ(hits(R"({"t": true, "f": false})", value), "t:value");

  EXPECT_EQ(hits(R"({"x": {"y": 1}})", SearchQuery().and_text("x")), "x:key");
  EXPECT_EQ(hits(R"({"k": "xy"})", SearchQuery().and_text("x")), "k:value");
  SearchQuery both;
  both.key = "na";
  both.value = "Ad";
  EXPECT_EQ(hits(R"({"name": "Ada", "nb": "Ada"})", both), "name:value");
  SearchQuery text_and_value = SearchQuery().and_text("k");
  text_and_value.value = "v";
  EXPECT_EQ(hits(R"({"k": "v"})", text_and_value), "k:value");
  // Document order: parents first, earlier siblings first.
  EXPECT_EQ(hits(R"({"a": {"a": 1}, "b": {"a": 2}})", path("**")), "a:path a.a:path b:path b.a:path");
}

TEST(Search, TextRoutines) {
  struct Glob {
    std::string_view pattern;
    std::string_view text;
    bool ci;
    bool expected;
  };
  const Glob globs[] = {
      {"a*b", "axxb", false, true},   {"a*b", "axxbc", false, false}, {"*", "", false, true},
      {"?", "", false, false},        {"a?", "aé", false, true},      {"A*", "abc", true, true},
      {"A*", "abc", false, false},    {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaa", false, false},
  };
  for (const Glob& g : globs) EXPECT_EQ(wildcard(g.pattern, g.text, g.ci), g.expected) << g.pattern << " " << g.text;

  using Range = std::optional<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(find("Straße", "STRASSE", true), Range());
  EXPECT_EQ(find("ÄBC", "äb", true), Range({0, 3}));
  EXPECT_EQ(find("abc", "", false), Range({0, 0}));
  EXPECT_EQ(find("abcabd", "abd", false), Range({3, 6}));
  EXPECT_EQ(find("xİy", "i̇", true), Range());  // one character never matches two
  EXPECT_EQ(find("aaaaaaaaab", "aab", false), Range({7, 10}));
  EXPECT_TRUE(chars_eq(U'Σ', U'σ', true));
  EXPECT_FALSE(chars_eq(U'Σ', U'σ', false));
}

}  // namespace
}  // namespace vorn_ext::data::search
