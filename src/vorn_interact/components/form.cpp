/*
 * Runs the form as a stack of rows: handle() routes each event to a click, to the focused field's
 * suggestions, to the form's own keys or to the field itself, and render() draws the result.
 * scrolled(), click() and render() each walk the fields and count rows by the same rule, so a row
 * added in one must be added in the others. submit() is the one way to finish a form that has
 * fields on screen; it stores the answers that the closing summary reads. prompt() is a separate
 * path that asks by lines and touches neither the focus nor the state.
 */
#include "vorn_interact/components/form.h"

#include <algorithm>

#include "vorn/cells.h"
#include "vorn/color.h"
#include "vorn/style.h"
#include "vorn_interact/fatal.h"
#include "vorn_interact/kit.h"

namespace vorn_interact::components::form {

using component::Flow;

namespace {

// The whole rebind list is applied to each of the form's three keymaps, so one list carries the
// actions of them all. An embedded input's own keymap is not passed through here.
keymap::Keymap with_rebinds(keymap::Keymap map, const Rebinds& rebinds) {
  for (const auto& [action, keys] : rebinds) map.rebind(action, keys);
  return map;
}

vorn::Style form_style(std::string_view definition) {
  auto style = vorn::Style::parse(definition);
  if (style.ok()) return std::move(style).value();
  fatal::internal_error("a built-in style");
  return vorn::Style();
}

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters lie outside A to Z and pass
// unchanged, so "RED" matches "Red" but "É" does not match "é".
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view stripped(std::string_view text) {
  const std::size_t a = text.find_first_not_of(" \t\r\n\f\v");
  // Text of whitespace alone ends here, so the second search below finds a character. For "
  // yes\n", a is 2 and b is 4, which gives the three characters "yes".
  if (a == std::string_view::npos) return {};
  const std::size_t b = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(a, b - a + 1);
}

// Null for a choice or a toggle, which is how the rest of the code tells the kinds apart. The
// field keeps ownership; the input lives on the heap, so the pointer survives a reallocation of
// `fields`, while a Field reference does not.
input::Input* text_field(Field& field) {
  auto* held = std::get_if<std::unique_ptr<input::Input>>(&field.kind);
  return held != nullptr ? held->get() : nullptr;
}
const input::Input* text_field(const Field& field) {
  const auto* held = std::get_if<std::unique_ptr<input::Input>>(&field.kind);
  return held != nullptr ? held->get() : nullptr;
}

// An index past the end, or an empty list, gives the empty string instead of reading outside the
// options.
std::string option_of(const Choice& choice) {
  return choice.selected < choice.options.size() ? choice.options[choice.selected] : std::string();
}

// Width is counted in terminal cells of the displayed form, not in bytes, so labels with wide or
// multi-byte characters still line up. A label already wider than `width` is returned whole.
std::string padded(std::string_view label, std::size_t width) {
  std::string out = kit::shown(label);
  const std::size_t cells = vorn::cells::cell_len(out);
  if (cells < width) out.append(width - cells, ' ');
  return out;
}

// Field rows to skip so that rows [start, end) of `body` field rows show
// below the title and above `tail` rows, in a view `height` rows high (0: any
// height). The focused field's last row sits at the bottom once the form is
// taller than the terminal; a field taller than the room shows its top.
std::size_t room_for(std::size_t tail, std::size_t height) {
  // The comparison comes before the subtraction because the sizes are unsigned and would wrap.
  // Height 10 with tail 2 leaves 7 rows; height 3 with tail 2 leaves none, which is raised to 1 so
  // that the focused field keeps a row.
  return std::max<std::size_t>(height > 1 + tail ? height - 1 - tail : 0, 1);
}

std::size_t scroll_for(std::size_t body, std::size_t start, std::size_t end, std::size_t tail, std::size_t height) {
  if (height == 0 || 1 + body + tail <= height) return 0;
  const std::size_t room = room_for(tail, height);
  if (end <= room) return 0;
  // With 12 body rows, tail 1 and height 8 the room is 6: a field on row 8 (start 8, end 9) gives
  // min(3, 8) = 3, so rows 3 to 8 show. A field on rows 4 to 13 gives min(8, 4) = 4, which keeps
  // its first row in view.
  return std::min(end - room, start);
}

}  // namespace

// Enter, Tab, Up and Down can also be wanted by a text field's suggestions, so handle() asks the
// field about those before it looks here.
keymap::Keymap form_keymap(const Rebinds& rebinds) {
  using keymap::keys;
  return with_rebinds(keymap::Keymap("form")
                          .bind("submit", keys("ctrl+s"), "submit (Enter on the last field)")
                          .bind("cancel", keys("escape"), "cancel")
                          .bind("next", keys("enter tab down"), "next field")
                          .bind("previous", keys("shift+tab up"), "previous field"),
                      rebinds);
}

keymap::Keymap choice_keymap(const Rebinds& rebinds) {
  using keymap::keys;
  return with_rebinds(keymap::Keymap("form-choice")
                          .bind("next-option", keys("right space"), "next option")
                          .bind("previous-option", keys("left"), "previous option"),
                      rebinds);
}

keymap::Keymap toggle_keymap(const Rebinds& rebinds) {
  using keymap::keys;
  // With two states there is no direction, so Left and Right both flip the value just as Space
  // does; "y" and "n" set it whatever it was.
  return with_rebinds(keymap::Keymap("form-toggle")
                          .bind("toggle", keys("space left right"), "switch")
                          .bind("yes", keys("y"), "on")
                          .bind("no", keys("n"), "off"),
                      rebinds);
}

Form::Form(std::string_view title_text) : title(title_text) {}

Form& Form::input(std::string name, input::Input field) & {
  // Copied before `field` is moved into the heap input below; the label is a separate string from
  // then on.
  std::string label = field.prompt_;
  fields.push_back(Field{std::move(name), std::move(label), std::nullopt,
                         std::make_unique<input::Input>(std::move(field))});
  return *this;
}

vorn::Result<vorn::Unit, std::string> Form::choice(std::string name, std::string label,
                                                   std::vector<std::string> options) {
  if (options.empty()) return vorn::err("the choice \"" + name + "\" has no options");
  fields.push_back(Field{std::move(name), std::move(label), std::nullopt, Choice{std::move(options), 0}});
  return vorn::Unit{};
}

Form& Form::toggle(std::string name, std::string label, bool on) & {
  fields.push_back(Field{std::move(name), std::move(label), std::nullopt, Toggle{on}});
  return *this;
}

// Measures the same displayed text that render() prints, in cells. Value columns, suggestion
// indents and the cursor column are all derived from this number.
std::size_t Form::label_width() const {
  std::size_t widest = 0;
  for (const Field& field : fields) widest = std::max(widest, vorn::cells::cell_len(kit::shown(field.label)));
  return widest;
}

// Every field is checked even after one fails, so all failing messages appear together. On success
// each field has added exactly one answer, which keeps `submitted_` parallel to `fields`.
Flow<Answers> Form::submit() {
  Answers answers;
  std::optional<std::size_t> failed;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    Field& field = fields[i];
    if (const input::Input* in = text_field(field)) {
      auto resolved = in->resolve();
      if (!resolved.ok()) {
        field.error = std::move(resolved).error();
        // Only the first failure is remembered: if fields 1 and 3 fail, focus goes to field 1 and
        // both keep their messages.
        if (!failed) failed = i;
        continue;
      }
      field.error.reset();
      answers.emplace_back(field.name, std::move(resolved).value());
    } else if (const auto* choice = std::get_if<Choice>(&field.kind)) {
      field.error.reset();
      answers.emplace_back(field.name, option_of(*choice));
    } else {
      field.error.reset();
      answers.emplace_back(field.name, std::get<Toggle>(field.kind).on);
    }
  }
  // The answers gathered so far are dropped and the state stays as it was, so the user can correct
  // the field and submit again.
  if (failed) {
    focus = *failed;
    return component::Continue{};
  }
  state = State::Submitted;
  // Copied before the move on the next line; render() still needs the values after the caller has
  // taken its own.
  submitted_ = answers;
  return component::Done<Answers>{std::move(answers)};
}

Flow<Answers> Form::start(const component::Context& context) {
  if (fields.empty()) {
    state = State::Submitted;
    return component::Done<Answers>{{}};
  }
  for (Field& field : fields) {
    // The input's result is discarded, so no single field can finish or cancel the form while it
    // starts.
    if (input::Input* in = text_field(field)) (void)in->start(context);
  }
  return component::Continue{};
}

// One input with a source is enough to ask for a tick every 30 ms; handle() then passes the tick
// to all text fields. Without such a field no interval is given.
std::optional<component::Duration> Form::tick() {
  for (const Field& field : fields) {
    if (const input::Input* in = text_field(field); in != nullptr && in->has_source()) {
      return std::chrono::milliseconds(30);
    }
  }
  return std::nullopt;
}

keymap::Keymap Form::keymap() const {
  keymap::Keymap map = form_keymap(rebinds);
  // `focus` is a public member and handle() clamps it only when an event arrives, so an index past
  // the end, or a form with no fields, gets the form's keys alone.
  if (focus >= fields.size()) return map;
  const Field& field = fields[focus];
  if (const input::Input* in = text_field(field)) {
    map.extend(in->keymap());
  } else if (std::holds_alternative<Choice>(field.kind)) {
    map.extend(choice_keymap(rebinds));
  } else {
    map.extend(toggle_keymap(rebinds));
  }
  return map;
}

// Counts one row per field, the suggestions of the focused input and one row per error, as
// render() lays them out. With three fields, focus on field 1, two suggestions and an error there,
// start is 1, end is 5 and body is 6.
std::size_t Form::scrolled(const component::Context& context) const {
  const std::string prefix(label_width() + 2, ' ');
  std::size_t body = 0, start = 0, end = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& field = fields[i];
    if (i == focus) start = body;
    ++body;
    if (const input::Input* in = text_field(field); in != nullptr && i == focus) {
      body += in->suggestion_rows(context.width, prefix).size();
    }
    if (field.error) ++body;
    if (i == focus) end = body;
  }
  return scroll_for(body, start, end, mouse_ ? 2 : 1, context.height);
}

Flow<Answers> Form::click(const event::Mouse& mouse, const component::Context& context) {
  if (!mouse.is_click()) return component::Continue{};
  const std::size_t label = label_width();
  const std::string prefix(label + 2, ' ');
  // Rows count as drawn: the title, then the field rows left after scrolling.
  const std::size_t skip = scrolled(context);
  if (mouse.row == 0) return component::Continue{};
  // Rows are numbered as if nothing had scrolled, with the title as 0 and body row r as r + 1.
  // With 3 rows skipped, a click on screen row 1 gives target 4, which is body row 3.
  const std::size_t target = mouse.row + skip;
  // One past the last visible target. With height 10, buttons on and 3 rows skipped, the room is 7
  // and the limit is 11, so targets 4 to 10 are field rows and 11 is the button row.
  const std::size_t shown_end = skip + room_for(mouse_ ? 2 : 1, context.height) + 1;
  std::size_t row = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    Field& field = fields[i];
    if (target == row && (skip == 0 || target < shown_end)) {
      // Read before the focus moves: the first click on a choice only focuses it and a later one
      // advances it, while a toggle flips on the first click.
      const bool was_focused = focus == i;
      focus = i;
      if (auto* toggle = std::get_if<Toggle>(&field.kind)) {
        toggle->on = !toggle->on;
      } else if (auto* choice = std::get_if<Choice>(&field.kind); choice != nullptr && was_focused) {
        if (!choice->options.empty()) choice->selected = (choice->selected + 1) % choice->options.size();
      }
      return component::Continue{};
    }
    ++row;
    // `focus` still has its value from before the click here, since the loop returns as soon as it
    // changes it. The suggestion rows counted are therefore the ones on screen.
    if (const input::Input* in = text_field(field); in != nullptr && i == focus) {
      row += in->suggestion_rows(context.width, prefix).size();
    }
    if (field.error) ++row;
  }
  // When scrolled, the buttons follow the last visible field row, not the last field, so the row
  // is cut to that limit.
  if (skip != 0) row = std::min(row, shown_end);
  if (mouse_ && target == row) {
    // The columns follow the drawn line: two spaces, " Submit " on 2 to 9, two more spaces, then "
    // Cancel " on 12 to 19. Changing those texts in render() means changing these ranges.
    if (mouse.column >= 2 && mouse.column <= 9) return submit();
    if (mouse.column >= 12 && mouse.column <= 19) {
      state = State::Cancelled;
      return component::Cancel{};
    }
  }
  return component::Continue{};
}

Flow<Answers> Form::field_event(const event::Event& e, const component::Context& context) {
  Field& field = fields[focus];
  if (input::Input* in = text_field(field)) {
    const std::string before = in->buffer.text;
    const Flow<std::string> flow = in->handle(e, context);
    // An event the input ignores is reported as ignored. Any other result, even a finished input,
    // becomes Continue, because only the form decides when it ends.
    if (std::holds_alternative<component::Ignored>(flow)) return component::Ignored{};
    // An error stays while the cursor merely moves and goes once the text differs, since the
    // message was about the old text.
    if (in->buffer.text != before) field.error.reset();
    return component::Continue{};
  }
  const auto* key = std::get_if<event::Key>(&e);
  if (key == nullptr) return component::Ignored{};
  if (auto* choice = std::get_if<Choice>(&field.kind)) {
    const std::optional<std::string> action = choice_keymap(rebinds).action(*key);
    const std::size_t n = choice->options.size();
    // Returns before the remainders below, which would divide by zero on an empty list.
    if (n == 0 || !action) return component::Ignored{};
    if (*action == "next-option") {
      choice->selected = (choice->selected + 1) % n;
    } else if (*action == "previous-option") {
      // Adding n before subtracting 1 avoids unsigned wraparound: with three options, index 0 goes
      // to (0 + 3 - 1) % 3 = 2. The inner remainder first brings an index past the end back into
      // range.
      choice->selected = (choice->selected % n + n - 1) % n;
    } else {
      return component::Ignored{};
    }
    return component::Continue{};
  }
  auto& toggle = std::get<Toggle>(field.kind);
  const std::optional<std::string> action = toggle_keymap(rebinds).action(*key);
  // An empty action compares unequal to each of these names, so an unbound key falls through to
  // Ignored.
  if (action == "yes") {
    toggle.on = true;
  } else if (action == "no") {
    toggle.on = false;
  } else if (action == "toggle") {
    toggle.on = !toggle.on;
  } else {
    return component::Ignored{};
  }
  return component::Continue{};
}

Flow<Answers> Form::handle(const event::Event& e, const component::Context& context) {
  if (fields.empty()) {
    state = State::Submitted;
    return component::Done<Answers>{{}};
  }
  // Relies on the empty case having returned above, as the size minus 1 would wrap at zero. The
  // helpers called below index `fields[focus]` without a check of their own.
  focus = std::min(focus, fields.size() - 1);
  if (const auto* mouse = std::get_if<event::Mouse>(&e)) return click(*mouse, context);
  if (std::holds_alternative<event::Tick>(e)) {
    // Ticks go to every text field, not just the focused one, so an input goes on receiving them
    // after the focus has left it.
    for (Field& field : fields) {
      if (input::Input* in = text_field(field)) (void)in->handle(e, context);
    }
    return component::Continue{};
  }
  const auto* key = std::get_if<event::Key>(&e);
  if (key == nullptr) return field_event(e, context);
  Field& field = fields[focus];
  // While suggestions are showing, this block must come before the form's keymap, which would
  // otherwise take Up, Down and Tab as moves between fields.
  if (input::Input* in = text_field(field); in != nullptr && !in->shown.empty()) {
    const std::optional<std::string> action = in->action_for(*key);
    if (action == "up" || action == "down" || action == "complete") {
      (void)in->handle(e, context);
      field.error.reset();
      return component::Continue{};
    }
    // With a suggestion selected, the submit key accepts it and the form stays on this field. With
    // none selected the key falls through to the form, where Enter means next or submit.
    if (action == "submit" && in->selected) {
      in->accept_selected();
      field.error.reset();
      return component::Continue{};
    }
  }
  const std::optional<std::string> action = form_keymap(rebinds).action(*key);
  if (action == "next") {
    // Only Enter submits from the last field. Tab, Down or another key bound to "next" wraps round
    // to the first field.
    if (focus + 1 == fields.size() && key->code == event::KeyCode::Enter) return submit();
    focus = (focus + 1) % fields.size();
    return component::Continue{};
  }
  if (action == "previous") {
    focus = (focus + fields.size() - 1) % fields.size();
    return component::Continue{};
  }
  if (action == "submit") return submit();
  if (action == "cancel") {
    state = State::Cancelled;
    return component::Cancel{};
  }
  // Form bindings win over field bindings; a key reaches the field here only when the form has no
  // action for it.
  return field_event(e, context);
}

component::View Form::render(const component::Context& context) {
  const std::size_t w = context.width;
  component::View view;
  vorn::Line heading = kit::question(theme, kit::shown(title));
  // Forces the heading to three segments, dropping extras or adding blank ones, so the cancelled
  // note is always the fourth.
  heading.resize(3);
  if (state == State::Cancelled) {
    heading.emplace_back(" \u203a cancelled", theme.muted_style);
    view.lines.push_back(kit::fit(heading, w));
    return view;
  }
  view.lines.push_back(kit::fit(heading, w));
  const std::size_t label = label_width();
  if (state == State::Submitted) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field& field = fields[i];
      vorn::Line line{vorn::Segment("  " + padded(field.label, label) + "  ", theme.muted_style)};
      std::string value;
      if (const input::Input* in = text_field(field)) {
        // Takes the stored answer by position and falls back to an empty value if there is no
        // string there. The input's mask is applied, so a masked answer is not printed in clear in
        // the summary.
        const std::string* answered = i < submitted_.size() ? std::get_if<std::string>(&submitted_[i].second) : nullptr;
        value = answered != nullptr ? kit::TextBuffer::masked(*answered, in->mask) : std::string();
      } else if (const auto* choice = std::get_if<Choice>(&field.kind)) {
        value = option_of(*choice);
      } else {
        value = std::get<Toggle>(field.kind).on ? "yes" : "no";
      }
      line.emplace_back(kit::shown(value), theme.answer_style);
      view.lines.push_back(kit::fit(line, w));
    }
    return view;
  }
  // The column where values start: two cells for the pointer, the label column and a gap of two.
  // With labels 6 cells wide that is column 10.
  const std::size_t p = label + 4;
  const std::string prefix(label + 2, ' ');
  const std::size_t skip = scrolled(context);
  vorn::Lines body;
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& field = fields[i];
    const bool focused = i == focus;
    vorn::Line line;
    if (focused) {
      line.emplace_back(theme.pointer, theme.pointer_style);
      line.emplace_back(" ");
    } else {
      line.emplace_back("  ");
    }
    const std::string shown_label = kit::shown(field.label);
    if (focused) {
      line.emplace_back(shown_label, theme.focused_style);
    } else {
      line.emplace_back(shown_label);
    }
    const std::size_t cells = vorn::cells::cell_len(shown_label);
    line.emplace_back(std::string(label - std::min(label, cells) + 2, ' '));
    const input::Input* in = text_field(field);
    if (in != nullptr) {
      // On a terminal no wider than the label part the input gets width 0, as the unsigned
      // subtraction would wrap.
      const input::Input::Field f = in->field(p >= w ? 0 : w - p);
      line.insert(line.end(), f.line.begin(), f.line.end());
      // The row is an index into `body` and becomes a screen row only after scrolling is known.
      // The column is held to the last cell of the line.
      if (focused) cursor = std::make_pair(body.size(), std::min(p + f.cursor, w > 0 ? w - 1 : 0));
    } else if (const auto* choice = std::get_if<Choice>(&field.kind)) {
      if (focused) {
        line.emplace_back("\u25c2 ", theme.muted_style);
        line.emplace_back(kit::shown(option_of(*choice)), theme.answer_style);
        line.emplace_back(" \u25b8", theme.muted_style);
      } else {
        line.emplace_back(kit::shown(option_of(*choice)), theme.answer_style);
      }
    } else if (std::get<Toggle>(field.kind).on) {
      line.emplace_back(theme.marked + " yes", theme.marked_style);
    } else {
      line.emplace_back(theme.unmarked + " no", theme.muted_style);
    }
    body.push_back(kit::fit(line, w));
    // Suggestions come before the error row, and scrolled() and click() count them in this order
    // too.
    if (in != nullptr && focused) {
      for (vorn::Line& row : in->suggestion_rows(w, prefix)) body.push_back(std::move(row));
    }
    if (field.error) {
      body.push_back(kit::fit(
          vorn::Line{vorn::Segment(std::string(label + 4, ' ') + "\u2717 " + kit::shown(*field.error),
                                   theme.error_style)},
          w));
    }
  }
  // A form taller than the terminal keeps its title and footer and shows
  // the field rows around the focused field.
  const std::size_t tail = mouse_ ? 2 : 1;
  // With 12 body rows, 3 skipped and room for 7, rows 3 to 9 are drawn. Unscrolled, the whole body
  // is.
  const std::size_t last_row = skip == 0 ? body.size() : std::min(body.size(), skip + room_for(tail, context.height));
  for (std::size_t r = skip; r < last_row; ++r) view.lines.push_back(std::move(body[r]));
  if (cursor && cursor->first >= skip && cursor->first < last_row) {
    // The 1 accounts for the title: body row 8 with 3 rows skipped lands on view row 6. A cursor
    // row outside the drawn range sets no cursor.
    view.cursor = std::make_pair(1 + cursor->first - skip, cursor->second);
  }
  if (mouse_) {
    static const vorn::Style reverse = form_style("reverse");
    const vorn::Style button = vorn::Style::combine(theme.focused_style, reverse);
    view.lines.push_back(kit::fit(vorn::Line{vorn::Segment("  "), vorn::Segment(" Submit ", button),
                                             vorn::Segment("  "), vorn::Segment(" Cancel ", button)},
                                  w));
  }
  // Matches the rule in handle() that Enter submits only from the last field.
  const bool last = focus + 1 == fields.size();
  view.lines.push_back(kit::fit(
      vorn::Line{vorn::Segment("  tab/\u2191\u2193 move \u00b7 " + std::string(last ? "enter submit" : "enter next") +
                                   " \u00b7 ctrl+s submit \u00b7 esc cancel",
                               theme.muted_style)},
      w));
  return view;
}

// Each question is asked once: an unusable answer ends the whole prompt with an error, and answers
// collected before it are discarded.
component::Prompted<Answers> Form::prompt(policy::LineIo& io) {
  io.write(kit::shown(title) + "\n");
  Answers answers;
  for (Field& field : fields) {
    if (input::Input* in = text_field(field)) {
      component::Prompted<std::string> got = in->prompt(io);
      if (!got.ok()) return vorn::err(std::move(got).error());
      std::optional<std::string> text = std::move(got).value();
      // An input that yields no text makes the whole form yield none, which is distinct from the
      // error returned above.
      if (!text) return std::optional<Answers>();
      answers.emplace_back(field.name, std::move(*text));
      continue;
    }
    auto read_trimmed = [&]() -> vorn::Result<std::string, policy::NotInteractive> {
      policy::LineResult read = io.read_line();
      if (!read.ok()) return vorn::err(std::move(read).error());
      const std::optional<std::string> line = std::move(read).value();
      // A missing line counts as a blank one, so the field's default is used. The result is copied
      // into a string because the stripped view points into `line`, which ends with the lambda.
      return std::string(stripped(line.value_or("")));
    };
    if (auto* toggle = std::get_if<Toggle>(&field.kind)) {
      // The capital letter shows the default that a blank answer keeps.
      io.write(kit::shown(field.label) + " [" + (toggle->on ? "Y/n" : "y/N") + "]: ");
      auto line = read_trimmed();
      if (!line.ok()) return vorn::err(std::move(line).error());
      const std::string answer_text = lowered(line.value());
      bool on = toggle->on;
      if (answer_text == "y" || answer_text == "yes") {
        on = true;
      } else if (answer_text == "n" || answer_text == "no") {
        on = false;
      } else if (!answer_text.empty()) {
        return vorn::err(
            policy::NotInteractive::message("not yes or no: " + vorn::detail::quote_literal(answer_text)));
      }
      answers.emplace_back(field.name, on);
      continue;
    }
    const Choice& choice = std::get<Choice>(field.kind);
    std::string listed;
    for (std::size_t k = 0; k < choice.options.size(); ++k) {
      if (k != 0) listed += " / ";
      listed += kit::shown(choice.options[k]);
    }
    io.write(kit::shown(field.label) + ": " + listed + " [" + kit::shown(option_of(choice)) + "]: ");
    auto line = read_trimmed();
    if (!line.ok()) return vorn::err(std::move(line).error());
    const std::string& answer_text = line.value();
    if (answer_text.empty()) {
      answers.emplace_back(field.name, option_of(choice));
      continue;
    }
    // The first option that matches wins, so of two differing only in ASCII case the later cannot
    // be picked here. The stored answer has the option's own spelling, as on screen: typing "RED"
    // for "Red" gives "Red".
    const auto found = std::find_if(choice.options.begin(), choice.options.end(), [&](const std::string& option) {
      return lowered(option) == lowered(answer_text);
    });
    if (found == choice.options.end()) {
      return vorn::err(policy::NotInteractive::message("not an option: " + vorn::detail::quote_literal(answer_text)));
    }
    answers.emplace_back(field.name, *found);
  }
  return std::optional(std::move(answers));
}

}  // namespace vorn_interact::components::form
