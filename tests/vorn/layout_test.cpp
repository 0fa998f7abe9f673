/*
 * Checks how a layout tree divides an area, draws into it, describes itself and is torn down. The
 * cases build a vector of children, move it into a root with split_row or split_column, then look
 * either at region_map, which works out rectangles for a given size, or at the segments of
 * vorn_render flattened by plain. render_map reflects the latest render, so it is read only after
 * vorn_render has run.
 */
#include "vorn/layout.h"

#include <gtest/gtest.h>

#include <limits>

#include "vorn/console.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn::layout {
namespace {

using vorn::testing::make_console;
using vorn::testing::plain;

std::unique_ptr<Renderable> text(std::string s) {
  return std::make_unique<TextRenderable>(Text(std::move(s)));
}

ConsoleOptions area(const Console& console, std::size_t w, std::size_t h) {
  return console.options().update_dimensions(w, h);
}

TEST(Layout, RegionMapAndRowSplit) {
  Layout root;
  std::vector<Layout> kids;
  kids.emplace_back();
  kids.emplace_back();
  kids.emplace_back();
  root.split_row(std::move(kids));
  // Ten columns over three equal children give 3, 3 and 4: the leftover column goes to the last
  // one. The fourth entry of the map is the root itself.
  const auto map = root.region_map(10, 4);
  ASSERT_EQ(map.size(), 4u);
  // Sorted by region: the first child comes before the whole area, which is wider.
  EXPECT_EQ(map[0].first, Path{0});
  EXPECT_EQ(map[0].second, (Region{0, 0, 3, 4}));
  EXPECT_EQ(map[1].first, Path{});
  EXPECT_EQ(map[1].second, (Region{0, 0, 10, 4}));
  EXPECT_EQ(map[2].second, (Region{3, 0, 3, 4}));
  EXPECT_EQ(map[3].second, (Region{6, 0, 4, 4}));
  EXPECT_EQ(map[3].first, Path{2});

  // A hidden child loses its own entry, leaving the root and two children.
  root.children[1].visible = false;
  EXPECT_EQ(root.region_map(10, 4).size(), 3u);
}

TEST(Layout, RendersLeavesIntoTheirRegions) {
  const Console console = make_console(20, 5);
  Layout root;
  std::vector<Layout> kids;
  kids.push_back(Layout::with_renderable(text("left")));
  kids.push_back(Layout::with_renderable(text("right side")));
  // The fixed 6 columns come off the 16 first, so the other leaf gets 10, exactly the length of
  // "right side". Both leaves are padded to their full region, hence the blank second row.
  kids[0].size = 6;
  root.split_row(std::move(kids));
  const std::string out = plain(root.vorn_render(console, area(console, 16, 2)));
  EXPECT_EQ(out, "left  right side\n                ");
  // Unlike region_map, this holds only the two leaves and no entry for the root.
  const auto map = root.render_map();
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[1].region, (Region{6, 0, 10, 2}));
  // A second render replaces the stored map.
  (void)root.vorn_render(console, area(console, 8, 1));
  // At width 8 the fixed leaf keeps its 6 columns and the flexible one shrinks to 2.
  EXPECT_EQ(root.render_map()[1].region, (Region{6, 0, 2, 1}));
  // No width or height in the options: the console's size.
  ConsoleOptions none = console.options();
  none.max_width = 0;
  none.height.reset();
  EXPECT_EQ(Segment::split_lines(root.vorn_render(console, none)).size(), 5u);
}

// A leaf of a fixed size showing `s`.
Layout sized(std::string s, std::uint64_t size) {
  Layout leaf = Layout::with_renderable(text(std::move(s)));
  leaf.size = size;
  return leaf;
}

TEST(Layout, ARegionPastAnUncoveredPartStartsAtItsOwnColumn) {
  // The left split's children take 1 + 3 of its 6 columns; the right leaf
  // was drawn where they ended, at column 4 instead of 6.
  const Console console = make_console(20, 5);
  std::vector<Layout> parts;
  parts.push_back(sized("p", 1));
  parts.push_back(sized("qqq", 3));
  // The split has no size of its own, so it takes the 6 columns that the fixed 4 leave free.
  std::vector<Layout> kids(1);
  kids[0].split_row(std::move(parts));
  kids.push_back(sized("RRRR", 4));
  Layout root;
  root.split_row(std::move(kids));
  EXPECT_EQ(plain(root.vorn_render(console, area(console, 10, 2))), "pqqq  RRRR\n          ");
}

TEST(Layout, OversizedRegionsStayBounded) {
  const Console console = make_console(20, 5);
  Layout root;
  std::vector<Layout> kids;
  kids.push_back(Layout::with_renderable(text("a")));
  kids.push_back(Layout::with_renderable(text("b")));
  // Two below the point where a 64-bit sum wraps to zero, so adding offsets to this size without a
  // bound would overflow. The output must still have three rows.
  kids[0].size = std::numeric_limits<std::uint64_t>::max() - 1;
  root.split_column(std::move(kids));
  const Lines rows = Segment::split_lines(root.vorn_render(console, area(console, 4, 3)));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(plain(rows[0]), "a   ");
}

TEST(Layout, PlaceholderGolden) {
  const Console console = make_console(20, 5);
  Layout named;
  named.name = "top";
  vorn::testing::expect_golden("layout_placeholder",
                               plain(named.vorn_render(console, area(console, 24, 5))));
  Layout unnamed;
  const std::string out = plain(unnamed.vorn_render(console, area(console, 16, 3)));
  // The title of an unnamed layout is just its size. Only the first line is compared, and it fills
  // the 16 columns exactly.
  EXPECT_EQ(out.substr(0, out.find('\n')), "╭── (16 x 3) ──╮");
}

TEST(Layout, DescriptionsAndQuoting) {
  Layout plain_layout;
  EXPECT_TRUE(plain_layout.repr_fields().empty());
  // With no fields there is nothing to break over lines, so the text stays whole even though it is
  // wider than 3.
  EXPECT_EQ(LayoutRepr::repr({}, 3), "Layout()");
  Layout named;
  named.name = "top";
  named.size = 3;
  named.ratio = 2;
  const auto fields = named.repr_fields();
  EXPECT_EQ(fields, (std::vector<std::string>{"name='top'", "size=3", "ratio=2"}));
  EXPECT_EQ(LayoutRepr::repr(fields, 80), "Layout(name='top', size=3, ratio=2)");
  // Too wide for 10 columns, so each field moves to its own line with an indent of four.
  EXPECT_EQ(LayoutRepr::repr(fields, 10),
            "Layout(\n    name='top',\n    size=3,\n    ratio=2\n)");
  struct Case {
    std::string in, want;
  };
  // Double quotes are chosen only when the text has a single quote and no double one; with both,
  // single quotes stay and the inner one is escaped. Control bytes become escapes, while é passes
  // through.
  const Case cases[] = {
      {"plain", "'plain'"},           {"it's", "\"it's\""},
      {"a'b\"c", "'a\\'b\"c'"},       {"t\tn\nr\r\\", "'t\\tn\\nr\\r\\\\'"},
      {"\x01\x7f", "'\\x01\\x7f'"},   {"é", "'é'"},
  };
  for (const Case& c : cases) EXPECT_EQ(py_repr_str(c.in), c.want);
}

TEST(Layout, DeepLayoutIsFreedWithoutRecursion) {
  Layout root;
  Layout* node = &root;
  for (int i = 0; i < 100000; ++i) {
    std::vector<Layout> kids;
    kids.emplace_back();
    node->split_column(std::move(kids));
    // Points into the vector now owned by the parent, so it can be taken only after split_column
    // has stored the children.
    node = &node->children[0];
  }
  // Assigning an empty layout frees the whole chain of 100000 levels. Destroying it with one
  // nested call per level could exhaust the stack.
  root = Layout();
  EXPECT_TRUE(root.children.empty());
}

}  // namespace
}  // namespace vorn::layout
