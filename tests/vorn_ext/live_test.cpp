/*
 * Checks a coordinator that keeps live regions at the bottom of a terminal and rewrites them in
 * place. The tests add, update or remove regions, call refresh, and compare the exact bytes that
 * reached a recording writer. After a paint the cursor rests on the line below the last row, so
 * the next paint first moves up and afterwards comes back down. Other tests cover printing above
 * the regions, refused content, closing, write errors, resizing, and images drawn over the text.
 */
#include "vorn_ext/live.h"

#include <gtest/gtest.h>

#include <memory>

#include "vorn/style.h"
#include "vorn_ext/frame/graphics.h"

namespace vorn_ext::live {
namespace {

using vorn::Segment;

// Records everything written; can be told to fail.
struct Recorder final : Writer {
  std::string bytes;
  int flushes = 0;
  // Only write_all honours this; flush still succeeds.
  bool fail = false;
  vorn::Result<vorn::Unit, std::string> write_all(std::string_view b) override {
    if (fail) return vorn::err(std::string("disk full"));
    bytes += b;
    return vorn::Unit{};
  }
  vorn::Result<vorn::Unit, std::string> flush() override {
    ++flushes;
    return vorn::Unit{};
  }
  // Empties the record, so the next expectation sees only the bytes written after this call.
  std::string take() { return std::exchange(bytes, {}); }
};

target::RenderTarget terminal(std::size_t width, std::size_t height) {
  target::RenderTarget t;
  t.kind = target::TargetKind::Terminal;
  t.width = width;
  t.height = height;
  t.interactive = true;
  return t;
}

struct Fixture {
  // Points into the writer that `live` owns, so it is valid only as long as `live` is.
  Recorder* out;
  std::unique_ptr<LiveCoordinator> live;

  explicit Fixture(target::RenderTarget t,
                   std::shared_ptr<frame::graphics::PlacementSource> source = nullptr) {
    auto writer = std::make_unique<Recorder>();
    // The pointer has to be taken before the writer is moved into the coordinator.
    out = writer.get();
    live = std::make_unique<LiveCoordinator>(std::move(t), std::move(writer), std::move(source));
  }
};

std::vector<Segment> text(std::string_view s) { return {Segment(std::string(s))}; }

TEST(LiveCoordinator, NotInteractiveWritesOnlyPrintedLinesAndTheEnd) {
  target::RenderTarget t;
  t.width = 10;
  Fixture f(t);
  auto id = f.live->add(text("region one is long"));
  ASSERT_TRUE(id);
  ASSERT_TRUE(f.live->update(*id, text("region one is longer")));
  ASSERT_TRUE(f.live->refresh());
  EXPECT_EQ(f.out->bytes, "");
  ASSERT_TRUE(f.live->print(text("printed words here")));
  // A printed line is folded at the full width of 10. The region shows up only when finish() is
  // called, in its updated form and cut to the width: "region one".
  EXPECT_EQ(f.out->take(), "printed \nwords here\n");
  ASSERT_TRUE(f.live->finish());
  EXPECT_EQ(f.out->take(), "region one\n");
}

TEST(LiveCoordinator, TooSmallTerminalsPaintNothing) {
  // One column and one row are kept free, so a size of 1 in either direction leaves nothing to
  // paint on.
  for (const auto& [w, h] : {std::pair{1, 10}, std::pair{10, 1}}) {
    Fixture f(terminal(w, h));
    ASSERT_TRUE(f.live->add(text("x")));
    ASSERT_TRUE(f.live->refresh());
    EXPECT_EQ(f.out->bytes, "");
  }
}

TEST(LiveCoordinator, PaintsAtMostHeightMinusOneRowsOneColumnNarrower) {
  Fixture f(terminal(80, 5));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(f.live->add(text(std::string(100, 'a' + i))));
  ASSERT_TRUE(f.live->refresh());
  // Ten regions compete for 5 - 1 = 4 rows, and their 100 characters are cut to 80 - 1 = 79 cells.
  ASSERT_EQ(f.live->painted().size(), 4u);
  for (const Row& r : f.live->painted()) EXPECT_EQ(r.frame.row_width(0), 79u);
}

TEST(LiveCoordinator, RepaintsOnlyWhatChanged) {
  Fixture f(terminal(80, 24));
  const std::string long_row(60, '-');
  auto a = f.live->add(text(long_row));
  auto b = f.live->add(text("status"));
  ASSERT_TRUE(a && b);

  ASSERT_TRUE(f.live->refresh());
  // The first paint hides the cursor; then each row is cleared, written and followed by a newline
  // and a return.
  EXPECT_EQ(f.out->take(), "\x1b[?25l\r\x1b[2K" + long_row + "\n\r\r\x1b[2Kstatus\n\r");
  EXPECT_EQ(f.out->flushes, 1);

  // Nothing changed: nothing written, not even a flush.
  ASSERT_TRUE(f.live->refresh());
  EXPECT_EQ(f.out->bytes, "");
  EXPECT_EQ(f.out->flushes, 1);

  // One cell in column 30 of the row two above the cursor.
  std::string changed = long_row;
  changed[30] = 'X';
  ASSERT_TRUE(f.live->update(*a, text(changed)));
  ASSERT_TRUE(f.live->refresh());
  // Columns in the escape sequence count from 1, so index 30 becomes column 31.
  EXPECT_EQ(f.out->take(), "\r\x1b[2A\x1b[31GX\r\x1b[2B");
  EXPECT_EQ(f.out->flushes, 2);

  // A shorter row ends its patch by erasing the rest of the line.
  ASSERT_TRUE(f.live->update(*a, text(changed.substr(0, 55))));
  ASSERT_TRUE(f.live->refresh());
  EXPECT_EQ(f.out->take(), "\r\x1b[2A\x1b[56G\x1b[0K\r\x1b[2B");

  // A short row is cheaper to rewrite whole.
  ASSERT_TRUE(f.live->update(*b, text("stop")));
  ASSERT_TRUE(f.live->refresh());
  // A patch would need a 4-byte move to column 3, "op" and a 4-byte erase, 10 bytes in all;
  // clearing the line and writing "stop" takes 8.
  EXPECT_EQ(f.out->take(), "\r\x1b[1A\x1b[2Kstop\r\x1b[1B");

  // Removing every region wipes the rows and shows the cursor.
  ASSERT_TRUE(f.live->remove(*a));
  ASSERT_TRUE(f.live->remove(*b));
  ASSERT_TRUE(f.live->refresh());
  // After clearing both rows the cursor goes back up by 2, so later output starts where the
  // regions were.
  EXPECT_EQ(f.out->take(), "\r\x1b[2A\x1b[2K\n\r\x1b[2K\n\r\x1b[2A\x1b[?25h");
}

TEST(LiveCoordinator, UncertainWidthsAreRewrittenWhole) {
  // The terminal may draw these glyphs wider or narrower than computed, so a jump to a column
  // behind them could land on the wrong cell. Although only the last cell changes, the row is
  // written again from its start.
  for (const std::string glyph : {"\xc2\xb1", "\xe2\x9c\x94\xef\xb8\x8f"}) {
    Fixture f(terminal(80, 24));
    const std::string row = glyph + std::string(50, '.');
    auto a = f.live->add(text(row));
    ASSERT_TRUE(f.live->refresh());
    f.out->take();
    std::string changed = row;
    changed.back() = '!';
    ASSERT_TRUE(f.live->update(*a, text(changed)));
    ASSERT_TRUE(f.live->refresh());
    EXPECT_EQ(f.out->take(), "\r\x1b[1A\x1b[2K" + changed + "\r\x1b[1B");
  }
}

TEST(LiveCoordinator, PrintGoesAboveTheRegions) {
  Fixture f(terminal(20, 10));
  ASSERT_TRUE(f.live->add(text("live")));
  ASSERT_TRUE(f.live->refresh());
  f.out->take();
  ASSERT_TRUE(f.live->print(text("hello")));
  // The region is wiped and the cursor moved up to its first row, the line is written there, and
  // the region is painted again below it.
  EXPECT_EQ(f.out->take(),
            "\r\x1b[1A\x1b[2K\n\r\x1b[1A" "hello\n\r" "\r\x1b[2Klive\n\r");
}

TEST(LiveCoordinator, RefusesBadContentForeignIdsAndClosedUse) {
  Fixture f(terminal(20, 10));
  Fixture other(terminal(20, 10));
  auto id = f.live->add(text("ok"));
  auto foreign = other.live->add(text("x"));
  ASSERT_TRUE(id && foreign);

  vorn::Style tabbed_link = vorn::Style().with_link("https://x.test/\t");
  // These are an escape sequence, a carriage return, a C1 control encoded in UTF-8, a tab inside a
  // link target, and a control segment. Any of them could move the cursor or break a sequence and
  // put the tracked position out of step with the screen.
  const std::vector<std::vector<Segment>> bad = {
      text("a\x1b[2Jb"), text("a\rb"), text("\xc2\x9b"), {Segment("x", tabbed_link)},
      {Segment::make_control("\x1b[H")}};
  for (const auto& content : bad) {
    auto r = f.live->update(*id, content);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "live region error: UnsupportedControl");
    EXPECT_FALSE(f.live->add(content));
    EXPECT_FALSE(f.live->print(content));
  }
  // Tabs, newlines and non-ASCII letters are accepted as ordinary content.
  EXPECT_TRUE(validate(text("tab\tand\nnewline \xc3\xa9")));
  ASSERT_TRUE(f.live->refresh());
  // The refused updates left the region's earlier content in place.
  EXPECT_EQ(f.live->painted().at(0).output, "ok");

  // Both ids are the first given out by their own coordinator, yet the foreign one is refused.
  EXPECT_EQ(f.live->update(*foreign, text("y")).error().message(),
            "live region error: InvalidRegion");
  ASSERT_TRUE(f.live->remove(*id));
  EXPECT_EQ(f.live->remove(*id).error().message(), "live region error: InvalidRegion");

  ASSERT_TRUE(f.live->finish());
  f.out->take();
  EXPECT_EQ(f.live->add(text("z")).error().message(), "live region error: Closed");
  EXPECT_EQ(f.live->refresh().error().message(), "live region error: Closed");
  EXPECT_EQ(f.live->print(text("z")).error().message(), "live region error: Closed");
  EXPECT_EQ(f.live->resize(5, 5).error().message(), "live region error: Closed");
  // Finishing twice is allowed and writes nothing the second time, while the other calls report
  // Closed.
  EXPECT_TRUE(f.live->finish());
  EXPECT_EQ(f.out->bytes, "");
}

TEST(LiveCoordinator, WriteErrorsFinish) {
  Fixture f(terminal(20, 10));
  ASSERT_TRUE(f.live->add(text("x")));
  f.out->fail = true;
  auto r = f.live->refresh();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "live output: disk full");
  // A failed write closes the coordinator as well as returning the writer's message.
  EXPECT_TRUE(f.live->finished());
}

TEST(LiveCoordinator, ResizeAndDropShowTheCursor) {
  {
    Fixture f(terminal(20, 10));
    ASSERT_TRUE(f.live->add(text("x")));
    ASSERT_TRUE(f.live->refresh());
    f.out->take();
    ASSERT_TRUE(f.live->resize(1, 10));
    // At width 1 nothing can be painted, so the cursor is shown again and the painted rows are
    // forgotten. The resize to 30 paints at once, without a refresh.
    EXPECT_EQ(f.out->take(), "\x1b[?25h");
    EXPECT_TRUE(f.live->painted().empty());
    ASSERT_TRUE(f.live->resize(30, 10));
    EXPECT_EQ(f.out->take(), "\x1b[?25l\r\x1b[2Kx\n\r");
  }
  {
    // Dropping an open coordinator finishes it; the writer goes with it, so it
    // copies what it is given.
    struct Copier final : Writer {
      std::string* copy = nullptr;
      vorn::Result<vorn::Unit, std::string> write_all(std::string_view b) override {
        *copy += b;
        return vorn::Unit{};
      }
      vorn::Result<vorn::Unit, std::string> flush() override { return vorn::Unit{}; }
    };
    // Declared outside the inner block so that it outlives the coordinator, whose destructor still
    // writes through the pointer.
    std::string seen;
    {
      auto copier = std::make_unique<Copier>();
      copier->copy = &seen;
      LiveCoordinator live(terminal(20, 10), std::move(copier));
      ASSERT_TRUE(live.add(text("x")));
      ASSERT_TRUE(live.refresh());
      // Clearing here leaves only what the destructor writes: the region wiped and the cursor
      // shown.
      seen.clear();
    }
    EXPECT_EQ(seen, "\r\x1b[1A\x1b[2K\n\r\x1b[1A\x1b[?25h");
  }
}

// An overlay image on every line that shows a "@", and its release text.
struct TestGraphic final : frame::Graphic {
  std::string debug() const override { return "img"; }
  std::uint64_t key() const override { return 7; }
  std::string draw(std::size_t) const override { return "<img>"; }
  // Marks the image as an overlay, so it is drawn after the row's text by moving the cursor to its
  // column.
  bool in_cells() const override { return false; }
};

struct Source final : frame::graphics::PlacementSource {
  std::shared_ptr<const frame::Graphic> graphic = std::make_shared<TestGraphic>();
  std::vector<Segment> prepare(std::vector<Segment> line) override { return line; }
  std::vector<frame::Placement> placements(const frame::Frame& f) override {
    std::vector<frame::Placement> out;
    if (f.height() == 0) return out;
    // The position found is a byte index used as a column, which holds because the test text is
    // ASCII.
    const std::string plain = f.plain();
    if (const auto at = plain.find('@'); at != std::string::npos) {
      out.push_back(frame::Placement{graphic, 0, at, 1, 1, 0});
      out.push_back(frame::Placement{graphic, 1, at, 1, 1, 0});  // not on row 0: dropped
    }
    return out;
  }
  std::optional<std::chrono::nanoseconds> next_change() override { return std::nullopt; }
  std::string release(std::span<const frame::Placement> p) override {
    return "<release " + std::to_string(p.size()) + ">";
  }
};

TEST(LiveCoordinator, DrawsImagesThroughThePlan) {
  Fixture f(terminal(40, 10), std::make_shared<Source>());
  auto id = f.live->add(text("ab@cdefghijklmnopqrstuvwxyz"));
  ASSERT_TRUE(f.live->refresh());
  // "@" has index 2, so the image goes to column 3, after the whole row has been written.
  EXPECT_EQ(f.out->take(), "\x1b[?25l\r\x1b[2Kab@cdefghijklmnopqrstuvwxyz\x1b[3G<img>\n\r");
  ASSERT_EQ(f.live->painted().at(0).frame.placements().size(), 1u);

  // A change elsewhere on the row leaves the overlay alone.
  ASSERT_TRUE(f.live->update(*id, text("ab@cdefghijklmnopqrstuvwxyZ")));
  ASSERT_TRUE(f.live->refresh());
  // The changed letter has index 26, hence column 27. The image is not sent again because its
  // placement is the same as before.
  EXPECT_EQ(f.out->take(), "\r\x1b[1A\x1b[27GZ\r\x1b[1B");

  // Printed lines with images are released at the end.
  ASSERT_TRUE(f.live->print(text("@")));
  f.out->take();
  ASSERT_TRUE(f.live->finish());
  // The release text comes after the region is wiped and before the cursor is shown.
  EXPECT_EQ(f.out->take(), "\r\x1b[1A\x1b[2K\n\r\x1b[1A<release 1>\x1b[?25h");
}

TEST(Uncertain, WidthsTerminalsDisagreeOn) {
  struct Case { std::string_view text; bool uncertain; };
  // Box drawing and block characters have ambiguous width in Unicode too, yet count as certain
  // here. The joiner's literal is split before "b" because that letter would otherwise be read as
  // another digit of the hex escape.
  const Case cases[] = {
      {"plain ascii", false},          {"\xc2\xb1", true},           // plus-minus, ambiguous
      {"\xe2\x94\x80\xe2\x96\x88", false},                            // box drawing, block
      {"\xe2\x9c\x94\xef\xb8\x8f", true},                             // variation selector
      {"a\xe2\x80\x8d" "b", true},    {"1\xe2\x83\xa3", true},        // joiner, keycap
      {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", true},                     // regional indicators
      {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", true},                     // skin tone
      {"\xf3\xa0\x80\xa0", true},                                     // tag character
      {"\xe4\xb8\xad\xc3\xb1", false},                                // wide CJK, n-tilde
      {"\xc3\xa9", true},                                             // e-acute is ambiguous
      {"\xc2\xa7", true},                                             // section sign
  };
  for (const Case& c : cases) EXPECT_EQ(uncertain(c.text), c.uncertain) << c.text;
}

}  // namespace
}  // namespace vorn_ext::live
