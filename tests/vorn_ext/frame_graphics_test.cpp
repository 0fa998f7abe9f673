/*
 * Checks plan(), which takes the placements of the previous and the current frame plus the changed
 * cell spans, and answers which spans to clear and which graphics to draw. A table of small cases
 * fixes the rules for in-cells graphics and for overlays. A randomised test then compares the
 * clears with a slow column-by-column model. The last test feeds in so many changes that repeating
 * that model's work inside plan() would show up as a hang.
 */
#include "vorn_ext/frame/graphics.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace vorn_ext::frame::graphics {
namespace {

// Minimal graphic whose key and kind the test chooses. Two objects with equal keys count as the
// same picture: the untouched case puts a second object with key 1 in the same place and expects
// no draw.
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
  // Spans are half-open, so {0, 3, 4} is column 3 of row 0. In the moved case the old image held
  // columns 2 to 4 and the change rewrites column 3, which leaves 2 and 4 to clear. In the last
  // case the clear of columns 0 to 3 hits the unchanged overlay at column 3, so that one is drawn
  // again, while the graphic at column 6 is not touched.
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
    // Must stop the test on a mismatch, because the loop below indexes both lists by the expected
    // count.
    ASSERT_EQ(p.draws.size(), c.draws.size());
    for (std::size_t i = 0; i < c.draws.size(); ++i) {
      EXPECT_TRUE(p.draws[i].same_as(c.current[c.draws[i]]));
      // Compares pointers, so the draw has to carry the very object from the current frame and not
      // an equal picture from elsewhere.
      EXPECT_EQ(p.draws[i].graphic, c.current[c.draws[i]].graphic);
    }
  }
}

TEST(GraphicsPlan, ClearsAreTheColumnsNoChangeCovers) {
  // Changes in any order, overlapping, empty or reaching past the image:
  // the clears are exactly the runs of the vanished image's columns that no
  // change covers, row by row and left to right.
  const auto overlay = std::make_shared<TestGraphic>(1, false);
  // The fixed seed makes a failing round come back on the next run of the same build.
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    const Placement gone = place(overlay, rng() % 3, rng() % 6, 1 + rng() % 12, 1 + rng() % 3);
    std::vector<Change> changes(rng() % 7);
    for (Change& c : changes) {
      c.row = rng() % 6;
      c.start = rng() % 20;
      // Half of the changes end at or after their start, and are empty when the random length is
      // 0. The other half take an unrelated end that may lie before the start, and such a reversed
      // span covers nothing.
      c.end = rng() % 2 ? c.start + rng() % 6 : rng() % 20;
    }
    std::vector<Clear> want;
    for (std::size_t row = gone.row; row < gone.row + gone.height; ++row) {
      auto covered = [&](std::size_t column) {
        for (const Change& c : changes) {
          if (c.row == row && c.start <= column && column < c.end) return true;
        }
        return false;
      };
      // There is no step in the loop header: a covered column advances by one, an uncovered one
      // jumps to the end of its run.
      for (std::size_t column = gone.column; column < gone.column + gone.width;) {
        if (covered(column)) {
          ++column;
          continue;
        }
        const std::size_t start = column;
        while (column < gone.column + gone.width && !covered(column)) ++column;
        want.push_back(Clear{row, start, column});
      }
    }
    ASSERT_EQ(plan(std::vector<Placement>{gone}, {}, changes).clears, want) << "round " << round;
  }
}

TEST(GraphicsPlan, AWholeScreenOfChangesUnderAVanishedImageStaysFast) {
  // A 500 by 2,000 cell image gone while every other cell of 500 rows
  // changed: 500,000 changes, which a test of every column against every
  // change would take hours over.
  const auto overlay = std::make_shared<TestGraphic>(1, false);
  std::vector<Change> changes;
  for (std::size_t row = 0; row < 500; ++row) {
    for (std::size_t column = 0; column < 2000; column += 2) changes.push_back({row, column, column + 1});
  }
  const GraphicsPlan p = plan(std::vector<Placement>{place(overlay, 0, 0, 2000, 500)}, {}, changes);
  ASSERT_EQ(p.clears.size(), 500u * 1000u);
  // Changes take the even columns, so each row leaves 1000 single odd columns. Index 1001 is
  // therefore the second clear of row 1, column 3.
  EXPECT_EQ(p.clears[1001], (Clear{1, 3, 4}));
}

}  // namespace
}  // namespace vorn_ext::frame::graphics
