/*
 * Renders command specs through HelpView and compares the screens with golden files or literal
 * text. A view holds a spec and the name to show. It sorts the arguments into groups, lays them
 * out in two columns for the given width, and emits styled segments whose styles come from the
 * console's theme. The remaining tests cover looking up a view by subcommand path, the agreement
 * between measured and drawn width, and the escaping of control characters in spec texts.
 */
#include "vorn_ext/cli_doc/help.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sample.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/theme.h"

#include "test_support.h"

namespace vorn_ext::cli_doc::help {
namespace {

using cli_doc::testing::expect_golden;
using cli_doc::testing::sample;
using vorn_ext::testing::make_console;
using vorn_ext::testing::options_at;

// Shortens the shared helper for this file. Without a height the whole screen is returned; with
// one, the view stops after that many lines.
std::string render(const HelpView& view, std::size_t width, std::optional<std::size_t> height = std::nullopt) {
  return cli_doc::testing::render_text(view, width, height);
}

TEST(HelpView, Goldens) {
  HelpView view(sample());
  expect_golden("help_100.txt", render(view, 100));
  expect_golden("help_59.txt", render(view, 59));
  expect_golden("help_60.txt", render(view, 60));
  // The same view is switched to the long form, so the short-form comparisons have to come first.
  // args_[0] is the verbose flag, the first argument that sample() adds. Its long help has two
  // paragraphs, which exercises a blank line within an entry.
  view.long_form = true;
  view.spec.args_[0].long_help = "Say a great deal more.\n\nEven more than that.";
  view.spec.long_about_ = "The long story.";
  expect_golden("help_long_100.txt", render(view, 100));
}

TEST(HelpView, Layouts) {
  // Natural total 40 at width 50: still two columns at the natural left width.
  CommandSpec small = CommandSpec::new_("t").arg(ArgSpec::flag("abc").help_text("Twenty-six characters here"));
  HelpView view(small);
  vorn::Console console = make_console(50);
  std::vector<Group> gs = view.groups(console);
  ASSERT_EQ(gs.size(), 1u);
  EXPECT_EQ(render(view, 50), "Usage: t [OPTIONS]\n\nOptions:\n  --abc  Twenty-six characters here");
  // A width of zero yields no output at all, and a height of 3 cuts the screen to the usage line,
  // the blank line and the heading.
  EXPECT_EQ(render(view, 0), "");
  EXPECT_EQ(render(view, 50, 3), "Usage: t [OPTIONS]\n\nOptions:");
  // A left text wider than the narrowed column gets a line of its own.
  CommandSpec wide = CommandSpec::new_("t")
                         .arg(ArgSpec::flag("a-very-long-switch-name-indeed-here").help_text(std::string(60, 'x')))
                         .arg(ArgSpec::flag("b").help_text("short"));
  // Descriptions start at cell 36, which leaves 80 - 36 = 44 cells, so the 60 x's split into 44
  // and 16. The long switch takes 2 + 37 = 39 cells and would run into that column, hence its
  // description begins on the next line. "--b" fits and is padded with 31 spaces to the same
  // column.
  EXPECT_EQ(render(HelpView(wide), 80),
            "Usage: t [OPTIONS]\n\nOptions:\n  --a-very-long-switch-name-indeed-here\n" + std::string(36, ' ') +
                std::string(44, 'x') + "\n" + std::string(36, ' ') + std::string(16, 'x') + "\n  --b" +
                std::string(31, ' ') + "short");
}

// A group or section heading wider than the screen wraps like the rest of
// the screen; it was one segment that the console cut off at the width.
TEST(HelpView, LongHeadingsWrap) {
  CommandSpec spec = CommandSpec::new_("t")
                         .arg(ArgSpec::flag("x").heading("Options for controlling the output").help_text("X"))
                         .section("Reporting bugs and asking", "Body");
  EXPECT_EQ(render(HelpView(spec), 20),
            "Usage: t [OPTIONS]\n\nOptions for\ncontrolling the\noutput:\n  --x  X\n\nReporting bugs and\n"
            "asking:\n  Body");
  // "Examples:" has 9 cells and no space to break at, so at width 6 it splits inside the word. An
  // example with an empty description shows its command line alone.
  EXPECT_EQ(render(HelpView(CommandSpec::new_("t").example("t", "")), 6), "Usage: t\n\nExampl\nes:\n  $ t");
}

// Hints follow a fixed order (default, environment, config key, choices) and stand in the
// description column even when there is no help text. The left column is shared by all groups:
// "--mode <MODE>" is 13 cells wide, so "sub" is padded to 13 plus a gap of 2.
TEST(HelpView, EntriesAndHints) {
  ArgSpec all = ArgSpec::option("mode")
                    .default_value("a")
                    .env("M")
                    .config_key("m")
                    .value(ValueHint::of_choices({"a", "b"}));
  ArgSpec empty_help = ArgSpec::option("x").default_value("1");
  ArgSpec positional = ArgSpec::positional("src");
  CommandSpec c = CommandSpec::new_("t").arg(all).arg(empty_help).arg(positional);
  CommandSpec aliased = CommandSpec::new_("sub").about("Do it\n\nmore");
  // The aliases are appended to the first paragraph of the about text; the "more" after the blank
  // line is left out of the listing.
  aliased.aliases = {"s", "su"};
  // Of two notes for one heading, the first is the one shown.
  c = std::move(c).subcommand(aliased).heading_note("Options", "First note").heading_note("Options", "Second");
  // The heading already ends in a colon and does not get a second one.
  c.subcommand_heading = "Things:";
  EXPECT_EQ(render(HelpView(c), 120),
            "Usage: t [OPTIONS] [SRC] [COMMAND]\n\nOptions:\n  First note\n"
            "  --mode <MODE>  [default: a] [env: M] [config: m] [possible values: a, b]\n"
            "  --x <X>        [default: 1]\n\nArguments:\n  [SRC]\n\nThings:\n"
            "  sub            Do it [aliases: s, su]");
  // Without any short name there is no four-space column; with one, long-only
  // options line up behind it.
  CommandSpec shorts = CommandSpec::new_("t").arg(ArgSpec::flag("long")).arg(positional);
  // Appended straight to args_ after the positional, yet it is listed under Options beside the
  // other flag. Its "-v, " takes four cells, which is the amount by which "--long" is indented.
  shorts.args_.push_back(ArgSpec::flag("verbose"));
  shorts.args_.back().short_ = U'v';
  EXPECT_EQ(render(HelpView(shorts), 80),
            "Usage: t [OPTIONS] [SRC]\n\nOptions:\n      --long\n  -v, --verbose\n\nArguments:\n  [SRC]");
}

// The whole path must resolve: "render" exists but has no "deeper", so the result is empty. An
// alias is replaced by the real name, so {"r"} is titled "mytool render". The empty path gives the
// root and draws the same screen as a view built directly.
TEST(HelpView, ForPath) {
  const CommandSpec root = sample();
  std::optional<HelpView> show = HelpView::for_path(root, {"config", "show"});
  ASSERT_TRUE(show);
  EXPECT_EQ(show->shown_name, "mytool config show");
  EXPECT_EQ(show->spec.usage_lines_as(show->name()).front(), "mytool config show [KEY]");
  std::optional<HelpView> alias = HelpView::for_path(root, {"r"});
  ASSERT_TRUE(alias);
  EXPECT_EQ(alias->name(), "mytool render");
  EXPECT_TRUE(HelpView::for_path(root, {"debug"}));  // hidden ones are found
  EXPECT_FALSE(HelpView::for_path(root, {"nope"}));
  EXPECT_FALSE(HelpView::for_path(root, {"render", "deeper"}));
  std::optional<HelpView> top = HelpView::for_path(root, {});
  ASSERT_TRUE(top);
  EXPECT_EQ(render(*top, 80), render(HelpView(root), 80));
}

TEST(HelpView, StylesAndMeasure) {
  HelpView view(sample());
  vorn::Console console = make_console(100);
  std::vector<vorn::Segment> segments = view.vorn_render(console, options_at(console, 100));
  // The flag makes the test fail if no segment consists of exactly "--verbose", a case in which
  // the check inside the loop would never run.
  bool option_styled = false;
  for (const vorn::Segment& s : segments) {
    if (s.text == "--verbose") option_styled = s.style == vorn::Style::parse("bold cyan").value();
    // help.description is "none": descriptions carry no style at all.
    if (s.text.find("Say more") != std::string::npos) {
      EXPECT_TRUE(!s.style || s.style->is_null());
    }
  }
  EXPECT_TRUE(option_styled);
  vorn::Theme theme;
  // A null style in a pushed theme still counts as an entry: it overrides the built-in bold cyan
  // instead of falling back to it.
  theme.insert("help.option", vorn::Style());
  console.push_theme(std::move(theme), true);
  for (const vorn::Segment& s : view.vorn_render(console, options_at(console, 100))) {
    if (s.text == "--verbose") {
      EXPECT_TRUE(!s.style || s.style->is_null());
    }
  }
  // The maximum is capped by the width on offer, here 100. With 1000 on offer it is the natural
  // width of the screen, and drawing at that width must give the same text as drawing at 1000. A
  // smaller answer would make a container that trusts it wrap lines needlessly.
  vorn::Measurement m = view.measure(console, options_at(console, 100));
  EXPECT_EQ(m.maximum, 100u);
  vorn::Measurement wide = view.measure(console, options_at(console, 1000));
  EXPECT_LT(wide.maximum, 1000u);
  EXPECT_LE(wide.minimum, wide.maximum);
  EXPECT_EQ(render(view, wide.maximum), render(view, 1000));
}

// Every text of a command (names, help, hints, choices, usage, about, notes,
// examples, sections) reaches the terminal inert: a CSI, an OSC whose BEL
// terminator Text drops (which left it open, swallowing what followed), an
// 8-bit CSI and a bidi override are shown as "\u{hex}", and the screen is
// measured as wide as it is drawn.
TEST(HelpView, SpecTextsReachTheTerminalInert) {
  const std::string evil = "\x1b[2J\x1b]0;t\x07\xc2\x9b\xe2\x80\xae!";
  ArgSpec opt = ArgSpec::option("o" + evil)
                    .help_text("help" + evil)
                    .default_value("d" + evil)
                    .env("E" + evil)
                    .config_key("k" + evil)
                    .value_name("V" + evil);
  ArgSpec pos = ArgSpec::positional("p").value(ValueHint::of_choices({{"c" + evil, "h" + evil}}));
  CommandSpec sub = CommandSpec::new_("s" + evil).about("a" + evil);
  sub.aliases = {"al" + evil};
  // Each text ends in the same hostile string behind a prefix of its own, so a failed search below
  // names the field that went wrong. The two usage lines cover one that starts with the command's
  // name and one that does not.
  CommandSpec spec = CommandSpec::new_("t" + evil)
                         .about("about" + evil)
                         .arg(opt)
                         .arg(pos)
                         .subcommand(sub)
                         .usage("t" + evil + " x")
                         .usage("u" + evil)
                         .example("cmd" + evil, "ex" + evil)
                         .section("T" + evil, "body" + evil)
                         .heading_note("Options", "note" + evil);
  vorn::Console console = make_console(400);
  const HelpView view(spec);
  std::string drawn;
  // Segments are joined before searching, since an escape sequence could be split between two of
  // them. The width of 400 keeps the texts from wrapping, which would break up the strings
  // searched for.
  for (const vorn::Segment& s : view.vorn_render(console, options_at(console, 400))) drawn += s.text;
  for (std::string_view raw : {"\x1b", "\x07", "\xc2\x9b", "\xe2\x80\xae"}) {
    EXPECT_EQ(drawn.find(raw), std::string::npos) << drawn;
  }
  const std::string visible = "\\u{1b}[2J\\u{1b}]0;t\\u{9b}\\u{202e}!";
  for (std::string_view where : {"t", "u", "about", "help", "d", "E", "k", "V", "c", "h", "s", "a", "al", "cmd", "ex",
                                 "T", "body", "note", "o"}) {
    EXPECT_NE(drawn.find(std::string(where) + visible), std::string::npos) << where << " in\n" << drawn;
  }
  std::size_t widest = 0;
  std::istringstream lines(render(view, 400));
  for (std::string line; std::getline(lines, line);) widest = std::max(widest, vorn::cells::cell_len(line));
  EXPECT_EQ(view.measure(console, options_at(console, 400)).maximum, widest);
}

}  // namespace
}  // namespace vorn_ext::cli_doc::help
