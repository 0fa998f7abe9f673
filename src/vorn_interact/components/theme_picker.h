#pragma once
// vorn_interact::components::theme: picking a theme by name.
//
// ThemePicker is a string selection list whose items are theme names (label
// and value alike); it answers the picked name as the single choice does, and
// its default value is the current theme when that is one of the names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_interact/components/select.h"

namespace vorn_interact::components::theme {

class ThemePicker final : public component::Component<std::string> {
 public:
  // The names in the order given; `current`, when among them, is focused and
  // is the default value.
  ThemePicker(std::string_view prompt, const std::vector<std::string>& names,
              const std::optional<std::string>& current = std::nullopt);

  component::Flow<std::string> handle(const event::Event& e, const component::Context& context) override {
    return select.handle(e, context);
  }
  component::View render(const component::Context& context) override { return select.render_view(context); }
  std::optional<component::Duration> tick() override { return select.tick(); }
  bool mouse() const override { return select.mouse_; }
  keymap::Keymap keymap() const override { return select.visible_keymap(); }
  std::optional<std::string> default_value() const override { return select.default_value(); }
  component::Prompted<std::string> prompt(policy::LineIo& io) override { return select.prompt(io); }

  select::Select<std::string> select;
};

}  // namespace vorn_interact::components::theme
