/*
 * Checks the Console from its construction through rendering, output, capture and text building.
 * Consoles are built against a fake environment, so the variables and terminal of the machine
 * running the tests do not affect them. Renderables become segments, segments become a string or
 * bytes on descriptor 1, and record and export_text divert them on the calling thread. Expected
 * output is often built a second way, segment by segment or through the full print path, and
 * compared with the faster one. Two tests replace descriptor 1 for the whole process and must put
 * it back before they check results.
 */
#include "vorn/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vorn/align.h"
#include "vorn/text_render.h"
#include "vorn/verbatim.h"

#include "test_support.h"

namespace vorn {
namespace console_test {

using Env = std::map<std::string, std::string>;

// The hooks capture their values by copy, so the returned environment stays valid after the
// arguments are gone. A variable missing from the map reads as unset, which differs from one that
// is set to an empty string.
BuildEnvironment fake_env(Env vars, bool terminal = false,
                          std::optional<ConsoleSize> window = std::nullopt) {
  BuildEnvironment env;
  env.getenv = [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.stdout_is_terminal = [terminal] { return terminal; };
  env.window_size = [window] { return window; };
  return env;
}

Console make_console(std::size_t width = 80, std::optional<ColorSystem> system = std::nullopt,
                     bool terminal = false) {
  ConsoleBuilder b;
  b.width = width;
  b.height = 25;
  b.is_terminal = terminal;
  // An empty value here is still an explicit choice of no colour system, not a request to detect
  // one. Tests that expect escape codes therefore pass a system.
  b.color_system = system;
  return b.build_with(fake_env({}));
}

Style parse(std::string_view d) { return Style::parse(d).value(); }

std::string plain(const std::vector<Segment>& segs) { return Console::segments_to_plain(segs); }

std::vector<std::string> plain_lines(const Lines& lines) {
  std::vector<std::string> out;
  for (const Line& line : lines) out.push_back(plain(line));
  return out;
}

// A renderable that records the width it was rendered at.
struct Probe : Renderable {
  // Fixed rather than derived from the text, so a test can tell whether a width came from the
  // options or from the measurement.
  Measurement m{0, 30};
  bool fit = false;
  std::string text = "probe";
  // Mutable because rendering is const. It gains one entry for each render call, so an empty list
  // proves that the console never called the renderable.
  mutable std::vector<std::size_t> widths;
  std::vector<Segment> vorn_render(const Console&, const ConsoleOptions& o) const override {
    widths.push_back(o.max_width);
    return {Segment(text)};
  }
  Measurement measure(const Console&, const ConsoleOptions&) const override { return m; }
  bool fit_to_measurement() const override { return fit; }
};

// ---- Construction ----

TEST(ConsoleBuilder, ColourAndNoColourFromEnvironment) {
  struct Case {
    Env env;
    bool terminal;
    std::optional<ColorSystem> system;
    bool no_color;
  };
  // A set but empty NO_COLOR counts as unset, and a non-empty one sets the flag without removing
  // the colour system. Output that is not a terminal gets no system, whatever the variables say.
  // TERM values dumb and unknown match in any case and win over COLORTERM. The "\xff" literal is
  // split from "256" because a hex escape would otherwise take in the digits after it.
  const Case cases[] = {
      {{{"NO_COLOR", ""}}, true, ColorSystem::Standard, false},
      {{{"NO_COLOR", "1"}, {"COLORTERM", "truecolor"}}, true, ColorSystem::Truecolor, true},
      {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, false, std::nullopt, false},
      {{{"TERM", "Dumb"}, {"COLORTERM", "truecolor"}}, true, std::nullopt, false},
      {{{"TERM", "UNKNOWN"}}, true, std::nullopt, false},
      {{{"TERM", "xterm-256color"}}, true, ColorSystem::EightBit, false},
      {{{"TERM", "XTERM-256COLOR"}}, true, ColorSystem::EightBit, false},
      {{{"COLORTERM", "24BIT"}}, true, ColorSystem::Truecolor, false},
      {{{"TERM", "dumb\xff"}}, true, ColorSystem::Standard, false},
      {{{"TERM", "\xff" "256"}}, true, ColorSystem::EightBit, false},
      {{}, true, ColorSystem::Standard, false},
      // Terminals known to show 24-bit colour, whose COLORTERM ssh and sudo
      // drop: kitty by TERM or its window id, WezTerm, iTerm2, Windows
      // Terminal and VTE from 0.36 (3600); an older VTE keeps the TERM rule.
      {{{"TERM", "xterm-kitty"}}, true, ColorSystem::Truecolor, false},
      {{{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}}, true, ColorSystem::Truecolor, false},
      {{{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "WezTerm"}}, true, ColorSystem::Truecolor, false},
      {{{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "iTerm.app"}}, true, ColorSystem::Truecolor, false},
      {{{"TERM", "xterm-256color"}, {"WT_SESSION", "f00"}}, true, ColorSystem::Truecolor, false},
      {{{"TERM", "xterm-256color"}, {"VTE_VERSION", "3600"}}, true, ColorSystem::Truecolor, false},
      {{{"TERM", "xterm-256color"}, {"VTE_VERSION", "3405"}}, true, ColorSystem::EightBit, false},
      {{{"TERM", "xterm"}, {"VTE_VERSION", "next"}}, true, ColorSystem::Standard, false},
      {{{"TERM", "xterm-kitty"}, {"KITTY_WINDOW_ID", "1"}}, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const Console console = ConsoleBuilder{}.build_with(fake_env(c.env, c.terminal));
    EXPECT_EQ(console.color_system(), c.system) << c.env.size();
    EXPECT_EQ(console.no_color(), c.no_color);
    EXPECT_EQ(console.is_terminal(), c.terminal);
  }
  // An explicit absence of a colour system stays so on a terminal.
  ConsoleBuilder b;
  // On a terminal, a COLORTERM of truecolor would select Truecolor if the builder were left alone,
  // so this shows that the explicit choice wins over detection.
  b.color_system = std::optional<ColorSystem>();
  EXPECT_EQ(b.build_with(fake_env({{"COLORTERM", "truecolor"}}, true)).color_system(), std::nullopt);
}

TEST(ConsoleBuilder, EnvironmentWithoutHooksReadsAsEmpty) {
  // None of the hooks is set here, so the build must manage without calling them and fall back to
  // 80 by 25, no terminal and no colour flag.
  const Console console = ConsoleBuilder{}.build_with(BuildEnvironment{});
  EXPECT_EQ(console.width(), 80u);
  EXPECT_EQ(console.height(), 25u);
  EXPECT_FALSE(console.is_terminal());
  EXPECT_FALSE(console.no_color());
  ConsoleBuilder terminal;
  // Stating that the output is a terminal is enough to get the basic colour system, even with no
  // TERM to read.
  terminal.is_terminal = true;
  EXPECT_EQ(terminal.build_with(BuildEnvironment{}).color_system(), ColorSystem::Standard);
}

TEST(ConsoleBuilder, SizeFromEnvironment) {
  struct Case {
    std::optional<std::string> columns;
    std::optional<ConsoleSize> window;
    std::size_t width;
  };
  // COLUMNS is tried first, then the window, then 80. Surrounding blanks and a plus sign are
  // accepted; zero, a negative, trailing letters and a bare sign are not. A window of width 0 is
  // passed over as well, so "12x" with a 0 by 40 window gives 80. The largest accepted value is
  // 65536, and longer digit strings must be refused rather than wrap round: 4294967296 would be 0
  // in 32 bits.
  const Case cases[] = {
      {" 120 ", std::nullopt, 120},
      {"+90", std::nullopt, 90},
      {"0", ConsoleSize{100, 40}, 100},
      {"-5", std::nullopt, 80},
      {"12x", ConsoleSize{0, 40}, 80},
      {"+", std::nullopt, 80},
      {"", std::nullopt, 80},
      {"1234567890123456789012345", ConsoleSize{77, 40}, 77},
      // Past any terminal: the window's size, as for a value that does not read.
      {"65536", std::nullopt, 65536},
      {"65537", ConsoleSize{77, 40}, 77},
      {"4294967296", std::nullopt, 80},
      {"\xff" "5", std::nullopt, 80},
      {std::nullopt, ConsoleSize{132, 50}, 132},
  };
  for (const Case& c : cases) {
    Env env;
    // Set only when the case has a value, so that an unset COLUMNS and an empty one are tested
    // separately.
    if (c.columns) env["COLUMNS"] = *c.columns;
    const Console console = ConsoleBuilder{}.build_with(fake_env(env, false, c.window));
    EXPECT_EQ(console.width(), c.width) << c.columns.value_or("<unset>");
  }
  const Console fallback = ConsoleBuilder{}.build_with(fake_env({{"LINES", "x"}}));
  EXPECT_EQ(fallback.height(), 25u);
  EXPECT_EQ(ConsoleBuilder{}.build_with(fake_env({{"LINES", "40"}})).height(), 40u);

  ConsoleBuilder zero;
  // Zero given to the builder is kept and is not replaced by COLUMNS, unlike a zero read from the
  // environment. Rendering then stops before the probe is called.
  zero.width = 0;
  const Console z = zero.build_with(fake_env({{"COLUMNS", "100"}}));
  EXPECT_EQ(z.width(), 0u);
  const Probe probe;
  EXPECT_TRUE(z.render(probe).empty());
  EXPECT_TRUE(probe.widths.empty());
}

TEST(ConsoleBuilder, Defaults) {
  const Console c = ConsoleBuilder{}.build_with(fake_env({}));
  EXPECT_EQ(c.tab_size(), 8u);
  EXPECT_TRUE(c.emoji());
  EXPECT_TRUE(c.highlight());
  EXPECT_TRUE(c.safe_box());
  EXPECT_TRUE(c.markup());
  EXPECT_FALSE(c.legacy_windows());
  EXPECT_FALSE(c.ascii_only());
  EXPECT_EQ(c.theme_depth(), 1u);
  EXPECT_NE(c.theme().get("repr.number"), nullptr);
  EXPECT_TRUE(c.highlighters().empty());
  EXPECT_FALSE(c.code_highlighting().has_value());
  EXPECT_EQ(c.render_environment(), nullptr);
  EXPECT_EQ(c.region_sink(), nullptr);
  EXPECT_EQ(c.emoji_variant(), std::nullopt);

  ConsoleBuilder b;
  Theme mine;
  mine.insert("only", parse("bold"));
  // The last theme set replaces the earlier one and is not merged with the built-in styles, so the
  // console ends up with a single entry.
  b.theme(Theme()).theme(mine);
  // 12.5 has an exact binary form, so the time can be compared for equality.
  b.clock = [] { return 12.5; };
  const Console custom = b.build_with(fake_env({}));
  EXPECT_EQ(custom.theme().size(), 1u);
  EXPECT_EQ(custom.get_time(), 12.5);
}

TEST(ConsoleOptions, DefaultsAndUpdates) {
  ConsoleBuilder b;
  b.width = 80;
  b.height = 25;
  b.ascii_only = true;
  b.legacy_windows = true;
  const ConsoleOptions o = b.build_with(fake_env({})).options();
  EXPECT_EQ(o.size, (ConsoleSize{80, 25}));
  EXPECT_EQ(o.min_width, 1u);
  EXPECT_EQ(o.max_width, 80u);
  EXPECT_EQ(o.max_height, 25u);
  EXPECT_EQ(o.encoding, "ascii");
  EXPECT_TRUE(o.legacy_windows);
  EXPECT_FALSE(o.height.has_value());
  EXPECT_EQ(o.justify, Justify::Default);

  // Updating the width pins both the minimum and the maximum, while size goes on describing the
  // whole console. Nested renderables can thus be narrowed without losing the real dimensions.
  const ConsoleOptions w = o.update_width(5);
  EXPECT_EQ(w.size, (ConsoleSize{80, 25}));
  EXPECT_EQ(w.min_width, 5u);
  EXPECT_EQ(w.max_width, 5u);
  const ConsoleOptions d = o.update_dimensions(7, 3);
  EXPECT_EQ(d.max_width, 7u);
  // Unlike a width update, this also sets the optional height, which asks for an exact number of
  // lines. The console's own options leave it empty.
  EXPECT_EQ(d.height, std::optional<std::size_t>(3));
  EXPECT_EQ(d.max_height, 3u);
  EXPECT_EQ(d.size, (ConsoleSize{80, 25}));
}

TEST(ConsoleOptions, AsciiOnly) {
  // An encoding counts as Unicode when it starts with "utf" in any case. "ut" is too short to
  // match, and an empty or other name falls back to ASCII.
  const std::pair<const char*, bool> cases[] = {
      {"ascii", true}, {"utf-8", false}, {"utf8", false}, {"UTF-8", false},
      {"Utf-16", false}, {"ut", true}, {"", true}, {"latin-1", true},
  };
  for (const auto& [encoding, ascii] : cases) {
    ConsoleOptions o;
    o.encoding = encoding;
    EXPECT_EQ(o.ascii_only(), ascii) << encoding;
  }
}

TEST(Console, DefaultClockIsMonotonic) {
  const double a = default_clock();
  const double b = default_clock();
  EXPECT_GE(a, 0.0);
  // Equality is allowed, as two calls may fall within the same clock tick.
  EXPECT_GE(b, a);
}

TEST(Console, ThreadIdsAreUniquePerThread) {
  std::set<std::uint64_t> ids;
  ids.insert(console::current_thread_id());
  EXPECT_EQ(console::current_thread_id(), *ids.begin());
  for (int i = 0; i < 4; ++i) {
    std::uint64_t id = 0;
    // Each thread is joined before the next one starts, so their lifetimes do not overlap. An id
    // reused after a thread ends would make the insertion fail, which means ids must stay unique
    // over time and not just among running threads.
    std::thread([&] { id = console::current_thread_id(); }).join();
    EXPECT_TRUE(ids.insert(id).second);
  }
}

// ---- Rendering and printing ----

TEST(ConsoleRender, MaxWidthZeroRendersNothing) {
  const Console console = make_console();
  const Probe probe;
  // Both entry points have to return early. Checking only for empty output would miss a renderable
  // that is called with width 0, hence the look at widths as well.
  EXPECT_TRUE(console.render(probe, console.options().update_width(0)).empty());
  EXPECT_TRUE(console.render_segments_with(probe, console.options().update_width(0)).empty());
  EXPECT_TRUE(probe.widths.empty());
}

TEST(ConsoleRender, FitToMeasurement) {
  const Console console = make_console();
  Probe probe;
  // With fitting on, the render width is the measured maximum of 30 instead of the console's 80.
  // At a width of 0 the fitted width is raised to 1, so the probe does run, unlike the unfitted
  // probe in the previous test. Without fitting, the full 80 is passed on.
  probe.fit = true;
  (void)console.render_segments(probe);
  (void)console.render_segments_with(probe, console.options().update_width(0));
  EXPECT_EQ(probe.widths, (std::vector<std::size_t>{30, 1}));
  Probe wide;
  (void)console.render_segments(wide);
  EXPECT_EQ(wide.widths, (std::vector<std::size_t>{80}));
}

TEST(ConsoleRender, JustifyAlignsRenderablesAndLetsTextsAlignThemselves) {
  const Console console = make_console(10);
  ConsoleOptions centre = console.options();
  centre.justify = Justify::Center;
  Probe probe;
  // Alignment relies on the measurement, so it has to match the text. With 3 columns used out of
  // 10, 7 are left, and centring puts 3 before the text and 4 after it.
  probe.m = {3, 3};
  probe.text = "abc";
  const std::vector<Segment> aligned = console.render_segments_with(probe, centre);
  EXPECT_EQ(plain(aligned), "   abc    ");

  const TextRenderable text(Text("abc"));
  EXPECT_EQ(plain(console.render_segments_with(text, centre)), "   abc    ");
  ConsoleOptions right = console.options();
  right.justify = Justify::Right;
  EXPECT_EQ(plain(console.render_segments_with(text, right)), "       abc");

  // An empty text with Left, Center or Right prints nothing at all.
  const TextRenderable empty{Text()};
  for (Justify j : {Justify::Left, Justify::Center, Justify::Right}) {
    ConsoleOptions o = console.options();
    o.justify = j;
    EXPECT_TRUE(console.record([&](const Console& c) { c.print_with(empty, o); }).empty());
  }
  // With Default it prints what the text renders: an empty segment and the newline.
  EXPECT_EQ(console.record([&](const Console& c) { c.print(empty); }),
            (std::vector<Segment>{Segment(""), Segment::line()}));
}

TEST(ConsoleRender, PrintCropsButRenderAndPrintJustifiedDoNot) {
  const Console console = make_console(5);
  Probe probe;
  probe.text = "abcdefgh";
  // render_segments cuts lines at the console width of 5, while render hands back what the
  // renderable produced, all 8 characters.
  EXPECT_EQ(plain(console.render_segments(probe)), "abcde");
  EXPECT_EQ(plain(console.render(probe)), "abcdefgh");
  EXPECT_EQ(console.export_text([&](const Console& c) { c.print(probe); }), "abcde\n");

  ConsoleOptions no_wrap = console.options();
  // With wrapping off and overflow ignored the text does not shorten itself, so the cut to five
  // characters can only come from the console.
  no_wrap.no_wrap = true;
  no_wrap.overflow = Overflow::Ignore;
  const TextRenderable long_text(Text("abcdefgh"));
  EXPECT_EQ(plain(console.render_segments_with(long_text, no_wrap)), "abcde");
  EXPECT_EQ(console.export_text([](const Console& c) { c.print_justified("abc def", Justify::Right); }),
            "  abc\n  def\n");
}

TEST(ConsoleRender, RenderLines) {
  const Console console = make_console(10);
  Probe probe;
  probe.text = "abcdefghijkl\nxy";
  const ConsoleOptions opts = console.options().update_width(4);
  // Without padding the lines pass through at their own length, even the 12 characters that exceed
  // the width of 4. With padding each line is made exactly 4 wide, by cutting or by adding blanks.
  EXPECT_EQ(plain_lines(console.render_lines(probe, opts, false)),
            (std::vector<std::string>{"abcdefghijkl", "xy"}));
  EXPECT_EQ(plain_lines(console.render_lines(probe, opts, true)),
            (std::vector<std::string>{"abcd", "xy  "}));

  Probe five;
  five.text = "1\n2\n3\n4\n5";
  ConsoleOptions h3 = opts;
  // A set height is exact in both directions: five lines are cut to three, and a single line is
  // extended to three.
  h3.height = 3;
  EXPECT_EQ(console.render_lines(five, h3, false).size(), 3u);
  Probe one;
  one.text = "1";
  const Style red = parse("red");
  const Lines padded = console.render_lines_styled(one, h3, red, true);
  ASSERT_EQ(padded.size(), 3u);
  // Added rows take the style given to the call, so a background colour would cover the whole
  // block. Without padding the added rows exist but hold no segments.
  EXPECT_EQ(padded[1], (Line{Segment("    ", red)}));
  EXPECT_EQ(padded[2], (Line{Segment("    ", red)}));
  EXPECT_EQ(padded[0].front().style, std::optional<Style>(red));
  const Lines unpadded = console.render_lines(one, h3, false);
  EXPECT_TRUE(unpadded[1].empty());

  // Only empty segments give one empty line; nothing rendered gives none.
  Probe blank;
  blank.text = "";
  EXPECT_EQ(console.render_lines(blank, opts, false), (Lines{Line{}}));
  // Width 0 has no lines at all, whereas an empty text above still counts as one line. Callers
  // that count rows depend on the difference.
  EXPECT_TRUE(console.render_lines(blank, opts.update_width(0), false).empty());
}

TEST(ConsoleRender, ScreenUpdate) {
  const Console console = make_console();
  // The offsets are x 2 and y 5 counted from zero, but the cursor sequence takes the row first and
  // counts from one. The first line therefore goes to row 6, column 3, and the next one to row 7.
  const ScreenUpdate update({{Segment("a")}, {Segment("b"), Segment("c")}}, 2, 5);
  EXPECT_EQ(update.vorn_render(console, console.options()),
            (std::vector<Segment>{Segment::make_control("\x1b[6;3H"), Segment("a"),
                                  Segment::make_control("\x1b[7;3H"), Segment("b"), Segment("c")}));
  // Adding one to the largest size must not wrap to zero. The expected number is 2 to the power of
  // 64, which assumes a 64-bit size_t.
  const ScreenUpdate far({{Segment("z")}}, SIZE_MAX, SIZE_MAX);
  EXPECT_EQ(far.vorn_render(console, console.options())[0].text,
            "\x1b[18446744073709551616;18446744073709551616H");
}

TEST(ConsoleControl, OnlyOnATerminal) {
  const Console plain_console = make_console();
  // Controls are dropped before they reach the capture, not merely when it is turned into text, so
  // the recorded list itself is empty.
  EXPECT_TRUE(plain_console.record([](const Console& c) {
    c.control(Control::home());
    c.clear();
  }).empty());
  const Console terminal = make_console(80, ColorSystem::Truecolor, true);
  EXPECT_EQ(terminal.record([](const Console& c) {
    c.clear();
    // An empty Control adds no segment, so only the clear sequence is left in the record.
    c.control(Control());
  }),
            (std::vector<Segment>{Segment::make_control("\x1b[2J")}));
}

TEST(ConsoleTheme, StackAndStyles) {
  Console console = make_console();
  Theme a;
  a.insert("mine", parse("bold"));
  {
    // Each context pops its theme when the block ends, the inner one first. The depth of 3 is the
    // base theme plus these two, and it must be back to 1 afterwards.
    ThemeContext outer = console.use_theme(a);
    Theme b;
    b.insert("mine", parse("italic"));
    ThemeContext inner = console.use_theme(b);
    EXPECT_EQ(console.theme_depth(), 3u);
    EXPECT_TRUE(console.get_style("mine").value().is_on(Attr::Italic));
    EXPECT_NE(console.theme().get("repr.number"), nullptr);  // inherited
  }
  EXPECT_EQ(console.theme_depth(), 1u);
  // The base theme cannot be popped: the call has no effect at depth 1, so a surplus pop leaves
  // the console with a theme to look styles up in.
  console.pop_theme();
  EXPECT_EQ(console.theme_depth(), 1u);
  // False turns inheritance off, so the pushed theme is seen alone with its single entry. In the
  // block above the built-in styles could still be found.
  console.push_theme(a, false);
  EXPECT_EQ(console.theme().size(), 1u);
  console.pop_theme();

  EXPECT_TRUE(console.get_style(parse("red")).value().color() != nullptr);
  EXPECT_TRUE(console.get_style("bold underline").value().is_on(Attr::Underline));
  EXPECT_FALSE(console.get_style("not-a-style-at-all").ok());
}

// ---- Output ----

TEST(ConsoleOutput, SegmentsToString) {
  const Style bold_red = parse("bold red");
  const Style linked = parse("link https://x.org");
  struct Case {
    std::optional<ColorSystem> system;
    bool no_color;
    bool terminal;
    std::vector<Segment> segments;
    std::string expected;
  };
  // Without a colour system both styles and links vanish. no_color takes away the colour only, so
  // bold remains. Styled but empty text writes nothing, not even a reset. Controls depend on the
  // terminal flag and not on the colour system. Neighbours of equal style are not merged: each
  // carries its own start and reset.
  const Case cases[] = {
      {std::nullopt, false, false, {Segment("x", bold_red), Segment("y", linked)}, "xy"},
      {ColorSystem::Truecolor, true, false, {Segment("x", bold_red)}, "\x1b[1mx\x1b[0m"},
      {ColorSystem::Truecolor, false, false, {Segment("x", bold_red)}, "\x1b[1;31mx\x1b[0m"},
      {ColorSystem::Truecolor, false, false, {Segment("t", linked)},
       "\x1b]8;;https://x.org\x1b\\t\x1b]8;;\x1b\\"},
      {ColorSystem::Truecolor, false, false, {Segment("", bold_red), Segment("", linked)}, ""},
      {ColorSystem::Truecolor, false, false, {Segment("a"), Segment::make_control("\x1b[H")}, "a"},
      {ColorSystem::Truecolor, false, true, {Segment("a"), Segment::make_control("\x1b[H")}, "a\x1b[H"},
      {std::nullopt, false, true, {Segment::make_control("\x1b[H")}, "\x1b[H"},
      {ColorSystem::Standard, false, false, {Segment("a", bold_red), Segment("b", bold_red)},
       "\x1b[1;31ma\x1b[0m\x1b[1;31mb\x1b[0m"},
  };
  for (const Case& c : cases) {
    ConsoleBuilder b;
    b.color_system = c.system;
    b.no_color = c.no_color;
    b.is_terminal = c.terminal;
    EXPECT_EQ(b.build_with(fake_env({})).segments_to_string(c.segments), c.expected);
  }
}

TEST(ConsoleOutput, EncodingPieceByPieceMatchesEachSegmentsOwnRender) {
  // More distinct styles than the encoder keeps, in turn and repeated, with
  // links, controls and unstyled text among them; under no_color too.
  std::vector<Segment> segments;
  for (int round = 0; round < 3; ++round) {
    // One round makes 40 distinct styles with 8 plain pieces and 5 controls among them, 53
    // segments in all. Repeating it three times makes the encoder meet styles again after many
    // others have come between.
    for (int i = 0; i < 40; ++i) {
      Style style = parse("bold").with_color(Color::from_rgb(static_cast<std::uint8_t>(i), 1, 2));
      if (i % 7 == 0) style = style.with_link("https://x.org/" + std::to_string(i));
      segments.emplace_back("s" + std::to_string(i), style);
      if (i % 5 == 0) segments.emplace_back("plain");
      if (i % 9 == 0) segments.push_back(Segment::make_control("\x1b[H"));
    }
  }
  for (const bool no_color : {false, true}) {
    ConsoleBuilder b;
    b.color_system = ColorSystem::EightBit;
    b.no_color = no_color;
    b.is_terminal = true;
    const Console console = b.build_with(fake_env({}));
    std::string expected;
    // The pieces but the controls as one line of runs.
    std::string line;
    std::vector<StyledRun> runs;
    std::string expected_line;
    // The reference is built the plain way: each segment is rendered on its own through its style,
    // with no encoder involved. Everything below has to match it byte for byte.
    for (const Segment& s : segments) {
      std::string rendered = s.text;
      if (!s.control && s.style) {
        const Style style = no_color ? s.style->without_color() : *s.style;
        rendered = style.render(s.text, console.color_system());
      }
      expected += rendered;
      // A run describes only visible text, so controls stay out of the line and out of its
      // expected form.
      if (s.control) continue;
      line += s.text;
      // The run points at the style stored inside segments. This holds only because that vector is
      // not changed once the runs are built.
      runs.push_back({s.text.size(), s.style ? &*s.style : nullptr});
      expected_line += rendered;
    }
    EXPECT_EQ(console.segments_to_string(segments), expected) << no_color;
    std::string pieces;
    OutputEncoder encoder(console);
    // 159 segments are fed in slices of 7, with 5 in the last one. A single encoder serves all the
    // slices, so whatever it keeps between calls must not alter the output at a slice boundary.
    for (std::size_t i = 0; i < segments.size(); i += 7) {
      encoder.append(pieces, std::span<const Segment>(segments).subspan(i, std::min<std::size_t>(7, segments.size() - i)));
    }
    EXPECT_EQ(pieces, expected) << no_color;
    for (const bool newline : {false, true}) {
      // Text already in the buffer must survive, and the optional newline goes between it and the
      // new line rather than at the end.
      std::string out = "before";
      encoder.append_runs(out, newline, line, runs);
      EXPECT_EQ(out, "before" + std::string(newline ? "\n" : "") + expected_line) << no_color;
    }
  }
}

TEST(ConsoleOutput, LinesOfRunsEncodeAsTheirSegments) {
  // Sequences of every length around what the encoder holds in place (the
  // attributes lengthen the prefix a step at a time), links, empty and
  // unstyled runs, and a last run longer than what is left of the text.
  const char* const attributes[] = {"", "bold", "bold italic", "bold italic underline",
                                    "bold italic underline strike", "bold italic underline strike blink reverse"};
  std::vector<Style> styles;
  for (const char* a : attributes) {
    // An empty definition stands for a style with no attributes, and the parser is not called for
    // it.
    const Style base = *a != '\0' ? parse(a) : Style();
    styles.push_back(base.with_color(Color::from_rgb(255, 128, 7)));
    // With 24-bit colours in front and behind, this gives the longest sequence for each set of
    // attributes.
    styles.push_back(base.with_color(Color::from_rgb(255, 128, 7)).with_bgcolor(Color::from_rgb(10, 200, 255)));
  }
  styles.push_back(parse("red").with_link("https://x.org/a/long/enough/address"));
  const Console console = make_console(80, ColorSystem::Truecolor);
  std::string line;
  std::vector<StyledRun> runs;
  std::vector<Segment> segments;
  // Many runs on one line, so that the room guessed for it is outgrown.
  for (int round = 0; round < 40; ++round) {
    // The loop goes one past the last style on purpose: that index has no style and yields an
    // unstyled run. With 13 styles, a round adds 14 runs.
    for (std::size_t i = 0; i <= styles.size(); ++i) {
      // In every third round the second run is empty, which must write no codes at all. Other
      // lengths vary with the index: i = 5 gives "t5" and seven x's, i = 4 gives just "t4".
      const std::string text = round % 3 == 0 && i == 1 ? "" : "t" + std::to_string(i) + std::string(i % 4 * 7, 'x');
      const Style* style = i < styles.size() ? &styles[i] : nullptr;
      line += text;
      runs.push_back({text.size(), style});
      segments.emplace_back(text, style != nullptr ? std::optional<Style>(*style) : std::nullopt);
    }
  }
  // The run claims 5 bytes but only the 3 of "end" remain. The encoder has to clip it to the text,
  // as the matching segment shows.
  runs.push_back({5, &styles[0]});
  line += "end";
  segments.emplace_back("end", styles[0]);
  const std::string expected = console.segments_to_string(segments);
  OutputEncoder encoder(console);
  // The second pass uses an encoder that has already seen these styles, so reused sequences are
  // checked against fresh ones.
  for (int twice = 0; twice < 2; ++twice) {
    std::string out = "before";
    encoder.append_runs(out, true, line, runs);
    EXPECT_EQ(out, "before\n" + expected) << twice;
  }
  // A line longer than the room the encoder keeps, then the short one again.
  const std::string long_text(3 << 19, 'y');
  // This single run covers 3 * 2^19 = 1572864 bytes. Encoding the earlier line again afterwards
  // shows that the change of size leaves nothing behind in the encoder.
  const std::vector<StyledRun> long_runs = {{long_text.size(), &styles[1]}};
  std::string out;
  encoder.append_runs(out, false, long_text, long_runs);
  EXPECT_EQ(out, console.segments_to_string(std::vector<Segment>{Segment(long_text, styles[1])}));
  out.clear();
  encoder.append_runs(out, false, line, runs);
  EXPECT_EQ(out, expected);
}

TEST(ConsoleOutput, AStyleInPlaceOfAnotherIsEncodedAsItself) {
  // The encoder knows styles by address: another style made where one was
  // must not take its sequences.
  const Console console = make_console(80, ColorSystem::Truecolor);
  OutputEncoder encoder(console);
  // The value lives inside the optional, so each emplace builds the new style at the same address
  // as the last. A lookup by pointer alone would return the codes of the style before it.
  std::optional<Style> slot;
  std::string out;
  for (const char* definition : {"bold red", "italic green", "bold red", "underline on blue"}) {
    slot.reset();
    slot.emplace(parse(definition));
    const StyledRun run{2, &*slot};
    out.clear();
    encoder.append_runs(out, false, "ab", std::span<const StyledRun>(&run, 1));
    // The reference is rendered by the style itself. The repeated "bold red" also checks that a
    // return to an earlier definition works after another one has held the address.
    EXPECT_EQ(out, slot->render("ab", ColorSystem::Truecolor)) << definition;
  }
}

TEST(ConsoleOutput, PrintWritesTheWholeRenderOnceAndRecordsKeepSegments) {
  const Console console = make_console(6, ColorSystem::Truecolor);
  const TextRenderable text(Text::styled("abcdefghij\nxy", parse("red")));
  const std::string expected = console.render_export(text);
  ASSERT_EQ(expected, "\x1b[31mabcdef\x1b[0m\n\x1b[31mghij\x1b[0m\n\x1b[31mxy\x1b[0m\n");

  char path[] = "/tmp/vorn_console_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  // Anything still buffered in stdout is written to its real destination first; otherwise it would
  // end up in the file and spoil the comparison.
  std::fflush(stdout);
  // Keeps the original output open under another number, so that descriptor 1 can be put back
  // after the prints.
  const int saved = ::dup(1);
  ASSERT_EQ(::dup2(fd, 1), 1);
  struct Nothing : Renderable {
    std::vector<Segment> vorn_render(const Console&, const ConsoleOptions&) const override { return {}; }
  };
  console.print(text);
  console.print(Nothing());  // writes nothing, not even a newline
  console.print_str("[bold]b[/bold]");
  ::dup2(saved, 1);
  ::close(saved);
  ::close(fd);
  // Read only after descriptor 1 is restored, so that failure messages reach the normal output.
  // Nothing flushes between the prints and the restore, so the comparison also requires each print
  // to have reached the descriptor by the time it returns.
  const std::string written = testing::read_file(path);
  std::remove(path);
  EXPECT_EQ(written, expected + "\x1b[1mb\x1b[0m\n");

  std::vector<Segment> want = console.render_segments(text);
  // A recorded print is the rendered segments plus one newline segment, with styles still attached
  // and nothing encoded yet.
  want.push_back(Segment::line());
  EXPECT_EQ(console.record([&](const Console& c) { c.print(text); }), want);
}

TEST(ConsoleOutput, LinksCannotEndTheirSequence) {
  const Console console = make_console(80, ColorSystem::Truecolor);
  const std::string out =
      console.segments_to_string(std::vector<Segment>{Segment("t", parse("red").with_link("a\x1b\\b\x07"))});
  // ESC backslash and BEL each end an OSC 8 sequence, so left raw in an address they would cut it
  // short. The search includes the neighbouring letters because the encoder's own terminator is
  // ESC backslash and rightly appears in the output.
  EXPECT_EQ(out.find("a\x1b\\b"), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
}

TEST(ConsoleOutput, RenderExport) {
  const Console console = make_console();
  struct Nothing : Renderable {
    std::vector<Segment> vorn_render(const Console&, const ConsoleOptions&) const override { return {}; }
  };
  EXPECT_EQ(console.render_export(Nothing()), "");
  EXPECT_EQ(console.render_export(TextRenderable(Text("hi"))), "hi\n");
  // The two calls differ by the final newline: the export matches what print writes, while the
  // string form is only the rendered content.
  EXPECT_EQ(console.render_to_string(TextRenderable(Text("hi"))), "hi");
  // Encoded as it streams, the text is that of the whole list of segments.
  const Console colour = make_console(12, ColorSystem::Truecolor);
  // The text is longer than the width of 12, so several lines and their breaks pass through the
  // streaming path before it is compared with the complete list.
  const TextRenderable styled(Text::styled("a styled text that wraps and is cut", parse("bold red")));
  EXPECT_EQ(colour.render_to_string(styled), colour.segments_to_string(colour.render_segments(styled)));
}

// The console is a terminal with colours, so both the style and the control would appear in normal
// output. The exported text leaves out both.
TEST(ConsoleCapture, ExportTextSkipsControls) {
  const Console console = make_console(80, ColorSystem::Truecolor, true);
  const std::string text = console.export_text([](const Console& c) {
    c.print(TextRenderable(Text::styled("styled", parse("bold"))));
    c.control(Control::home());
  });
  EXPECT_EQ(text, "styled\n");
}

TEST(ConsoleCapture, NestedRecordsAndOtherThreads) {
  const Console console = make_console();
  std::vector<Segment> inner;
  const std::vector<Segment> outer = console.record([&](const Console& c) {
    c.print_str("one");
    // The inner record takes its output away from the outer one, which resumes with "three" once
    // the inner capture has been popped.
    inner = c.record([](const Console& c2) { c2.print_str("two"); });
    // Another thread's output is not captured here.
    std::thread([&] {
      // The second thread opens a capture of its own and gets its two segments, text and newline.
      // Neither of them shows up in the outer record.
      EXPECT_TRUE(c.record([](const Console& c3) { c3.print_str("other"); }).size() == 2);
    }).join();
    c.print_str("three");
  });
  EXPECT_EQ(plain(inner), "two\n");
  EXPECT_EQ(plain(outer), "one\nthree\n");

  // Popping with no capture returns nothing and changes nothing.
  CaptureGuard guard(console);
  EXPECT_TRUE(guard.pop().empty());
  // An empty map means that finished captures leave no entry behind for their threads. Locals are
  // destroyed in reverse order, so this lock is released before the guard's destructor runs.
  CaptureLock lock = console.lock_captures();
  EXPECT_TRUE(lock.map().empty());
  EXPECT_EQ(Console::current_capture(lock), nullptr);
}

TEST(ConsoleCapture, GuardPopsWhenTheCallbackThrows) {
  const Console console = make_console();
  try {
    (void)console.record([](const Console& c) {
      c.print_str("lost");
      throw std::runtime_error("x");
    });
  } catch (const std::runtime_error&) {
  }
  // The exception leaves record before it can return, so only unwinding can remove the capture. An
  // entry left behind would swallow later prints from this thread.
  CaptureLock lock = console.lock_captures();
  EXPECT_TRUE(lock.map().empty());
}

// Prints from 16 threads land in a file whole: no line interleaved or lost.
TEST(ConsoleOutput, ConcurrentPrintsStayWhole) {
  char path[] = "/tmp/vorn_console_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  std::fflush(stdout);
  const int saved = ::dup(1);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(fd, 1), 1);

  constexpr int THREADS = 16;
  constexpr int PRINTS = 200;
  {
    // The width of 400 keeps each print on one line: the longest body is "t15/199/" and 200
    // letters, 208 in all. The inner scope ends the threads and the console before descriptor 1 is
    // restored.
    const Console console = make_console(400, ColorSystem::Truecolor);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
      // The thread number is captured by value because the loop goes on changing it. The console
      // can be held by reference, as all the threads are joined inside its scope.
      threads.emplace_back([&console, t] {
        for (int i = 0; i < PRINTS; ++i) {
          // A long line of several styled segments, so one print is many pieces.
          std::string body = "t" + std::to_string(t) + "/" + std::to_string(i) + "/";
          // Each thread fills its lines with a letter of its own, from 'a' for 0 to 'p' for 15, so
          // a piece from another thread would stand out.
          body += std::string(200, static_cast<char>('a' + t));
          console.print_str("[bold]" + body.substr(0, 10) + "[/bold]" + body.substr(10));
        }
      });
    }
    for (std::thread& th : threads) th.join();
  }
  ::dup2(saved, 1);
  ::close(saved);
  ::close(fd);

  const std::string all = testing::read_file(path);
  std::remove(path);
  std::map<int, int> next;
  std::string line;
  std::istringstream lines(all);
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // Each line starts with its own SGR sequence and carries no stray text.
    ASSERT_EQ(line.rfind("\x1b[", 0), 0u) << line;
    std::string body;
    for (std::size_t k = 0; k < line.size(); ++k) {
      if (line[k] == '\x1b') {
        // Jumps to the 'm' that closes the sequence, and the loop's increment then steps past it.
        // This works because the lines hold only SGR sequences, which all end in 'm'.
        k = line.find('m', k);
        ASSERT_NE(k, std::string::npos);
        continue;
      }
      body.push_back(line[k]);
    }
    ASSERT_EQ(body[0], 't') << body;
    // Checked first because std::stoi throws when no digit comes first, and an exception would
    // hide the damaged line from the report.
    ASSERT_TRUE(body.size() > 1 && std::isdigit(static_cast<unsigned char>(body[1]))) << body;
    const int t = std::stoi(body.substr(1));
    const std::size_t colon = body.find('/');
    ASSERT_TRUE(colon != std::string::npos && colon + 1 < body.size() && std::isdigit(static_cast<unsigned char>(body[colon + 1]))) << body;
    const int i = std::stoi(body.substr(colon + 1));
    // The counter starts at 0 for each thread. The numbers must then come in order, which catches
    // lost, repeated and reordered prints within a thread, while threads may interleave line by
    // line.
    EXPECT_EQ(i, next[t]++) << "thread " << t;
    const std::size_t second = body.find('/', colon + 1);
    EXPECT_EQ(body.substr(second + 1), std::string(200, static_cast<char>('a' + t)));
  }
  // 16 threads with 200 prints each make 3200 lines. The count catches prints missing from the end
  // of a thread's sequence, which the order check cannot see.
  EXPECT_EQ(count, THREADS * PRINTS);
}

// ---- Text building ----

struct Word : Highlighter {
  std::string word;
  std::string style;
  Word(std::string w, std::string s) : word(std::move(w)), style(std::move(s)) {}
  // Styles only the first occurrence of the word and leaves the text alone when it is absent.
  void highlight(Text& text) const override {
    const std::size_t at = text.plain().find(word);
    if (at != std::string::npos) text.stylize(StyleType(style), at, at + word.size());
  }
};

// Reduces spans to comparable labels in their stored order, so that tests can check who added a
// span and when. A style held by value has no name and shows as "null" or "style".
std::vector<std::string> span_names(const Text& t) {
  std::vector<std::string> out;
  for (const Span& s : t.spans()) {
    out.push_back(s.style.as_name() ? *s.style.as_name() : (s.style.is_null_style() ? "null" : "style"));
  }
  return out;
}

Console text_console(bool highlight = true, bool markup = true, bool emoji = true) {
  ConsoleBuilder b;
  b.highlight = highlight;
  b.markup = markup;
  b.emoji = emoji;
  b.is_terminal = false;
  Console c = b.build_with(fake_env({}));
  // The added highlighter marks "hello" with the name "hl", which tells its spans apart from those
  // of the built-in patterns and of markup.
  c.add_highlighter(std::make_unique<Word>("hello", "hl"));
  return c;
}

TEST(ConsoleText, BuildText) {
  const Console c = text_console();
  // The sample feeds each stage once: markup around a word the highlighter knows, a number for the
  // built-in patterns and an emoji code.
  const Text t = c.build_text("[bold]hello[/bold] 42 :smile:");
  EXPECT_EQ(t.plain(), "hello 42 \U0001F604");
  // Highlighter spans first, then repr, then markup.
  const std::vector<std::string> names = span_names(t);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "hl");
  EXPECT_EQ(names.back(), "bold");
  EXPECT_NE(std::find(names.begin(), names.end(), "repr.number"), names.end());

  // A markup error prints as written, emoji replaced, still highlighted.
  EXPECT_FALSE(c.try_build_text("hello [/x] :smile:").ok());
  const Text fallback = c.build_text("hello [/x] :smile:");
  EXPECT_EQ(fallback.plain(), "hello [/x] \U0001F604");
  EXPECT_EQ(span_names(fallback).front(), "hl");

  // With highlight off the console's highlighters still run, repr patterns do not.
  const Console quiet = text_console(false);
  EXPECT_EQ(span_names(quiet.build_text("hello 42")), (std::vector<std::string>{"hl"}));
  // render_str follows the console's highlight setting for the added highlighters too, so this
  // gives no spans where build_text still gave one.
  EXPECT_TRUE(quiet.render_str("hello 42").spans().empty());

  const Console no_markup = text_console(false, false);
  // Emoji codes are replaced even when markup is off; the two settings are independent.
  const Text raw = no_markup.build_text("[bold]x[/bold] :smile:");
  EXPECT_EQ(raw.plain(), "[bold]x[/bold] \U0001F604");
}

TEST(ConsoleText, RenderStr) {
  const Console c = text_console();
  // No "[" or ":": no emoji replacement and no markup parsing.
  EXPECT_EQ(c.render_str("plain text", false).plain(), "plain text");
  EXPECT_EQ(c.render_str("a :smile: b", false).plain(), "a \U0001F604 b");
  // The unmatched closing tag is kept as written, yet the emoji beside it is still replaced.
  EXPECT_EQ(c.render_str("[/nope] :smile:", false).plain(), "[/nope] \U0001F604");
  EXPECT_EQ(span_names(c.render_str("[i]hello[/i]", true)).front(), "hl");
  EXPECT_EQ(span_names(c.render_str("[i]hello[/i]", true)).back(), "italic");
  const Console no_emoji = text_console(true, false, false);
  EXPECT_EQ(no_emoji.render_str(":smile:", false).plain(), ":smile:");
}

TEST(ConsoleText, RenderStrWith) {
  const Console c = text_console();
  const Word only("42", "only");
  RenderStrOptions o;
  // A highlighter passed in the options is used in place of the others: neither "hl" nor the
  // number pattern leaves a span, although the text contains a match for both. The options hold a
  // plain pointer, so the object has to outlive the call.
  o.highlighter = &only;
  o.highlight = true;
  const Text t = c.render_str_with("hello 42", o).value();
  EXPECT_EQ(span_names(t), (std::vector<std::string>{"only"}));

  // The style and layout options must reach the text whether or not it goes through highlighting,
  // so both routes are run.
  for (bool highlight : {false, true}) {
    RenderStrOptions s;
    s.style = StyleType("bold");
    s.justify = Justify::Right;
    s.overflow = Overflow::Crop;
    s.highlight = highlight;
    const Text styled = c.render_str_with("x 1", s).value();
    EXPECT_EQ(styled.style(), StyleType("bold"));
    EXPECT_EQ(styled.justify(), std::optional<Justify>(Justify::Right));
    EXPECT_EQ(styled.overflow(), std::optional<Overflow>(Overflow::Crop));
  }
  RenderStrOptions bad;
  // A closing tag with nothing open is an error, and this call returns it instead of falling back
  // to the raw text. With markup off the same characters are ordinary text.
  EXPECT_FALSE(c.render_str_with("[/]", bad).ok());
  bad.markup = false;
  EXPECT_EQ(c.render_str_with("[/]", bad).value().plain(), "[/]");
  EXPECT_FALSE(RenderStrOptions().justify != Justify::Default);
  // With default options the text's justification stays unset, which leaves the choice to the
  // console when it is rendered.
  EXPECT_FALSE(c.render_str_with("x", RenderStrOptions()).value().justify().has_value());
}

TEST(ConsoleText, ControlCharactersAreStrippedOnEveryPath) {
  const char* input = "a\rb\x07[b]c[/b]";
  for (bool markup : {true, false}) {
    const Console c = text_console(true, markup);
    // The carriage return and the bell vanish in both modes, while the tags vanish only when
    // markup is parsed.
    const std::string expected = markup ? "abc" : "ab[b]c[/b]";
    EXPECT_EQ(c.build_text(input).plain(), expected);
    EXPECT_EQ(c.try_build_text(input).value().plain(), expected);
    EXPECT_EQ(c.render_str(input).plain(), expected);
    EXPECT_EQ(c.render_str_with(input, RenderStrOptions()).value().plain(), expected);
    EXPECT_EQ(c.parse_markup("a\rb", true).value().plain(), "ab");
  }
}

TEST(ConsoleText, ExpandEmoji) {
  ConsoleBuilder b;
  b.emoji_variant = emoji::EmojiVariant::Text;
  const Console c = b.build_with(fake_env({}));
  // The text variant adds the selector U+FE0E after the emoji. The next line expects no selector
  // when the string contains an opening bracket.
  EXPECT_EQ(c.expand_emoji(":smile:"), "\U0001F604\uFE0E");
  EXPECT_EQ(c.expand_emoji("[ :smile:"), "[ \U0001F604");
  // The same builder is changed and built again, which works because building does not use it up.
  b.emoji = false;
  EXPECT_EQ(b.build_with(fake_env({})).expand_emoji(":smile:"), ":smile:");
}

TEST(ConsoleText, LockedHighlighterSerialisesUse) {
  struct Counting : Highlighter {
    // Plain integers suffice only if the console lets one thread at a time into the highlighter,
    // which is the rule under test. Without that, the counters themselves would race.
    mutable int active = 0;
    mutable int max_active = 0;
    void highlight(Text&) const override {
      max_active = std::max(max_active, ++active);
      // Gives other threads a chance to enter while the call is still active, so that an overlap
      // would push the count above 1.
      std::this_thread::yield();
      --active;
    }
  };
  auto owned = std::make_unique<Counting>();
  // Taken before ownership moves to the console. It stays valid because the console lives until
  // the end of the test.
  Counting* raw = owned.get();
  Console c = make_console();
  c.add_highlighter(std::move(owned));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) (void)c.build_text("x");
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(raw->max_active, 1);
}

// ---- printing a plain string as it is

// What the full print of a plain string writes: the text the console makes of
// it, rendered at the default options with the line end, cropped to the width.
std::string full_print(std::string_view text, std::size_t width, bool markup, bool emoji) {
  ConsoleBuilder b;
  b.width = width;
  b.markup = markup;
  b.emoji = emoji;
  const Console console = testing::detached_console(std::move(b));
  // Highlighting is off so that the result depends only on markup, emoji and layout. The line end
  // is added before cropping, in the same order as a print.
  std::vector<Segment> segs = text_render::render(console.render_str(text, false), console, console.options());
  segs.emplace_back("\n");
  return console.segments_to_string(Segment::crop_lines(segs, width));
}

TEST(PrintsVerbatim, AgreesWithTheFullPrint) {
  struct Case {
    std::string text;
    std::size_t width;
    bool markup, emoji, verbatim;
  };
  const std::string eighty(80, 'x');
  // The width limit is inclusive: 80 characters fit in 80 and 81 do not. An opening bracket
  // matters only with markup on, and colons only with emoji on, where a single one is harmless but
  // two are refused even if they name no emoji. Control characters and anything beyond ASCII are
  // refused, and so is width 0, even for an empty string.
  const std::vector<Case> cases = {
      {"line 7: the quick brown fox", 80, true, true, true},
      {"", 80, true, true, true},
      {"  spaced  out  ", 80, true, true, true},
      {"   ", 3, true, true, true},
      {eighty, 80, true, true, true},
      {eighty + "y", 80, true, true, false},
      {"a b c d e f", 5, true, true, false},
      {"no] bracket } here", 80, true, true, true},
      {"a [bold]b[/bold]", 80, true, true, false},
      {"a [bold]b[/bold]", 80, false, true, true},
      {"[not markup", 80, false, false, true},
      {"one: colon", 80, true, true, true},
      {"a :smile: b", 80, true, true, false},
      {"a :smile: b", 80, true, false, true},
      {"two: colons: apart", 80, true, true, false},
      {"tab\there", 80, true, true, false},
      {"bell\a", 80, true, true, false},
      {"cr\rlf", 80, true, true, false},
      {"new\nline", 80, true, true, false},
      {"del\x7f", 80, true, true, false},
      {"esc \x1b[31m", 80, false, false, false},
      {"caf\xc3\xa9", 80, true, true, false},
      {"\xe4\xb8\xad\xe6\x96\x87", 80, true, true, false},
      {"x", 0, true, true, false},
      {"", 0, true, true, false},
      {"~!@#$%^&*()_+`-={}|\\;'\",./<>?", 80, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" width " << c.width << " markup " << c.markup
                                    << " emoji " << c.emoji);
    const bool verbatim = prints_verbatim(c.text, c.width, c.markup, c.emoji);
    EXPECT_EQ(verbatim, c.verbatim);
    // Only a positive answer makes a promise about the output. A refusal may be overcautious,
    // since it merely sends the text through the full path, so nothing is compared in that case.
    if (verbatim) {
      EXPECT_EQ(full_print(c.text, c.width, c.markup, c.emoji), c.text + "\n");
    }
  }
}

}  // namespace console_test
}  // namespace vorn
