/*
 * Checks what renderables share: the default Renderable methods, fitting a measurement to the
 * available width, and region ids carried in segment styles. Small stubs count or record their
 * calls, so the tests can see whether and in what order they were asked. For a region,
 * report_region enters it at the console's sink, renders the content and exits, and the returned
 * segments carry the id the sink gave out. With no sink set, the content comes back untagged.
 */
#include "vorn/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/console.h"

#include "test_support.h"

namespace vorn {
namespace {

Console quiet_console() { return testing::detached_console(80); }

// Keeps every default but vorn_render.
struct Plain : Renderable {
  std::vector<Segment> vorn_render(const Console&, const ConsoleOptions&) const override {
    return {Segment("x")};
  }
};

// Measures as told and counts the calls.
struct Measured : Renderable {
  Measurement m;
  mutable int calls = 0;
  explicit Measured(Measurement m) : m(m) {}
  std::vector<Segment> vorn_render(const Console&, const ConsoleOptions&) const override {
    return {};
  }
  // Returns m as it is, even with a minimum above the maximum, so get_measurement has to put it
  // right.
  Measurement measure(const Console&, const ConsoleOptions&) const override {
    ++calls;
    return m;
  }
};

TEST(Renderable, Defaults) {
  const Console console = quiet_console();
  ConsoleOptions options = console.options();
  // Differs from the console's own 80, so a result of 33 must come from the options passed in. The
  // default measure claims the full width as both minimum and maximum.
  options.max_width = 33;
  const Plain plain;
  EXPECT_EQ(plain.measure(console, options), (Measurement{33, 33}));
  EXPECT_FALSE(plain.fit_to_measurement());
  EXPECT_FALSE(plain.printed_text().has_value());
  EXPECT_FALSE(plain.vertical().has_value());
}

TEST(Measurement, GetCapsAtTheAvailableWidth) {
  struct Case {
    Measurement measured;
    std::size_t max_width;
    Measurement expected;
    bool asked;
  };
  // A width of 0 is answered without asking the renderable. A minimum above the maximum is lowered
  // to it, so {3, 0} gives {0, 0}. At 40 just the maximum of {30, 50} is cut, at 20 both ends.
  const Case cases[] = {
      {{5, 10}, 0, {0, 0}, false},
      {{3, 0}, 80, {0, 0}, true},
      {{30, 50}, 40, {30, 40}, true},
      {{30, 50}, 20, {20, 20}, true},
      {{2, 7}, 80, {2, 7}, true},
  };
  const Console console = quiet_console();
  for (const Case& c : cases) {
    const Measured r(c.measured);
    ConsoleOptions options = console.options();
    options.max_width = c.max_width;
    EXPECT_EQ(protocol::get_measurement(console, options, r), c.expected) << c.max_width;
    EXPECT_EQ(r.calls, c.asked ? 1 : 0);
  }
}

TEST(Region, TagRegion) {
  std::vector<Segment> segs = {Segment::make_control("\x1b[H"), Segment("a"),
                               Segment("b", Style::parse("bold").value())};
  protocol::tag_region(segs, 7);
  // Control segments are passed over.
  EXPECT_EQ(segs[0], Segment::make_control("\x1b[H"));
  ASSERT_TRUE(segs[1].style.has_value());
  // The id travels as a meta entry in the style; a segment without a style gets one holding
  // nothing else.
  EXPECT_EQ(*segs[1].style, Style::from_meta(Meta{{"vorn.region", MetaValue::from_int(7)}}));
  // Tagging adds to an existing style rather than replacing it.
  EXPECT_TRUE(segs[2].style->is_on(Attr::Bold));
  EXPECT_EQ(protocol::region_of(*segs[2].style), std::optional<RegionId>(7));

  // A second tagging keeps the inner id.
  protocol::tag_region(segs, 9);
  EXPECT_EQ(protocol::region_of(*segs[1].style), std::optional<RegionId>(7));
  EXPECT_EQ(protocol::region_of(*segs[2].style), std::optional<RegionId>(7));
}

TEST(Region, NonIntegerValueIsReplacedInPlace) {
  const Style odd = Style::from_meta(
      Meta{{"a", MetaValue::from_int(1)}, {"vorn.region", MetaValue::from_str("x")}});
  // A string under the region key is no id, so the segment counts as untagged and may be tagged
  // below.
  EXPECT_FALSE(protocol::region_of(odd).has_value());
  EXPECT_FALSE(protocol::region_of(Style()).has_value());
  EXPECT_FALSE(protocol::region_of(Style::from_meta(Meta{{"a", MetaValue::from_int(1)}})).has_value());
  std::vector<Segment> segs = {Segment("t", odd)};
  protocol::tag_region(segs, 3);
  const Meta* meta = segs[0].style->meta();
  ASSERT_NE(meta, nullptr);
  // Still two entries: the value is overwritten in its place, and the unrelated entry before it
  // survives.
  ASSERT_EQ(meta->entries.size(), 2u);
  EXPECT_EQ(meta->entries[1].first, "vorn.region");
  EXPECT_EQ(meta->entries[1].second, MetaValue::from_int(3));
}

TEST(Region, Labels) {
  const RegionInfo info(RegionRole::rule());
  // Labels are trimmed, and one with nothing left counts as no label.
  EXPECT_FALSE(info.with_label(" \t  ").label.has_value());
  EXPECT_FALSE(info.with_label("").label.has_value());
  EXPECT_EQ(info.with_label(" Title ").label, std::optional<std::string>("Title"));
  // The ideographic and no-break spaces are trimmed too, while the space inside the label stays.
  EXPECT_EQ(info.with_label("\u3000Mid dle\u00a0").label, std::optional<std::string>("Mid dle"));
  EXPECT_EQ(RegionInfo(RegionRole::body_cell(2, 3)).role, (RegionRole{RegionRole::Kind::BodyCell, 2, 3, 0}));
}

// Ids start at 100 and rise by one per enter, so tests can predict them. A region without a label
// is logged as a dash.
struct RecordingSink : RegionSink {
  std::vector<std::string> events;
  RegionId next = 100;
  RegionId enter(const RegionInfo& info) override {
    events.push_back("enter " + info.label.value_or("-"));
    return next++;
  }
  void exit(RegionId id) override { events.push_back("exit " + std::to_string(id)); }
};

TEST(Region, ReportRegionWithoutSinkRendersOnly) {
  const Console console = quiet_console();
  bool labelled = false;
  const std::vector<Segment> out = protocol::report_region(
      console, RegionRole::panel(),
      [&] {
        labelled = true;
        return std::string("x");
      },
      [] { return std::vector<Segment>{Segment("a"), Segment("b")}; });
  EXPECT_EQ(out, (std::vector<Segment>{Segment("a"), Segment("b")}));
  EXPECT_FALSE(labelled);
  EXPECT_FALSE(protocol::enter_region(console, [] { return RegionInfo(); }).has_value());
}

TEST(Region, NestedRegionsKeepTheInnermostId) {
  Console console = quiet_console();
  auto sink = std::make_shared<RecordingSink>();
  // The test keeps its own pointer to the sink to read the events afterwards.
  console.set_region_sink(sink);
  const std::vector<Segment> out =
      protocol::report_region(console, RegionRole::panel(), [] { return std::string(" Outer "); }, [&] {
        // Runs while the outer region, id 100, is open, so it gets 101. When the outer region tags
        // the combined segments, "in" already has an id and keeps it, and "out" gets 100.
        std::vector<Segment> inner = protocol::report_region(
            console, RegionRole::rule(), [] { return std::optional<std::string>(); },
            [] { return std::vector<Segment>{Segment("in")}; });
        inner.push_back(Segment("out"));
        return inner;
      });
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(protocol::region_of(*out[0].style), std::optional<RegionId>(101));
  EXPECT_EQ(protocol::region_of(*out[1].style), std::optional<RegionId>(100));
  // The inner region is left before the outer one.
  EXPECT_EQ(sink->events,
            (std::vector<std::string>{"enter Outer", "enter -", "exit 101", "exit 100"}));

  {
    // The guard reports the exit when it is destroyed, so the enclosing block has to end before
    // the last event is checked.
    std::optional<RegionGuard> guard =
        protocol::enter_region(console, [] { return RegionInfo(RegionRole::table()).with_label("T"); });
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(guard->id(), 102u);
  }
  EXPECT_EQ(sink->events.back(), "exit 102");
}

TEST(HighlightError, Messages) {
  EXPECT_EQ(HighlightError::unknown_theme("my\"theme").message(),
            "unknown syntax theme \"my\\\"theme\"");
  // Backslashes and line breaks in the name are escaped like quotes, which keeps the message on
  // one line.
  EXPECT_EQ(HighlightError::unknown_theme("a\\b\n").message(), "unknown syntax theme \"a\\\\b\\n\"");
  EXPECT_EQ(HighlightError::failed("boom").message(), "syntax highlighting failed: boom");
}

}  // namespace
}  // namespace vorn
