/*
 * Checks the explorer that shows a JSON document as a tree that folds: its rows, paths, keys,
 * copies, preview, line prompt and icons. Nodes are numbered from 0 in document order, and that
 * one index links the row labels, the parents and slots of the shape, the paths and the icons.
 * Most key tests use a headless run, whose record keeps the frames drawn and the texts copied.
 * Where the state between two keys matters, the events are handed to the explorer directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn_ext/data/explorer.h"
#include "vorn_ext/data/json.h"
#include "vorn_interact/components/data_explorer.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/headless.h"
#include "vorn_interact/policy.h"

namespace vorn_interact::components::explore {
namespace {

using event::Key;

// The text must be valid JSON, as the result is unwrapped unchecked.
Node parsed_json(std::string_view text) { return vorn_ext::data::json::parse(text).value(); }

// The items hold every node, folded away or not, while the filter entries hold indexes into the
// items for the rows now shown. Reading labels through e.index keeps the two lists in step.
std::vector<std::string> row_labels(const DataExplorer& explorer, bool visible_only) {
  std::vector<std::string> out;
  if (visible_only) {
    for (const kit::FilterEntry& e : explorer.tree.select.filter.entries) {
      out.push_back(explorer.tree.select.items[e.index].label);
    }
  } else {
    for (const auto& item : explorer.tree.select.items) out.push_back(item.label);
  }
  return out;
}

// The console must stay declared before the context: members are initialised in the order of
// declaration, and the context takes the console's pointer. Both use 60 by 20, so they agree on
// the size.
struct ExplorerScreen {
  ExplorerScreen() : console(event_loop::EventLoop::console(60, 20, std::nullopt, true)), context{console.get(), 60, 20} {}
  std::unique_ptr<vorn::Console> console;
  component::Context context;
};

TEST(DataExplorerRows, OneRowPerNodeInDocumentOrder) {
  DataExplorer explorer("Explore", parsed_json(R"({"a":[1,2],"b":null})"));
  EXPECT_EQ(row_labels(explorer, false), (std::vector<std::string>{"$ {\u2026} 2 keys", "a: [\u2026] 2 items", "[0]: 1",
                                                                   "[1]: 2", "b: null"}));
  // Only the root starts open, so the children of a are missing here although they are among the
  // items.
  EXPECT_EQ(row_labels(explorer, true), (std::vector<std::string>{"$ {\u2026} 2 keys", "a: [\u2026] 2 items", "b: null"}));
  // Each entry is the index of the parent row: [0] and [1] are under row 1, which is a, and b goes
  // back to the root at 0. The root has no parent.
  EXPECT_EQ(explorer.shape->parents, (std::vector<std::optional<std::size_t>>{std::nullopt, 0, 1, 1, 0}));
  // A slot is the position among the children of the same parent, so b, on row 4, has slot 1 as
  // the second key of the root.
  EXPECT_EQ(explorer.shape->slots, (std::vector<std::size_t>{0, 0, 0, 1, 1}));
  EXPECT_EQ(explorer.tree.select.footer_note, "\u2190\u2192 fold \u00b7 ctrl+y path \u00b7 alt+y value");

  DataExplorer scalar("Explore", parsed_json("42"));
  EXPECT_EQ(row_labels(scalar, false), (std::vector<std::string>{"$ 42"}));
  // A key holding a control character is made safe to paint.
  DataExplorer odd("Explore", parsed_json(R"({"x\u001by":1})"));
  EXPECT_EQ(row_labels(odd, false)[1], "x\u241by: 1");
}

TEST(DataExplorerPaths, JsonPathsOfNodes) {
  DataExplorer explorer("Explore", parsed_json(R"({"a":[1,2],"b":null,"c d":{"e":true}})"));
  struct Case {
    std::size_t index;
    const char* path;
  };
  // Row 2, the first element of a, is left out, so the indexes jump from 1 to 3. The key "c d"
  // holds a space and is therefore written in brackets and quotes instead of after a dot.
  const Case cases[] = {{0, "$"}, {1, "$.a"}, {3, "$.a[1]"}, {4, "$.b"}, {5, "$[\"c d\"]"}, {6, "$[\"c d\"].e"}};
  for (const Case& c : cases) EXPECT_EQ(json_path(explorer.shape->path(c.index)), c.path) << c.index;
  DataExplorer list("Explore", parsed_json("[0,1,[2]]"));
  // Row and slot differ here: the inner list is row 3 but the third element, hence $[2], and its
  // only child is row 4.
  EXPECT_EQ(json_path(list.shape->path(3)), "$[2]");
  EXPECT_EQ(json_path(list.shape->path(4)), "$[2][0]");
  EXPECT_EQ(name(std::nullopt), "$");
  EXPECT_EQ(name(PathSegment::index(3)), "[3]");
  EXPECT_EQ(name(PathSegment::key("k")), "k");
}

TEST(DataExplorerKeys, ChoosingCopyingAndFolding) {
  DataExplorer explorer("Explore", parsed_json(R"({"a":[1,2],"b":null})"));
  headless::Script script;
  // Down reaches a, right unfolds it, and two more steps land on its second element. Alt+y copies
  // the value 2, ctrl+y the path, and enter answers with the same path.
  script.keys("down right down down alt+y ctrl+y enter");
  const auto record = headless::run(explorer, std::move(script), 60, 14);
  ASSERT_TRUE(record.outcome.ok());
  ASSERT_TRUE(record.outcome.value().value);
  EXPECT_EQ(json_path(*record.outcome.value().value), "$.a[1]");
  EXPECT_EQ(record.copies, (std::vector<std::string>{"2", "$.a[1]"}));
  // All frames are searched, because the notice belongs to one moment and later keys may replace
  // it.
  bool copied = false;
  for (const std::string& frame : record.frames) copied |= frame.find("copied value") != std::string::npos;
  EXPECT_TRUE(copied);
  const std::vector<keymap::Binding> bindings = explorer.keymap().bindings();
  ASSERT_GE(bindings.size(), 2u);
  // The explorer's own bindings are listed ahead of those of the tree it contains.
  EXPECT_EQ(bindings[0].id(), "explore.copy-value");
  EXPECT_EQ(bindings[1].id(), "tree.expand");
}

TEST(DataExplorerKeys, TooLargeValueAndOpenMenu) {
  // The JSON text is 80002 characters with its quotes, but the refusal counts 80000: the size is
  // that of the string's content.
  DataExplorer explorer("Explore", parsed_json("\"" + std::string(80000, 'x') + "\""));
  headless::Script script;
  script.keys("alt+y escape");
  const auto record = headless::run(explorer, std::move(script), 80, 10);
  EXPECT_TRUE(record.copies.empty());
  bool refused = false;
  for (const std::string& frame : record.frames) {
    refused |= frame.find("cannot copy value: 80000 bytes is too much") != std::string::npos;
  }
  EXPECT_TRUE(refused);

  // With the action menu open, Alt+Y is the menu's, not a copy.
  DataExplorer menu("Explore", parsed_json("[1]"));
  item::Actions shared;
  // One shared action gives the menu an entry to show when ctrl+k opens it.
  shared.add(item::Action{"show", "Show", std::nullopt});
  menu.tree.select.shared_actions = shared;
  ExplorerScreen screen;
  menu.handle(Key::parse("ctrl+k").value(), screen.context);
  ASSERT_TRUE(menu.tree.select.menu);
  menu.handle(Key::parse("alt+y").value(), screen.context);
  // An empty status shows that the key led to neither a copied notice nor a refusal.
  EXPECT_FALSE(menu.tree.select.status);
}

TEST(DataExplorerPreview, SubtreeOfTheNode) {
  DataExplorer explorer("Explore", parsed_json(R"({"a":[1,2],"b":null})"));
  const Subtree subtree(explorer.shape, 1);
  // A length of 0 is raised to 1, while 7 below is kept as it is. The view is labelled with the
  // name of its own node, so node 1 gives "a" and node 0 gives "$".
  const vorn_ext::data::explorer::Explorer flat = subtree.view(0);
  EXPECT_EQ(flat.max_length, 1u);
  EXPECT_EQ(flat.max_depth, 3u);
  EXPECT_EQ(flat.root_label, "a");
  EXPECT_EQ(subtree.view(7).max_length, 7u);
  EXPECT_EQ(Subtree(explorer.shape, 0).view(5).root_label, "$");
}

TEST(DataExplorerFallback, ThePromptAnswersAPath) {
  DataExplorer explorer("Explore", parsed_json(R"({"a":[1,2],"b":null})"));
  // The prompt counts from 1 and includes nodes that are folded away: the fifth of $, a, [0], [1]
  // and b is b.
  policy::ScriptedLineIo io({std::string("5")});
  auto answer = explorer.prompt(io);
  ASSERT_TRUE(answer.ok());
  ASSERT_TRUE(answer.value());
  EXPECT_EQ(json_path(*answer.value()), "$.b");
}

TEST(DataExplorerIcons, OnePerNodeFromTheCallback) {
  DataExplorer explorer("Explore", parsed_json(R"({"t":true,"f":false,"n":null})"));
  std::vector<std::string> seen;
  // The callback has run for every node by the time icons() returns, which is why seen can be
  // checked right after. The number of segments is the depth: 0 for the root, 1 for its three
  // keys.
  explorer.icons([&](const std::vector<PathSegment>& segments, vorn_ext::data::Value::Kind kind,
                     std::optional<bool> flag) -> std::optional<std::string> {
    seen.push_back(std::to_string(segments.size()));
    if (kind == vorn_ext::data::Value::Kind::Null) return std::string("N");
    // Tests whether there is a flag, not its value, so that false gets "F" and only nodes that are
    // not booleans go on to nullopt.
    if (flag) return std::string(*flag ? "T" : "F");
    return std::nullopt;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "1", "1"}));
  ASSERT_EQ(explorer.tree.select.icons.size(), 4u);
  EXPECT_FALSE(explorer.tree.select.icons[0]);
  ASSERT_TRUE(explorer.tree.select.icons[3]);
}

}  // namespace
}  // namespace vorn_interact::components::explore
