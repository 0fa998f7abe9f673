/*
 * Lets the user pick a colour by filtering names, typing a colour value or moving over a 16 by 16
 * palette grid, and returns it as text in the chosen format. Edits to query go through refilter(),
 * which rebuilds matches and the optional typed row. handle() turns events into actions that move
 * focus or cell; pick() formats what focused() yields and stores the answer, which render() then
 * shows as a single line. handle() and render() both refresh view_height, on which visible() and
 * scrolling depend. prompt() serves plain line input with the same parsing and formatting.
 */
#include "vorn_interact/components/color_picker.h"

#include <algorithm>

#include "vorn/cells.h"
#include "vorn/style.h"
#include "vorn/utf8.h"
#include "vorn_interact/fatal.h"
#include "vorn_interact/fuzzy.h"

namespace vorn_interact::components::color {

using component::Flow;

// Order counts: first_names() keeps the earliest name of a palette number, so of two spellings
// that share one, the one listed first is reported. Names are lower case because Picked::parse()
// lowers its input before comparing. The size is written out and must change with the list: too
// few names would leave empty entries at the end.
const std::array<std::string_view, 235> NAMES = {
    "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white", "bright_black", "bright_red",
    "bright_green", "bright_yellow", "bright_blue", "bright_magenta", "bright_cyan", "bright_white", "grey0",
    "gray0", "navy_blue", "dark_blue", "blue3", "blue1", "dark_green", "deep_sky_blue4", "dodger_blue3",
    "dodger_blue2", "green4", "spring_green4", "turquoise4", "deep_sky_blue3", "dodger_blue1", "dark_cyan",
    "light_sea_green", "deep_sky_blue2", "deep_sky_blue1", "green3", "spring_green3", "cyan3",
    "dark_turquoise", "turquoise2", "green1", "spring_green2", "spring_green1", "medium_spring_green",
    "cyan2", "cyan1", "purple4", "purple3", "blue_violet", "grey37", "gray37", "medium_purple4",
    "slate_blue3", "royal_blue1", "chartreuse4", "pale_turquoise4", "steel_blue", "steel_blue3",
    "cornflower_blue", "dark_sea_green4", "cadet_blue", "sky_blue3", "chartreuse3", "sea_green3",
    "aquamarine3", "medium_turquoise", "steel_blue1", "sea_green2", "sea_green1", "dark_slate_gray2",
    "dark_red", "dark_magenta", "orange4", "light_pink4", "plum4", "medium_purple3", "slate_blue1", "wheat4",
    "grey53", "gray53", "light_slate_grey", "light_slate_gray", "medium_purple", "light_slate_blue",
    "yellow4", "dark_sea_green", "light_sky_blue3", "sky_blue2", "chartreuse2", "pale_green3",
    "dark_slate_gray3", "sky_blue1", "chartreuse1", "light_green", "aquamarine1", "dark_slate_gray1",
    "deep_pink4", "medium_violet_red", "dark_violet", "purple", "medium_orchid3", "medium_orchid",
    "dark_goldenrod", "rosy_brown", "grey63", "gray63", "medium_purple2", "medium_purple1", "dark_khaki",
    "navajo_white3", "grey69", "gray69", "light_steel_blue3", "light_steel_blue", "dark_olive_green3",
    "dark_sea_green3", "light_cyan3", "light_sky_blue1", "green_yellow", "dark_olive_green2", "pale_green1",
    "dark_sea_green2", "pale_turquoise1", "red3", "deep_pink3", "magenta3", "dark_orange3", "indian_red",
    "hot_pink3", "hot_pink2", "orchid", "orange3", "light_salmon3", "light_pink3", "pink3", "plum3",
    "violet", "gold3", "light_goldenrod3", "tan", "misty_rose3", "thistle3", "plum2", "yellow3", "khaki3",
    "light_yellow3", "grey84", "gray84", "light_steel_blue1", "yellow2", "dark_olive_green1",
    "dark_sea_green1", "honeydew2", "light_cyan1", "red1", "deep_pink2", "deep_pink1", "magenta2",
    "magenta1", "orange_red1", "indian_red1", "hot_pink", "medium_orchid1", "dark_orange", "salmon1",
    "light_coral", "pale_violet_red1", "orchid2", "orchid1", "orange1", "sandy_brown", "light_salmon1",
    "light_pink1", "pink1", "plum1", "gold1", "light_goldenrod2", "navajo_white1", "misty_rose1", "thistle1",
    "yellow1", "light_goldenrod1", "khaki1", "wheat1", "cornsilk1", "grey100", "gray100", "grey3", "gray3",
    "grey7", "gray7", "grey11", "gray11", "grey15", "gray15", "grey19", "gray19", "grey23", "gray23",
    "grey27", "gray27", "grey30", "gray30", "grey35", "gray35", "grey39", "gray39", "grey42", "gray42",
    "grey46", "gray46", "grey50", "gray50", "grey54", "gray54", "grey58", "gray58", "grey62", "gray62",
    "grey66", "gray66", "grey70", "gray70", "grey74", "gray74", "grey78", "gray78", "grey82", "gray82",
    "grey85", "gray85", "grey89", "gray89", "grey93", "gray93",
};

namespace {

// Meant for definitions put together in code, such as "on " plus a hex value, so a parse failure
// is a programming error and not bad input.
vorn::Style color_style(const std::string& definition) {
  auto style = vorn::Style::parse(definition);
  if (style.ok()) return std::move(style).value();
  fatal::internal_error("a built-in style");
  return vorn::Style();
}

// Strips ASCII white space and returns a view into text, so the argument must outlive the result.
// Text of blanks alone gives an empty view; past that check the second search is sure to find
// something.
std::string_view trim(std::string_view text) {
  const std::size_t a = text.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos) return {};
  const std::size_t b = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(a, b - a + 1);
}

// Changes ASCII letters and leaves other bytes alone, which keeps UTF-8 sequences intact and the
// result independent of the locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The comparison is case-sensitive, so callers pass text that has been through lower().
bool is_table_name(std::string_view text) {
  return std::find(NAMES.begin(), NAMES.end(), text) != NAMES.end();
}

// The table index of the first name of each palette number.
const std::array<std::optional<std::size_t>, 256>& first_names() {
  // Built on first use and then kept, since filling it parses the whole name table.
  static const std::array<std::optional<std::size_t>, 256> table = [] {
    std::array<std::optional<std::size_t>, 256> out{};
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
      auto parsed = vorn::Color::parse(NAMES[i]);
      if (!parsed.ok() || !parsed.value().number) continue;
      auto& slot = out[*parsed.value().number];
      // An occupied slot is left alone, so the lowest table index wins.
      if (!slot) slot = i;
    }
    return out;
  }();
  return table;
}

}  // namespace

// Matches the lower-case words exactly; "HEX" gives no format.
std::optional<Format> format_named(std::string_view word) {
  if (word == "hex") return Format::Hex;
  if (word == "name") return Format::Name;
  if (word == "rgb") return Format::Rgb;
  return std::nullopt;
}

// Keeps the name as passed, so format() can return that very spelling and not the first one listed
// for the same palette number.
std::optional<Picked> Picked::named(std::string_view name) {
  auto parsed = vorn::Color::parse(name);
  if (!parsed.ok()) return std::nullopt;
  return Picked{std::move(parsed).value(), std::string(name)};
}

// Table names are tried first because they keep their name: " RED " becomes "red" with its name
// set, while "#FF0000" becomes "#ff0000" with none. The default colour is refused, since rgb() has
// no value to look up for it.
std::optional<Picked> Picked::parse(std::string_view text) {
  const std::string t = lower(trim(text));
  if (is_table_name(t)) return named(t);
  auto parsed = vorn::Color::parse(t);
  if (!parsed.ok() || parsed.value().kind == vorn::ColorType::Default) return std::nullopt;
  return Picked{std::move(parsed).value(), std::nullopt};
}

// Finds the red, green and blue values by triplet or palette lookup, depending on the kind. A
// colour lacking the data its kind needs gives a default triplet instead of an error.
vorn::ColorTriplet Picked::rgb() const {
  switch (color.kind) {
    case vorn::ColorType::Truecolor:
      if (color.triplet) return *color.triplet;
      break;
    case vorn::ColorType::Standard:
    case vorn::ColorType::EightBit:
      if (color.number) return vorn::EIGHT_BIT_PALETTE[*color.number];
      break;
    case vorn::ColorType::Windows:
      // The remainder keeps the index within 16 colours, so number 17 reads entry 1.
      if (color.number) return vorn::WINDOWS_PALETTE[*color.number % 16];
      break;
    case vorn::ColorType::Default:
      break;
  }
  return vorn::ColorTriplet{};
}

// Standard and EightBit numbers index the same table of first names. Other kinds, and numbers
// without a table name, give nothing.
std::optional<std::string> Picked::palette_name() const {
  if ((color.kind != vorn::ColorType::Standard && color.kind != vorn::ColorType::EightBit) || !color.number) {
    return std::nullopt;
  }
  if (const auto index = first_names()[*color.number]) return std::string(NAMES[*index]);
  return std::nullopt;
}

// With Format::Name the result falls back step by step: the colour's own name, the first table
// name of its number, "color(N)" for an EightBit number without a name, and finally hex. A typed
// truecolor value therefore comes out as hex.
std::string Picked::format(Format f) const {
  const vorn::ColorTriplet c = rgb();
  switch (f) {
    case Format::Rgb:
      return "rgb(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + ")";
    case Format::Name:
      if (name) return *name;
      if (auto first = palette_name()) return *first;
      if (color.kind == vorn::ColorType::EightBit && color.number) {
        return "color(" + std::to_string(*color.number) + ")";
      }
      return c.hex();
    case Format::Hex:
      break;
  }
  return c.hex();
}

// Takes the resolved triplet as background, so a palette colour is drawn with the same values that
// its hex text shows.
vorn::Style Picked::swatch() const { return color_style("on " + rgb().hex()); }

// Filtering once here fills the list, so the picker can be drawn before any input arrives.
ColorPicker::ColorPicker(std::string_view prompt) : prompt_(prompt) { refilter(); }

// Sets the filter text from code. Focus and scroll go back to the top, as they do after typing.
ColorPicker& ColorPicker::value(std::string_view text) & {
  query = std::string(text);
  refilter();
  return *this;
}

ColorPicker& ColorPicker::with_height(std::size_t rows) & {
  height = std::max<std::size_t>(rows, 1);
  return *this;
}

ColorPicker& ColorPicker::with_format(Format f) & {
  format = f;
  return *this;
}

ColorPicker& ColorPicker::with_grid(bool on) & {
  grid = on;
  return *this;
}

// The text is stored unchecked; valid_default() parses it when it is needed, so a later
// with_format() still applies to it.
ColorPicker& ColorPicker::with_default(std::string text) & {
  default_ = std::move(text);
  return *this;
}

ColorPicker& ColorPicker::with_mouse(bool on) & {
  mouse_ = on;
  return *this;
}

// There are three outcomes: no default gives success with an empty optional, a valid one gives its
// text in the current format, and text that is not a colour gives an error.
vorn::Result<std::optional<std::string>, policy::NotInteractive> ColorPicker::valid_default() const {
  if (!default_) return std::optional<std::string>();
  if (auto picked = Picked::parse(*default_)) return std::optional(picked->format(format));
  return vorn::err(
      policy::NotInteractive::message("the default is not a colour: " + vorn::detail::quote_literal(*default_)));
}

// Maps a list row to a colour. The typed row, when there is one, sits at row 0 and shifts the
// matches by one, so row 3 is then matches[2]. A row past the end gives nothing.
std::optional<Picked> ColorPicker::at(std::size_t row) const {
  if (typed) {
    if (row == 0) return typed;
    --row;
  }
  if (row >= matches.size()) return std::nullopt;
  return Picked::named(NAMES[matches[row].index]);
}

std::size_t ColorPicker::visible() const {
  // The question, the swatch and the footer take three lines, so a view of 10 lines leaves 7 rows,
  // cut further by height. The test keeps the unsigned subtraction from wrapping, and one row
  // remains even in a tiny view.
  const std::size_t room = view_height > 3 ? view_height - 3 : 0;
  return std::max<std::size_t>(std::min(room, height), 1);
}

// Has to run after a change to query: matches holds indexes and character positions for the text
// it was ranked against, and the old focus would point at some other row.
void ColorPicker::refilter() {
  matches.clear();
  for (auto& [index, match] : fuzzy::rank(query, NAMES)) {
    matches.push_back(kit::FilterEntry{index, std::move(match.positions)});
  }
  // A table name needs no typed row when the list already offers it; typed
  // in capitals ("RED") the case-sensitive matcher leaves it out, and the
  // typed row is then the only way to pick it.
  const std::string t = lower(trim(query));
  const bool listed = is_table_name(t) && std::any_of(matches.begin(), matches.end(), [&](const kit::FilterEntry& m) {
                        return NAMES[m.index] == t;
                      });
  // "#ff0000" is not in the name table, so it yields a typed row; text that does not parse as a
  // colour yields none.
  typed = listed ? std::nullopt : Picked::parse(query);
  focus = 0;
  offset = 0;
}

// Moves the focus by delta rows and stops at either end without wrapping: from row 2, a delta of
// -5 lands on row 0. The offset then follows so that the focus stays in sight.
void ColorPicker::step(long long delta) {
  const std::size_t rows = row_count();
  if (rows == 0) return;
  if (delta < 0) {
    const std::size_t back = static_cast<std::size_t>(-delta);
    focus = focus > back ? focus - back : 0;
  } else {
    focus = std::min(focus + static_cast<std::size_t>(delta), rows - 1);
  }
  focus = std::min(focus, rows - 1);
  const std::size_t v = visible();
  if (focus < offset) offset = focus;
  // Scrolls just far enough to make the focus the last visible row: with 5 rows visible and the
  // focus on 9, offset becomes 5 and rows 5 to 9 show.
  if (focus >= offset + v) offset = focus - v + 1;
}

// In the grid the colour comes from cell alone and carries no name, so format() and render() look
// one up by number.
std::optional<Picked> ColorPicker::focused() const {
  if (grid) return Picked{vorn::Color::from_ansi(cell), std::nullopt};
  return at(focus);
}

// With nothing to pick, as in an empty list, the picker stays open. Otherwise the text is copied
// into answer for the closing render and then moved into the result; the copy has to come first.
Flow<std::string> ColorPicker::pick() {
  const std::optional<Picked> chosen = focused();
  if (!chosen) return component::Continue{};
  std::string text = chosen->format(format);
  answer = Answered{text};
  return component::Done<std::string>{std::move(text)};
}

// The action names are the contract with act(), which treats an action it does not know as typed
// text. handle() builds the map anew for a key press, so changes to keymap_ take effect at once.
keymap::Keymap ColorPicker::keymap() const {
  using keymap::keys;
  keymap::Keymap map = keymap::Keymap("color")
                           .bind("pick", keys("enter"), "pick")
                           .bind("cancel", keys("escape"), "cancel")
                           .bind("grid", keys("tab shift+tab"), "switch between the list and the grid")
                           .bind("up", keys("up"), "move up")
                           .bind("down", keys("down"), "move down")
                           .bind("left", keys("left"), "move left (grid)")
                           .bind("right", keys("right"), "move right (grid)")
                           .bind("page-up", keys("pageup"), "page up")
                           .bind("page-down", keys("pagedown"), "page down")
                           .bind("first", keys("home"), "first cell (grid)")
                           .bind("last", keys("end"), "last cell (grid)")
                           .bind("clear", keys("ctrl+u"), "clear the filter")
                           .bind("delete", keys("backspace"), "delete a character");
  // The picker's own bindings replace those of the same action.
  for (const keymap::Binding& binding : keymap_.declared()) map.add(binding);
  map.extend(keymap_);
  return map;
}

// cell packs row and column as row * 16 + column. Both are clamped, so movement stops at the
// edges: from 31, which is row 1, column 15, right stays on 31 and down goes to 47.
void ColorPicker::move_cell(int rows, int columns) {
  int row = cell / 16, column = cell % 16;
  row = std::clamp(row + rows, 0, 15);
  column = std::clamp(column + columns, 0, 15);
  cell = static_cast<std::uint8_t>(row * 16 + column);
}

// Adds one character to the filter and leaves the grid, because the effect shows in the list. Keys
// that are not characters, or that come with ctrl or alt, are reported as ignored; act() relies on
// this when it passes on keys it has no use for.
Flow<std::string> ColorPicker::type(const event::Key& key) {
  if (key.code != event::KeyCode::Char || key.ctrl || key.alt || kit::needs_picture(key.character)) {
    return component::Ignored{};
  }
  grid = false;
  vorn::utf8::append(query, key.character);
  refilter();
  return component::Continue{};
}

// Runs a named action. The key itself is needed where the action does not apply and the key should
// be typed instead.
Flow<std::string> ColorPicker::act(const std::string& a, const event::Key& key) {
  if (a == "up" || a == "down") {
    if (grid) {
      move_cell(a == "up" ? -1 : 1, 0);
    } else {
      step(a == "up" ? -1 : 1);
    }
    return component::Continue{};
  }
  if (a == "left" || a == "right") {
    // Left and right have no meaning in the list. An arrow key then comes back ignored, while a
    // letter bound to this action is typed into the filter.
    if (!grid) return type(key);
    move_cell(0, a == "left" ? -1 : 1);
    return component::Continue{};
  }
  if (a == "first" || a == "last") {
    if (!grid) return type(key);
    cell = a == "first" ? 0 : 255;
    return component::Continue{};
  }
  if (a == "grid") {
    grid = !grid;
    return component::Continue{};
  }
  if (a == "page-up" || a == "page-down") {
    const long long page = static_cast<long long>(visible());
    // A page is as many rows as are visible; step() clamps the move at the ends.
    step(a == "page-up" ? -page : page);
    return component::Continue{};
  }
  if (a == "clear") {
    query.clear();
    refilter();
    return component::Continue{};
  }
  if (a == "delete") {
    grid = false;
    if (!query.empty()) {
      // Removes a whole UTF-8 character. Continuation bytes have the top bits 10, so the loop
      // walks back to the lead byte: for a query ending in the bytes C3 A9, both go.
      std::size_t at = query.size() - 1;
      while (at > 0 && (static_cast<unsigned char>(query[at]) & 0xC0) == 0x80) --at;
      query.erase(at);
      refilter();
    }
    return component::Continue{};
  }
  if (a == "pick") return pick();
  if (a == "cancel") {
    // Recorded so that the next render shows the closing line.
    answer = Cancelled{};
    return component::Cancel{};
  }
  return type(key);
}

Flow<std::string> ColorPicker::pointer(const event::Mouse& mouse) {
  // The question and the swatch take view rows 0 and 1, so the list or grid starts at row 2. This
  // must agree with the layout in render().
  if (mouse.is_click() && mouse.row >= 2) {
    const std::size_t r = mouse.row - 2;
    if (!grid) {
      if (r < visible() && offset + r < row_count()) {
        const std::size_t row = offset + r;
        const Click click{false, row};
        // A second click on the focused row picks it. The focus test matters because the wheel
        // moves the focus without clearing last_click.
        if (last_click == click && focus == row) return pick();
        focus = row;
        last_click = click;
      }
    } else if (mouse.row < 18) {
      // The grid is indented by two columns and a cell is two wide. Column 7 gives c = 5 and the
      // third cell, so on mouse row 3 the number is 16 + 2 = 18. Clicks in the indent count as the
      // first cell.
      const std::size_t c = mouse.column < 2 ? 0 : mouse.column - 2;
      // 16 cells of two columns end at 32; a click further right does nothing.
      if (c < 32) {
        const std::size_t number = r * 16 + c / 2;
        const Click click{true, number};
        if (last_click == click && cell == number) return pick();
        cell = static_cast<std::uint8_t>(number);
        last_click = click;
      }
    }
  } else if (mouse.kind == event::MouseKind::WheelUp || mouse.kind == event::MouseKind::WheelDown) {
    const bool up = mouse.kind == event::MouseKind::WheelUp;
    if (grid) {
      move_cell(up ? -1 : 1, 0);
    } else {
      step(up ? -1 : 1);
    }
  }
  return component::Continue{};
}

Flow<std::string> ColorPicker::handle(const event::Event& e, const component::Context& context) {
  // visible() depends on the height, so it is refreshed before the event is dealt with.
  view_height = context.height;
  if (const auto* mouse = std::get_if<event::Mouse>(&e)) return pointer(*mouse);
  if (const auto* paste = std::get_if<event::Paste>(&e)) {
    last_click.reset();
    grid = false;
    query += kit::pasted(paste->text, " ");
    refilter();
    return component::Continue{};
  }
  const auto* key = std::get_if<event::Key>(&e);
  if (key == nullptr) return component::Continue{};
  // A key press breaks up a pair of clicks, so the next click on the same row selects it again and
  // does not pick.
  last_click.reset();
  const keymap::Keymap map = keymap();
  std::optional<std::string> action = map.action(*key);
  // An unbound character is typed as it is. Other keys get a second lookup without modifiers, so
  // shift+up acts as up unless it has a binding of its own. act() still receives the original key.
  if (!action) {
    if (key->code == event::KeyCode::Char) return type(*key);
    if (key->ctrl || key->alt || key->shift) {
      event::Key plain = *key;
      plain.ctrl = plain.alt = plain.shift = false;
      action = map.action(plain);
    }
    if (!action) return component::Ignored{};
  }
  return act(*action, *key);
}

component::View ColorPicker::render(const component::Context& context) {
  view_height = context.height;
  const std::size_t w = context.width;
  component::View view;
  vorn::Line first = kit::question(theme, kit::shown(prompt_));
  // Once cancelled or answered, the view shrinks to one line, with no list, footer or cursor.
  if (std::holds_alternative<Cancelled>(answer)) {
    first.emplace_back("cancelled", theme.muted_style);
    view.lines.push_back(kit::fit(first, w));
    return view;
  }
  const std::optional<Picked> current = focused();
  if (const auto* answered = std::get_if<Answered>(&answer)) {
    if (current) {
      first.emplace_back("  ", current->swatch());
      first.emplace_back(" ");
    }
    first.emplace_back(kit::shown(answered->text), theme.answer_style);
    view.lines.push_back(kit::fit(first, w));
    return view;
  }
  const std::string shown_query = kit::shown(query);
  // Measured before the query is appended to the line, and in cells, not bytes, so the cursor
  // lands right after the text even when characters are wide.
  const std::size_t column = kit::width(first) + vorn::cells::cell_len(shown_query);
  first.emplace_back(shown_query);
  view.lines.push_back(kit::fit(first, w));

  vorn::Line swatch{vorn::Segment("  ")};
  if (current) {
    const vorn::ColorTriplet c = current->rgb();
    swatch.emplace_back("        ", current->swatch());
    std::string facts = "  " + c.hex() + "  rgb(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
                        std::to_string(c.blue) + ")";
    // The colour's own name comes first; a grid cell has none, so the first table name of its
    // number is used if there is one.
    if (auto name = current->name ? current->name : current->palette_name()) facts += "  " + *name;
    if (current->color.number) facts += "  color(" + std::to_string(*current->color.number) + ")";
    swatch.emplace_back(std::move(facts), theme.muted_style);
  } else {
    swatch.emplace_back("no colour", theme.muted_style);
  }
  view.lines.push_back(kit::fit(swatch, w));

  if (grid) {
    // Parsed once and kept across renders.
    static const vorn::Style dark = color_style("bold black");
    static const vorn::Style light = color_style("bold white");
    for (std::size_t r = 0; r < 16; ++r) {
      vorn::Line line{vorn::Segment("  ")};
      for (std::size_t k = 0; k < 16; ++k) {
        const std::uint8_t number = static_cast<std::uint8_t>(r * 16 + k);
        const Picked here{vorn::Color::from_ansi(number), std::nullopt};
        if (number == cell) {
          const vorn::ColorTriplet c = here.rgb();
          // Weighted brightness in thousandths, as the weights add up to 1000. A grey of 128 gives
          // 128000 and gets the light marker; a grey of 129 gives 129000 and gets the dark one, so
          // "<>" stands out from its cell.
          const long bright = 299L * c.red + 587L * c.green + 114L * c.blue;
          line.emplace_back("<>", vorn::Style::combine(bright >= 128001 ? dark : light, here.swatch()));
        } else {
          line.emplace_back("  ", here.swatch());
        }
      }
      view.lines.push_back(kit::fit(line, w));
    }
  } else {
    const std::size_t v = visible();
    const std::size_t rows = row_count();
    // Counts the list lines written, including the "no matches" line, so the padding below knows
    // how many are left.
    std::size_t drawn = 0;
    if (rows == 0) {
      view.lines.push_back(kit::fit(vorn::Line{vorn::Segment("  no matches", theme.muted_style)}, w));
      ++drawn;
    }
    for (std::size_t row = offset; row < rows && drawn < v; ++row, ++drawn) {
      const std::optional<Picked> colour = at(row);
      const bool focus_row = row == focus;
      vorn::Line line;
      if (focus_row) {
        line.emplace_back(theme.pointer + " ", theme.pointer_style);
      } else {
        line.emplace_back("  ");
      }
      line.emplace_back("    ", colour ? colour->swatch() : vorn::Style());
      line.emplace_back(" ");
      // Shows what was typed, not a table name. The matches start one row later, hence the shifted
      // index below.
      if (typed && row == 0) {
        line.emplace_back(kit::shown(trim(query)), theme.answer_style);
      } else {
        const kit::FilterEntry& entry = matches[typed ? row - 1 : row];
        const std::optional<vorn::Style> base =
            focus_row ? std::optional<vorn::Style>(theme.focused_style) : std::nullopt;
        vorn::Line label = kit::highlight(NAMES[entry.index], entry.positions, base, theme.match_style);
        line.insert(line.end(), label.begin(), label.end());
      }
      if (colour) line.emplace_back("  " + colour->rgb().hex(), theme.muted_style);
      view.lines.push_back(kit::fit(line, w));
    }
    // Blank lines fill the rest of the list area, so the footer keeps its place while the matches
    // shrink.
    for (; drawn < v; ++drawn) view.lines.emplace_back();
  }
  const std::string footer =
      grid ? std::string("  \u2190\u2191\u2193\u2192 move \u00b7 tab names \u00b7 enter pick \u00b7 esc cancel")
           : "  " + std::to_string(row_count()) + "/" + std::to_string(NAMES.size()) +
                 " \u00b7 type a name, #hex or rgb(r,g,b) \u00b7 \u2191\u2193 move \u00b7 tab palette \u00b7 enter pick "
                 "\u00b7 esc cancel";
  view.lines.push_back(kit::fit(vorn::Line{vorn::Segment(footer, theme.muted_style)}, w));
  // The cursor sits on the question line and is held within the width: a query reaching column 90
  // in a view 80 wide leaves it at 80.
  view.cursor = std::make_pair(std::size_t{0}, std::min(column, std::max<std::size_t>(w, 1)));
  return view;
}

// An invalid default counts as none here; prompt() is where its error comes out.
std::optional<std::string> ColorPicker::default_value() const {
  auto valid = valid_default();
  if (!valid.ok()) return std::nullopt;
  return valid.value();
}

component::Prompted<std::string> ColorPicker::prompt(policy::LineIo& io) {
  // The default is checked before anything is written, so a bad one fails without asking.
  auto valid = valid_default();
  if (!valid.ok()) return vorn::err(std::move(valid).error());
  std::string question = kit::shown(prompt_) + " (a name, #rrggbb, rgb(r,g,b) or color(N))";
  if (default_) question += " [" + kit::shown(*default_) + "]";
  io.write(question + ": ");
  policy::LineResult read = io.read_line();
  if (!read.ok()) return vorn::err(std::move(read).error());
  // End of input is turned into an empty line, so both take the default or, without one, give the
  // same error.
  const std::string line = std::move(read).value().value_or("");
  const std::string_view answer_text = trim(line);
  // An answer that is not a colour is an error even when there is a default, so a typing mistake
  // is not silently replaced by it.
  if (!answer_text.empty()) {
    if (auto picked = Picked::parse(answer_text)) return std::optional(picked->format(format));
    return vorn::err(
        policy::NotInteractive::message("not a colour: " + vorn::detail::quote_literal(answer_text)));
  }
  if (valid.value()) return valid.value();
  return vorn::err(policy::NotInteractive::input_ended());
}

}  // namespace vorn_interact::components::color
