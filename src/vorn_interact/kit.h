#pragma once
// vorn_interact::kit: pieces shared by the interactive components.
//
// `shown` makes a text safe to paint or to write on a line prompt: a tab
// becomes a space, the other C0 controls and DEL become their Control Pictures
// (U+2400 + code, U+2421), the C1 controls become U+FFFD. ScrollState::keymap
// is the scrolling keymap of a context.

#include <string>
#include <string_view>

namespace vorn_interact::keymap {
class Keymap;
}

namespace vorn_interact::kit {

// The picture of one character, or the character itself when it needs none.
// `keep_newline` leaves line feeds as they are.
void append_shown(std::string& out, char32_t c, bool keep_newline);
// Whether `c` is a character that `shown` replaces.
constexpr bool needs_picture(char32_t c) {
  return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f);
}
// `text` made safe to paint (malformed bytes become U+FFFD).
std::string shown(std::string_view text);

struct ScrollState {
  // scroll-up "up k", scroll-down "down j", page-up "pageup b", page-down
  // "pagedown space", top "home g", bottom "end G", in the given context.
  static keymap::Keymap keymap(std::string_view context);
};

}  // namespace vorn_interact::kit
