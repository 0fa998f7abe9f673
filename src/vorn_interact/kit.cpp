#include "vorn_interact/kit.h"

#include "vorn/utf8.h"
#include "vorn_interact/keymap.h"

namespace vorn_interact::kit {

void append_shown(std::string& out, char32_t c, bool keep_newline) {
  if (c == U'\t') {
    out += ' ';
  } else if (c == U'\n' && keep_newline) {
    out += '\n';
  } else if (c < 0x20) {
    vorn::utf8::append(out, 0x2400 + c);
  } else if (c == 0x7f) {
    vorn::utf8::append(out, 0x2421);
  } else if (c >= 0x80 && c <= 0x9f) {
    vorn::utf8::append(out, vorn::utf8::REPLACEMENT);
  } else {
    vorn::utf8::append(out, c);
  }
}

std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    append_shown(out, c, false);
  }
  return out;
}

keymap::Keymap ScrollState::keymap(std::string_view context) {
  using keymap::keys;
  return keymap::Keymap(std::string(context))
      .bind("scroll-up", keys("up k"), "scroll up")
      .bind("scroll-down", keys("down j"), "scroll down")
      .bind("page-up", keys("pageup b"), "page up")
      .bind("page-down", keys("pagedown space"), "page down")
      .bind("top", keys("home g"), "to the top")
      .bind("bottom", keys("end G"), "to the bottom");
}

}  // namespace vorn_interact::kit
