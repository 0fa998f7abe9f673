// Text entry: a text area, a one-line input (masked or with suggestions), a
// form around an input, a choice and a toggle, and the colour picker's query,
// all fed one stream of keys, typed characters, pastes, resizes, ticks and
// clicks decoded from the input. Whatever arrives, nothing crashes; the text
// area keeps at least one line, its caret on a cluster boundary, no control
// character but tabs in its lines and, with a limit, no more units than the
// limit; the input's cursor stays inside its text and its text holds no
// control character; and after every event each picture fits its width,
// shows no control character and puts the cursor, if any, on one of its rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/utf8.h"
#include "vorn_interact/components/color_picker.h"
#include "vorn_interact/components/form.h"
#include "vorn_interact/components/input.h"
#include "vorn_interact/components/text_area.h"
#include "vorn_interact/kit.h"

namespace {

namespace component = vorn_interact::component;
namespace event = vorn_interact::event;
namespace kit = vorn_interact::kit;
namespace components = vorn_interact::components;

std::string piece(vorn::fuzz::Input& in, std::size_t max) {
  const std::size_t n = std::min<std::size_t>(in.byte() % (max + 1), in.rest().size());
  std::string out(in.rest().substr(0, n));
  for (std::size_t i = 0; i < n; ++i) (void)in.byte();
  return out;
}

bool clean_text(std::string_view text, bool tabs) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    if (c == U'\t' && tabs) continue;
    if (kit::needs_picture(c)) return false;
  }
  return true;
}

// The view fits `width`, shows no controls and has its cursor on a row.
bool sound(const component::View& view, std::size_t width) {
  for (const vorn::Line& line : view.lines) {
    if (kit::width(line) > width) return false;
    for (const vorn::Segment& s : line) {
      if (s.control || !clean_text(s.text, false)) return false;
    }
  }
  return !view.cursor || view.cursor->first < view.lines.size();
}

const char* const KEYS[] = {
    "enter", "escape", "tab", "shift+tab", "up", "down", "left", "right", "home", "end", "ctrl+home", "ctrl+end",
    "pageup", "pagedown", "backspace", "delete", "ctrl+u", "ctrl+k", "ctrl+w", "ctrl+a", "ctrl+e", "ctrl+d",
    "ctrl+s", "shift+left", "ctrl+backspace", "alt+x", "space", "y", "n", "f5", "ctrl+x", "shift+end",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  std::size_t width = 1 + in.byte() % 80;
  std::size_t height = 1 + in.byte() % 20;
  const std::uint8_t flags = in.byte();
  const std::size_t limit = in.byte() % 40;

  components::textarea::TextArea area("Notes");
  if (flags & 1) area.with_char_limit(limit);
  area.with_line_numbers(flags & 2).with_height(in.byte() % 8);
  area.value(piece(in, 24));
  if (flags & 1) FUZZ_CHECK(area.total_length() <= limit);

  components::input::Input line("Name");
  line.with_suggestions({{"apple", std::nullopt}, {"apricot", std::string("fruit")}, {"\x1b[2J", std::nullopt}});
  line.with_history({"old", "older\ttext"}).with_default("d");
  if (flags & 4) line.with_mask(U'\u2022');
  line.value(piece(in, 16));

  components::form::Form form("Form");
  form.input("name", std::move(components::input::Input("Label").with_suggestions({{"alpha", std::nullopt}})));
  (void)form.choice("size", "Size", {"S", "M"});
  form.toggle("on", "On", flags & 8);
  form.mouse_ = flags & 16;

  components::color::ColorPicker picker("Colour");
  picker.with_grid(flags & 32);

  const vorn::Console& console = vorn::fuzz::console();
  component::Context context{&console, width, height};
  (void)form.start(context);

  while (!in.rest().empty()) {
    const std::uint8_t op = in.byte();
    event::Event e = event::Tick{};
    switch (op % 6) {
      case 0:
      case 1: {
        const auto key = event::Key::parse(KEYS[in.byte() % std::size(KEYS)]);
        if (key) e = *key;
        break;
      }
      case 2: {
        const std::string text = vorn::fuzz::lossy_utf8(piece(in, 4));
        char32_t c = 0;
        if (!text.empty()) vorn::utf8::decode(text, 0, c);
        e = event::Key::chr(c, op & 0x40, false, op & 0x80);
        break;
      }
      case 3:
        e = event::Paste{piece(in, 32)};
        break;
      case 4:
        width = 1 + in.byte() % 80;
        height = 1 + in.byte() % 20;
        context.width = width;
        context.height = height;
        e = event::Resize{static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
        break;
      default:
        e = event::Mouse{op & 0x40 ? event::MouseKind::WheelDown : event::MouseKind::Press, event::MouseButton::Left,
                         static_cast<std::uint16_t>(in.byte() % 40), static_cast<std::uint16_t>(in.byte() % 24)};
        break;
    }

    (void)area.handle(e, context);
    FUZZ_CHECK(!area.lines.empty());
    FUZZ_CHECK(area.caret_row < area.lines.size());
    const std::vector<std::size_t> stops = area.stops(area.lines[area.caret_row]);
    FUZZ_CHECK(std::find(stops.begin(), stops.end(), area.caret_column) != stops.end());
    for (const std::string& text : area.lines) FUZZ_CHECK(text.find('\n') == std::string::npos && clean_text(text, true));
    if (flags & 1) FUZZ_CHECK(area.total_length() <= limit);
    FUZZ_CHECK(sound(area.render(context), width));

    (void)line.handle(e, context);
    FUZZ_CHECK(line.buffer.cursor <= line.buffer.len());
    FUZZ_CHECK(clean_text(line.buffer.text, false));
    if (flags & 4) FUZZ_CHECK(line.shown.empty());
    FUZZ_CHECK(sound(line.render(context), width));

    (void)form.handle(e, context);
    FUZZ_CHECK(form.focus < form.fields.size());
    FUZZ_CHECK(sound(form.render(context), width));

    (void)picker.handle(e, context);
    FUZZ_CHECK(picker.focus <= picker.row_count());
    FUZZ_CHECK(sound(picker.render(context), width));
  }
  return 0;
}
