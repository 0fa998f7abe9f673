/*
 * Checks the confirm dialog in four ways: drawing it as plain text, handing it single events,
 * answering its line prompt from a script, and running it whole without a terminal. The drawing
 * and event helpers build a new screen on every call, so whatever carries over between steps lives
 * in the dialog itself. That makes the order of presses within a test matter: focus, scroll offset
 * and the given answer all persist.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_interact/components/confirm.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/headless.h"
#include "vorn_interact/component_fixture.h"

namespace vorn_interact::components::confirm {
namespace {

using component::Flow;
using event::Key;

using testing::plain;
using testing::Screen;

// The default width of 90 leaves room for the longest hint checked here: with the scroll range
// added it takes 73 columns, more than the 60 that send uses.
std::string drawn(Confirm& dialog, std::size_t width = 90, std::size_t height = 12) {
  Screen screen(width, height);
  return testing::plain_view(dialog.render(screen.context));
}

// Does not draw first, so the dialog has to work out scrolling and button positions from its own
// state and this context.
Flow<std::string> send(Confirm& dialog, const event::Event& e, std::size_t height = 12) {
  Screen screen(60, height);
  return dialog.handle(e, screen.context);
}

// The name must be one that Key::parse accepts, since the result is unwrapped unchecked.
Flow<std::string> press(Confirm& dialog, std::string_view name, std::size_t height = 12) {
  return send(dialog, Key::parse(name).value(), height);
}

// Columns and rows count from 0, so the question is on row 0 and, in a dialog with no body or
// warning, the buttons are on row 1.
event::Mouse click_at(std::uint16_t column, std::uint16_t row) {
  return event::Mouse{event::MouseKind::Press, event::MouseButton::Left, column, row};
}

// Cancel, Ignored and Continue all come back as nullopt, so a test that must tell them apart looks
// into the flow itself.
std::optional<std::string> done(const Flow<std::string>& flow) {
  if (const auto* d = std::get_if<component::Done<std::string>>(&flow)) return d->value;
  return std::nullopt;
}

// The line break goes before every line but the first, so text_body(3) has exactly three lines and
// no empty fourth one. The scroll ranges depend on that count.
std::shared_ptr<const vorn::Renderable> text_body(std::size_t lines) {
  std::string text;
  for (std::size_t i = 1; i <= lines; ++i) text += (i > 1 ? "\n" : "") + ("line " + std::to_string(i));
  return std::make_shared<vorn::TextRenderable>(vorn::Text(text));
}

// The whole hint of a dialog that has no body; the scroll test appends its line range to this.
const char* const HINT = "  y/n \u00b7 \u2190\u2192 move \u00b7 enter choose \u00b7 esc cancel";

TEST(ConfirmDraw, DialogWithoutBody) {
  Confirm dialog("Delete it?");
  EXPECT_EQ(drawn(dialog), std::string("? Delete it?\n   Yes   No  \n") + HINT);
  dialog.warning("cannot be undone");
  EXPECT_EQ(drawn(dialog), std::string("? Delete it?\n  \u26a0 cannot be undone\n   Yes   No  \n") + HINT);
  // Answering changes what the dialog draws: the buttons and hint give way to one line with the
  // label "No", while the answer itself is the value "no".
  EXPECT_EQ(done(press(dialog, "n")), "no");
  EXPECT_EQ(drawn(dialog), "? Delete it? \u203a No");
  Confirm cancelled("Go?");
  EXPECT_TRUE(std::holds_alternative<component::Cancel>(press(cancelled, "escape")));
  EXPECT_EQ(drawn(cancelled), "? Go? \u203a cancelled");
}

TEST(ConfirmDraw, BodyScrollsWithItsHint) {
  Confirm dialog("Apply?");
  dialog.with_body(text_body(10)).with_body_height(3);
  EXPECT_EQ(drawn(dialog), std::string("? Apply?\n  line 1\n  line 2\n  line 3\n   Yes   No  \n") + HINT +
                               " \u00b7 \u2191\u2193 scroll (lines 1\u20133 of 10)");
  press(dialog, "down");
  EXPECT_EQ(drawn(dialog), std::string("? Apply?\n  line 2\n  line 3\n  line 4\n   Yes   No  \n") + HINT +
                               " \u00b7 \u2191\u2193 scroll (lines 2\u20134 of 10)");
  // Jumps to the end: 10 lines less the 3 shown give offset 7. One wheel step up then moves three
  // lines, to 4.
  press(dialog, "G");
  EXPECT_EQ(dialog.viewport.scroll.offset, 7u);
  send(dialog, event::Mouse{event::MouseKind::WheelUp, event::MouseButton::Left, 0, 1});
  EXPECT_EQ(dialog.viewport.scroll.offset, 4u);
}

TEST(ConfirmDraw, BodyRowsNeverBelowOne) {
  Confirm dialog("Apply?");
  // A height of 0 is raised to 1 when it is set, so the stored field already holds the usable
  // value.
  dialog.with_body(text_body(5)).with_body_height(0);
  EXPECT_EQ(dialog.body_height, 1u);
  Screen tiny(60, 2);
  EXPECT_EQ(dialog.body_rows(tiny.context), 1u);
  Confirm free("Apply?");
  free.with_body(text_body(5));
  // The question, buttons and hint fill all three rows, leaving none for the body, and one row is
  // still reported.
  Screen three(60, 3);
  EXPECT_EQ(free.body_rows(three.context), 1u);
}

TEST(ConfirmKeys, ChoicesTakeTheirKeys) {
  Confirm dialog("Which?");
  // The lower-case j and the upper-case Y test two separate rules: a choice takes precedence over
  // a scroll key, and an upper-case choice key answers to both cases.
  dialog.with_body(text_body(20)).with_choices({{"jump", "Jump", U'j'}, {"yes", "Yes", U'Y'}, {"other", "Other", U'o'}});
  const keymap::Keymap map = dialog.keymap();
  EXPECT_EQ(map.action(Key::chr(U'j')), "choose-jump") << "declared before the scroll keys";
  EXPECT_EQ(map.action(Key::chr(U'y')), "choose-yes") << "an upper-case key is also bound in lower case";
  EXPECT_EQ(map.action(Key::chr(U'Y')), "choose-yes");
  EXPECT_EQ(map.action(Key::parse("down").value()), "scroll-down");
  EXPECT_EQ(done(press(dialog, "j")), "jump");
  // With no choices given, the dialog offers yes on y and no on n.
  Confirm plain_keys("Go?");
  EXPECT_FALSE(plain_keys.keymap().action(Key::parse("down").value())) << "no body, no scroll keys";
  EXPECT_EQ(done(send(plain_keys, Key::chr(U'Y'))), "yes") << "typed Y finds the y choice";
  EXPECT_TRUE(std::holds_alternative<component::Ignored>(press(plain_keys, "x")));
}

// Binding an action replaces its default keys instead of adding to them, so enter and escape are
// ignored here. Space then picks "yes", the choice in focus at the start.
TEST(ConfirmKeys, OwnBindingsWin) {
  Confirm dialog("Go?");
  dialog.keymap_.bind("pick", keymap::keys("space"), "pick");
  dialog.keymap_.rebind("cancel", keymap::keys("q"));
  EXPECT_TRUE(std::holds_alternative<component::Ignored>(press(dialog, "enter")));
  EXPECT_TRUE(std::holds_alternative<component::Ignored>(press(dialog, "escape")));
  EXPECT_EQ(done(press(dialog, "space")), "yes");
  // A second dialog is used because the first one has already been answered with space.
  Confirm other("Go?");
  other.keymap_.rebind("cancel", keymap::keys("q"));
  EXPECT_TRUE(std::holds_alternative<component::Cancel>(press(other, "q")));
}

TEST(ConfirmKeys, FocusAndDefaults) {
  Confirm dialog("Go?");
  // The default moves the focus as well: b is at index 1. From there right goes to 2, tab wraps to
  // 0 and left wraps back to 2, so enter answers c.
  dialog.with_choices({{"a", "A", U'a'}, {"b", "B", U'b'}, {"c", "C", U'c'}}).with_default("b");
  EXPECT_EQ(dialog.focus, 1u);
  EXPECT_EQ(dialog.default_value(), "b");
  press(dialog, "right");
  press(dialog, "tab");
  EXPECT_EQ(dialog.focus, 0u) << "next wraps to the first";
  press(dialog, "left");
  EXPECT_EQ(dialog.focus, 2u) << "previous wraps to the last";
  EXPECT_EQ(done(press(dialog, "enter")), "c");
  // A default that matches no choice leaves the focus where it was.
  dialog.with_default("zzz");
  EXPECT_EQ(dialog.focus, 2u);
  dialog.with_choices({{"x", "X", U'x'}});
  EXPECT_FALSE(dialog.default_value()) << "choices clear the default";
  Confirm none("Nothing?");
  // With no choices there is nothing for enter to pick, so it is ignored. Tab is still accepted,
  // and the focus stays at 0 instead of wrapping over an empty list.
  none.with_choices({});
  EXPECT_TRUE(std::holds_alternative<component::Ignored>(press(none, "enter")));
  EXPECT_TRUE(std::holds_alternative<component::Continue>(press(none, "tab")));
  EXPECT_EQ(none.focus, 0u);
}

TEST(ConfirmMouse, ClicksOnButtonsOnly) {
  // Buttons: " Yes " at columns 2-6, " No " at 8-11; the row under the question.
  struct Case {
    std::uint16_t column;
    std::uint16_t row;
    std::optional<std::string> picked;
  };
  // The columns probe both ends of each button, the gap at 7 and the cells just outside at 1 and
  // 12. Column 3 on rows 0 and 2 hits the question and the hint, under and over a button.
  const std::vector<Case> cases = {{2, 1, "yes"}, {6, 1, "yes"}, {7, 1, std::nullopt}, {8, 1, "no"},
                                   {11, 1, "no"}, {12, 1, std::nullopt}, {1, 1, std::nullopt},
                                   {3, 0, std::nullopt}, {3, 2, std::nullopt}};
  for (const Case& c : cases) {
    // A new dialog for every case, since a click that picks would leave it answered.
    Confirm dialog("Go?");
    const Flow<std::string> flow = send(dialog, click_at(c.column, c.row));
    EXPECT_EQ(done(flow), c.picked) << c.column << "," << c.row;
    // A click that misses is taken as Continue, not Ignored.
    if (!c.picked) {
      EXPECT_TRUE(std::holds_alternative<component::Continue>(flow));
    }
  }
}

TEST(ConfirmFallback, Table) {
  struct Case {
    const char* name;
    bool with_default;
    // An empty string is a line with nothing on it, while nullopt is the end of the input; without
    // a default the two give different errors.
    std::deque<std::optional<std::string>> lines;
    std::optional<std::string> answer;
    // Compared only when answer is empty.
    const char* failure;
  };
  // Blanks around the answer are dropped and case does not matter, so "  YES " finds the label
  // Yes. In the last row the quote and the escape character must appear escaped in the message, so
  // that raw control bytes do not reach the terminal.
  const std::vector<Case> cases = {
      {"label in any case", false, {std::string("  YES ")}, std::string("yes"), ""},
      {"key", false, {std::string("n")}, std::string("no"), ""},
      {"empty takes the default", true, {std::string("")}, std::string("no"), ""},
      {"end takes the default", true, {std::nullopt}, std::string("no"), ""},
      {"empty without default", false, {std::string("")}, std::nullopt, "not one of the choices: \"\""},
      {"end without default", false, {std::nullopt}, std::nullopt, "input ended without an answer"},
      {"unknown", false, {std::string("ma\"ybe\x1b")}, std::nullopt,
       "not one of the choices: \"ma\\\"ybe\\u{1b}\""},
  };
  for (const Case& c : cases) {
    Confirm dialog("Delete?");
    dialog.warning("it is gone for good");
    if (c.with_default) dialog.with_default("no");
    policy::ScriptedLineIo io(c.lines);
    auto got = dialog.prompt(io);
    // The same prompt is expected in every case, so a default is not announced in it.
    EXPECT_EQ(io.prompts, "warning: it is gone for good\nDelete? [y=Yes, n=No]: ") << c.name;
    if (c.answer) {
      ASSERT_TRUE(got.ok()) << c.name;
      EXPECT_EQ(got.value(), c.answer) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().text(), c.failure) << c.name;
    }
  }
}

// Labels in other scripts match the answer in any case, and white space of
// any kind around it (an input method's ideographic space) is dropped: only
// ASCII letters were lowered, so "да" missed the label "Да".
TEST(ConfirmFallback, LabelsInAnyScript) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"да", "yes"},
      {"\u3000НЕТ\u00a0", "no"},
      {"Д", "yes"},
      {"\u00c9VIDEMMENT", "sure"},
      {"ne", std::nullopt},
  };
  for (const auto& [line, answer] : cases) {
    Confirm dialog("Deploy?");
    dialog.with_choices({Choice{"yes", "Да", U'д'}, Choice{"no", "Нет", U'н'}, Choice{"sure", "évidemment", U'é'}});
    policy::ScriptedLineIo io({line});
    auto got = dialog.prompt(io);
    if (answer) {
      // The error text is read only if the assertion fails, so got.error() is not called on a good
      // result.
      ASSERT_TRUE(got.ok()) << line << ": " << got.error().text();
      EXPECT_EQ(got.value(), answer) << line;
    } else {
      EXPECT_FALSE(got.ok()) << line;
    }
  }
}

TEST(ConfirmRun, HeadlessPick) {
  Confirm dialog("Proceed?");
  headless::Script script;
  // The focus goes from Yes to No, back to Yes and to No again before enter, so the answer is
  // "no".
  script.keys("right left right enter");
  auto record = headless::run(dialog, std::move(script), 40, 6);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.outcome.value().value, "no");
  // The last frame is the one-line summary drawn after the answer, not the dialog with its
  // buttons.
  EXPECT_EQ(record.frames.back(), "? Proceed? \u203a No");
}

}  // namespace
}  // namespace vorn_interact::components::confirm
