/*
 * Builds chains of errors and checks what a traceback collects from them, the text and spans it
 * lays out, and the panel it renders. Chains are made from the root upwards, since each error
 * points at one made before it, while Traceback::create follows source() from the top error down.
 * Renders go through a console of fixed width, without colours unless a colour system is passed,
 * so most results are compared as plain strings. The last test compares a coloured render with a
 * golden file.
 */
#include "vorn/traceback.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn/protocol/region.h"
#include "vorn/style.h"

#include "test_support.h"

namespace vorn::traceback {
namespace traceback_test {

Console make_console(std::size_t width, std::optional<ColorSystem> colors = std::nullopt) {
  return testing::detached_console(width, colors);
}

// A chain of errors: each link names the next.
class ChainError final : public ErrorSource {
 public:
  // The source is borrowed, not owned, so it must outlive the walk along the chain; the tests
  // therefore declare the root first and the top last. A null source ends the chain.
  ChainError(std::string message, const ChainError* source) : message_(std::move(message)), source_(source) {}
  std::string message() const override { return message_; }
  const ErrorSource* source() const override { return source_; }

 private:
  std::string message_;
  const ChainError* source_;
};

std::string render_plain(const Traceback& tb, std::size_t width) {
  const Console console = make_console(width);
  return Console::segments_to_plain(tb.vorn_render(console, console.options()));
}

Style parsed(std::string_view definition) { return std::move(Style::parse(definition)).value(); }

TEST(Traceback, CollectsTheSourceChainNearestFirst) {
  const ChainError root("disk full", nullptr);
  const ChainError middle("write failed", &root);
  const ChainError top("save failed", &middle);
  const Traceback tb = Traceback::create(top);
  EXPECT_EQ(tb.message, "save failed");
  EXPECT_EQ(tb.causes, (std::vector<std::string>{"write failed", "disk full"}));
  EXPECT_EQ(tb.content().plain(),
            "save failed\n\nCaused by:\n  1: write failed\n  2: disk full");

  // The temporary error is gone once this statement ends, so the checks below also need the
  // traceback to hold the message itself rather than refer back to the error.
  const Traceback alone = Traceback::create(ChainError("only", nullptr));
  EXPECT_TRUE(alone.causes.empty());
  EXPECT_EQ(alone.content().plain(), "only");
}

TEST(Traceback, EngineErrorShowsItsDisplayedForm) {
  const VornError error = VornError::json("bad thing at line 1 column 2");
  const Traceback tb = Traceback::create(error);
  EXPECT_EQ(tb.message, error.to_string());
  EXPECT_TRUE(tb.causes.empty());
}

TEST(Traceback, ContentStyles) {
  const ChainError cause("B", nullptr);
  const Traceback tb = Traceback::create(ChainError("A", &cause));
  const Text text = tb.content();
  ASSERT_EQ(text.plain(), "A\n\nCaused by:\n  1: B");
  // In "A\n\nCaused by:\n  1: B" the dim span runs from the first line break at 1 to the end of
  // the heading at 13, and B sits at 19. The line break and "  1: " between them carry no span.
  const std::vector<Span> want = {
      {0, 1, parsed("bold red")},
      {1, 13, parsed("dim")},
      {19, 20, parsed("red")},
  };
  EXPECT_EQ(text.spans(), want);
}

TEST(Traceback, ContentLayoutCases) {
  struct Case {
    std::string message;
    std::size_t width;
    std::string want;
  };
  // At width 40 the borders and one blank on either side leave 36 cells for text. In the last case
  // seven words take 7 * 4 + 6 = 34 cells and an eighth would make 39, so the line breaks before
  // hhhh.
  const std::vector<Case> cases = {
      // No source: the message alone, no blank line and no "Caused by:".
      {"boom", 40,
       "┏━ Traceback (most recent call last) ━━┓\n"
       "┃ boom                                 ┃\n"
       "┗━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┛"},
      // A line break spans two content lines; a carriage return goes.
      {"one\ntw\ro", 40,
       "┏━ Traceback (most recent call last) ━━┓\n"
       "┃ one                                  ┃\n"
       "┃ two                                  ┃\n"
       "┗━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┛"},
      // A message longer than the inner width wraps inside the panel.
      {"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii", 40,
       "┏━ Traceback (most recent call last) ━━┓\n"
       "┃ aaaa bbbb cccc dddd eeee ffff gggg   ┃\n"
       "┃ hhhh iiii                            ┃\n"
       "┗━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┛"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(render_plain(Traceback(c.message, {}), c.width), c.want);
  }
}

TEST(Traceback, PanelIsOneRegionLabelledWithTheTitle) {
  struct Sink final : RegionSink {
    RegionId enter(const RegionInfo& info) override {
      infos.push_back(info);
      return 7;
    }
    void exit(RegionId) override {}
    std::vector<RegionInfo> infos;
  };
  Console console = make_console(50);
  auto sink = std::make_shared<Sink>();
  console.set_region_sink(sink);
  const std::vector<Segment> out = Traceback("x", {}).vorn_render(console, console.options());
  ASSERT_EQ(sink->infos.size(), 1u);
  EXPECT_EQ(sink->infos[0].role, RegionRole::panel());
  EXPECT_EQ(sink->infos[0].label, std::optional<std::string>("Traceback (most recent call last)"));
  for (const Segment& s : out) {
    // Line ends are passed over; each other segment, borders and padding included, must carry the
    // id that enter() returned.
    if (s.text == "\n") continue;
    ASSERT_TRUE(s.style.has_value()) << s.text;
    EXPECT_EQ(protocol::region_of(*s.style), std::optional<RegionId>(7)) << s.text;
  }
}

TEST(Traceback, GoldenStyledRender) {
  const ChainError root("no such key: \"port\"", nullptr);
  const ChainError cause("could not read settings", &root);
  const Traceback tb = Traceback::create(ChainError("start-up failed", &cause));
  const Console console = make_console(50, ColorSystem::Standard);
  const std::string actual = console.segments_to_string(tb.vorn_render(console, console.options()));
  testing::expect_golden_file("traceback/chain.txt", actual);
}

}  // namespace traceback_test
}  // namespace vorn::traceback
