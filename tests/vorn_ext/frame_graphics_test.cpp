#include "vorn_ext/frame/graphics.h"

#include <gtest/gtest.h>

#include <memory>

namespace vorn_ext::frame::graphics {
namespace {

struct TestGraphic final : Graphic {
  TestGraphic(std::uint64_t k, bool cells) : k(k), cells(cells) {}
  std::string debug() const override { return "test"; }
  std::uint64_t key() const override { return k; }
  std::string draw(std::size_t i) const override { return "<img" + std::to_string(i) + ">"; }
  bool in_cells() const override { return cells; }
  std::uint64_t k;
  bool cells;
};

Placement place(std::shared_ptr<const Graphic> g, std::size_t row, std::size_t column,
                std::size_t width, std::size_t height = 1) {
  return Placement{std::move(g), row, column, width, height, 0};
}

TEST(GraphicsPlan, ClearsAndDraws) {
  const auto overlay = std::make_shared<TestGraphic>(1, false);
  const auto cells = std::make_shared<TestGraphic>(2, true);
  const auto same_picture = std::make_shared<TestGraphic>(1, false);
  const auto other = std::make_shared<TestGraphic>(3, false);

  struct Case {
    const char* title;
    std::vector<Placement> previous, current;
    std::vector<Change> changes;
    std::vector<Clear> clears;
    std::vector<std::size_t> draws;  // indices into current
  };
  const Case cases[] = {
      {"nothing", {}, {}, {}, {}, {}},
      {"new placement", {}, {place(overlay, 0, 0, 2)}, {}, {}, {0}},
      {"new in-cells placement", {}, {place(cells, 0, 0, 2)}, {}, {}, {0}},
      {"unchanged, untouched", {place(overlay, 0, 0, 2)}, {place(same_picture, 0, 0, 2)},
       {{0, 5, 6}}, {}, {}},
      {"unchanged in cells, covered", {place(cells, 0, 0, 2)}, {place(cells, 0, 0, 2)},
       {{0, 0, 2}}, {}, {}},
      {"unchanged overlay, covered", {place(overlay, 0, 0, 2)}, {place(overlay, 0, 0, 2)},
       {{0, 1, 2}}, {}, {0}},
      {"overlay moved right", {place(overlay, 0, 2, 3)}, {place(overlay, 0, 3, 3)},
       {{0, 3, 4}}, {{0, 2, 3}, {0, 4, 5}}, {0}},
      {"vanished in cells", {place(cells, 0, 0, 4)}, {}, {}, {}, {}},
      {"vanished overlay with a change", {place(overlay, 0, 2, 4)}, {}, {{0, 3, 5}},
       {{0, 2, 3}, {0, 5, 6}}, {}},
      {"vanished two-row overlay, no changes", {place(overlay, 1, 0, 2, 2)}, {}, {},
       {{1, 0, 2}, {2, 0, 2}}, {}},
      {"zero-sized", {place(overlay, 0, 0, 0)}, {}, {}, {}, {}},
      {"clear of another overlay redraws an unchanged one",
       {place(overlay, 0, 0, 4), place(other, 0, 3, 2), place(cells, 0, 6, 2)},
       {place(cells, 0, 6, 2), place(other, 0, 3, 2)}, {}, {{0, 0, 4}}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const GraphicsPlan p = plan(c.previous, c.current, c.changes);
    EXPECT_EQ(p.clears, c.clears);
    ASSERT_EQ(p.draws.size(), c.draws.size());
    for (std::size_t i = 0; i < c.draws.size(); ++i) {
      EXPECT_TRUE(p.draws[i].same_as(c.current[c.draws[i]]));
      EXPECT_EQ(p.draws[i].graphic, c.current[c.draws[i]].graphic);
    }
  }
}

}  // namespace
}  // namespace vorn_ext::frame::graphics
