#pragma once
// vorn_interact::components::confirm: a question answered by one of a few
// buttons.
//
// A Confirm shows its question, an optional scrollable body of renderables
// (a diff, a list of what is about to happen), warnings, a row of choice
// buttons and a hint line. Each choice has a key that takes it at once;
// Left/Right and Shift+Tab/Tab move the focus, Enter takes the focused
// choice, Escape cancels, the scroll keys and the wheel move the body. It
// answers the id of the choice taken. Without a terminal it asks the question
// with its choices on one line.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn_interact/component.h"
#include "vorn_interact/components/names.h"
#include "vorn_interact/components/theme.h"
#include "vorn_interact/keymap.h"
#include "vorn_interact/viewport.h"

namespace vorn_interact::components::confirm {

struct Choice {
  std::string id;
  std::string label;
  char32_t key = 0;
  bool operator==(const Choice&) const = default;
};

class Confirm final : public component::Component<std::string> {
 public:
  // Choices Yes (y) and No (n), no default.
  explicit Confirm(std::string_view title);

  // Builders, in this order: body parts, warnings, choices, default, height.
  Confirm& with_body(std::shared_ptr<const vorn::Renderable> part) &;
  Confirm&& with_body(std::shared_ptr<const vorn::Renderable> part) && { return std::move(with_body(std::move(part))); }
  Confirm& warning(std::string text) &;
  Confirm&& warning(std::string text) && { return std::move(warning(std::move(text))); }
  // Replaces the choices; the focus goes to the first and the default is cleared.
  Confirm& with_choices(std::vector<Choice> list) &;
  Confirm&& with_choices(std::vector<Choice> list) && { return std::move(with_choices(std::move(list))); }
  // The first choice of that id becomes the default and is focused; an
  // unknown id changes nothing.
  Confirm& with_default(std::string_view id) &;
  Confirm&& with_default(std::string_view id) && { return std::move(with_default(id)); }
  // At least 1.
  Confirm& with_body_height(std::size_t rows) &;
  Confirm&& with_body_height(std::size_t rows) && { return std::move(with_body_height(rows)); }

  // The body rows shown for a context.
  std::size_t body_rows(const component::Context& context) const;

  component::Flow<std::string> handle(const event::Event& e, const component::Context& context) override;
  component::View render(const component::Context& context) override;
  bool mouse() const override { return mouse_; }
  keymap::Keymap keymap() const override;
  std::optional<std::string> default_value() const override;
  component::Prompted<std::string> prompt(policy::LineIo& io) override;

  std::string title;
  std::vector<std::shared_ptr<const vorn::Renderable>> body;
  std::vector<std::string> warnings;
  std::vector<Choice> choices;
  std::optional<std::size_t> default_;
  std::size_t focus = 0;
  std::optional<std::size_t> body_height;
  viewport::Viewport viewport;
  Theme theme = Theme::default_theme();
  keymap::Keymap keymap_{"confirm"};
  Answer answer;
  bool mouse_ = false;

 private:
  component::Flow<std::string> pick(std::size_t index);
  vorn::Lines body_lines(const component::Context& context) const;
  void cache(const component::Context& context);
};

}  // namespace vorn_interact::components::confirm
