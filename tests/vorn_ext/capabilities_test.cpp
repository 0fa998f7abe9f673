/*
 * Checks how terminal capabilities are worked out from environment variables, terminal state and
 * explicit overrides, and how the result is shown. The first tests cover the text parsers, the two
 * environment sources and the overriding of report fields. The detection tests then fill a
 * MapEnvironment, pass it to Capabilities::detect_with and compare the value, origin and reason of
 * the resulting rows, the warnings, and the colour depth a console picks for the same variables.
 * The last tests render a report as a table and as JSON. Detection runs on in-memory variables, so
 * the machine's own settings do not affect those cases.
 */
#include "vorn_ext/capabilities.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>

#include "vorn/console.h"
#include "vorn/json.h"

#include "test_support.h"

namespace vorn_ext::capabilities {
namespace {

TEST(EscapeControls, MakesControlAndBidiCharactersVisible) {
  struct Case { std::string_view in, out; };
  // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
  // and b is one.
  const Case cases[] = {
      {"a\x1b" "b", "a\\u{1b}b"},
      {"\t", "\\u{9}"},
      {"\n\r", "\\u{a}\\u{d}"},
      {"\x7f", "\\u{7f}"},
      {"\xc2\x9b", "\\u{9b}"},
      {"\xe2\x80\xae", "\\u{202e}"},
      {"\xd8\x9c", "\\u{61c}"},
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u{2066}x\\u{2069}"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"", ""},
      {"plain", "plain"},
      {"\xff\x1b", "\xff\\u{1b}"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.in;
}

TEST(WordParsers, BooleansColourDepthsAndProtocols) {
  struct BoolCase { std::string_view in; std::optional<bool> out; };
  // Surrounding space is trimmed as Unicode white space, so the ideographic space e3 80 80 and the
  // no-break space c2 a0 go as well, and case is ignored. An unknown word gives nullopt rather
  // than false, which lets detection tell a refused setting from one that says no.
  const BoolCase bools[] = {
      {" YES ", true}, {"\xe3\x80\x80on\xc2\xa0", true}, {"1", true}, {"True", true},
      {"off", false}, {"0", false}, {"No", false}, {"FALSE", false},
      {"y", std::nullopt}, {"2", std::nullopt}, {"enable", std::nullopt}, {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : bools) EXPECT_EQ(parse_bool(c.in), c.out) << c.in;

  struct DepthCase { std::string_view in; std::optional<ColorDepth> out; };
  // The words for yes and for 1 are not depths: they do not say how many colours are meant, so
  // they give nullopt. Off and none do name a depth, ColorDepth::None. Names match whole, hence
  // eightbit is known but 8-bit is not.
  const DepthCase depths[] = {
      {"TrueColor", ColorDepth::TrueColor}, {"16M", ColorDepth::TrueColor},
      {"24bit", ColorDepth::TrueColor}, {"OFF", ColorDepth::None}, {"none", ColorDepth::None},
      {" 256 ", ColorDepth::Ansi256}, {"EightBit", ColorDepth::Ansi256},
      {"ansi", ColorDepth::Ansi16}, {"standard", ColorDepth::Ansi16},
      {"true", std::nullopt}, {"1", std::nullopt}, {"8-bit", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : depths) EXPECT_EQ(parse_color_depth(c.in), c.out) << c.in;

  struct GraphicsCase { std::string_view in; std::optional<Graphics> out; };
  // No and false choose Graphics::None, an actual answer, while an empty or unknown word gives
  // nullopt. The match covers the whole word, so iterm3 is not taken for iterm.
  const GraphicsCase graphics[] = {
      {"ITerm2", Graphics::Iterm}, {"iterm", Graphics::Iterm}, {" Kitty", Graphics::Kitty},
      {"SIXEL", Graphics::Sixel}, {"no", Graphics::None}, {"false", Graphics::None},
      {"iterm3", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : graphics) EXPECT_EQ(parse_graphics(c.in), c.out) << c.in;
}

TEST(MapEnvironment, ExactLookupsAndLastValueWins) {
  MapEnvironment env;
  // With two arguments var stores a value and can be chained; with one it looks a name up. Storing
  // TERM twice keeps the second value.
  env.var("TERM", "xterm").var("TERM", "xterm-256color").var("EMPTY", "");
  EXPECT_EQ(env.var("TERM"), "xterm-256color");
  EXPECT_EQ(env.var("term"), std::nullopt);
  // The environment reports an empty variable as present with an empty value. Treating empty as
  // absent is left to detection, which has its own row for that in the rules table.
  EXPECT_EQ(env.var("EMPTY"), "");
  // A fresh MapEnvironment describes no terminal, no Windows and no known size, so a test has to
  // switch on each thing it needs.
  EXPECT_FALSE(env.is_terminal());
  EXPECT_FALSE(env.is_windows());
  EXPECT_EQ(env.size(), std::nullopt);
  EXPECT_EQ(env.cell_pixels(), std::nullopt);

  // The interface's defaults for the last two operations.
  struct Minimal : Environment {
    // This type implements just the three operations it must. The calls to is_windows and
    // cell_pixels below therefore reach the base class, which answers false and nullopt.
    std::optional<std::string> var(std::string_view) const override { return std::nullopt; }
    bool is_terminal() const override { return true; }
    std::optional<TerminalSize> size() const override { return std::nullopt; }
  } minimal;
  EXPECT_FALSE(minimal.is_windows());
  EXPECT_EQ(minimal.cell_pixels(), std::nullopt);
}

TEST(SystemEnvironment, VariablesMustBeUtf8) {
  // The object is built before any variable is set, so var has to read the process environment at
  // the time of the call and not a copy taken at construction.
  const SystemEnvironment env;
  ::setenv("VORN_EXT_TEST_VALUE", "caf\xc3\xa9", 1);
  EXPECT_EQ(env.var("VORN_EXT_TEST_VALUE"), "caf\xc3\xa9");
  ::setenv("VORN_EXT_TEST_VALUE", "", 1);
  EXPECT_EQ(env.var("VORN_EXT_TEST_VALUE"), "");
  ::setenv("VORN_EXT_TEST_VALUE", "caf\xe9", 1);
  // The byte e9 alone is Latin-1 for the accented letter and not valid UTF-8. Such a value reads
  // as if the variable were not set, rather than being handed on as broken text.
  EXPECT_EQ(env.var("VORN_EXT_TEST_VALUE"), std::nullopt);
  ::unsetenv("VORN_EXT_TEST_VALUE");
  // Removing the variable also keeps it from leaking into later tests, since setenv changes the
  // whole process.
  EXPECT_EQ(env.var("VORN_EXT_TEST_VALUE"), std::nullopt);
}

TEST(SystemEnvironment, CellPixelsFromWindowSize) {
  // The arguments are rows, columns, pixel width and pixel height: 800 / 80 gives a cell 10 wide
  // and 480 / 24 one 20 high.
  EXPECT_EQ(cell_pixels_from_window(24, 80, 800, 480), (PixelSize{10, 20}));
  EXPECT_EQ(cell_pixels_from_window(24, 80, 0, 0), std::nullopt);
  // Rows and columns are divisors, so a zero in either has to be caught before the division.
  EXPECT_EQ(cell_pixels_from_window(0, 80, 800, 480), std::nullopt);
  EXPECT_EQ(cell_pixels_from_window(24, 0, 800, 480), std::nullopt);
  // 79 pixels over 80 columns divide to 0 in whole numbers. A cell without width is no usable
  // answer, so the result is nullopt; 80 pixels over 80 columns on the next line give the smallest
  // accepted cell, 1 by 1.
  EXPECT_EQ(cell_pixels_from_window(24, 80, 79, 480), std::nullopt);
  EXPECT_EQ(cell_pixels_from_window(24, 80, 80, 24), (PixelSize{1, 1}));
}

TEST(Origin, DisplayTexts) {
  EXPECT_EQ(Origin::overridden().display(), "override");
  // The variable name is part of the origin's text, so the expected origins in the detection
  // tables below spell it out in brackets.
  EXPECT_EQ(Origin::from_var("VORN_COLOR").display(), "environment (VORN_COLOR)");
  EXPECT_EQ(Origin::defaulted().display(), "default");
  EXPECT_EQ(Origin::inferred().display(), "inferred");
}

// Sixel and graphics agree here, both taken from TERM. The override tests rely on that start: a
// change to one of them shows whether the other follows.
Report sample_report() {
  Report r;
  r.color = Field<ColorDepth>(ColorDepth::Ansi16, Origin::defaulted(), "terminal with no TERM");
  r.sixel = Field<bool>(true, Origin::from_var("TERM"), "TERM=foot");
  r.graphics = Field<Graphics>(Graphics::Sixel, Origin::from_var("TERM"), "TERM=foot");
  r.width = Field<std::size_t>(80, Origin::defaulted(), "default 80");
  r.terminal = "foot";
  r.warnings = {"w1"};
  return r;
}

TEST(ReportApply, OverridesReplaceWholeFields) {
  const Report base = sample_report();
  // An override replaces value, origin and reason together. Comparing whole fields catches an old
  // reason such as TERM=foot left beside a new value.
  const Field<bool> overridden_false(false, Origin::overridden(), "override");
  {
    Report r = base;
    // Unset overrides must leave the report equal to the original, origins and reasons included.
    r.apply(CapabilityOverrides{});
    EXPECT_EQ(r, base);
  }
  {
    CapabilityOverrides o;
    // Only graphics is overridden, yet sixel changes too: choosing Kitty makes the sixel field
    // false with an override origin. Otherwise the report would name Kitty as the protocol and
    // still carry sixel support detected from TERM.
    o.graphics = Graphics::Kitty;
    Report r = base;
    r.apply(o);
    EXPECT_EQ(r.graphics, Field<Graphics>(Graphics::Kitty, Origin::overridden(), "override"));
    EXPECT_EQ(r.sixel, overridden_false);
  }
  {
    CapabilityOverrides o;
    o.graphics = Graphics::Sixel;
    // Graphics::Sixel alone would imply sixel support, but an explicit sixel override wins over
    // the derived one.
    o.sixel = false;
    Report r = base;
    r.apply(o);
    EXPECT_EQ(r.sixel, overridden_false);
  }
  {
    CapabilityOverrides o;
    // Zero is a set value, not a missing one, so apply must test whether the optional holds
    // something and not whether the number is nonzero. The same 0 is refused when it comes from
    // COLUMNS or VORN_WIDTH.
    o.width = 0;
    o.color = ColorDepth::TrueColor;
    Report r = base;
    r.apply(o);
    EXPECT_EQ(r.width, Field<std::size_t>(0, Origin::overridden(), "override"));
    EXPECT_EQ(r.color.value, ColorDepth::TrueColor);
    // Fields without an override, and the terminal name and warnings, stay as detected. The colour
    // override does not touch sixel.
    EXPECT_EQ(r.sixel, base.sixel);
    EXPECT_EQ(r.terminal, base.terminal);
    EXPECT_EQ(r.warnings, base.warnings);
  }
}

// ---- Detection ----

namespace detection {

// One expected answer, as a display row: capability, value text, origin, reason.
struct Expect {
  // The strings are compared exactly, so origin must be the text that Origin::display() gives and
  // reason the full wording of the row.
  std::string_view name, value, origin, reason;
};

// Table rows are filled by position, so the order of these members matters: adding one in the
// middle would shift the rows below. The last two have defaults, and most rows leave them out.
struct Case {
  std::string_view title;
  std::vector<std::pair<std::string_view, std::string_view>> vars;
  bool terminal = false;
  // Lists only the capabilities a case is about; other rows of the report are not checked for it.
  std::vector<Expect> expect;
  CapabilityOverrides overrides{};
  std::optional<TerminalSize> size{};
};

// Takes variables, terminal flag and size from the case alone, so no case depends on the one
// before it.
Report detect(const Case& c) {
  MapEnvironment env;
  for (const auto& [k, v] : c.vars) env.var(k, v);
  env.terminal = c.terminal;
  env.terminal_size = c.size;
  return Capabilities::detect_with(env, c.overrides);
}

// Leaves animation unset, so the case that uses this shows animation being worked out from the
// overridden value: on a real terminal it still turns off with the reason "not interactive".
CapabilityOverrides interactive_off() {
  CapabilityOverrides o;
  o.interactive = false;
  return o;
}

// The rows record which source wins. For colour, VORN_COLOR beats NO_COLOR, and NO_COLOR beats
// FORCE_COLOR. FORCE_COLOR works even off a terminal: 1 gives 16 colours and 3 gives truecolor,
// while yes leaves the depth to TERM, so xterm-256color gives 256, no TERM gives 16 and dumb gives
// none. For text, LC_ALL beats LANG. For graphics, VORN_GRAPHICS also settles sixel, even against
// VORN_SIXEL=0. A multiplexer turns hyperlinks off although iTerm.app is named.
TEST(Detection, RulesTable) {
  const Case cases[] = {
      {"nothing set, not a terminal", {}, false, {
           {"color", "none", "inferred", "stdout is not a terminal"},
           {"unicode", "yes", "default", "no locale set; UTF-8 assumed"},
           {"hyperlinks", "no", "inferred", "stdout is not a terminal"},
           {"graphics", "none", "inferred", "stdout is not a terminal"},
           {"sixel", "no", "inferred", "stdout is not a terminal"},
           {"width", "80", "default", "default 80"},
           {"height", "25", "default", "default 25"},
           {"interactive", "no", "inferred", "stdout is not a terminal"},
           {"animation", "no", "inferred", "not interactive"}}},
      {"nothing set, a terminal", {}, true, {
           {"color", "16", "default", "terminal with no TERM"},
           {"hyperlinks", "no", "default", "terminal not known to support OSC 8"},
           {"sixel", "no", "default", "no sixel-capable terminal identified"},
           {"graphics", "none", "default", "no graphics protocol identified"},
           {"interactive", "yes", "inferred", "stdout is a terminal"},
           {"animation", "yes", "inferred", "interactive terminal"}}},
      {"GitHub Actions off a terminal", {{"GITHUB_ACTIONS", "true"}}, false, {
           {"color", "truecolor", "environment (GITHUB_ACTIONS)", "GitHub Actions renders ANSI logs"},
           {"animation", "no", "inferred", "not interactive"}}},
      {"GitHub Actions on a terminal", {{"GITHUB_ACTIONS", "true"}}, true, {
           {"animation", "no", "environment (GITHUB_ACTIONS)", "running in GitHub Actions"}}},
      {"CI variable exactly false is ignored", {{"GITHUB_ACTIONS", "false"}}, false, {
           {"color", "none", "inferred", "stdout is not a terminal"}}},
      {"Jenkins logs show no colour", {{"JENKINS_URL", "http://ci"}}, false, {
           {"color", "none", "inferred", "stdout is not a terminal"}}},
      {"FORCE_COLOR 1 to a file", {{"FORCE_COLOR", "1"}}, false, {
           {"color", "16", "environment (FORCE_COLOR)", "FORCE_COLOR=1"}}},
      {"NO_COLOR beats FORCE_COLOR", {{"FORCE_COLOR", "1"}, {"NO_COLOR", "x"}}, true, {
           {"color", "none", "environment (NO_COLOR)", "NO_COLOR=x"}}},
      {"FORCE_COLOR 3 and 0", {{"FORCE_COLOR", " 3 "}}, false, {
           {"color", "truecolor", "environment (FORCE_COLOR)", "FORCE_COLOR= 3 "}}},
      {"FORCE_COLOR false", {{"FORCE_COLOR", "False"}}, true, {
           {"color", "none", "environment (FORCE_COLOR)", "FORCE_COLOR=False"}}},
      {"forced, TERM 256", {{"FORCE_COLOR", "yes"}, {"TERM", "xterm-256color"}}, false, {
           {"color", "256", "environment (FORCE_COLOR)", "TERM=xterm-256color"}}},
      {"forced, no TERM", {{"FORCE_COLOR", "yes"}}, false, {
           {"color", "16", "environment (FORCE_COLOR)", "FORCE_COLOR=yes"}}},
      {"forced, TERM dumb", {{"FORCE_COLOR", "yes"}, {"TERM", "dumb"}}, false, {
           {"color", "none", "environment (TERM)", "TERM=dumb"}}},
      {"empty values count as absent", {{"FORCE_COLOR", ""}, {"NO_COLOR", ""}, {"TERM", ""}}, true, {
           {"color", "16", "default", "terminal with no TERM"}}},
      {"COLORTERM truecolor", {{"COLORTERM", "TrueColor"}, {"TERM", "xterm"}}, true, {
           {"color", "truecolor", "environment (COLORTERM)", "COLORTERM=TrueColor"}}},
      {"kitty by TERM", {{"TERM", "xterm-kitty"}}, true, {
           {"color", "truecolor", "environment (TERM)", "TERM=xterm-kitty"},
           {"hyperlinks", "yes", "environment (TERM)", "TERM=xterm-kitty"},
           {"graphics", "kitty", "environment (TERM)", "TERM=xterm-kitty"}}},
      {"kitty by window id", {{"KITTY_WINDOW_ID", "3"}, {"TERM", "xterm"}}, true, {
           {"color", "truecolor", "environment (KITTY_WINDOW_ID)", "KITTY_WINDOW_ID"},
           {"graphics", "kitty", "environment (KITTY_WINDOW_ID)", "KITTY_WINDOW_ID"}}},
      {"TERM with direct colour", {{"TERM", "XTERM-Direct"}}, true, {
           {"color", "truecolor", "environment (TERM)", "TERM=XTERM-Direct"}}},
      {"Apple Terminal", {{"TERM_PROGRAM", "Apple_Terminal"}, {"TERM", "xterm"}}, true, {
           {"color", "256", "environment (TERM_PROGRAM)", "TERM_PROGRAM=Apple_Terminal"}}},
      {"plain TERM", {{"TERM", "xterm"}}, true, {
           {"color", "16", "environment (TERM)", "TERM=xterm"}}},
      {"TERM dumb", {{"TERM", "dumb"}}, true, {
           {"color", "none", "environment (TERM)", "TERM=dumb"},
           {"hyperlinks", "no", "environment (TERM)", "TERM=dumb"},
           {"animation", "no", "environment (TERM)", "TERM=dumb"}}},
      {"Windows Terminal", {{"WT_SESSION", "abc"}}, true, {
           {"color", "truecolor", "environment (WT_SESSION)", "Windows Terminal"},
           {"unicode", "yes", "environment (WT_SESSION)", "Windows Terminal"},
           {"hyperlinks", "yes", "environment (WT_SESSION)", "Windows Terminal"},
           {"sixel", "yes", "environment (WT_SESSION)", "WT_SESSION"},
           {"graphics", "sixel", "environment (WT_SESSION)", "WT_SESSION"}}},
      {"VORN_COLOR accepted", {{"VORN_COLOR", "256"}, {"NO_COLOR", "1"}}, false, {
           {"color", "256", "environment (VORN_COLOR)", "VORN_COLOR=256"}}},
      {"LANG C", {{"LANG", "C"}}, false, {
           {"unicode", "yes", "environment (LANG)", "LANG=C (coerced to UTF-8)"}}},
      {"LC_ALL wins over LANG", {{"LC_ALL", "en_US.ISO-8859-1"}, {"LANG", "en_US.UTF-8"}}, false, {
           {"unicode", "no", "environment (LC_ALL)", "LC_ALL=en_US.ISO-8859-1 is not UTF-8"}}},
      {"modifier after the charset", {{"LANG", "de_DE.UTF-8@euro"}}, false, {
           {"unicode", "yes", "environment (LANG)", "LANG=de_DE.UTF-8@euro"}}},
      {"charset after the modifier", {{"LANG", "en_US@utf8"}}, false, {
           {"unicode", "no", "environment (LANG)", "LANG=en_US@utf8 is not UTF-8"}}},
      {"LC_CTYPE POSIX", {{"LC_CTYPE", "POSIX"}, {"LANG", "de_DE"}}, false, {
           {"unicode", "yes", "environment (LC_CTYPE)", "LC_CTYPE=POSIX (coerced to UTF-8)"}}},
      {"generic CI off a terminal", {{"CI", "1"}}, false, {
           {"color", "none", "inferred", "stdout is not a terminal"},
           {"animation", "no", "inferred", "not interactive"}}},
      {"generic CI on a terminal", {{"CI", "yes"}}, true, {
           {"animation", "no", "environment (CI)", "running in CI"}}},
      {"ghostty TERM", {{"TERM", "xterm-ghostty"}}, true, {
           {"hyperlinks", "yes", "environment (TERM)", "TERM=xterm-ghostty"}}},
      {"vscode", {{"TERM_PROGRAM", "vscode"}, {"TERM", "xterm-256color"}}, true, {
           {"color", "truecolor", "environment (TERM_PROGRAM)", "TERM_PROGRAM=vscode"},
           {"hyperlinks", "yes", "environment (TERM_PROGRAM)", "TERM_PROGRAM=vscode"}}},
      {"mintty", {{"TERM_PROGRAM", "mintty"}}, true, {
           {"sixel", "yes", "environment (TERM_PROGRAM)", "TERM_PROGRAM=mintty"},
           {"graphics", "sixel", "environment (TERM_PROGRAM)", "TERM_PROGRAM=mintty"}}},
      {"VORN_UNICODE wins", {{"LC_CTYPE", "POSIX"}, {"VORN_UNICODE", "off"}}, false, {
           {"unicode", "no", "environment (VORN_UNICODE)", "VORN_UNICODE=off"}}},
      {"multiplexer", {{"TMUX", "/tmp/x"}, {"TERM_PROGRAM", "iTerm.app"}}, true, {
           {"hyperlinks", "no", "environment (TMUX)", "inside a multiplexer"}}},
      {"screen TERM", {{"TERM", "screen-256color"}}, true, {
           {"hyperlinks", "no", "environment (TERM)", "inside a multiplexer"}}},
      {"old VTE", {{"VTE_VERSION", "4800"}}, true, {
           {"hyperlinks", "no", "environment (VTE_VERSION)", "VTE_VERSION=4800"}}},
      {"junk VTE", {{"VTE_VERSION", "junk"}}, true, {
           {"hyperlinks", "no", "environment (VTE_VERSION)", "VTE_VERSION=junk"}}},
      {"new VTE", {{"VTE_VERSION", " +6003 "}}, true, {
           {"hyperlinks", "yes", "environment (VTE_VERSION)", "VTE_VERSION= +6003 "}}},
      {"VTE above 32 bits", {{"VTE_VERSION", "99999999999"}}, true, {
           {"hyperlinks", "no", "environment (VTE_VERSION)", "VTE_VERSION=99999999999"}}},
      {"foot TERM", {{"TERM", "Foot-Extra"}}, true, {
           {"hyperlinks", "yes", "environment (TERM)", "TERM=foot-extra"},
           {"sixel", "yes", "environment (TERM)", "TERM=Foot-Extra"},
           {"graphics", "sixel", "environment (TERM)", "TERM=Foot-Extra"}}},
      {"DomTerm variable", {{"DOMTERM", "1"}}, true, {
           {"hyperlinks", "yes", "environment (DOMTERM)", "DOMTERM"}}},
      {"VORN_HYPERLINKS off a terminal", {{"VORN_HYPERLINKS", "yes"}}, false, {
           {"hyperlinks", "yes", "environment (VORN_HYPERLINKS)", "VORN_HYPERLINKS=yes"}}},
      {"VORN_GRAPHICS decides both", {{"VORN_GRAPHICS", "sixel"}, {"VORN_SIXEL", "0"}}, false, {
           {"graphics", "sixel", "environment (VORN_GRAPHICS)", "VORN_GRAPHICS=sixel"},
           {"sixel", "yes", "environment (VORN_GRAPHICS)", "VORN_GRAPHICS=sixel"}}},
      {"VORN_SIXEL alone", {{"VORN_SIXEL", "1"}}, false, {
           {"graphics", "sixel", "environment (VORN_SIXEL)", "VORN_SIXEL=1"},
           {"sixel", "yes", "environment (VORN_SIXEL)", "VORN_SIXEL=1"}}},
      {"iTerm name case", {{"TERM_PROGRAM", "ITERM.APP"}}, true, {
           {"color", "truecolor", "environment (TERM_PROGRAM)", "TERM_PROGRAM=ITERM.APP"},
           {"hyperlinks", "yes", "environment (TERM_PROGRAM)", "TERM_PROGRAM=ITERM.APP"},
           {"graphics", "none", "default", "no graphics protocol identified"}}},
      {"iTerm exact name", {{"TERM_PROGRAM", "iTerm.app"}}, true, {
           {"graphics", "iterm", "environment (TERM_PROGRAM)", "TERM_PROGRAM=iTerm.app"}}},
      {"WezTerm upper case", {{"TERM_PROGRAM", "WEZTERM"}}, true, {
           {"graphics", "iterm", "environment (TERM_PROGRAM)", "TERM_PROGRAM=WEZTERM"},
           {"sixel", "yes", "environment (TERM_PROGRAM)", "TERM_PROGRAM=WEZTERM"}}},
      {"COLUMNS 0 falls back to the size", {{"COLUMNS", "0"}, {"LINES", " 30 "}}, true, {
           {"width", "100", "inferred", "terminal size"},
           {"height", "30", "environment (LINES)", "LINES= 30 "}}, {}, TerminalSize{100, 40}},
      {"VORN_WIDTH with a plus", {{"VORN_WIDTH", "+120"}, {"COLUMNS", "bad"}}, false, {
           {"width", "120", "environment (VORN_WIDTH)", "VORN_WIDTH=+120"}}},
      {"interactive overridden off", {}, true, {
           {"interactive", "no", "override", "override"},
           {"animation", "no", "inferred", "not interactive"}}, interactive_off()},
      {"accessibility wishes", {{"VORN_A11Y", "foo, Reduced-Motion"}}, true, {
           {"animation", "no", "environment (VORN_A11Y)", "VORN_A11Y=reduced-motion"}}},
      {"VORN_ANIMATION", {{"VORN_ANIMATION", "on"}}, false, {
           {"animation", "yes", "environment (VORN_ANIMATION)", "VORN_ANIMATION=on"}}},
      {"VTE 0.36 and later", {{"VTE_VERSION", "3600"}, {"TERM", "xterm-256color"}}, true, {
           {"color", "truecolor", "environment (VTE_VERSION)", "VTE_VERSION=3600"}}},
      {"VTE before 0.36", {{"VTE_VERSION", "3405"}, {"TERM", "xterm-256color"}}, true, {
           {"color", "256", "environment (TERM)", "TERM=xterm-256color"}}},
      {"WezTerm with a 256-colour TERM", {{"TERM_PROGRAM", "WezTerm"}, {"TERM", "xterm-256color"}}, true, {
           {"color", "truecolor", "environment (TERM_PROGRAM)", "TERM_PROGRAM=WezTerm"}}},
      {"escape in TERM_PROGRAM", {{"TERM_PROGRAM", "vscode\x1b[2J"}, {"VTE_VERSION", "1\n"}}, true, {
           {"hyperlinks", "no", "environment (VTE_VERSION)", "VTE_VERSION=1\\u{a}"}}},
  };
  for (const Case& c : cases) {
    // Adds the title to each failure message; without it a mismatch would not show which
    // environment caused it.
    SCOPED_TRACE(c.title);
    const Report r = detect(c);
    const auto rows = r.rows();
    for (const Expect& e : c.expect) {
      // Rows are found by name, so this test does not depend on their order. ReportDisplay checks
      // the order.
      const auto it = std::find_if(rows.begin(), rows.end(),
                                   [&](const ReportRow& row) { return row.name == e.name; });
      // The iterator is dereferenced next, so a missing row must end the test here; the remaining
      // cases are then not run.
      ASSERT_NE(it, rows.end()) << e.name;
      EXPECT_EQ(it->value, e.value) << e.name;
      EXPECT_EQ(it->origin->display(), e.origin) << e.name;
      EXPECT_EQ(it->reason, e.reason) << e.name;
    }
  }
}

// The report and the console answer the same colours for one environment
// (the doctor shows both), terminals known to show 24-bit colour included.
TEST(Detection, ColourAgreesWithTheConsole) {
  // No name occurs twice within one environment. That matters because MapEnvironment keeps the
  // last value stored, while the console lookup below returns the first match.
  const std::vector<std::vector<std::pair<std::string, std::string>>> environments = {
      {{"TERM", "xterm-kitty"}},
      {{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "2"}},
      {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "WezTerm"}},
      {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "iTerm.app"}},
      {{"TERM", "xterm-256color"}, {"WT_SESSION", "x"}},
      {{"TERM", "xterm-256color"}, {"VTE_VERSION", "7200"}},
      {{"TERM", "xterm-256color"}, {"VTE_VERSION", "3405"}},
      {{"TERM", "xterm-256color"}},
      {{"TERM", "xterm"}, {"COLORTERM", "24bit"}},
      {{"TERM", "xterm"}},
      {{"TERM", "xterm-direct"}},
      {{"TERM_PROGRAM", "Apple_Terminal"}, {"TERM", "xterm"}},
  };
  for (const auto& vars : environments) {
    MapEnvironment env;
    for (const auto& [k, v] : vars) env.var(k, v);
    env.terminal = true;
    vorn::BuildEnvironment console_env;
    // The lambda holds vars by reference, which is sound because the console is built and asked
    // within the same pass of the loop. Comparing a std::string with the char pointer compares the
    // text, not addresses.
    console_env.getenv = [&vars](const char* name) -> std::optional<std::string> {
      for (const auto& [k, v] : vars)
        if (k == name) return v;
      return std::nullopt;
    };
    // Both sides must be told that output goes to a terminal, or they would be answering different
    // questions.
    console_env.stdout_is_terminal = [] { return true; };
    const std::optional<vorn::ColorSystem> system = vorn::ConsoleBuilder{}.build_with(console_env).color_system();
    // An empty optional would mean a console without colour. Each environment here is expected to
    // have some, and the value is dereferenced below.
    ASSERT_TRUE(system.has_value());
    const ColorDepth depth = Capabilities::detect_with(env, {}).color.value;
    // Maps the console's colour systems onto ColorDepth. The last branch takes whatever is neither
    // truecolor nor 8-bit, so a new colour system would silently be compared as 16 colours until
    // it gets a branch.
    const ColorDepth expected = *system == vorn::ColorSystem::Truecolor ? ColorDepth::TrueColor
                                : *system == vorn::ColorSystem::EightBit ? ColorDepth::Ansi256
                                                                         : ColorDepth::Ansi16;
    EXPECT_EQ(depth, expected) << vars.front().first << "=" << vars.front().second << " (" << vars.size() << ")";
  }
  // Kitty and WezTerm are 24-bit terminals to both.
  MapEnvironment kitty;
  // The loop above only proves that the two sides agree, and they could agree on a wrong depth.
  // This fixes the actual answer for one environment.
  kitty.var("TERM", "xterm-kitty");
  kitty.terminal = true;
  EXPECT_EQ(Capabilities::detect_with(kitty, {}).color.value, ColorDepth::TrueColor);
}

TEST(Detection, NamesAndWarnings) {
  struct NameCase {
    std::vector<std::pair<std::string_view, std::string_view>> vars;
    std::optional<std::string> terminal, ci;
  };
  // Windows Terminal and a kitty TERM are named ahead of TERM_PROGRAM, and GitHub Actions ahead of
  // GITLAB_CI. The two kinds of CI variable differ in what turns them off: CI is ignored for FALSE
  // in any case and for 0, but GITHUB_ACTIONS only for the exact text false, so FALSE and 0 still
  // name GitHub Actions. When it is exactly false, the search goes on to the next provider, here
  // TF_BUILD.
  const NameCase names[] = {
      {{}, std::nullopt, std::nullopt},
      {{{"WT_SESSION", "1"}, {"TERM_PROGRAM", "x"}}, "Windows Terminal", std::nullopt},
      {{{"TERM", "xterm-kitty"}, {"TERM_PROGRAM", "x"}}, "kitty", std::nullopt},
      {{{"TERM_PROGRAM", "vscode\x1b"}}, "vscode\\u{1b}", std::nullopt},
      {{{"VTE_VERSION", "7200"}}, "VTE 7200", std::nullopt},
      {{{"CI", "1"}}, std::nullopt, "CI"},
      {{{"CI", "FALSE"}}, std::nullopt, std::nullopt},
      {{{"CI", "0"}}, std::nullopt, std::nullopt},
      {{{"GITHUB_ACTIONS", "FALSE"}}, std::nullopt, "GitHub Actions"},
      {{{"GITHUB_ACTIONS", "0"}, {"GITLAB_CI", "1"}}, std::nullopt, "GitHub Actions"},
      {{{"GITHUB_ACTIONS", "false"}, {"TF_BUILD", "True"}}, std::nullopt, "Azure Pipelines"},
  };
  for (const NameCase& c : names) {
    MapEnvironment env;
    for (const auto& [k, v] : c.vars) env.var(k, v);
    // The terminal flag is left false here, which shows that the terminal name comes from the
    // variables even when output does not go to a terminal.
    const Report r = Capabilities::detect_with(env, {});
    EXPECT_EQ(r.terminal, c.terminal);
    EXPECT_EQ(r.ci, c.ci);
  }

  // Every refused setting warns, in detection order, whatever the overrides say;
  // the raw value is quoted and its controls made visible.
  MapEnvironment env;
  // The ten refused settings are stored in the reverse of the order in which their warnings are
  // expected, so warnings that merely followed insertion order would fail. FORCE_COLOR=bad and
  // LANG=junk are present as well but must add no warning.
  env.var("VORN_ANIMATION", "maybe").var("LINES", "-1").var("VORN_HEIGHT", "x")
      .var("COLUMNS", "0").var("VORN_WIDTH", "wide").var("VORN_GRAPHICS", "png")
      .var("VORN_SIXEL", "2").var("VORN_HYPERLINKS", "sure").var("VORN_UNICODE", "\x1b[31m")
      .var("VORN_COLOR", "bogus").var("FORCE_COLOR", "bad").var("LANG", "junk");
  // Every capability is overridden, so no refused value could affect the result. The warnings must
  // appear all the same, which means the variables are read even where an override decides.
  CapabilityOverrides all;
  all.color = ColorDepth::None;
  all.unicode = all.hyperlinks = all.sixel = all.animation = all.interactive = true;
  all.graphics = Graphics::Kitty;
  all.width = 10;
  all.height = 5;
  const Report r = Capabilities::detect_with(env, all);
  const std::vector<std::string> expected = {
      "ignored VORN_COLOR=\"bogus\": unrecognised value",
      "ignored VORN_UNICODE=\"\\u{1b}[31m\": unrecognised value",
      "ignored VORN_HYPERLINKS=\"sure\": unrecognised value",
      "ignored VORN_SIXEL=\"2\": unrecognised value",
      "ignored VORN_GRAPHICS=\"png\": unrecognised value",
      "ignored VORN_WIDTH=\"wide\": unrecognised value",
      "ignored COLUMNS=\"0\": unrecognised value",
      "ignored VORN_HEIGHT=\"x\": unrecognised value",
      "ignored LINES=\"-1\": unrecognised value",
      "ignored VORN_ANIMATION=\"maybe\": unrecognised value",
  };
  EXPECT_EQ(r.warnings, expected);
  EXPECT_EQ(r.width, Field<std::size_t>(10, Origin::overridden(), "override"));
  EXPECT_EQ(r.animation, Field<bool>(true, Origin::overridden(), "override"));
  // With both set explicitly, sixel stays true beside Kitty. Only a graphics override on its own
  // derives the sixel value.
  EXPECT_EQ(r.sixel.value, true);
  EXPECT_EQ(r.graphics.value, Graphics::Kitty);

  // The same environment without overrides stays deterministic.
  EXPECT_EQ(Capabilities::detect_with(env, {}), Capabilities::detect_with(env, {}));
}

}  // namespace detection

// ---- Display and JSON ----

namespace display {

// Built to reach each optional part of the output: a terminal name, a CI name, two warnings from
// the refused VORN_SIXEL and VORN_WIDTH, and one overridden field, the height.
Report terminal_report() {
  MapEnvironment env;
  env.var("COLORTERM", "truecolor").var("TERM_PROGRAM", "WezTerm").var("VORN_SIXEL", "what")
      .var("VORN_WIDTH", "0").var("GITHUB_ACTIONS", "true");
  env.terminal = true;
  CapabilityOverrides o;
  o.height = 0;
  return Capabilities::detect_with(env, o);
}

TEST(ReportDisplay, RowsTableAndJson) {
  const Report r = terminal_report();
  const auto rows = r.rows();
  std::vector<std::string_view> names;
  for (const auto& row : rows) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"color", "unicode", "hyperlinks", "graphics",
                                                  "sixel", "width", "height", "interactive",
                                                  "animation"}));
  // Row 6, counted from zero, is the height. Its override of 0 must be shown as the number and not
  // be mistaken for an unset value.
  EXPECT_EQ(rows[6].value, "0");

  // Nine rows, then terminal, ci and both warnings; an override shows once.
  const vorn::Console console = vorn::testing::detached_console(100);
  const CapabilityReport table(r);
  vorn_ext::testing::expect_golden("capability_report",
                                   vorn::Console::segments_to_plain(console.render(table)));

  vorn::json::JsonOptions options;
  // Highlighting is switched off for the comparison with the plain text of the fixture.
  options.highlight = false;
  // The dump has no final newline but the fixture file has one, so it is added before comparing.
  EXPECT_EQ(vorn::json::dumps(r.to_json(), options).text + "\n",
            vorn_ext::testing::read_file(std::string(VORN_FIXTURES) +
                                         "/vorn_ext/capability_report.json"));
}

TEST(ReportDisplay, PlainReportHasNineRowsAndNulls) {
  // With no variables and no terminal there is no terminal name, no CI name and no warning, so the
  // table should hold the nine capability rows and nothing more.
  const Report r = Capabilities::detect_with(MapEnvironment{}, {});
  const vorn::Console console = vorn::testing::detached_console(100);
  const std::string text =
      vorn::Console::segments_to_plain(console.render(CapabilityReport(r)));
  // Body rows are the lines that start with a light vertical bar.
  std::size_t body = 0;
  // Visits the start of each line: position 0 first, then the byte after each newline. After a
  // final newline, at + 1 equals the text's length, which compare accepts and reports as no match;
  // a larger position would throw.
  for (std::size_t at = 0; at != std::string::npos; at = text.find('\n', at + 1)) {
    // The bar is three bytes in UTF-8, hence the length 3. The comparison is evaluated before the
    // addition, so each matching line adds 1 and others add 0.
    body += text.compare(at == 0 ? 0 : at + 1, 3, "\xe2\x94\x82") == 0;
  }
  EXPECT_EQ(body, 9u) << text;

  vorn::json::JsonOptions options;
  options.highlight = false;
  // Without an indent the JSON comes out on one line, which the substring searches below need:
  // they expect a comma and a space between members, not a line break.
  options.indent.reset();
  const std::string json = vorn::json::dumps(r.to_json(), options).text;
  // Absent names are written as null and an empty warning list as [], so a reader of the JSON
  // finds the same keys in every report.
  EXPECT_NE(json.find("\"terminal\": null, \"ci\": null, \"warnings\": []"), std::string::npos)
      << json;
  // A capability is written as an object of value, origin and reason, with the origin in the same
  // words as the table shows.
  EXPECT_NE(json.find("{\"value\": \"none\", \"origin\": \"inferred\", \"reason\": "
                      "\"stdout is not a terminal\"}"),
            std::string::npos)
      << json;
}

}  // namespace display

}  // namespace
}  // namespace vorn_ext::capabilities
