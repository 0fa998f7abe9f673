/*
 * Builds accessibility policies from an in-memory environment and checks what they do to output.
 * The first test covers how variables turn into flags, a symbol set and warnings. The others take
 * a policy, or set its fields directly, and check the status markers, the high contrast form of
 * single styles and the adapted form of a whole theme.
 */
#include "vorn_ext/a11y/policy.h"

#include <gtest/gtest.h>

#include "vorn/theme.h"
#include "vorn_ext/capabilities.h"

namespace vorn_ext::a11y::policy {
namespace {

using capabilities::MapEnvironment;
using vorn::Style;

Style parse(std::string_view s) { return Style::parse(s).value(); }

// Reads from a map rather than the process environment, so variables set on the machine running
// the tests have no effect.
AccessibilityPolicy read(std::vector<std::pair<std::string, std::string>> vars) {
  MapEnvironment env;
  for (const auto& [k, v] : vars) env.var(k, v);
  return AccessibilityPolicy::from_env(env);
}

TEST(FromEnv, ItemsFlagsAndWarnings) {
  EXPECT_EQ(read({}), AccessibilityPolicy());
  EXPECT_EQ(read({}).debug_string(),
            "AccessibilityPolicy { compact: false, screen_reader: false, no_animation: false, "
            "reduced_motion: false, high_contrast: false, monochrome: false, status_symbols: "
            "Unicode, warnings: [] }");
  // NO_COLOR counts when it is not empty, whatever it says: "0" turns colour off as well.
  EXPECT_FALSE(read({{"NO_COLOR", ""}}).monochrome);
  EXPECT_TRUE(read({{"NO_COLOR", "0"}}).monochrome);

  // Items are trimmed and matched without regard to case, and empty ones are skipped without a
  // warning. The screen reader item also brings compact, no_animation, reduced_motion and word
  // symbols.
  const AccessibilityPolicy sr = read({{"VORN_A11Y", " Screen-Reader , ,HIGH-CONTRAST"}});
  EXPECT_TRUE(sr.compact && sr.screen_reader && sr.no_animation && sr.reduced_motion &&
              sr.high_contrast);
  EXPECT_FALSE(sr.monochrome);
  EXPECT_EQ(sr.status_symbols, SymbolSet::Words);
  EXPECT_TRUE(sr.warnings.empty());

  // Items apply from left to right, so the last one to set the symbols wins.
  EXPECT_EQ(read({{"VORN_A11Y", "screen-reader,ascii-symbols"}}).status_symbols, SymbolSet::Ascii);
  EXPECT_EQ(read({{"VORN_A11Y", "ascii-symbols,screen-reader"}}).status_symbols, SymbolSet::Words);
  const AccessibilityPolicy each =
      read({{"VORN_A11Y", "compact,monochrome,no-animation,reduced-motion,word-symbols"}});
  EXPECT_TRUE(each.compact && each.monochrome && each.no_animation && each.reduced_motion);
  EXPECT_FALSE(each.screen_reader);

  // Unknown items are reported in lower case with control characters escaped. The literal is split
  // because "\x1bb" would read the b as another hex digit.
  const AccessibilityPolicy bad = read({{"VORN_A11Y", "screen_reader,Foo,a\x1b" "b"}});
  EXPECT_EQ(bad.warnings, (std::vector<std::string>{"ignored VORN_A11Y item \"screen_reader\"",
                                                    "ignored VORN_A11Y item \"foo\"",
                                                    "ignored VORN_A11Y item \"a\\u{1b}b\""}));
  EXPECT_FALSE(bad.screen_reader);
  // The debug form quotes each warning again, so its quotes and backslashes gain another
  // backslash.
  EXPECT_EQ(bad.debug_string().substr(bad.debug_string().find("warnings")),
            "warnings: [\"ignored VORN_A11Y item \\\"screen_reader\\\"\", \"ignored VORN_A11Y "
            "item \\\"foo\\\"\", \"ignored VORN_A11Y item \\\"a\\\\u{1b}b\\\"\"] }");
}

TEST(Status, MarkersPerSymbolSet) {
  AccessibilityPolicy p;
  EXPECT_EQ(p.status(StatusKind::Error), "✖ error");
  EXPECT_EQ(p.status(StatusKind::Skipped), "↷ skipped");
  p.status_symbols = SymbolSet::Ascii;
  EXPECT_EQ(p.status(StatusKind::Error), "[ERROR]");
  EXPECT_EQ(p.status(StatusKind::Skipped), "[SKIP]");
  EXPECT_EQ(read({{"VORN_A11Y", "screen-reader"}}).status(StatusKind::Skipped), "skipped:");
  EXPECT_EQ(read({{"VORN_A11Y", "screen-reader"}}).status(StatusKind::Pending), "pending:");
}

TEST(HighContrast, StylesAdapted) {
  const auto windows = [](unsigned n) {
    vorn::Color c;
    c.name = "w";
    c.kind = vorn::ColorType::Windows;
    c.number = static_cast<std::uint8_t>(n);
    return Style().with_color(c);
  };
  // Dim is dropped and dark foregrounds become default, while light ones stay: colour 240 is
  // #585858 and goes, 251 is #c6c6c6 and stays. Backgrounds are left alone.
  const std::vector<std::pair<Style, Style>> cases = {
      {parse("dim"), Style()},
      {parse("bold blue"), parse("bold bright_blue")},
      {parse("italic color(240)"), parse("italic default")},
      {parse("italic color(251)"), parse("italic color(251)")},
      {parse("#303030"), parse("default")},
      {parse("#c8c8c8"), parse("#c8c8c8")},
      {parse("#1e90ff"), parse("#1e90ff")},
      {parse("on black"), parse("on black")},
      {parse("black on white"), parse("default on white")},
      {parse("bright_black"), parse("default")},
      {parse("link https://x not bold"), parse("link https://x not bold")},
      {windows(4), windows(4)},
      {windows(0), parse("default")},
      {windows(8), parse("default")},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(high_contrast_style(in), want) << in.definition();
  }
}

TEST(Theme, AdaptedToTheFlags) {
  vorn::Theme theme;
  theme.insert("a", parse("bold dim red on blue link x"));
  theme.insert("b", parse("color(236)"));
  AccessibilityPolicy p;
  EXPECT_EQ(p.theme(theme), theme);
  p.monochrome = true;
  vorn::Theme mono = p.theme(theme);
  // Monochrome removes both colours but keeps attributes and the link. A style that was nothing
  // but colour stays in the theme as a null style.
  EXPECT_EQ(*mono.get("a"), parse("bold dim link x"));
  EXPECT_TRUE(mono.get("b")->is_null());
  p.high_contrast = true;
  vorn::Theme both = p.theme(theme);
  EXPECT_EQ(*both.get("a"), parse("bold link x"));
  p.monochrome = false;
  // The same input theme is adapted each time, so red returning here shows that the earlier calls
  // left it unchanged.
  vorn::Theme hc = p.theme(theme);
  EXPECT_EQ(*hc.get("a"), parse("bold red on blue link x"));
  EXPECT_EQ(*hc.get("b"), parse("default"));
  EXPECT_EQ(hc.size(), 2u);
}

}  // namespace
}  // namespace vorn_ext::a11y::policy
