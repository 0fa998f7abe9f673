/*
 * Checks how a render target turns its settings into the console and options that a renderable
 * sees, and how the result reads as segments, text and frame. A probe records what it was handed
 * while it returns fixed segments, so one draw shows both the input and the filtered output. The
 * last test covers how facts and overrides are merged into capabilities, with an origin noted
 * beside each value.
 */
#include "vorn_ext/target.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn_ext/frame.h"

namespace vorn_ext::target {
namespace {

using vorn::Segment;
using vorn::Style;

// Draws a fixed list of segments and notes what it was given.
struct Probe final : vorn::Renderable {
  std::vector<Segment> out;
  // Mutable because vorn_render is const. Each draw overwrites it, so an expectation on it speaks
  // of the latest draw alone.
  mutable vorn::ConsoleOptions seen;
  mutable std::optional<TargetCapabilities> environment;
  std::vector<Segment> vorn_render(const vorn::Console& console,
                                   const vorn::ConsoleOptions& options) const override {
    seen = options;
    // The environment is reached through a pointer that may be null; the value noted earlier then
    // stays.
    if (console.render_environment()) environment = console.render_environment()->capabilities();
    return out;
  }
};

Probe probe_with_link_and_control() {
  Probe p;
  p.out = {Segment("go", Style::parse("bold red link https://x.test").value()),
           Segment::make_control("\x1b[1A"), Segment(" :smile:\n")};
  return p;
}

TEST(RenderTarget, ConsoleAndFiltering) {
  const Probe p = probe_with_link_and_control();
  {
    RenderTarget t;  // capture, 80 by 25, truecolor, not interactive, links on
    const auto segs = t.segments(p);
    ASSERT_EQ(segs.size(), 2u);  // the control segment is dropped
    EXPECT_EQ(*segs[0].style->link(), "https://x.test");
    EXPECT_EQ(p.seen.max_width, 80u);
    EXPECT_EQ(p.seen.height, 25u);
    EXPECT_EQ(p.environment, t.capabilities());
    // The link encloses the styled run: open link, bold red (1;31), "go", reset, close link. The
    // :smile: in a ready segment is written unchanged.
    EXPECT_EQ(t.text(p), "\x1b]8;;https://x.test\x1b\\\x1b[1;31mgo\x1b[0m\x1b]8;;\x1b\\ :smile:\n");
    EXPECT_EQ(t.frame(p).plain(), "go :smile:\n");
  }
  {
    RenderTarget t;
    t.color_system.reset();
    t.hyperlinks = false;
    t.interactive = true;
    t.width = 30;
    const auto segs = t.segments(p);
    // An interactive target keeps the control segment, so the cursor move also shows up in the
    // text. Bold stays in the segment's style, yet without a colour system no style codes are
    // written.
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_TRUE(segs[1].control);
    EXPECT_EQ(segs[0].style->link(), nullptr);
    EXPECT_TRUE(segs[0].style->is_on(vorn::Attr::Bold));
    EXPECT_EQ(t.text(p), "go\x1b[1A :smile:\n");
    EXPECT_EQ(t.console().no_color(), true);
    EXPECT_EQ(t.console().is_terminal(), true);
  }
  {
    RenderTarget t;
    t.unicode = false;
    (void)t.segments(p);
    EXPECT_EQ(p.seen.encoding, "ascii");
    EXPECT_FALSE(t.console().emoji());
    EXPECT_TRUE(t.console().ascii_only());
  }
  {
    RenderTarget t;
    // Zero counts as a real width: all three forms come out empty instead of falling back to 80.
    t.width = 0;
    EXPECT_TRUE(t.segments(p).empty());
    EXPECT_EQ(t.text(p), "");
    EXPECT_EQ(t.frame(p).height(), 0u);
  }
  {
    // Another console's size does not matter.
    RenderTarget small;
    small.width = 12;
    small.height = 3;
    RenderTarget big;
    big.width = 100;
    (void)small.segments_on(big.console(), p);
    EXPECT_EQ(p.seen.max_width, 12u);
    EXPECT_EQ(p.seen.min_width, 12u);
    EXPECT_EQ(p.seen.max_height, 3u);
  }
}

TEST(RenderTarget, ThemeReplacesTheDefault) {
  RenderTarget t;
  t.theme = vorn::Theme();
  t.theme.insert("mine", Style::parse("blue").value());
  const vorn::Console c = t.console();
  EXPECT_EQ(c.get_style(vorn::StyleType("mine")).value(), Style::parse("blue").value());
  EXPECT_EQ(c.theme().get("repr.number"), nullptr);
  // A name that the theme lacks is still read as a style definition, so "bold" works with any
  // theme.
  EXPECT_EQ(c.get_style(vorn::StyleType("bold")).value(), Style::parse("bold").value());
  EXPECT_NE(RenderTarget().console().theme().get("repr.number"), nullptr);
}

TEST(ResolveCapabilities, OriginsInOrder) {
  using O = CapabilityOrigin;
  // Shared by both blocks; the second one adds a height and changes the sixel fact, so their order
  // matters.
  TargetFacts facts;
  facts.is_terminal = true;
  facts.color_system = vorn::ColorSystem::EightBit;
  facts.sixel = SixelSupport::Inferred;
  {
    const auto d = resolve_capabilities(facts, {});
    EXPECT_EQ(d.capabilities.width, 80u);
    EXPECT_EQ(d.capabilities.height, 25u);
    EXPECT_EQ(d.capabilities.color_system, vorn::ColorSystem::EightBit);
    EXPECT_TRUE(d.capabilities.interactive);
    const std::vector<std::pair<std::string_view, O>> expected = {
        {"width", O::Default}, {"height", O::Default}, {"color_system", O::Detected},
        {"interactive", O::Detected}, {"unicode", O::Detected}, {"hyperlinks", O::Detected},
        {"sixel", O::Inferred}};
    EXPECT_EQ(d.origins, expected);
  }
  {
    TargetOverrides o;
    // The override is an optional within an optional: set on the outside and empty inside means
    // "configured to have no colour". A plain std::nullopt would leave it unset and let the
    // detected EightBit through.
    o.color_system = std::optional<vorn::ColorSystem>();
    o.width = 0;
    facts.height = 40;
    facts.sixel = SixelSupport::Confirmed;
    const auto d = resolve_capabilities(facts, o);
    EXPECT_EQ(d.capabilities.color_system, std::nullopt);
    EXPECT_EQ(d.capabilities.width, 0u);
    EXPECT_EQ(d.capabilities.height, 40u);
    EXPECT_EQ(d.origins[0].second, O::Configured);
    EXPECT_EQ(d.origins[1].second, O::Detected);
    EXPECT_EQ(d.origins[2].second, O::Configured);
    // A confirmed sixel fact counts as Detected, while the inferred one above kept the origin
    // Inferred.
    EXPECT_EQ(d.origins[6].second, O::Detected);
    EXPECT_EQ(d.origins.size(), 7u);
  }
  EXPECT_EQ(kind_name(TargetKind::PlainStream), "plain_stream");
  EXPECT_EQ(sixel_name(SixelSupport::Confirmed), "confirmed");
}

}  // namespace
}  // namespace vorn_ext::target
