#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn_interact/components/views.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/headless.h"

namespace vorn_interact::components::views {
namespace {

using event::Key;

std::string tree_plain(const vorn::Line& line) {
  std::string out;
  for (const vorn::Segment& s : line) out += s.text;
  return out;
}

struct TreeScreen {
  explicit TreeScreen(std::size_t width, std::size_t height = 24)
      : console(event_loop::EventLoop::console(width, height, std::nullopt, true)), context{console.get(), width, height} {}
  std::unique_ptr<vorn::Console> console;
  component::Context context;
};

std::string tree_draw(TreeSelect& tree, std::size_t width = 60) {
  TreeScreen screen(width);
  const component::View view = tree.render(screen.context);
  std::string out;
  for (std::size_t i = 0; i < view.lines.size(); ++i) {
    if (i != 0) out += '\n';
    out += tree_plain(view.lines[i]);
  }
  return out;
}

TreeSelect::Items tree_items(std::initializer_list<const char*> labels) {
  TreeSelect::Items items;
  std::size_t i = 0;
  for (const char* label : labels) {
    item::Item<std::size_t> it;
    it.value = i++;
    it.label = label;
    items.push_back(std::move(it));
  }
  return items;
}

// root > a > a1, root > b
TreeSelect sample(bool breadcrumbs = false) {
  return TreeSelect("Tree", tree_items({"root", "a", "a1", "b"}), Parents{std::nullopt, 0, 1, 0}, breadcrumbs);
}

component::Flow<std::size_t> press(TreeSelect& tree, std::string_view name, std::size_t width = 40) {
  TreeScreen screen(width);
  return tree.handle(Key::parse(name).value(), screen.context);
}

const component::Flow<std::size_t> CONTINUE = component::Continue{};

TEST(TreeGuides, PrefixesAndLastChildren) {
  TreeSelect tree = sample();
  ASSERT_TRUE(tree.select.guides);
  const Guides& g = *tree.select.guides;
  EXPECT_EQ(g.prefix(0), "\u25be ");
  EXPECT_EQ(g.prefix(1), "\u251c\u2500\u2500 \u25be ");
  EXPECT_EQ(g.prefix(2), "\u2502   \u2514\u2500\u2500 ");
  EXPECT_EQ(g.prefix(3), "\u2514\u2500\u2500 ");
  EXPECT_EQ(g.prefix(9), "");
  EXPECT_EQ(tree_draw(tree), "? Tree \u203a \n\u276f \u25be root\n  \u251c\u2500\u2500 \u25be a\n"
                             "  \u2502   \u2514\u2500\u2500 a1\n  \u2514\u2500\u2500 b\n"
                             "  4/4 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 esc cancel");

  const Parents parents = {std::nullopt, 0, 0, std::nullopt, 3, 42};
  EXPECT_EQ(last_children(parents, nullptr), (std::vector<bool>{false, false, true, false, true, true}));
  const std::vector<bool> visible = {true, true, false, false, false, false};
  EXPECT_EQ(last_children(parents, &visible), (std::vector<bool>{true, true, true, true, true, true}));
  // The path uses labels; a cycle ends after as many steps as there are items.
  EXPECT_EQ(tree.select.target(2).path, "root/a/a1");
  Guides cyclic{{false, false}, {Marker::Leaf, Marker::Leaf}, std::make_shared<const Parents>(Parents{1, 0})};
  EXPECT_EQ(cyclic.path(0, [](std::size_t i) { return i == 0 ? std::string_view("x") : std::string_view("y"); }),
            "x/y/x");
}

TEST(TreeFolding, RightAndLeft) {
  TreeSelect tree = sample();
  press(tree, "down");  // on a
  // Right on an expanded branch changes nothing but clears the status.
  tree.select.set_status("old");
  EXPECT_EQ(press(tree, "right"), CONTINUE);
  EXPECT_FALSE(tree.select.status);
  // Left folds a: a1 is hidden, a shows closed.
  EXPECT_EQ(press(tree, "left"), CONTINUE);
  EXPECT_TRUE(tree.collapsed[1]);
  EXPECT_EQ(tree_draw(tree), "? Tree \u203a \n  \u25be root\n\u276f \u251c\u2500\u2500 \u25b8 a\n  \u2514\u2500\u2500 b\n\n"
                             "  3/4 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 esc cancel");
  // Left on a folded branch goes to the parent; on a top-level item nothing.
  press(tree, "left");
  EXPECT_EQ(tree.select.focused(), 0u);
  press(tree, "left");  // folds root
  EXPECT_EQ(tree.select.filter.entries.size(), 1u);
  press(tree, "left");
  EXPECT_EQ(tree.select.focused(), 0u);
  press(tree, "right");
  press(tree, "down");
  press(tree, "right");  // unfolds a
  EXPECT_EQ(tree.select.filter.entries.size(), 4u);
  press(tree, "down");
  press(tree, "right");  // a leaf: nothing
  EXPECT_EQ(tree.select.focused(), 2u);
  press(tree, "left");  // a leaf: to its parent
  EXPECT_EQ(tree.select.focused(), 1u);
  // A top-level leaf has nowhere to go.
  TreeSelect flat("Flat", tree_items({"x", "y"}), Parents{});
  press(flat, "down");
  EXPECT_EQ(press(flat, "left"), CONTINUE);
  EXPECT_EQ(flat.select.focused(), 1u);
}

TEST(TreeFolding, QueriesFilterTheWholeTree) {
  TreeSelect tree = sample();
  press(tree, "down");
  press(tree, "left");  // a folded: a1 hidden
  TreeScreen screen(40);
  for (char c : std::string("a1")) tree.handle(Key::chr(static_cast<char32_t>(c)), screen.context);
  // a1 shows again with its ancestors; a has a shown child, so it is open,
  // and is now the last shown child of root.
  EXPECT_EQ(tree_draw(tree), "? Tree \u203a a1\n  \u25be root\n  \u2514\u2500\u2500 \u25be a\n\u276f     \u2514\u2500\u2500 a1\n\n"
                             "  3/4 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 esc cancel");
  EXPECT_TRUE(tree.filtered);
  // Ancestors kept for context are muted, also under the cursor.
  press(tree, "up");
  const component::View view = tree.render(screen.context);
  EXPECT_EQ(view.lines[2].back().style, vorn::Style::parse("dim").value());
  // With a query, Right and Left are the list's (unbound there: ignored).
  EXPECT_EQ(press(tree, "left"), component::Flow<std::size_t>(component::Ignored{}));
  EXPECT_TRUE(tree.collapsed[1]);
  // Clearing the query brings the folded tree back.
  press(tree, "ctrl+u");
  EXPECT_FALSE(tree.filtered);
  EXPECT_EQ(tree.select.filter.entries.size(), 3u);
}

TEST(TreeBreadcrumb, WidthBudget) {
  const std::vector<std::string> names = {"data", "users", "0", "name"};
  struct Case {
    std::size_t width;
    const char* text;
  };
  const Case cases[] = {
      {40, "data \u203a users \u203a 0 \u203a name"},
      {16, "\u2026 \u203a 0 \u203a name"},
      {12, "\u2026 \u203a name"},
      {7, "\u2026 \u203a n"},
      {1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tree_plain(breadcrumb_line(names, c.width)), c.text) << c.width;
  EXPECT_EQ(tree_plain(breadcrumb_line({"averylongname"}, 8)), "averyl");
  EXPECT_TRUE(breadcrumb_line({}, 40).empty());
  const vorn::Line line = breadcrumb_line(names, 40);
  EXPECT_EQ(line.back().style, vorn::Style::parse("bold").value());
  EXPECT_EQ(line.front().style, vorn::Style::parse("dim").value());

  TreeSelect tree("Doc", tree_items({"d", "u", "z", "n"}), Parents{std::nullopt, 0, 1, 2}, true);
  tree.crumbs({"data", "users", "0", "name", "extra"});
  EXPECT_EQ(tree.names.size(), 4u);
  press(tree, "end", 16);
  ASSERT_TRUE(tree.select.header);
  EXPECT_EQ(tree_plain(*tree.select.header), "\u2026 \u203a 0 \u203a name");
  EXPECT_EQ(tree_draw(tree, 16).rfind("? Doc \u203a \n  \u2026 \u203a 0 \u203a name\n", 0), 0u);
  // No entry under the cursor: an empty header, but a header.
  TreeScreen screen(40);
  tree.handle(Key::chr(U'q'), screen.context);
  ASSERT_TRUE(tree.select.header);
  EXPECT_TRUE(tree.select.header->empty());
}

TEST(TreeCopy, CtrlYCopiesThePath) {
  TreeSelect tree = sample();
  headless::Script script;
  script.keys("down down ctrl+y");
  script.text("a");
  script.keys("ctrl+y escape");
  const auto record = headless::run(tree, std::move(script), 40, 12);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.copies, (std::vector<std::string>{"root/a/a1", "root/a"}));
  bool reported = false;
  for (const std::string& frame : record.frames) reported |= frame.find("\n  copied path") != std::string::npos;
  EXPECT_TRUE(reported);
  // The tree's bindings come first in its keymap.
  const std::vector<keymap::Binding> shown = sample().keymap().bindings();
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[0].id(), "tree.expand");
  EXPECT_EQ(shown[2].id(), "tree.copy-path");
  EXPECT_EQ(shown[3].id(), "select.pick");
}

}  // namespace
}  // namespace vorn_interact::components::views
