#pragma once
// vorn_interact::components::color: choosing a colour.
//
// A ColorPicker answers a colour text the engine's colour parser accepts
// (hex, a name or rgb, by its format). It shows the 235 named colours,
// filtered by the fuzzy matcher as the user types (a typed text that is
// itself a colour, such as #ff0000, rgb(1,2,3) or color(200), comes first),
// or a 16 by 16 grid of the palette, switched with Tab; a swatch line shows
// the focused colour. Without a terminal it asks for a colour on one line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/color.h"
#include "vorn/result.h"
#include "vorn/segment.h"
#include "vorn_interact/component.h"
#include "vorn_interact/components/names.h"
#include "vorn_interact/components/theme.h"
#include "vorn_interact/keymap.h"
#include "vorn_interact/kit.h"

namespace vorn_interact::components::color {

// The colour names in the order of the list (palette order, each name where
// it first appears among the engine's names).
extern const std::array<std::string_view, 235> NAMES;

enum class Format : std::uint8_t { Hex, Name, Rgb };
// "hex", "name" or "rgb"; none for another word.
std::optional<Format> format_named(std::string_view word);

struct Picked {
  vorn::Color color;
  std::optional<std::string> name;

  // The colour of a table name.
  static std::optional<Picked> named(std::string_view name);
  // A table name, or any colour text but "default" (trimmed, any case).
  static std::optional<Picked> parse(std::string_view text);

  vorn::ColorTriplet rgb() const;
  // The first table name of the colour's palette number.
  std::optional<std::string> palette_name() const;
  std::string format(Format format) const;
  // A background of the colour.
  vorn::Style swatch() const;
};

class ColorPicker final : public component::Component<std::string> {
 public:
  explicit ColorPicker(std::string_view prompt);

  // Builders.
  ColorPicker& value(std::string_view text) &;
  ColorPicker&& value(std::string_view text) && { return std::move(value(text)); }
  ColorPicker& with_height(std::size_t rows) &;
  ColorPicker&& with_height(std::size_t rows) && { return std::move(with_height(rows)); }
  ColorPicker& with_format(Format f) &;
  ColorPicker&& with_format(Format f) && { return std::move(with_format(f)); }
  ColorPicker& with_grid(bool on) &;
  ColorPicker&& with_grid(bool on) && { return std::move(with_grid(on)); }
  ColorPicker& with_default(std::string text) &;
  ColorPicker&& with_default(std::string text) && { return std::move(with_default(std::move(text))); }
  ColorPicker& with_mouse(bool on) &;
  ColorPicker&& with_mouse(bool on) && { return std::move(with_mouse(on)); }

  static bool is_color(std::string_view text) { return Picked::parse(text).has_value(); }
  // None without a default; the default in the picker's format; or why not.
  vorn::Result<std::optional<std::string>, policy::NotInteractive> valid_default() const;
  std::size_t row_count() const { return matches.size() + (typed ? 1 : 0); }
  std::optional<Picked> at(std::size_t row) const;
  // The list rows shown.
  std::size_t visible() const;

  void refilter();
  void step(long long delta);

  component::Flow<std::string> handle(const event::Event& e, const component::Context& context) override;
  component::View render(const component::Context& context) override;
  bool mouse() const override { return mouse_; }
  keymap::Keymap keymap() const override;
  std::optional<std::string> default_value() const override;
  component::Prompted<std::string> prompt(policy::LineIo& io) override;

  // What the previous left click chose: a list row or a grid cell.
  struct Click {
    bool grid = false;
    std::size_t at = 0;
    bool operator==(const Click&) const = default;
  };

  std::string prompt_;
  std::string query;
  std::vector<kit::FilterEntry> matches;
  std::optional<Picked> typed;
  std::optional<std::string> default_;
  Format format = Format::Hex;
  bool grid = false;
  std::uint8_t cell = 0;
  std::size_t focus = 0;
  std::size_t offset = 0;
  std::size_t height = 10;
  std::size_t view_height = std::numeric_limits<std::size_t>::max();
  std::optional<Click> last_click;
  Theme theme = Theme::default_theme();
  keymap::Keymap keymap_{"color"};
  Answer answer;
  bool mouse_ = false;

 private:
  std::optional<Picked> focused() const;
  component::Flow<std::string> pick();
  component::Flow<std::string> type(const event::Key& key);
  component::Flow<std::string> act(const std::string& action, const event::Key& key);
  component::Flow<std::string> pointer(const event::Mouse& mouse);
  void move_cell(int rows, int columns);
};

}  // namespace vorn_interact::components::color
