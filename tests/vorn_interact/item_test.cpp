/*
 * Checks items from their search text to the actions offered on them. Plain data goes in at one
 * end: an item's fields become the newline-joined text that fuzzy ranking reads, and a preview
 * becomes a renderable drawn on a detached console. Actions reach a target by two roads, added by
 * hand or taken from a plugin registry, and both pass through the same filtering by target. The
 * plugin types here exist to feed that second road with good, empty and unparsable keys.
 */
#include "vorn_interact/item.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/registry.h"
#include "vorn_interact/fuzzy.h"
#include "vorn_plugin_api/plugin.h"

namespace vorn_interact::item {
namespace {

TEST(Item, SearchTextAndDescription) {
  Item<std::size_t> item;
  item.label = "alpha";
  item.metadata = {{"kind", "letter"}};
  item.keywords = {"a", "start"};
  item = std::move(item).with_description("zeroth");
  // The second call replaces the first, so "zeroth" must not turn up in the search text.
  item = std::move(item).with_description("first");
  // The order is label, description, metadata values, keywords. The metadata name "kind" is left
  // out, so a search cannot hit it.
  EXPECT_EQ(item.search_text(), "alpha\nfirst\nletter\na\nstart");

  Item<std::string> only;
  only.label = "a";
  EXPECT_EQ(only.search_text(), "a");
  // A description that is set but empty still adds its separator, unlike one that was never set.
  only.description = "";
  EXPECT_EQ(only.search_text(), "a\n");
  Item<std::string> sized;
  sized.label = "a";
  sized.metadata = {{"size", "3 kB"}};
  sized.keywords = {"x", "y"};
  EXPECT_EQ(sized.search_text(), "a\n3 kB\nx\ny");
}

// Line texts are joined with nothing between them and styles are dropped, so a result shows
// whether markup was read or kept as characters.
std::string rendered(const Preview& preview) {
  const vorn::Console console = vorn::testing::detached_console(40, vorn::ColorSystem::Truecolor);
  std::string out;
  for (const auto& line : console.render_lines(*preview.renderable(), console.options(), false)) {
    for (const auto& s : line) out += s.text;
  }
  return out;
}

TEST(Item, Previews) {
  EXPECT_EQ(rendered(Preview{Preview::Text{"[bold]x[/]"}}), "[bold]x[/]");
  EXPECT_EQ(rendered(Preview{Preview::Markup{"[bold]x[/]"}}), "x");
  // A closing tag with no opening one makes the markup fall back to its literal text instead of
  // failing.
  EXPECT_EQ(rendered(Preview{Preview::Markup{"[/oops]"}}), "[/oops]");
  auto shared = Preview{Preview::Text{"t"}}.renderable();
  // A preview built from a renderable hands that same one back, without wrapping it again.
  EXPECT_EQ(Preview{shared}.renderable(), shared);
}

struct PluginAction final : vorn_plugin_api::CustomAction {
  PluginAction(std::string label, std::optional<std::string> key) : label_(std::move(label)), key_(std::move(key)) {}
  std::string label() const override { return label_; }
  std::optional<std::string> key() const override { return key_; }
  vorn::Result<vorn::Unit, std::string> run(std::string_view, std::string_view) const override { return vorn::Unit{}; }
  // Both conditions must hold: the right path under another kind is refused, and so is a file with
  // another ending.
  bool applies(std::string_view kind, std::string_view path) const override {
    return kind == "file" && path.ends_with(".txt");
  }
  std::string label_;
  std::optional<std::string> key_;
};

struct Offering final : vorn_plugin_api::Plugin {
  vorn_plugin_api::PluginMetadata metadata() const override { return {"offering", "Offering", "1.0"}; }
  vorn_plugin_api::PluginResult<vorn::Unit> register_(vorn_plugin_api::PluginRegistrar& r) const override {
    // Registered out of alphabetical order on purpose of the check below, which expects the
    // entries sorted by id.
    r.action("view", std::make_shared<PluginAction>("View", "ctrl+v"));
    r.action("empty-key", std::make_shared<PluginAction>("Empty", ""));
    r.action("bad-key", std::make_shared<PluginAction>("Bad", "ctrl+nothing"));
    return vorn::Unit{};
  }
};

std::vector<std::string> ids(const std::vector<Action>& actions) {
  std::vector<std::string> out;
  for (const Action& a : actions) out.push_back(a.id);
  return out;
}

TEST(Actions, ForTargetAndRegistry) {
  Actions shared;
  shared.add({"open", "Open (shared)", std::nullopt});
  // The predicate decides per target: index 1 gets "rm", index 2 does not.
  shared.add({"rm", "Remove", event::Key::chr('d')},
             std::make_shared<const std::function<bool(const ActionTarget&)>>(
                 [](const ActionTarget& t) { return t.index != 2; }));
  const std::vector<Action> own = {{"open", "Open", event::Key::chr('o')}};
  // An item's own action hides the shared one with the same id, so "open" is listed once, with the
  // label "Open".
  const auto offered = shared.for_target({"x", "x", 1, TargetKind::Item}, own);
  EXPECT_EQ(ids(offered), (std::vector<std::string>{"open", "rm"}));
  EXPECT_EQ(offered[0].label, "Open");
  EXPECT_EQ(ids(shared.for_target({"x", "x", 2, TargetKind::Item}, {})), (std::vector<std::string>{"open"}));

  vorn_ext::registry::ExtensionRegistry registry;
  ASSERT_TRUE(registry.add_plugin(Offering()).ok());
  const Actions from = Actions::from_registry(registry);
  ASSERT_EQ(from.entries().size(), 3u);
  // A key that does not parse, or is empty, costs the action its shortcut but not its place in the
  // list.
  EXPECT_EQ(from.entries()[0].first, (Action{"bad-key", "Bad", std::nullopt}));
  EXPECT_EQ(from.entries()[1].first, (Action{"empty-key", "Empty", std::nullopt}));
  EXPECT_EQ(from.entries()[2].first, (Action{"view", "View", event::Key::chr('v', false, true)}));
  EXPECT_EQ(ids(from.for_target({"a", "dir/a.txt", 0, TargetKind::File}, {})).size(), 3u);
  EXPECT_TRUE(from.for_target({"a", "dir/a.txt", 0, TargetKind::Row}, {}).empty());
  EXPECT_TRUE(from.for_target({"a", "dir/a.md", 0, TargetKind::File}, {}).empty());
  EXPECT_EQ(kind_name(TargetKind::Region), "region");
}

TEST(Items, AncestorsAndRankingGlue) {
  using V = std::vector<std::size_t>;
  // Entry 3 is its own parent, so its chain has no end; the limit of 4 stops it after four copies.
  // Index 9 lies outside the table and comes back alone.
  const std::vector<std::optional<std::size_t>> parents = {std::nullopt, 0, 1, 3};
  EXPECT_EQ(ancestors(2, parents, 4), (V{2, 1, 0}));
  EXPECT_EQ(ancestors(0, parents, 4), (V{0}));
  EXPECT_EQ(ancestors(3, parents, 4), (V{3, 3, 3, 3}));
  EXPECT_EQ(ancestors(9, parents, 4), (V{9}));
  EXPECT_TRUE(ancestors(std::nullopt, parents, 4).empty());
  EXPECT_TRUE(ancestors(1, parents, 0).empty());

  // shorter in characters, not bytes, comes first at equal score
  const std::vector<std::string> texts = {"bbbxa", "\u00e9\u00e9xa"};
  // The second text has 4 characters in 6 bytes, the first 5 in 5, so comparing bytes would give
  // the order 0, 1.
  std::vector<std::size_t> order;
  for (const auto& [index, match] : fuzzy::rank("a", texts)) order.push_back(index);
  EXPECT_EQ(order, (V{1, 0}));
  EXPECT_TRUE(fuzzy::rank("a", std::vector<std::string>{}).empty());
  // item labels rank through a projection
  std::vector<Item<int>> items(2);
  items[0].label = "zeta";
  items[1].label = "alpha";
  // The index in a match refers to the caller's vector, here 1 for "alpha"; "zeta" has no "l" and
  // drops out.
  const auto ranked = fuzzy::rank("al", items, [](const Item<int>& i) { return i.search_text(); });
  ASSERT_EQ(ranked.size(), 1u);
  EXPECT_EQ(ranked[0].first, 1u);
}

}  // namespace
}  // namespace vorn_interact::item
