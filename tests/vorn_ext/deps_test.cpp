// The dependency graph read from cargo metadata JSON, its queries and version
// order, and the dependency tree and why-tree views.
#include "vorn_ext/deps/graph.h"

#include <gtest/gtest.h>


#include <fmt/format.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn/theme.h"
#include "vorn/tree.h"
#include "vorn_ext/deps/views.h"

namespace vorn_ext::deps {
namespace {

const std::string CRATES = "registry+https://github.com/rust-lang/crates.io-index";

// A package entry; `source` "" for null.
std::string pkg(std::string_view id, std::string_view name, std::string_view version, std::string_view source = "") {
  return fmt::format(R"({{"id":"{}","name":"{}","version":"{}","source":{}}})", id, name, version,
                     source.empty() ? std::string("null") : fmt::format("\"{}\"", source));
}

// A dependency entry with its kinds (JSON values: null, "build", "dev").
std::string dep(std::string_view id, std::string_view kinds = "null") {
  // Each comma-separated piece of `kinds` becomes one object: null,"dev" gives
  // {"kind":null},{"kind":"dev"}. Empty `kinds` gives an empty dep_kinds array.
  std::string list;
  std::string_view rest = kinds;
  while (!rest.empty()) {
    const std::size_t cut = rest.find(',');
    if (!list.empty()) list += ",";
    list += fmt::format(R"({{"kind":{}}})", rest.substr(0, cut));
    // Without the npos check, cut + 1 would wrap to 0, `rest` would never shrink and the loop
    // would not end.
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  return fmt::format(R"({{"pkg":"{}","dep_kinds":[{}]}})", id, list);
}

// `deps` holds finished JSON objects, so a test can mix entries from dep() with handwritten ones
// that lack dep_kinds or hold odd values.
std::string node(std::string_view id, std::vector<std::string> deps) {
  std::string list;
  for (const std::string& d : deps) list += (list.empty() ? "" : ",") + d;
  return fmt::format(R"({{"id":"{}","deps":[{}]}})", id, list);
}

// The order of `packages` matters: the graph keeps it, and the tests name packages by their
// position in this list. `members` and `root` are ids; an empty `root` is written as null, as in a
// workspace without a root package.
std::string metadata(std::vector<std::string> packages, std::vector<std::string> members, std::vector<std::string> nodes,
                     std::string_view root = "") {
  // Only member ids need quotes added; packages and nodes arrive as complete JSON objects.
  const auto join = [](const std::vector<std::string>& v, bool quote) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : ",") + (quote ? "\"" + s + "\"" : s);
    return out;
  };
  return fmt::format(R"({{"packages":[{}],"workspace_members":[{}],"resolve":{{"root":{},"nodes":[{}]}}}})",
                     join(packages, false), join(members, true),
                     root.empty() ? std::string("null") : fmt::format("\"{}\"", root), join(nodes, false));
}

// The graph of the views' example: app with alpha 1.2.0, beta (normal and
// dev) over alpha 0.9.3, and gamma as a build dependency.
std::string example() {
  // The ids a12 and a093 share the name alpha, which makes it a duplicate. The dependencies of app
  // are listed as gamma, beta, alpha, so the order seen in the drawn tree comes from sorting and
  // not from the input.
  return metadata({pkg("app", "app", "0.1.0"), pkg("a12", "alpha", "1.2.0", CRATES), pkg("a093", "alpha", "0.9.3", CRATES),
                   pkg("beta", "beta", "0.4.1", CRATES), pkg("gamma", "gamma", "1.0.2", CRATES)},
                  {"app"},
                  {node("app", {dep("gamma", "\"build\""), dep("beta", "null,\"dev\""), dep("a12")}),
                   node("beta", {dep("a093")}), node("a12", {}), node("a093", {}), node("gamma", {})},
                  "app");
}

// Reports a failed read but carries on with an empty graph, because gtest's ASSERT macros need a
// function returning void. A test that indexes into the result should check the sizes first.
DepGraph graph_of(const std::string& text) {
  auto g = DepGraph::from_json(text);
  EXPECT_TRUE(g) << (g ? "" : g.error().message);
  return g ? std::move(g).value() : DepGraph{};
}

// Success becomes "ok", so a case that parses against expectation fails its comparison instead of
// asking a successful result for its error.
std::string error_of(const std::string& text) {
  auto g = DepGraph::from_json(text);
  return g ? std::string("ok") : g.error().message;
}

// The cases also fix the order of the checks: packages, then workspace_members, then resolve. An
// unknown member "b" is reported although resolve is absent too, while the non-string member 3
// goes unreported and the missing resolve is named instead. Names quoted in a message are escaped,
// so a line feed in an id shows as \n.
TEST(DepGraphRead, Failures) {
  const std::string one = pkg("a", "a", "1");
  const struct {
    std::string text, message;
  } cases[] = {
      {"{", ""},
      {"[]", "not cargo metadata: no `packages`"},
      {R"({"packages":{}})", "not cargo metadata: no `packages`"},
      {R"({"packages":[{"id":"a","name":"a"}],"resolve":null})", "not cargo metadata: a package has no id, name or version"},
      {R"({"packages":[{"id":"a","name":"a","version":1}]})", "not cargo metadata: a package has no id, name or version"},
      {"{\"packages\":[" + one + "]}", "not cargo metadata: no `workspace_members`"},
      {"{\"packages\":[" + one + "],\"workspace_members\":[\"b\"]}", "cargo metadata names an unknown package \"b\""},
      {"{\"packages\":[" + one + "],\"workspace_members\":[\"a\",3],\"resolve\":null}",
       "cargo metadata has no `resolve`: it was run with --no-deps"},
      {"{\"packages\":[" + one + "],\"workspace_members\":[]}", "cargo metadata has no `resolve`: it was run with --no-deps"},
      {"{\"packages\":[" + one + "],\"workspace_members\":[],\"resolve\":{}}", "not cargo metadata: no `resolve.nodes`"},
      {"{\"packages\":[" + one + "],\"workspace_members\":[],\"resolve\":3}", "not cargo metadata: no `resolve.nodes`"},
      {"{\"packages\":[" + one + "],\"workspace_members\":[],\"resolve\":{\"nodes\":[{}]}}",
       "cargo metadata names an unknown package \"\""},
      {"{\"packages\":[" + one + "],\"workspace_members\":[],\"resolve\":{\"nodes\":[{\"id\":\"a\",\"deps\":[{\"pkg\":\"x\\n\"}]}]}}",
       "cargo metadata names an unknown package \"x\\n\""},
      {"{\"packages\":[" + one + "],\"workspace_members\":[],\"resolve\":{\"root\":\"z\",\"nodes\":[]}}",
       "cargo metadata names an unknown package \"z\""},
  };
  for (const auto& c : cases) {
    const std::string got = error_of(c.text);
    // An empty expected message stands for a JSON syntax error, where the parser's own wording
    // follows the prefix; only the prefix is compared.
    if (c.message.empty()) EXPECT_TRUE(got.starts_with("not cargo metadata JSON: ")) << got;
    else EXPECT_EQ(got, c.message) << c.text;
  }
}

// Positions used below: w2 is 0, w1 is 1, w3 is 2, x10 is 3, x9 is 4 and y is 5. Nodes w1 and w3
// are written by hand because they need the plain `dependencies` list.
TEST(DepGraphRead, EdgesKindsAndRoots) {
  const std::string text = metadata(
      {pkg("w2", "zed", "1"), pkg("w1", "app", "1"), pkg("w3", "app", "2"), pkg("x10", "x", "0.10.0", CRATES),
       pkg("x9", "x", "0.9.0", CRATES), pkg("y", "y", "1", "git+https://example.org/y")},
      {"w2", "w1", "w3"},
      {node("w2", {dep("y", "null,\"build\",\"build\""), dep("x9", "\"normal\""), dep("x10", "\"Dev\"")}),
       R"({"id":"w1","deps":[],"dependencies":["x9"]})", R"({"id":"w3","dependencies":["y",7]})",
       node("y", {R"({"pkg":"x9","dep_kinds":[]})", R"({"pkg":"x10"})", R"({"pkg":"x9","dep_kinds":[{"kind":"dev"},5]})"})});
  const DepGraph g = graph_of(text);
  ASSERT_EQ(g.packages.size(), 6u);
  EXPECT_EQ(g.packages[0].source, std::nullopt);
  EXPECT_EQ(g.roots, (std::vector<std::size_t>{1, 2, 0}));  // by name, equal names in member order
  EXPECT_EQ(g.members, (std::vector<std::size_t>{0, 1, 2}));
  // Edges by name, then version bytes: 0.10.0 before 0.9.0.
  ASSERT_EQ(g.edges[0].size(), 3u);
  EXPECT_EQ(g.edges[0][0].package, 3u);
  EXPECT_EQ(g.edges[0][0].kinds, (std::vector<DepKind>{DepKind::Normal}));  // "Dev" is not dev
  EXPECT_EQ(g.edges[0][1].package, 4u);
  // The entry for y lists null, build and build: null means normal, and a repeated kind is kept
  // once.
  EXPECT_EQ(g.edges[0][2].kinds, (std::vector<DepKind>{DepKind::Normal, DepKind::Build}));
  EXPECT_TRUE(g.edges[1].empty());  // an empty deps wins over dependencies
  // w3 has no `deps`, so its `dependencies` list is used: "y" becomes a normal edge and the number
  // 7 is skipped.
  ASSERT_EQ(g.edges[2].size(), 1u);
  EXPECT_EQ(g.edges[2][0].kinds, (std::vector<DepKind>{DepKind::Normal}));
  // Two entries for x9 stay two edges; they are not merged. They have the same name and version
  // and keep their input order, so the one with empty dep_kinds is at 1 and the one with dev at 2.
  ASSERT_EQ(g.edges[5].size(), 3u);
  EXPECT_EQ(g.edges[5][0].package, 3u);
  // An empty dep_kinds array counts as a normal dependency.
  EXPECT_EQ(g.edges[5][1].kinds, (std::vector<DepKind>{DepKind::Normal}));
  // The array is [{"kind":"dev"},5]: the stray 5 counts as normal, and Normal is listed first
  // although dev comes first in the input.
  EXPECT_EQ(g.edges[5][2].kinds, (std::vector<DepKind>{DepKind::Normal, DepKind::Dev}));
  // find: version order, leading v letters, case and a bare "@".
  EXPECT_EQ(g.find("x"), (std::vector<std::size_t>{4, 3}));
  EXPECT_EQ(g.find("x@vv0.10.0"), (std::vector<std::size_t>{3}));
  EXPECT_TRUE(g.find("x@").empty());
  EXPECT_TRUE(g.find("X").empty());
  EXPECT_EQ(g.display(3), "x v0.10.0");
  // A name holding an at sign is found whole; without such a name the at
  // sign still starts the version.
  const DepGraph odd = graph_of(metadata({pkg("a", "a@1", "2"), pkg("b", "a", "1")}, {"a"}, {node("a", {}), node("b", {})}));
  // Package 1 is named a and has version 1, so it would match this query if split at the at sign.
  // The whole-name match wins and is the only result.
  EXPECT_EQ(odd.find("a@1"), (std::vector<std::size_t>{0}));
  EXPECT_EQ(odd.find("a"), (std::vector<std::size_t>{1}));
  // No package is named a@2, so the query means version 2 of a, which exists only at 1. Package
  // a@1 does have version 2, but its name is not a.
  EXPECT_TRUE(odd.find("a@2").empty());
}

// Numeric parts compare by value, so 9 comes before 10, even for numbers too large for 64 bits
// such as 2^64. Parts of equal value still get an order (01 before 1), and a number comes before
// text or an empty part, which puts 1.0.2 before 1..2. The separators + and - do not count, and
// 1.0.0-rc.1 comes after 1.0.0.
TEST(DepGraphRead, VersionOrder) {
  using std::strong_ordering;
  const struct {
    std::string a, b;
    strong_ordering want;
  } cases[] = {
      {"1.9.0", "1.10.0", strong_ordering::less},     {"01", "1", strong_ordering::less},
      {"1.0.9", "1.0.x", strong_ordering::less},      {"1.0.0", "1.0.0-rc.1", strong_ordering::less},
      {"1.0.0+b", "1.0.0-b", strong_ordering::equal}, {"0", "", strong_ordering::less},
      {"1..2", "1.0.2", strong_ordering::greater},    {"18446744073709551616", "18446744073709551615", strong_ordering::greater},
      {"2", "2", strong_ordering::equal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Swapping the arguments must mirror the result. Comparing 0 with an ordering flips it: for
    // less, 0 <=> less is greater, and equal stays equal.
    EXPECT_EQ(compare_versions(c.b, c.a), 0 <=> (compare_versions(c.a, c.b) <=> 0)) << c.b << " vs " << c.a;
  }
}

// Positions follow the package list: r 0, n 1, b 2, bb 3, d 4, nd 5, then dup1, dup2 and dup3 at
// 6, 7 and 8.
TEST(DepGraphQueries, ReachabilityDependentsDuplicates) {
  // root r: normal n, build b (over bb), dev d; n has a dev dependency nd.
  const std::string text = metadata(
      {pkg("r", "r", "1"), pkg("n", "n", "1", CRATES), pkg("b", "b", "1", CRATES), pkg("bb", "bb", "1", CRATES),
       pkg("d", "d", "1", CRATES), pkg("nd", "nd", "1", CRATES), pkg("dup1", "dup", "1.0.0", CRATES),
       pkg("dup2", "dup", "1.0.0", "registry+https://other.example/index"), pkg("dup3", "dup", "1.0.0-rc.1", CRATES)},
      {"r"},
      {node("r", {dep("n"), dep("b", "\"build\""), dep("d", "\"dev\"")}), node("b", {dep("bb"), dep("dup3")}),
       node("n", {dep("nd", "\"dev\""), dep("dup1"), dep("dup2")})},
      "r");
  const DepGraph g = graph_of(text);
  const DepKind normal[] = {DepKind::Normal};
  // Over normal edges alone the walk goes from r to n and on to dup1 and dup2. Both b and d are
  // cut off, and with b also bb and dup3.
  EXPECT_EQ(g.reachable(normal), (std::vector<bool>{true, true, false, false, false, false, true, true, false}));
  // Everything is reached except nd: dev dependencies are followed from a root only, and n is not
  // a root.
  EXPECT_EQ(g.reachable(ALL_KINDS), (std::vector<bool>{true, true, true, true, true, false, true, true, true}));
  EXPECT_TRUE(g.duplicates_in(normal).empty());  // one version from two sources
  // The build edge to b now brings in dup3, so dup has two distinct versions. 1.0.0 is resolved
  // from two registries but listed once.
  const auto dups = g.duplicates_in(ALL_KINDS);
  ASSERT_EQ(dups.size(), 1u);
  EXPECT_EQ(dups.at("dup"), (std::vector<std::string>{"1.0.0", "1.0.0-rc.1"}));
  // This is the graph with its edges reversed: who[i] holds a pair for each package that depends
  // on i, with the position of that package and the kinds of the edge.
  const Dependents who = g.dependents(ALL_KINDS);
  ASSERT_EQ(who[2].size(), 1u);
  EXPECT_EQ(who[2][0].first, 0u);
  EXPECT_EQ(who[2][0].second, (std::vector<DepKind>{DepKind::Build}));
  EXPECT_TRUE(who[5].empty());  // a non-root's dev dependency
}

std::string plain(const vorn::Renderable& r, std::size_t width = 80) {
  const vorn::Console console = vorn::testing::make_console(width);
  // Lines as printed, each ended by a line feed.
  const std::string text = vorn::testing::render_plain(r, console, width);
  // Text that is empty stays empty, so a view that draws nothing can be told apart from one that
  // draws a blank line.
  return text.empty() ? text : text + "\n";
}

TEST(DepViews, ExampleTreeAndWhyTrees) {
  // By default all kinds are drawn, the normal dependencies first and the others under a heading
  // for their kind. beta is both normal and dev, so its second place gets (*) and its children are
  // not drawn again.
  DepTree tree(graph_of(example()));
  tree.summary = true;
  EXPECT_EQ(plain(tree),
            "app v0.1.0\n"
            "├── alpha v1.2.0 (duplicate)\n"
            "├── beta v0.4.1\n"
            "│   └── alpha v0.9.3 (duplicate)\n"
            "├── [build-dependencies]\n"
            "│   └── gamma v1.0.2\n"
            "└── [dev-dependencies]\n"
            "    └── beta v0.4.1 (*)\n"
            "duplicate: alpha v0.9.3, v1.2.0\n");
  // Without dev the whole [dev-dependencies] branch goes. At depth 1 alpha v0.9.3 is no longer
  // drawn, yet the summary still names it: the duplicates come from the packages reached, not from
  // the rows shown.
  tree.kinds({DepKind::Normal, DepKind::Build});
  tree.depth = 1;
  EXPECT_EQ(plain(tree),
            "app v0.1.0\n├── alpha v1.2.0 (duplicate)\n├── beta v0.4.1\n└── [build-dependencies]\n    └── gamma v1.0.2\n"
            "duplicate: alpha v0.9.3, v1.2.0\n");
  // Depth 0 leaves only the root line.
  tree.depth = 0;
  tree.summary = false;
  EXPECT_EQ(plain(tree), "app v0.1.0\n");

  // A name without a version selects each alpha in the graph, giving one tree per version, lowest
  // first. The branches run from the package up through its dependents and end at a root.
  auto why = WhyTree::create(graph_of(example()), "alpha");
  ASSERT_TRUE(why);
  EXPECT_EQ(plain(*why),
            "alpha v0.9.3 (duplicate)\n└── beta v0.4.1\n    └── app v0.1.0\nalpha v1.2.0 (duplicate)\n└── app v0.1.0\n");
  why = WhyTree::create(graph_of(example()), "gamma");
  // The edge from app to gamma is build only, so app is marked [build]. The edge to beta is normal
  // as well as dev and has no mark in the trees above.
  EXPECT_EQ(plain(*why), "gamma v1.0.2\n└── app v0.1.0 [build]\n");
  EXPECT_EQ(WhyTree::create(graph_of(example()), "nope\"").error().message,
            "no package \"nope\\\"\" in the dependency graph");
  why = WhyTree::create(graph_of(example()), "gamma");
  // The targets are worked out again for the chosen kinds. gamma is reached only through a build
  // edge, so none is left and nothing is drawn.
  why->kinds({DepKind::Normal});
  EXPECT_TRUE(why->targets.empty());
  EXPECT_EQ(plain(*why), "");
}

TEST(DepViews, RootsRepeatsSourcesAndFilters) {
  // Two members without a root: w1 and w2 both use shared (which has its own
  // dependency leaf); w2 also uses a git, a foreign registry and a path crate.
  const std::string text = metadata(
      {pkg("w2", "w2", "1"), pkg("w1", "w1", "1"), pkg("shared", "shared", "1", CRATES), pkg("leaf", "leaf", "1", CRATES),
       pkg("g", "g", "1", "git+https://example.org/g"), pkg("o", "o", "1", "registry+https://other.example/index"),
       pkg("p", "p", "1"), pkg("s", "s", "1", "sparse+https://index.crates.io/")},
      {"w2", "w1"},
      {node("w1", {dep("shared"), dep("leaf")}), node("w2", {dep("shared"), dep("g"), dep("o"), dep("p"), dep("s"), dep("leaf")}),
       node("shared", {dep("leaf")})});
  // With a null root the members become the roots, sorted by name: w1 comes first although w2 is
  // listed first. Repeats are tracked across roots, so shared is marked (*) under w2, while leaf
  // has no children to leave out and is repeated without a mark. p has no source and is not a
  // member, hence "(path)".
  DepTree tree(graph_of(text));
  EXPECT_EQ(plain(tree),
            "w1 v1\n├── leaf v1\n└── shared v1\n    └── leaf v1\n"
            "w2 v1\n├── g v1 (git)\n├── leaf v1\n├── o v1 (registry)\n├── p v1 (path)\n├── s v1\n└── shared v1 (*)\n");
  // Each name here has a single version, so the filter leaves nothing and the message replaces the
  // whole tree, roots included.
  tree.duplicates = true;
  tree.summary = true;
  EXPECT_EQ(plain(tree), "no crate is resolved at more than one version\n");

  // A chain of 130 packages stops at 128 levels.
  std::vector<std::string> packages, nodes;
  for (int i = 0; i < 130; ++i) {
    packages.push_back(pkg(std::to_string(i), fmt::format("c{}", i), "1"));
    // The last package gets no node entry, which the graph reads as a package without
    // dependencies.
    if (i + 1 < 130) nodes.push_back(node(std::to_string(i), {dep(std::to_string(i + 1))}));
  }
  DepTree deep(graph_of(metadata(packages, {"0"}, nodes, "0")));
  // Each level indents by four columns, so 128 levels need 512; a width of 700 keeps the deepest
  // lines whole for the searches below.
  const std::string drawn = plain(deep, 700);
  // The root c0 is level 0, so c128 is the last one drawn and the notice takes the place of c129.
  EXPECT_NE(drawn.find("c128 v1 (path)\n"), std::string::npos);
  EXPECT_EQ(drawn.find("c129"), std::string::npos);
  EXPECT_NE(drawn.find("… (deeper levels not shown: the tree stops at 128 levels)"), std::string::npos);
}

TEST(DepViews, ThemeStylesAndHostileNames) {
  const DepGraph g = graph_of(example());
  vorn::Console console = vorn::testing::make_console(80);
  EXPECT_EQ(theme_style(console, "deps.version"), vorn::Style::parse_or_null("cyan"));
  // An unknown style name gives the empty style, not an error.
  EXPECT_EQ(theme_style(console, "deps.nothing"), vorn::Style());
  const std::pair<std::string, std::string> styles[] = {{"deps.version", "red"}};
  auto theme = vorn::Theme::from_styles(styles, true);
  ASSERT_TRUE(theme);
  // The pushed theme sets only deps.version; deps.repeat keeps its default of dim.
  console.push_theme(std::move(theme).value(), true);
  EXPECT_EQ(theme_style(console, "deps.version"), vorn::Style::parse_or_null("red"));
  EXPECT_EQ(theme_style(console, "deps.repeat"), vorn::Style::parse_or_null("dim"));
  // Package 1 is alpha 1.2.0. The duplicate mark comes from the map passed in, and the `true` adds
  // the (*) of a repeat.
  const vorn::Text text = label(g, 1, g.duplicates_in(ALL_KINDS), true, console);
  EXPECT_EQ(text.plain(), "alpha v1.2.0 (duplicate) (*)");

  // The doubled backslashes leave the escapes to the JSON reader, so the graph really holds ESC,
  // BEL and a line feed in the name and version.
  DepTree hostile(graph_of(metadata({pkg("x", "x\\u001b]0;t\\u0007\\nfake", "1\\u001b[2J")}, {"x"}, {})));
  const std::string drawn = plain(hostile);
  EXPECT_EQ(drawn.find('\x1b'), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find('\x07'), std::string::npos) << drawn;
  // One line feed, the one ending the only row, shows that the line feed inside the name did not
  // start a second row.
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 1) << drawn;
}

// A virtual workspace of very many members (every one a root) is drawn in
// linear time: no label, dependents list or duplicates filter looks a
// package up in the member or root list.
TEST(DepViews, ManyMembers) {
  // A workspace whose members are all roots: the tree, its duplicates and a
  // why view of one member (their cost as the members grow, once a walk of
  // the member list at every package, is measured by
  // bench/deps_scaling_bench.cpp).
  const vorn::Console console = vorn::testing::make_console(80);
  constexpr std::size_t n = 2000;
  DepGraph g;
  for (std::size_t i = 0; i < n; ++i) {
    // The zero padding makes name order equal to numeric order, so child 1 below is m000001. The
    // graph is filled by hand, so `edges` must get one entry per package, in the same order.
    g.packages.push_back({fmt::format("p{}", i), fmt::format("m{:06}", i), "1", std::nullopt});
    // Each member depends on the next and the last on the first, so the graph is one cycle that
    // the walks must leave by themselves.
    g.edges.push_back({Dep{(i + 1) % n, {DepKind::Normal}}});
    g.members.push_back(i);
  }
  g.roots = g.members;
  DepTree tree(g);
  const vorn::Tree drawn = tree.tree(console);
  EXPECT_EQ(drawn.children.size(), n);
  EXPECT_EQ(drawn.children[1].label.text()->plain(), "m000001 v1");  // a member: no "(path)"
  tree.duplicates = true;
  // All names differ, so the duplicates filter removes every root.
  EXPECT_TRUE(tree.tree(console).children.empty());
  auto why = WhyTree::create(std::move(g), "m000007");
  EXPECT_TRUE(why);
  if (why) {
    const vorn::Tree up = why->tree(console);
    // m000006 depends on m000007, but the search upwards does not go past a root.
    EXPECT_TRUE(up.children.empty());  // a root: the chain ends there
    EXPECT_EQ(up.label.text()->plain(), "m000007 v1");
  }
}

}  // namespace
}  // namespace vorn_ext::deps
