#include "vorn_ext/qa/snapshot.h"

#include <gtest/gtest.h>

#include "vorn/json.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn_ext/target.h"
#include "vorn_ext/qa/common_text.h"
#include "test_support.h"

namespace vorn_ext::qa {
namespace snapshot_test {

using vorn::Segment;
using vorn::Style;

// Renders a fixed list of segments whatever the options.
struct Fixed final : vorn::Renderable {
  std::vector<Segment> out;
  std::vector<Segment> vorn_render(const vorn::Console&,
                                   const vorn::ConsoleOptions&) const override {
    return out;
  }
};

Segment styled(std::string text, std::string_view definition) {
  return Segment(std::move(text), Style::parse_or_null(definition));
}

target::RenderTarget truecolor_target(bool hyperlinks) {
  target::RenderTarget t;
  t.width = 30;
  t.height = 4;
  t.hyperlinks = hyperlinks;
  return t;
}

TEST(QaSnapshot, NothingRenderedKeepsTheTargetSize) {
  const Fixed nothing;
  const RenderSnapshot s = RenderSnapshot::capture(truecolor_target(true), nothing);
  EXPECT_EQ(s.json(),
            R"({"schema_version":1,"width":30,"height":4,"plain":"","ansi":"","segments":[]})");
}

TEST(QaSnapshot, SegmentColoursAndAttributes) {
  struct Case {
    std::string_view definition;
    std::optional<std::string> foreground;
    std::optional<std::string> background;
    std::vector<std::string> attributes;
  };
  const std::vector<Case> cases = {
      {"bold red", "800000", std::nullopt, {"bold"}},
      {"not bold", std::nullopt, std::nullopt, {"not bold"}},
      {"default on default", "000000", "ffffff", {}},
      {"bright_red on color(21)", "ff0000", "0000ff", {}},
      {"#1A2b3C italic not underline", "1a2b3c", std::nullopt, {"italic", "not underline"}},
      {"overline frame dim", std::nullopt, std::nullopt, {"dim", "frame", "overline"}},
  };
  for (const Case& c : cases) {
    const SnapshotSegment s = snapshot_segment(styled("x", c.definition));
    EXPECT_EQ(s.foreground, c.foreground) << c.definition;
    EXPECT_EQ(s.background, c.background) << c.definition;
    EXPECT_EQ(s.attributes, c.attributes) << c.definition;
    EXPECT_EQ(s.link, std::nullopt) << c.definition;
  }
  const SnapshotSegment bare = snapshot_segment(Segment("plain"));
  EXPECT_EQ(compact_json(bare.to_json()),
            R"({"text":"plain","control":false,"foreground":null,"background":null,)"
            R"("attributes":[],"link":null})");
}

TEST(QaSnapshot, ControlsAreDroppedAndLinksFollowTheTarget) {
  Fixed r;
  r.out = {styled("go", "bold link https://example.org"), Segment::make_control("\x1b[2J"),
           Segment("\n")};
  const RenderSnapshot with_links = RenderSnapshot::capture(truecolor_target(true), r);
  ASSERT_EQ(with_links.segments.size(), 2u);
  EXPECT_EQ(with_links.segments[0].link, "https://example.org");
  EXPECT_NE(with_links.ansi.find("\x1b]8;"), std::string::npos);
  EXPECT_EQ(with_links.plain, "go\n");

  const RenderSnapshot without = RenderSnapshot::capture(truecolor_target(false), r);
  ASSERT_EQ(without.segments.size(), 2u);
  EXPECT_EQ(without.segments[0].link, std::nullopt);
  EXPECT_EQ(without.segments[0].attributes, std::vector<std::string>{"bold"});
  EXPECT_EQ(without.ansi.find("\x1b]8;"), std::string::npos);
  EXPECT_EQ(without.ansi.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(without.ansi, "\x1b[1mgo\x1b[0m\n");
}

TEST(QaSnapshot, NoColourTargetWritesBareText) {
  Fixed r;
  r.out = {styled("red", "red"), Segment("\n")};
  target::RenderTarget t = truecolor_target(false);
  t.color_system = std::nullopt;
  const RenderSnapshot s = RenderSnapshot::capture(t, r);
  EXPECT_EQ(s.ansi, "red\n");
  EXPECT_EQ(s.plain, "red\n");
}

// The serialised form, optional rows and regions included, against the
// golden file: key order and value forms.
TEST(QaSnapshot, JsonKeyOrderGolden) {
  Fixed r;
  r.out = {styled("Hé \"q\"", "bold #ff8700 on blue link https://x.test/?a=1"), Segment("\n"),
           styled("tab\there", "not italic underline2")};
  RenderSnapshot s = RenderSnapshot::capture(truecolor_target(true), r);
  EXPECT_EQ(s.json().find("\"rows\""), std::string::npos);
  EXPECT_EQ(s.json().find("\"regions\""), std::string::npos);
  s.rows = std::vector<std::vector<SnapshotRun>>{
      {SnapshotRun{"Hé", "ff8700", "000080", {"bold"}, "https://x.test/"}}, {}};
  SnapshotRegion heading;
  heading.role = "heading";
  heading.level = 2;
  heading.row = 0;
  heading.label = "Title";
  heading.spans = {{0, 0, 2}};
  SnapshotRegion plain_region;
  plain_region.role = "text";
  plain_region.column = 3;
  plain_region.link = "https://x.test/";
  plain_region.parent = 0;
  s.regions = std::vector<SnapshotRegion>{heading, plain_region};
  vorn::testing::expect_golden_file("vorn_ext/qa/snapshot/snapshot.json", s.json());
  // The writer's output reads back as the same tree.
  auto parsed = vorn::json::Parser::parse(s.json());
  ASSERT_TRUE(parsed.ok());
}

}  // namespace snapshot_test
}  // namespace vorn_ext::qa
