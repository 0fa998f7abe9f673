#include "vorn_ext/fidelity.h"

#include <gtest/gtest.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn_ext::fidelity {
namespace {

using vorn::Segment;
using vorn::Style;

Style parse(std::string_view s) { return Style::parse(s).value(); }

vorn::Console console_with(bool terminal, bool color, bool ascii = false, bool no_color = false) {
  vorn::ConsoleBuilder b;
  b.width = 40;
  b.height = 10;
  b.color_system = color ? std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor)
                         : std::optional<vorn::ColorSystem>();
  b.is_terminal = terminal;
  b.ascii_only = ascii;
  b.no_color = no_color;
  vorn::BuildEnvironment env;
  env.getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  env.stdout_is_terminal = [] { return false; };
  env.window_size = []() -> std::optional<vorn::ConsoleSize> { return std::nullopt; };
  return b.build_with(env);
}

TEST(Select, LevelsCeilingsAndFloors) {
  struct Case {
    FidelityFacts facts;
    FidelityLimits limits;
    Fidelity want;
  };
  const FidelityLimits none;
  const std::vector<Case> cases = {
      {{false, true, true, true}, none, Fidelity::Ascii},
      {{false, true, true, true}, {true, Fidelity::Vorn, std::nullopt}, Fidelity::Ascii},
      {{false, false, false, false}, {true, std::nullopt, Fidelity::Plain}, Fidelity::Plain},
      {{true, false, true, false}, none, Fidelity::Styled},
      {{true, false, false, false}, none, Fidelity::Plain},
      {{true, true, true, true}, none, Fidelity::Animated},
      {{true, true, true, true}, {false, std::nullopt, std::nullopt}, Fidelity::Vorn},
      {{true, true, true, false}, none, Fidelity::Vorn},
      {{true, true, false, true}, none, Fidelity::Vorn},
      {{true, true, true, true}, {true, Fidelity::Plain, Fidelity::Vorn}, Fidelity::Vorn},
      {{true, true, true, true}, {true, Fidelity::Styled, std::nullopt}, Fidelity::Styled},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select(c.facts, c.limits), c.want) << fidelity_name(c.want);
  }
}

struct Target final : vorn::RenderEnvironment {
  vorn::TargetCapabilities caps;
  vorn::TargetCapabilities capabilities() const override { return caps; }
};

TEST(ForConsole, SettingsOrRenderEnvironment) {
  const FidelityLimits limits;
  const FidelityLimits still{false, std::nullopt, std::nullopt};
  EXPECT_EQ(for_console(console_with(false, true), limits), Fidelity::Vorn);
  EXPECT_EQ(for_console(console_with(true, true), limits), Fidelity::Animated);
  EXPECT_EQ(for_console(console_with(true, true), still), Fidelity::Vorn);
  EXPECT_EQ(for_console(console_with(true, true, true), limits), Fidelity::Ascii);
  EXPECT_EQ(for_console(console_with(true, true, false, true), limits), Fidelity::Styled);

  vorn::Console console = console_with(false, false);
  auto target = std::make_shared<Target>();
  target->caps.color_system = vorn::ColorSystem::EightBit;
  target->caps.interactive = true;
  console.set_render_environment(target);
  EXPECT_EQ(for_console(console, limits), Fidelity::Animated);
  target->caps.unicode = false;
  EXPECT_EQ(for_console(console, limits), Fidelity::Ascii);
}

TEST(Degrade, LoweringSegments) {
  const std::vector<Segment> input = {
      Segment("┌─", parse("bold red on white")), Segment::make_control("\x1b[2J"),
      Segment("x", parse("red")), Segment("…", parse("not italic link https://a")),
      Segment("plain")};
  const auto plain_texts = [](const std::vector<Segment>& s) {
    std::vector<std::string> out;
    for (const Segment& seg : s) out.push_back(seg.text);
    return out;
  };

  const auto vorn_level = degrade_segments(input, Fidelity::Vorn);
  EXPECT_EQ(vorn_level, input);

  const auto styled = degrade_segments(input, Fidelity::Styled);
  ASSERT_EQ(styled.size(), 5u);
  EXPECT_EQ(styled[0].style, parse("bold"));
  EXPECT_TRUE(styled[1].control);
  EXPECT_FALSE(styled[2].style.has_value());
  EXPECT_EQ(styled[3].style, parse("not italic link https://a"));

  const auto plain = degrade_segments(input, Fidelity::Plain);
  EXPECT_EQ(plain_texts(plain), (std::vector<std::string>{"┌─", "x", "…", "plain"}));
  for (const Segment& s : plain) EXPECT_FALSE(s.style.has_value());

  const auto ascii = degrade_segments(input, Fidelity::Ascii);
  EXPECT_EQ(plain_texts(ascii), (std::vector<std::string>{"+-", "x", ".", "plain"}));
}

TEST(Degrade, ColourRemovalKeepsAttributesAndLinkOnly) {
  Style region = parse("italic blue");
  region = region.with_meta(vorn::Meta{{"vorn.region", vorn::MetaValue::from_int(3)}});
  EXPECT_EQ(style_without_color(region), parse("italic"));
  EXPECT_TRUE(style_without_color(parse("red on blue")).is_null());
  EXPECT_EQ(style_without_color(parse("bold not dim u link x")), parse("bold not dim u link x"));
}

TEST(AsciiText, ReplacementsAndWidths) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"─│═║╳…✓→", "-|=|X.v>"},
      {"╭──╮", "+--+"},
      {"▁▂▃░▒▓█", "__#.:##"},
      {"⠀⠁⣿", " .."},
      {"中", "??"},
      {"e\xcc\x81", "e"},
      {"\xc2\xa0", " "},
      {"\xe2\x9c\x85", "v "},  // white heavy check mark, two cells wide
      {"\xe2\x9a\xa0", "!"},
      {"", ""},
      {"plain ascii", "plain ascii"},
      // Clusters of several characters keep the cells the layout gave them.
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", "??"},  // family
      {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "??"},     // thumbs up, skin tone
      {"\xe2\x98\xba\xef\xb8\x8f", "??"},             // smiley widened by U+FE0F
      {"\xe2\x9c\x94\xef\xb8\x8f ok", "v  ok"},       // check mark widened by U+FE0F
      {"1\xef\xb8\x8f\xe2\x83\xa3", "1 "},            // keycap one
      {"a\xcc\x81\xcc\x82" "b", "ab"},
      {"\xcc\x81", ""},                                  // a mark with nothing to sit on
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(ascii_text(in), want) << in;
    EXPECT_EQ(vorn::cells::cell_len(ascii_text(in)), vorn::cells::cell_len(in)) << in;
  }
}

// Any bytes, malformed UTF-8 and stray marks, joiners and selectors among
// them, come out as ASCII as wide as the input.
TEST(AsciiText, AnyBytesGiveAsciiOfTheSameWidth) {
  const std::vector<std::string> pieces = {
      "a", "\xcc\x81", "\xe2\x80\x8d", "\xef\xb8\x8f", "\xf0\x9f\x91\xa8", "\xf0\x9f\x8f\xbd",
      "\xe4\xb8\xad", "\xe2\x94\x80", "\xff", "\xe2\x80", "\x1b", "\xf0\x9f\x87\xa9", "\xe2\x83\xa3"};
  std::uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string in;
    const int n = static_cast<int>(seed % 9);
    for (int k = 0; k < n; ++k) {
      seed = seed * 1103515245u + 12345u;
      in += pieces[(seed >> 16) % pieces.size()];
    }
    seed = seed * 1103515245u + 12345u;
    const std::string out = ascii_text(in);
    for (char ch : out) ASSERT_LT(static_cast<unsigned char>(ch), 0x80u) << in;
    ASSERT_EQ(vorn::cells::cell_len(out), vorn::cells::cell_len(in)) << in;
  }
}

// A table laid out around emoji sequences keeps its borders aligned when its
// output is lowered to ASCII.
TEST(Degrade, AsciiKeepsTheColumnsOfEmojiSequences) {
  vorn::Table table;
  table.add_column_justify("Who", vorn::Justify::Left);
  table.add_column_justify("Note", vorn::Justify::Left);
  table.add_row({"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 family",
                 "\xe2\x9c\x94\xef\xb8\x8f done"});
  table.add_row({"plain", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa flag"});
  const vorn::Console c = console_with(false, true);
  const std::string out = testing::plain(degrade_segments(c.render(table), Fidelity::Ascii));
  std::size_t lines = 0;
  std::string_view rest = out;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    EXPECT_EQ(line.size(), 23u) << out;  // ASCII: bytes are cells
    for (char ch : line) EXPECT_LT(static_cast<unsigned char>(ch), 0x80u) << out;
    ++lines;
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  EXPECT_EQ(lines, 6u) << out;
}

TEST(Degrade, RenderableChoosesPerConsoleOrUsesItsLevel) {
  auto inner = std::make_shared<vorn::TextRenderable>(vorn::Text::styled("→ go", vorn::StyleType(parse("red"))));
  const Degrade chosen(inner, std::nullopt);
  const Degrade fixed(inner, Fidelity::Ascii);
  const vorn::Console ascii = console_with(false, true, true);
  const vorn::Console colour = console_with(false, true);
  EXPECT_EQ(testing::plain(chosen.vorn_render(ascii, ascii.options())), "> go");
  const auto full = chosen.vorn_render(colour, colour.options());
  EXPECT_EQ(full, inner->vorn_render(colour, colour.options()));
  EXPECT_EQ(testing::plain(fixed.vorn_render(colour, colour.options())), "> go");
  EXPECT_EQ(fixed.measure(colour, colour.options()), inner->measure(colour, colour.options()));
}

}  // namespace
}  // namespace vorn_ext::fidelity
