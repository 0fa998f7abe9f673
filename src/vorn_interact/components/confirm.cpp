/*
 * Runs a button dialog as a component: handle() turns keys and clicks into a choice, render()
 * draws the current state, and prompt() asks the same question through line input. handle() and
 * render() share the focus, the answer and the viewport holding the laid-out body. handle() fills
 * that viewport on an event and refills it on a resize; until then render() lays the body out for
 * itself. A choice ends in pick(), after which render() draws a single closing line. The click
 * test repeats the row and column arithmetic of render(), so the two must change together.
 */
#include "vorn_interact/components/confirm.h"

#include <algorithm>

#include "vorn/cells.h"
#include "vorn/color.h"
#include "vorn/protocol/renderable.h"
#include "vorn/style.h"
#include "vorn/text_case.h"
#include "vorn/utf8.h"
#include "vorn_interact/fatal.h"
#include "vorn_interact/kit.h"

namespace vorn_interact::components::confirm {

using component::Flow;

namespace {

// For definitions written in this code: one that does not parse is a programming error and goes to
// fatal::internal_error, with the plain style as the fallback result.
vorn::Style confirm_style(std::string_view definition) {
  auto style = vorn::Style::parse(definition);
  if (style.ok()) return std::move(style).value();
  fatal::internal_error("a built-in style");
  return vorn::Style();
}

// The UTF-8 text of one code point, needed to show a choice's key and to compare it with a typed
// answer.
std::string key_text(char32_t c) {
  std::string out;
  vorn::utf8::append(out, c);
  return out;
}

}  // namespace

Confirm::Confirm(std::string_view title_text)
    : title(title_text), choices{Choice{"yes", "Yes", U'y'}, Choice{"no", "No", U'n'}} {}

Confirm& Confirm::with_body(std::shared_ptr<const vorn::Renderable> part) & {
  // A null part is dropped here because body_lines() dereferences each entry unchecked.
  if (part) body.push_back(std::move(part));
  return *this;
}

Confirm& Confirm::warning(std::string text) & {
  warnings.push_back(std::move(text));
  return *this;
}

Confirm& Confirm::with_choices(std::vector<Choice> list) & {
  choices = std::move(list);
  focus = 0;
  // The default is an index into the old list and would point at an unrelated choice in the new
  // one, which is why with_default() has to come after this call.
  default_.reset();
  return *this;
}

Confirm& Confirm::with_default(std::string_view id) & {
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].id == id) {
      default_ = i;
      focus = i;
      break;
    }
  }
  return *this;
}

Confirm& Confirm::with_body_height(std::size_t rows) & {
  body_height = std::max<std::size_t>(rows, 1);
  return *this;
}

std::size_t Confirm::body_rows(const component::Context& context) const {
  // The three fixed rows are the question, the buttons and the hint. With a height of 24 and one
  // warning, 4 rows are taken and the body gets 20; a height of 4 or less gives 0, which the next
  // step raises to 1. Comparing before subtracting keeps the unsigned value from wrapping.
  const std::size_t taken = warnings.size() + 3;
  std::size_t rows = context.height > taken ? context.height - taken : 0;
  rows = std::max<std::size_t>(rows, 1);
  if (body_height) rows = std::min(rows, *body_height);
  return rows;
}

vorn::Lines Confirm::body_lines(const component::Context& context) const {
  // render() indents body lines by two columns, so they are laid out two columns narrower; a
  // context of 2 columns or fewer still gets a width of 1.
  const std::size_t width = context.width > 2 ? context.width - 2 : 1;
  vorn::Lines out;
  for (const auto& part : body) {
    vorn::Lines lines = context.lines_at(*part, width);
    out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  }
  return out;
}

void Confirm::cache(const component::Context& context) {
  viewport.lines = body_lines(context);
  viewport.scroll.total = viewport.lines.size();
  // A new layout can have fewer lines than the last, so the offset is pulled back to the last
  // line, or to 0 without lines: offset 12 with 8 lines becomes 7.
  viewport.scroll.offset = std::min(viewport.scroll.offset, viewport.lines.empty() ? 0 : viewport.lines.size() - 1);
}

keymap::Keymap Confirm::keymap() const {
  using keymap::keys;
  keymap::Keymap map = keymap::Keymap("confirm")
                           .bind("pick", keys("enter"), "pick the focused choice")
                           .bind("cancel", keys("escape"), "cancel")
                           .bind("previous", keys("left shift+tab"), "previous choice")
                           .bind("next", keys("right tab"), "next choice");
  for (const Choice& choice : choices) {
    std::vector<event::Key> bound{event::Key::chr(choice.key)};
    // A key given as a capital also binds its small letter, so a choice on Y answers to both;
    // handle() covers a capital typed for a small-letter key.
    if (choice.key >= U'A' && choice.key <= U'Z') bound.push_back(event::Key::chr(choice.key - U'A' + U'a'));
    map.add(keymap::Binding("confirm", "choose-" + choice.id, std::move(bound), choice.label));
  }
  if (!body.empty()) map.extend(kit::ScrollState::keymap("confirm"));
  // The dialog's own bindings replace those of the same action.
  for (const keymap::Binding& binding : keymap_.declared()) map.add(binding);
  map.extend(keymap_);
  return map;
}

// The index must be below choices.size(), as it is used unchecked. The label goes into the answer
// for render() to show, while the caller receives the id.
Flow<std::string> Confirm::pick(std::size_t index) {
  answer = Answered{choices[index].label};
  return component::Done<std::string>{choices[index].id};
}

Flow<std::string> Confirm::handle(const event::Event& e, const component::Context& context) {
  // The hit test and the scrolling below work on the stored lines, so these must be laid out
  // first, and again when the width changes.
  if (viewport.lines.empty() && !body.empty()) cache(context);
  if (std::holds_alternative<event::Resize>(e)) cache(context);
  const std::size_t rows = body_rows(context);
  if (const auto* mouse = std::get_if<event::Mouse>(&e); mouse != nullptr && mouse->is_click()) {
    const std::size_t below = viewport.lines.size() > viewport.scroll.offset
                                  ? viewport.lines.size() - viewport.scroll.offset
                                  : 0;
    const std::size_t shown = body.empty() ? 0 : std::min(rows, below);
    // Row 0 is the question, followed by the visible body lines and the warnings. With 5 body
    // lines shown and one warning, the buttons are on row 7.
    if (mouse->row == shown + warnings.size() + 1) {
      // Buttons start after a two-column indent, each as wide as its label plus a space on either
      // side, with one column between them. Yes and No cover columns 2 to 6 and 8 to 11, so a
      // click on column 7 chooses nothing.
      std::size_t start = 2;
      for (std::size_t i = 0; i < choices.size(); ++i) {
        const std::size_t span = vorn::cells::cell_len(kit::shown(choices[i].label)) + 2;
        if (mouse->column >= start && mouse->column < start + span) return pick(i);
        start += span + 1;
      }
    }
    return component::Continue{};
  }
  const auto* key = std::get_if<event::Key>(&e);
  if (key == nullptr) {
    if (const auto* mouse = std::get_if<event::Mouse>(&e)) viewport.scroll.handle_mouse(*mouse, rows);
    return component::Continue{};
  }
  const keymap::Keymap map = keymap();
  std::optional<std::string> action = map.action(*key);
  // A capital without a binding of its own is tried again as a small letter, so Y takes the choice
  // bound to y, while a binding on the capital itself comes first.
  if (!action && key->code == event::KeyCode::Char && key->character >= U'A' && key->character <= U'Z') {
    event::Key lower = *key;
    lower.character = key->character - U'A' + U'a';
    action = map.action(lower);
  }
  if (!action) return component::Ignored{};
  const std::string& a = *action;
  if (a.rfind("choose-", 0) == 0) {
    // Skips the 7 characters of "choose-"; the rest is the id that keymap() put into the action
    // name.
    const std::string_view id = std::string_view(a).substr(7);
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (choices[i].id == id) return pick(i);
    }
    return component::Ignored{};
  }
  if (a == "pick" && !choices.empty()) return pick(focus);
  if (a == "next") {
    focus = choices.empty() ? 0 : (focus + 1) % choices.size();
    return component::Continue{};
  }
  if (a == "previous") {
    // Adding the size before taking 1 away avoids unsigned wrap: with two choices and focus 0, (2
    // + 0 - 1) % 2 moves to 1, the last.
    focus = choices.empty() ? 0 : (choices.size() + focus - 1) % choices.size();
    return component::Continue{};
  }
  if (a == "cancel") {
    answer = Cancelled{};
    return component::Cancel{};
  }
  if (viewport.scroll.act(a, rows)) return component::Continue{};
  return component::Ignored{};
}

component::View Confirm::render(const component::Context& context) {
  const std::size_t w = context.width;
  component::View view;
  vorn::Line question = kit::question(theme, kit::shown(title));
  // Drops the last three segments of the line kit::question builds. It must have at least three,
  // since the unsigned size would wrap otherwise.
  question.resize(question.size() - 3);
  if (!std::holds_alternative<Pending>(answer)) {
    question.emplace_back(" ");
    question.emplace_back("\u203a", theme.muted_style);
    question.emplace_back(" ");
    if (const auto* answered = std::get_if<Answered>(&answer)) {
      question.emplace_back(kit::shown(answered->text), theme.answer_style);
    } else {
      question.emplace_back("cancelled", theme.muted_style);
    }
    view.lines.push_back(kit::fit(question, w));
    return view;
  }
  view.lines.push_back(kit::fit(question, w));
  const std::size_t rows = body_rows(context);
  // Without stored lines the body is laid out for this call only and shown from the top, leaving
  // the viewport untouched.
  const bool cached = !viewport.lines.empty();
  const vorn::Lines fresh = cached || body.empty() ? vorn::Lines() : body_lines(context);
  const vorn::Lines& lines = cached ? viewport.lines : fresh;
  const std::size_t from = cached ? std::min(viewport.scroll.offset, lines.size()) : 0;
  for (std::size_t i = from; i < lines.size() && i < from + rows; ++i) {
    vorn::Line line{vorn::Segment("  ")};
    line.insert(line.end(), lines[i].begin(), lines[i].end());
    view.lines.push_back(kit::fit(line, w));
  }
  static const vorn::Style yellow = confirm_style("yellow");
  static const vorn::Style reverse = confirm_style("reverse");
  for (const std::string& text : warnings) {
    view.lines.push_back(kit::fit(vorn::Line{vorn::Segment("  \u26a0 " + kit::shown(text), yellow)}, w));
  }
  vorn::Line buttons{vorn::Segment("  ")};
  std::string keys_hint;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    std::string label = " " + kit::shown(choices[i].label) + " ";
    if (i == focus) {
      buttons.emplace_back(std::move(label), vorn::Style::combine(theme.focused_style, reverse));
    } else {
      buttons.emplace_back(std::move(label));
    }
    buttons.emplace_back(" ");
    if (i != 0) keys_hint += "/";
    keys_hint += kit::shown(key_text(choices[i].key));
  }
  view.lines.push_back(kit::fit(buttons, w));
  std::string hint = "  " + keys_hint + " \u00b7 \u2190\u2192 move \u00b7 enter choose \u00b7 esc cancel";
  if (lines.size() > rows) {
    hint += " \u00b7 \u2191\u2193 scroll (lines " + std::to_string(from + 1) + "\u2013" +
            std::to_string(std::min(from + rows, lines.size())) + " of " + std::to_string(lines.size()) + ")";
  }
  view.lines.push_back(kit::fit(vorn::Line{vorn::Segment(std::move(hint), theme.muted_style)}, w));
  return view;
}

std::optional<std::string> Confirm::default_value() const {
  if (default_ && *default_ < choices.size()) return choices[*default_].id;
  return std::nullopt;
}

component::Prompted<std::string> Confirm::prompt(policy::LineIo& io) {
  for (const std::string& text : warnings) io.write("warning: " + kit::shown(text) + "\n");
  std::string listed;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i != 0) listed += ", ";
    listed += kit::shown(key_text(choices[i].key)) + "=" + kit::shown(choices[i].label);
  }
  io.write(kit::shown(title) + " [" + listed + "]: ");
  policy::LineResult read = io.read_line();
  if (!read.ok()) return vorn::err(std::move(read).error());
  const std::optional<std::string> line = std::move(read).value();
  const std::optional<std::string> fallback = default_value();
  // Ended input differs from an empty line: it takes the default or fails at once, while an empty
  // line without a default goes on to the comparison below.
  if (!line) {
    if (fallback) return fallback;
    return vorn::err(policy::NotInteractive::input_ended());
  }
  // Labels are the user's own words, in any script: compared as Unicode
  // lower-cases them, with any Unicode white space around the answer dropped.
  const std::string answer_text = vorn::text_case::lower(vorn::utf8::trim_unicode_space(*line));
  if (answer_text.empty() && fallback) return fallback;
  // Key, id and label are tried choice by choice, so an earlier choice's label wins over a later
  // choice's key. For the built-in choices, "Y" and " yes " both answer "yes".
  for (const Choice& choice : choices) {
    using vorn::text_case::lower;
    if (lower(key_text(choice.key)) == answer_text || lower(choice.id) == answer_text ||
        lower(choice.label) == answer_text) {
      return std::optional(choice.id);
    }
  }
  return vorn::err(policy::NotInteractive::message("not one of the choices: " + vorn::detail::quote_literal(*line)));
}

}  // namespace vorn_interact::components::confirm
