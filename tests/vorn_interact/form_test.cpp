/*
 * Drives the form component through render, handle, the headless runner and the line prompt, and
 * compares drawn rows as plain text and results as answers. The small helpers turn key names,
 * characters and clicks into events, pass them to handle one at a time, and unpack the resulting
 * flow. They build a new Screen for each call, so what carries over from one step to the next
 * lives in the Form. That is why the tests read and even set focus, fields, rebinds and mouse_
 * directly between steps.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn_interact/components/form.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/headless.h"
#include "vorn_interact/component_fixture.h"

namespace vorn_interact::components::form {
namespace {

using component::Flow;
using event::Key;

using testing::plain;
using testing::Screen;

// The screen is 20 rows high, enough for the small forms here to be drawn whole. The tall-form
// test makes its own 10-row screen because it needs scrolling.
component::View view_of(Form& form, std::size_t width = 60) {
  Screen screen(width, 20);
  return form.render(screen.context);
}

// Newlines go between rows and not after the last, so a whole view compares with one literal and
// the text after the last newline is the bottom row.
std::string drawn(Form& form, std::size_t width = 60) {
  const component::View view = view_of(form, width);
  std::string out;
  for (std::size_t i = 0; i < view.lines.size(); ++i) out += (i ? "\n" : "") + plain(view.lines[i]);
  return out;
}

// Works without an earlier render: the mouse test clicks on a form that has not been drawn yet.
Flow<Answers> send(Form& form, const event::Event& e) {
  Screen screen(60, 20);
  return form.handle(e, screen.context);
}

// Key names are separated by spaces, so "shift+tab ctrl+u" is two events in that order.
Flow<Answers> press(Form& form, std::string_view names) {
  return testing::press_keys<Answers>(names, [&](const Key& key) { return send(form, key); });
}

// Sends one key per byte, so the text must be ASCII; a multi-byte character would arrive as
// several keys. The flows are dropped, so a test that needs the result uses press.
void type(Form& form, std::string_view text) {
  for (char c : text) (void)send(form, Key::chr(static_cast<unsigned char>(c)));
}

// Empty for every flow but Done, so a false result says the form was not submitted, not whether
// the key was used or ignored.
std::optional<Answers> done(const Flow<Answers>& flow) {
  if (const auto* d = std::get_if<component::Done<Answers>>(&flow)) return d->value;
  return std::nullopt;
}

// The message is captured by value because the validator outlives this call inside the form.
// Returning a text refuses the answer, nullopt accepts it.
input::Validator required(std::string message) {
  return [message](const std::string& a) -> std::optional<std::string> {
    if (a.empty()) return message;
    return std::nullopt;
  };
}

// The second field has a suggestion, which gives tab and enter a second meaning there; the first
// field shows them without it.
Form signup() {
  Form form("Sign up");
  form.input("name", input::Input("Name"));
  form.input("email", std::move(input::Input("Email address").with_suggestions({{"a@example.org", std::nullopt}})));
  return form;
}

// The two footers differ in what enter does: it moves on from any field before the last and
// submits on the last.
const char* const FOOTER_NEXT = "  tab/\u2191\u2193 move \u00b7 enter next \u00b7 ctrl+s submit \u00b7 esc cancel";
const char* const FOOTER_SUBMIT = "  tab/\u2191\u2193 move \u00b7 enter submit \u00b7 ctrl+s submit \u00b7 esc cancel";

TEST(FormDraw, LabelColumn) {
  Form form = signup();
  // The column is as wide as the longest label: "Email address" has 13 characters, and "Name" is
  // padded to match.
  EXPECT_EQ(form.label_width(), 13u);
  type(form, "Ann");
  const component::View view = view_of(form);
  EXPECT_EQ(plain(view.lines[0]), "? Sign up");
  EXPECT_EQ(plain(view.lines[1]), "\u276f Name           Ann");
  EXPECT_EQ(plain(view.lines[2]), "  Email address  ");
  EXPECT_EQ(plain(view.lines[3]), FOOTER_NEXT);
  // Row 1, since the title is row 0. The field starts at column 17 and the three typed letters put
  // the cursor at 20.
  EXPECT_EQ(view.cursor, std::make_pair(std::size_t{1}, std::size_t{20})) << "fields start at 2 + 13 + 2";
}

TEST(FormKeys, MovesAndSubmits) {
  Form form = signup();
  press(form, "tab");
  EXPECT_EQ(form.focus, 1u);
  EXPECT_EQ(drawn(form).substr(drawn(form).rfind('\n') + 1), FOOTER_SUBMIT);
  press(form, "down");
  EXPECT_EQ(form.focus, 0u) << "down on the last wraps to the first";
  press(form, "shift+tab");
  EXPECT_EQ(form.focus, 1u) << "shift+tab on the first goes to the last";
  press(form, "up");
  type(form, "Ann");
  press(form, "enter");
  EXPECT_EQ(form.focus, 1u);
  const auto answers = done(press(form, "enter"));
  ASSERT_TRUE(answers) << "enter on the last submits";
  // A field that was never filled in still appears in the answers, as an empty string.
  EXPECT_EQ(*answers, (Answers{{"name", std::string("Ann")}, {"email", std::string("")}}));
  // Once submitted, the form draws a summary without focus marker or footer.
  EXPECT_EQ(drawn(form), "? Sign up\n  Name           Ann\n  Email address  ");
}

TEST(FormKeys, SuggestionsTakeTabAndEnter) {
  Form form = signup();
  press(form, "tab");
  type(form, "a@");
  // The focused field gets first use of tab: "a@" has a suggestion, so the key completes the text
  // instead of moving the focus.
  press(form, "tab");
  EXPECT_EQ(form.focus, 1u) << "tab accepted the suggestion";
  auto* email = std::get<std::unique_ptr<input::Input>>(form.fields[1].kind).get();
  EXPECT_EQ(email->buffer.text, "a@example.org");
  // The text now equals the suggestion, so nothing is offered and tab wraps from field 1 to field
  // 0.
  press(form, "tab");
  EXPECT_EQ(form.focus, 0u) << "without suggestions tab moves on";
  press(form, "shift+tab ctrl+u");
  type(form, "ex");
  const component::View view = view_of(form);
  EXPECT_EQ(plain(view.lines[3]), "                   a@example.org") << "rows under the field, past the label column";
  press(form, "down");
  EXPECT_EQ(email->selected, 0u);
  // With a row highlighted, enter fills the field and the form stays open, even on the last field.
  // The next enter finds nothing highlighted and submits.
  EXPECT_FALSE(done(press(form, "enter"))) << "enter takes the selected suggestion";
  EXPECT_EQ(email->buffer.text, "a@example.org");
  EXPECT_TRUE(done(press(form, "enter")));
}

TEST(FormKeys, FailedSubmitShowsEveryMessage) {
  Form form("Account");
  form.toggle("admin", "Admin", false);
  form.input("user", std::move(input::Input("User").validate(required("a user is needed"))));
  form.input("host", std::move(input::Input("Host").validate(required("a host is needed"))));
  // Submitting from the toggle checks all fields, not just the focused one. The toggle has nothing
  // to fail, so the focus lands on index 1.
  EXPECT_FALSE(done(press(form, "ctrl+s")));
  EXPECT_EQ(form.focus, 1u) << "the first failed field";
  EXPECT_EQ(drawn(form), "? Account\n  Admin  \u25cb no\n\u276f User   \n         \u2717 a user is needed\n  Host   \n"
                         "         \u2717 a host is needed\n" +
                             std::string(FOOTER_NEXT));
  // Editing field 1 leaves the message of field 2 in place, so the user still sees what else was
  // refused.
  type(form, "u");
  EXPECT_FALSE(form.fields[1].error) << "typing clears its own message";
  EXPECT_TRUE(form.fields[2].error);
}

TEST(FormDraw, SummaryShowsTheSubmittedAnswers) {
  // The summary after a submit shows what the submit answered; the
  // validators are not asked again.
  int calls = 0;
  Form form("Account");
  // Accepts the first call and refuses later ones, so a second validation while drawing would put
  // a message in the summary and raise the count.
  form.input("user", std::move(input::Input("User").validate([&calls](const std::string&) -> std::optional<std::string> {
    return ++calls == 1 ? std::nullopt : std::optional<std::string>("asked again");
  })));
  // Left untouched, this field answers with its default "1234", while the summary draws one mask
  // character for each of the four digits.
  form.input("pin", std::move(input::Input("Pin").with_mask(U'*').with_default("1234")));
  type(form, "ann");
  const auto answers = done(press(form, "ctrl+s"));
  ASSERT_TRUE(answers);
  EXPECT_EQ(*answers, (Answers{{"user", std::string("ann")}, {"pin", std::string("1234")}}));
  EXPECT_EQ(drawn(form), "? Account\n  User  ann\n  Pin   ****");
  // Drawn a second time to show that repeated renders give the same rows and call no validator.
  EXPECT_EQ(drawn(form), "? Account\n  User  ann\n  Pin   ****");
  EXPECT_EQ(calls, 1);
}

TEST(FormKeys, ChoicesAndToggles) {
  Form form("Prefs");
  ASSERT_TRUE(form.choice("size", "Size", {"S", "M", "L"}).ok());
  form.toggle("dark", "Dark", false);
  press(form, "left");
  EXPECT_EQ(std::get<Choice>(form.fields[0].kind).selected, 2u) << "left wraps backward";
  // Space advances a choice just as right does: from 2, right wraps to 0 and space goes on to 1,
  // which is "M".
  press(form, "right space");
  EXPECT_EQ(std::get<Choice>(form.fields[0].kind).selected, 1u);
  EXPECT_EQ(plain(view_of(form).lines[1]), "\u276f Size  \u25c2 M \u25b8");
  press(form, "tab y");
  EXPECT_TRUE(std::get<Toggle>(form.fields[1].kind).on);
  press(form, "space");
  EXPECT_FALSE(std::get<Toggle>(form.fields[1].kind).on);
  // On a toggle y and n set a value while space and the arrow flip it: n leaves it off, then right
  // turns it on.
  press(form, "n right");
  EXPECT_TRUE(std::get<Toggle>(form.fields[1].kind).on);
  EXPECT_TRUE(std::holds_alternative<component::Ignored>(press(form, "x")));
  const auto answers = done(press(form, "ctrl+s"));
  ASSERT_TRUE(answers);
  EXPECT_EQ(*answers, (Answers{{"size", std::string("M")}, {"dark", true}}));
  // The refused choice must not leave a field behind, hence the count of two afterwards.
  EXPECT_FALSE(form.choice("empty", "Empty", {}).ok()) << "a choice needs options";
  EXPECT_EQ(form.fields.size(), 2u);
}

TEST(FormKeys, RebindsReachEveryKeymap) {
  Form form = signup();
  // A rebind replaces the default keys of its action instead of adding to them. It is set before
  // the toggle is added, and still applies to that field.
  form.rebinds = {{"next", keymap::keys("ctrl+n")}, {"toggle", keymap::keys("t")}};
  form.toggle("news", "News", false);
  EXPECT_TRUE(std::holds_alternative<component::Ignored>(press(form, "tab"))) << "tab is no longer next";
  EXPECT_EQ(form.focus, 0u);
  press(form, "ctrl+n ctrl+n");
  EXPECT_EQ(form.focus, 2u);
  press(form, "space");
  EXPECT_FALSE(std::get<Toggle>(form.fields[2].kind).on);
  press(form, "t");
  EXPECT_TRUE(std::get<Toggle>(form.fields[2].kind).on);
  EXPECT_EQ(form.keymap().action(Key::parse("t").value()), "toggle");
}

TEST(FormMouse, RowsAndButtons) {
  Form form("Prefs");
  ASSERT_TRUE(form.choice("size", "Size", {"S", "M"}).ok());
  ASSERT_TRUE(form.choice("tone", "Tone", {"warm", "cold"}).ok());
  // Mouse support adds the row of buttons between the fields and the footer.
  form.mouse_ = true;
  // Column and row count from 0 as drawn: row 0 is the title, 1 is Size, 2 is Tone and 3 holds the
  // buttons.
  auto click = [&](std::uint16_t column, std::uint16_t row) {
    return send(form, event::Mouse{event::MouseKind::Press, event::MouseButton::Left, column, row});
  };
  click(5, 2);
  EXPECT_EQ(form.focus, 1u);
  EXPECT_EQ(std::get<Choice>(form.fields[1].kind).selected, 0u) << "another row only focuses";
  click(5, 2);
  EXPECT_EQ(std::get<Choice>(form.fields[1].kind).selected, 1u) << "the focused choice advances";
  EXPECT_EQ(plain(view_of(form).lines[3]), "   Submit    Cancel ");
  const auto answers = done(click(3, 3));
  ASSERT_TRUE(answers);
  EXPECT_EQ(*answers, (Answers{{"size", std::string("S")}, {"tone", std::string("cold")}}));
}

TEST(FormDraw, TallFormKeepsTheFocusedFieldOnScreen) {
  // Thirty fields on a terminal ten rows high: the focused field, its
  // message and the cursor stay inside the ten rows, the title and footer
  // stay, and clicks land on the rows as drawn.
  Form form("Many");
  for (int i = 0; i < 30; ++i) {
    form.input("f" + std::to_string(i),
               std::move(input::Input("Field " + std::to_string(i)).validate(required("needed"))));
  }
  form.mouse_ = true;
  Screen screen(60, 10);
  auto rows = [&] {
    const component::View view = form.render(screen.context);
    std::vector<std::string> out;
    for (const vorn::Line& line : view.lines) out.push_back(plain(line));
    return std::make_pair(out, view.cursor);
  };
  // Title, thirty fields, buttons and footer make 33 rows, more than the terminal has; the view is
  // not cut down yet.
  EXPECT_EQ(rows().first.size(), 1u + 30 + 2) << "nothing scrolls while the first field is focused";
  (void)form.handle(Key::chr(U's', false, true), screen.context);  // every field now shows its message
  // The refused submit left the focus on field 0, so twenty tabs reach field 20.
  for (int i = 0; i < 20; ++i) (void)form.handle(Key::of(event::KeyCode::Tab), screen.context);
  ASSERT_EQ(form.focus, 20u);
  auto [lines, cursor] = rows();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "? Many");
  EXPECT_EQ(lines[9], FOOTER_NEXT);
  EXPECT_EQ(lines[8], "   Submit    Cancel ");
  // Title, buttons and footer take three of the ten rows, leaving rows 1 to 7 for fields. Field 20
  // and its message fill the last two of these.
  EXPECT_EQ(lines[6], "\u276f Field 20  ");
  EXPECT_EQ(lines[7], "            \u2717 needed");
  ASSERT_TRUE(cursor);
  // The cursor row is counted in the scrolled view, not in the full list of fields.
  EXPECT_EQ(cursor->first, 6u);
  for (char c : std::string("ok")) (void)form.handle(Key::chr(static_cast<unsigned char>(c)), screen.context);
  EXPECT_EQ(form.fields[20].error, std::nullopt);
  // Each other field still takes two rows. With field 20 on row 7, field 19 is on 5 and 6, field
  // 18 on 3 and 4, and field 17 on 1 and 2, which the clicks below rely on.
  EXPECT_EQ(rows().first[7], "\u276f Field 20  ok") << "without its message the field moves down a row";
  auto click = [&](std::uint16_t column, std::uint16_t row) {
    return form.handle(event::Mouse{event::MouseKind::Press, event::MouseButton::Left, column, row}, screen.context);
  };
  (void)click(4, 2);
  EXPECT_EQ(form.focus, 20u) << "the second row drawn is field 17's message";
  (void)click(4, 3);
  EXPECT_EQ(form.focus, 18u) << "the third row drawn is field 18's row";
  EXPECT_EQ(rows().first[0], "? Many");
  // Gaining the focus does not clear a message.
  EXPECT_EQ(form.fields[18].error, std::optional<std::string>("needed"));
  // Focus on the last field: its row sits just above the buttons.
  form.focus = 29;
  // Setting focus directly is enough: the next render scrolls to match it.
  auto [last, last_cursor] = rows();
  ASSERT_EQ(last.size(), 10u);
  // The field is still refused, so its message is on row 7 and the buttons are on row 8, where the
  // click below goes.
  EXPECT_EQ(last[6], "\u276f Field 29  ");
  EXPECT_EQ(last[9], FOOTER_SUBMIT);
  EXPECT_TRUE(std::holds_alternative<component::Continue>(click(3, 8))) << "the Submit button, refused";
  EXPECT_EQ(form.focus, 0u) << "the first failing field takes the focus";
}

TEST(FormRun, EmptyFormAnswersAtOnce) {
  Form form("Nothing");
  // The script holds no events, so the run must end without waiting for a key.
  auto record = headless::run(form, headless::Script(), 40, 5);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.outcome.value().value, Answers{});
}

TEST(FormRun, HeadlessCancel) {
  Form form = signup();
  headless::Script script;
  script.text("Zed").keys("escape");
  auto record = headless::run(form, std::move(script), 40, 8);
  // Cancelling is a successful run whose kind is Cancelled, not an error. The last frame no longer
  // shows the typed "Zed".
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.outcome.value().kind, event_loop::Outcome<Answers>::Kind::Cancelled);
  EXPECT_EQ(record.frames.back(), "? Sign up \u203a cancelled");
}

TEST(FormFallback, Table) {
  struct Case {
    const char* name;
    std::deque<std::optional<std::string>> lines;
    // Without an answer the case expects a failure, and failure holds its text.
    std::optional<Answers> answer;
    const char* failure;
  };
  // An empty line, or no line at all, keeps a field's current value. Typed answers are trimmed and
  // matched without regard to case, so " l " picks "L" and "NO" is false.
  const std::vector<Case> cases = {
      {"defaults", {std::string(""), std::string(""), std::string("")},
       Answers{{"user", std::string("")}, {"size", std::string("M")}, {"dark", true}}, ""},
      {"typed", {std::string("ann"), std::string(" l "), std::string("NO")},
       Answers{{"user", std::string("ann")}, {"size", std::string("L")}, {"dark", false}}, ""},
      {"end of input", {std::string("ann")}, Answers{{"user", std::string("ann")}, {"size", std::string("M")},
                                                       {"dark", true}}, ""},
      {"bad toggle", {std::string("ann"), std::string("m"), std::string("Maybe")}, std::nullopt,
       "not yes or no: \"maybe\""},
      {"bad choice", {std::string("ann"), std::string("XL")}, std::nullopt, "not an option: \"XL\""},
  };
  for (const Case& c : cases) {
    Form form("Settings");
    form.input("user", input::Input("User"));
    ASSERT_TRUE(form.choice("size", "Size", {"S", "M", "L"}).ok());
    // Preselects "M", so a kept default can be told from the first option.
    std::get<Choice>(form.fields[1].kind).selected = 1;
    form.toggle("dark", "Dark", true);
    policy::ScriptedLineIo io(c.lines);
    auto got = form.prompt(io);
    if (c.answer) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().text();
      EXPECT_EQ(got.value(), c.answer) << c.name;
      // All three questions are expected even when the input ends after the first answer.
      EXPECT_EQ(io.prompts, "Settings\nUser: Size: S / M / L [M]: Dark [Y/n]: ") << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().text(), c.failure) << c.name;
    }
  }
}

}  // namespace
}  // namespace vorn_interact::components::form
