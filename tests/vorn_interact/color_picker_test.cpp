/*
 * Drives the colour picker through its three ways of answering: the searchable name list, the 16
 * by 16 palette grid, and the line prompt used as a fallback. Key and mouse events go straight to
 * the picker through small helpers that build a fresh screen for each call, so query, focus, cell
 * and remembered click live in the picker and carry over from one call to the next. Tests read its
 * fields, its drawn text or the returned flow. Name and format conversion is tested first because
 * the expected answers rest on it, and the last test runs the picker inside the event loop.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vorn/color_names.h"
#include "vorn/console.h"
#include "vorn_interact/components/color_picker.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/headless.h"
#include "vorn_interact/component_fixture.h"

namespace vorn_interact::components::color {
namespace {

using component::Flow;
using event::Key;

using testing::plain;
using testing::Screen;

// Strips spaces only, not tabs. The result is a view into the caller's text, and text made only of
// spaces gives an empty view.
std::string_view trim_for_test(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The screen dies on return, so the view is turned into owned strings while the console behind its
// context still exists.
std::vector<std::string> drawn(ColorPicker& picker, std::size_t width = 90, std::size_t height = 24) {
  Screen screen(width, height);
  return testing::plain_lines(picker.render(screen.context));
}

// Height matters for paging keys, since the list's page size depends on it; the width is fixed at
// 90.
Flow<std::string> send(ColorPicker& picker, const event::Event& e, std::size_t height = 24) {
  Screen screen(90, height);
  return picker.handle(e, screen.context);
}

// Only the last key's flow comes back, so in "down enter" the outcome of "down" is lost.
Flow<std::string> press(ColorPicker& picker, std::string_view names) {
  return testing::press_keys<std::string>(names, [&](const Key& key) { return send(picker, key); });
}

// Sends one key per byte, so the text must be ASCII. The cast keeps a byte from turning negative
// where char is signed.
void type(ColorPicker& picker, std::string_view text) {
  for (char c : text) (void)send(picker, Key::chr(static_cast<unsigned char>(c)));
}

// Cancel, Continue and Ignored all give nullopt, so comparing with a string also proves that the
// picker finished.
std::optional<std::string> done(const Flow<std::string>& flow) {
  if (const auto* d = std::get_if<component::Done<std::string>>(&flow)) return d->value;
  return std::nullopt;
}

// Column and row count from 0 at the top left of the view.
event::Mouse mouse(event::MouseKind kind, std::uint16_t column, std::uint16_t row) {
  return event::Mouse{kind, event::MouseButton::Left, column, row};
}

TEST(ColorNames, TheEngineTableInListOrder) {
  std::set<std::string_view> seen;
  for (std::string_view name : NAMES) {
    const auto number = vorn::color_names::ansi_color_number(name);
    ASSERT_TRUE(number) << name;
    auto picked = Picked::named(name);
    ASSERT_TRUE(picked) << name;
    EXPECT_EQ(picked->color.number, number) << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
  EXPECT_EQ(seen.size(), 235u);
  // Order matters where two names share a number: the earlier one is reported, so 16 reads back as
  // grey0 and not gray0.
  EXPECT_EQ(NAMES[16], "grey0");
  EXPECT_EQ(NAMES[17], "gray0");
}

TEST(ColorPicked, RgbAndFormats) {
  struct Case {
    const char* text;
    Format format;
    const char* answer;
  };
  // Parsing ignores case and outer spaces. A colour without a palette name falls back to hex under
  // Format::Name, as rgb(1,2,3) does.
  const std::vector<Case> cases = {
      {"#FF0000", Format::Hex, "#ff0000"},      {"red", Format::Rgb, "rgb(128,0,0)"},
      {" Red ", Format::Name, "red"},           {"color(16)", Format::Name, "grey0"},
      {"rgb(1,2,3)", Format::Name, "#010203"},  {"color(9)", Format::Hex, "#ff0000"},
      {"bright_white", Format::Hex, "#ffffff"}, {"color(196)", Format::Rgb, "rgb(255,0,0)"},
  };
  for (const Case& c : cases) {
    auto picked = Picked::parse(c.text);
    ASSERT_TRUE(picked) << c.text;
    EXPECT_EQ(picked->format(c.format), c.answer) << c.text;
  }
  EXPECT_FALSE(Picked::parse("default"));
  EXPECT_FALSE(Picked::parse("no such colour"));
  // An 8-bit number that no table name selects keeps its palette form.
  std::optional<int> unnamed;
  // 235 names cannot cover 256 numbers: at least 21 stay unnamed and at most 16 of those lie below
  // 16, so the search finds one.
  for (int n = 16; n < 256 && !unnamed; ++n) {
    if (!Picked{vorn::Color::from_ansi(static_cast<std::uint8_t>(n)), std::nullopt}.palette_name()) unnamed = n;
  }
  ASSERT_TRUE(unnamed);
  const Picked plain_number{vorn::Color::from_ansi(static_cast<std::uint8_t>(*unnamed)), std::nullopt};
  EXPECT_EQ(plain_number.format(Format::Name), "color(" + std::to_string(*unnamed) + ")");
  vorn::Color windows = vorn::Color::from_ansi(1);
  // Changing only the kind keeps number 1 but looks it up in the Windows palette, giving #c50f1f
  // where plain color(1) gives #800000.
  windows.kind = vorn::ColorType::Windows;
  EXPECT_EQ((Picked{windows, std::nullopt}.format(Format::Hex)), "#c50f1f");
  EXPECT_EQ(format_named("rgb"), Format::Rgb);
  EXPECT_FALSE(format_named("cmyk"));
}

TEST(ColorList, TypedColourComesFirst) {
  ColorPicker picker("Colour");
  type(picker, "#FF0000");
  ASSERT_TRUE(picker.typed);
  const std::vector<std::string> lines = drawn(picker);
  EXPECT_EQ(lines[0], "? Colour \u203a #FF0000");
  EXPECT_EQ(lines[1], "            #ff0000  rgb(255,0,0)");
  EXPECT_EQ(lines[2], "\u276f      #FF0000  #ff0000");
  // The typed row sits above the matches without being one of them, so it adds one to the row
  // count.
  EXPECT_EQ(picker.row_count(), picker.matches.size() + 1);
  EXPECT_EQ(done(press(picker, "enter")), "#ff0000");
  // Once answered, the picker draws a single summary line without preview, list or footer.
  const std::vector<std::string> finished = drawn(picker);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0], "? Colour \u203a    #ff0000");

  ColorPicker named("Colour");
  named.value("red");
  EXPECT_FALSE(named.typed) << "a table name adds no typed row";
  ASSERT_FALSE(named.matches.empty());
  EXPECT_EQ(NAMES[named.matches[0].index], "red");
  EXPECT_EQ(drawn(named)[1], "            #800000  rgb(128,0,0)  red  color(1)");
  named.value("default");
  EXPECT_FALSE(named.typed);
}

TEST(ColorList, NameTypedInCapitalsCanBePicked) {
  // The matcher is case-sensitive for a query with capitals, so "RED" lists
  // no name; the typed row must offer the colour instead of "no matches".
  for (const std::string_view query : {"RED", " Red ", "Dark_Red"}) {
    ColorPicker picker("Colour");
    picker.format = Format::Name;
    picker.value(query);
    ASSERT_TRUE(picker.typed) << query;
    EXPECT_NE(drawn(picker)[2].find(std::string(trim_for_test(query))), std::string::npos) << query;
    const std::string expected = query == "Dark_Red" ? "dark_red" : "red";
    EXPECT_EQ(done(press(picker, "enter")), expected) << query;
  }
}

TEST(ColorList, FooterNoMatchesAndSmallScreens) {
  ColorPicker picker("Colour");
  // The footer takes 93 columns, more than the default width of 90, hence 120 here.
  std::vector<std::string> lines = drawn(picker, 120, 24);
  // Query line, preview, ten list rows and footer.
  EXPECT_EQ(lines.size(), 1u + 1 + 10 + 1);
  EXPECT_EQ(lines.back(),
            "  235/235 \u00b7 type a name, #hex or rgb(r,g,b) \u00b7 \u2191\u2193 move \u00b7 tab palette \u00b7 enter "
            "pick \u00b7 esc cancel");
  picker.value("zzzzqq");
  lines = drawn(picker, 120, 24);
  EXPECT_EQ(lines[1], "  no colour");
  EXPECT_EQ(lines[2], "  no matches");
  EXPECT_EQ(lines.size(), 13u) << "the list area keeps its rows";
  // With nothing to pick, Enter is consumed and the prompt stays open.
  EXPECT_TRUE(std::holds_alternative<component::Continue>(press(picker, "enter")));
  ColorPicker tiny("Colour");
  EXPECT_EQ(drawn(tiny, 90, 3).size(), 4u) << "three rows still show one list row";
  EXPECT_EQ(tiny.visible(), 1u);
  (void)send(tiny, Key::parse("pagedown").value(), 3);
  EXPECT_EQ(tiny.focus, 1u) << "a page of one row";
  EXPECT_EQ(tiny.offset, 1u);
}

TEST(ColorGrid, MovesStayInside) {
  ColorPicker picker("Colour");
  picker.with_grid(true);
  // Cells are numbered row * 16 + column, and a move that would leave the grid changes nothing.
  press(picker, "up left");
  EXPECT_EQ(picker.cell, 0u);
  press(picker, "end");
  EXPECT_EQ(picker.cell, 255u);
  press(picker, "down right");
  EXPECT_EQ(picker.cell, 255u);
  // 0, then 16 one row down, then 17 one column right.
  press(picker, "home down right");
  EXPECT_EQ(picker.cell, 17u);
  send(picker, mouse(event::MouseKind::WheelDown, 0, 0));
  EXPECT_EQ(picker.cell, 33u) << "the wheel moves by rows";
  send(picker, mouse(event::MouseKind::WheelUp, 0, 0));
  send(picker, mouse(event::MouseKind::WheelUp, 0, 0));
  EXPECT_EQ(picker.cell, 1u);
  const std::vector<std::string> lines = drawn(picker);
  EXPECT_EQ(lines.size(), 1u + 1 + 16 + 1);
  // Two margin columns and two columns per cell put the marker for cell 1 at column 4.
  EXPECT_EQ(lines[2], "    <>                            ");
  EXPECT_EQ(lines.back(), "  \u2190\u2191\u2193\u2192 move \u00b7 tab names \u00b7 enter pick \u00b7 esc cancel");
  press(picker, "left");
  picker.with_format(Format::Name);
  press(picker, "down");
  EXPECT_EQ(done(press(picker, "enter")), "grey0") << "cell 16 is first named grey0";
}

TEST(ColorGrid, TypingReturnsToTheList) {
  ColorPicker picker("Colour");
  press(picker, "tab");
  EXPECT_TRUE(picker.grid);
  type(picker, "b");
  EXPECT_FALSE(picker.grid);
  press(picker, "tab tab");
  EXPECT_FALSE(picker.grid);
  EXPECT_TRUE(std::holds_alternative<component::Ignored>(press(picker, "left"))) << "no left in the list";
  // Backspace in the grid also returns to the list, and it edits the query there, removing the "b"
  // typed earlier.
  press(picker, "tab backspace");
  EXPECT_FALSE(picker.grid);
  EXPECT_EQ(picker.query, "");
}

TEST(ColorMouse, SecondClickPicks) {
  ColorPicker picker("Colour");
  // Two lines stand above the list, so screen row 4 is list row 2.
  send(picker, mouse(event::MouseKind::Press, 5, 4));
  EXPECT_EQ(picker.focus, 2u);
  // Down and up bring the focus back to row 2, so only the forgotten click can explain why the
  // next press does not pick.
  press(picker, "down");
  press(picker, "up");
  send(picker, mouse(event::MouseKind::Press, 5, 4));
  EXPECT_TRUE(std::holds_alternative<Pending>(picker.answer)) << "a key in between forgets the click";
  EXPECT_EQ(done(send(picker, mouse(event::MouseKind::Press, 5, 4))), "#008000");
  ColorPicker grid("Colour");
  grid.with_grid(true);
  send(grid, mouse(event::MouseKind::Press, 7, 3));
  EXPECT_EQ(grid.cell, 18u);
  // Columns 6 and 7 are the same cell: (6 - 2) / 2 and (7 - 2) / 2 are both 2, and screen row 3 is
  // grid row 1, giving 16 + 2 = 18.
  EXPECT_EQ(done(send(grid, mouse(event::MouseKind::Press, 6, 3))), "#000087");
}

TEST(ColorFallback, Table) {
  struct Case {
    const char* name;
    std::optional<std::string> default_text;
    Format format;
    // A nullopt entry stands for the end of input, unlike a blank line, which takes the default.
    std::deque<std::optional<std::string>> lines;
    const char* prompt;
    std::optional<std::string> answer;
    const char* failure;
  };
  const char* plain_q = "Colour (a name, #rrggbb, rgb(r,g,b) or color(N)): ";
  const std::vector<Case> cases = {
      {"spaces take the default", std::string("Blue"), Format::Hex, {std::string("   ")},
       "Colour (a name, #rrggbb, rgb(r,g,b) or color(N)) [Blue]: ", std::string("#000080"), ""},
      {"name in the format", std::nullopt, Format::Rgb, {std::string("red ")}, plain_q, std::string("rgb(128,0,0)"),
       ""},
      {"end without default", std::nullopt, Format::Hex, {std::nullopt}, plain_q, std::nullopt,
       "input ended without an answer"},
      {"not a colour", std::nullopt, Format::Hex, {std::string(" teal-ish ")}, plain_q, std::nullopt,
       "not a colour: \"teal-ish\""},
      {"bad default", std::string("nope"), Format::Hex, {std::string("red")}, "", std::nullopt,
       "the default is not a colour: \"nope\""},
  };
  for (const Case& c : cases) {
    ColorPicker picker("Colour");
    picker.with_format(c.format);
    if (c.default_text) picker.with_default(*c.default_text);
    policy::ScriptedLineIo io(c.lines);
    auto got = picker.prompt(io);
    // The bad default case expects an empty prompt: it fails before anything is asked, although a
    // valid line is waiting.
    EXPECT_EQ(io.prompts, c.prompt) << c.name;
    if (c.answer) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().text();
      EXPECT_EQ(got.value(), c.answer) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().text(), c.failure) << c.name;
    }
  }
  ColorPicker bad("Colour");
  bad.with_default("nope");
  EXPECT_FALSE(bad.default_value());
  // A later default replaces the rejected one, so the earlier failure does not stick.
  bad.with_default("navy_blue");
  EXPECT_EQ(bad.default_value(), "#00005f");
}

TEST(ColorRun, HeadlessPick) {
  ColorPicker picker("Colour");
  headless::Script script;
  // No palette name matches this text, so Enter answers with the typed row.
  script.text("rgb(1,2,3)").keys("enter");
  auto record = headless::run(picker, std::move(script), 80, 12);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.outcome.value().value, "#010203");
}

}  // namespace
}  // namespace vorn_interact::components::color
