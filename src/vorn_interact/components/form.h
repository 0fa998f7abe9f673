#pragma once
// vorn_interact::components::form: several named questions on one screen.
//
// A Form holds text fields (embedded inputs, with their editing keys,
// suggestions and validation), choices (one of a fixed, non-empty list) and
// toggles (yes or no). Tab, Down and Enter go to the next field, Shift+Tab
// and Up to the previous one; Enter on the last field or Ctrl+S submits,
// which succeeds only when every text field's validation passes; Escape
// cancels. The answer is the (name, value) pairs in field order. Without a
// terminal the fields are asked one after another.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/result.h"
#include "vorn_interact/component.h"
#include "vorn_interact/components/input.h"
#include "vorn_interact/components/theme.h"
#include "vorn_interact/keymap.h"

namespace vorn_interact::components::form {

struct Choice {
  std::vector<std::string> options;
  std::size_t selected = 0;
};
struct Toggle {
  bool on = false;
};
using Kind = std::variant<std::unique_ptr<input::Input>, Choice, Toggle>;

struct Field {
  std::string name;
  std::string label;
  std::optional<std::string> error;
  Kind kind;
};

using Value = std::variant<std::string, bool>;
using Answers = std::vector<std::pair<std::string, Value>>;
using Rebinds = std::vector<std::pair<std::string, std::vector<event::Key>>>;

// Context "form": submit, cancel, next, previous.
keymap::Keymap form_keymap(const Rebinds& rebinds);
// Context "form-choice": next-option, previous-option.
keymap::Keymap choice_keymap(const Rebinds& rebinds);
// Context "form-toggle": toggle, yes, no.
keymap::Keymap toggle_keymap(const Rebinds& rebinds);

class Form final : public component::Component<Answers> {
 public:
  explicit Form(std::string_view title);

  // Builders. A text field's label is its input's question.
  Form& input(std::string name, input::Input field) &;
  Form&& input(std::string name, input::Input field) && { return std::move(input(std::move(name), std::move(field))); }
  // Refuses an empty option list.
  vorn::Result<vorn::Unit, std::string> choice(std::string name, std::string label, std::vector<std::string> options);
  Form& toggle(std::string name, std::string label, bool on) &;
  Form&& toggle(std::string name, std::string label, bool on) && {
    return std::move(toggle(std::move(name), std::move(label), on));
  }

  // Done with the answers, or Continue with the failing fields' messages set.
  component::Flow<Answers> submit();
  // The label column's width in cells.
  std::size_t label_width() const;

  component::Flow<Answers> start(const component::Context& context) override;
  component::Flow<Answers> handle(const event::Event& e, const component::Context& context) override;
  component::View render(const component::Context& context) override;
  std::optional<component::Duration> tick() override;
  bool mouse() const override { return mouse_; }
  keymap::Keymap keymap() const override;
  component::Prompted<Answers> prompt(policy::LineIo& io) override;

  enum class State : std::uint8_t { Editing, Submitted, Cancelled };

  std::string title;
  std::vector<Field> fields;
  Theme theme = Theme::default_theme();
  Rebinds rebinds;
  std::size_t focus = 0;
  bool mouse_ = false;
  State state = State::Editing;

 private:
  // What the successful submit answered, one value per field; the summary
  // shows these rather than asking the validators again.
  Answers submitted_;
  component::Flow<Answers> field_event(const event::Event& e, const component::Context& context);
  component::Flow<Answers> click(const event::Mouse& mouse, const component::Context& context);
  // How many field rows are scrolled off the top so that the focused field
  // fits a terminal of the context's height.
  std::size_t scrolled(const component::Context& context) const;
};

}  // namespace vorn_interact::components::form
