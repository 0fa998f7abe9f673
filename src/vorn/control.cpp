/*
 * Turns terminal actions into escape sequences and packs them into a control segment. The
 * factories choose the codes, and the constructors append each code's sequence to the segment's
 * text in the order given. Nothing is written to a terminal here; the caller gets a value to emit.
 */
#include "vorn/control.h"

#include <fmt/format.h>

#include <iterator>

namespace vorn {

void ControlType::format_to(std::string& out) const {
  // The pattern is a function parameter, not a constant, so fmt checks it at run time:
  // placeholders must match the arguments or fmt throws.
  auto put = [&out](const char* pattern, auto... args) {
    fmt::format_to(std::back_inserter(out), fmt::runtime(pattern), args...);
  };
  switch (kind) {
    case Kind::Bell: out += "\x07"; return;
    case Kind::CarriageReturn: out += "\r"; return;
    case Kind::Home: out += "\x1b[H"; return;
    case Kind::Clear: out += "\x1b[2J"; return;
    case Kind::ShowCursor: out += "\x1b[?25h"; return;
    case Kind::HideCursor: out += "\x1b[?25l"; return;
    case Kind::EnableAltScreen: out += "\x1b[?1049h"; return;
    case Kind::DisableAltScreen: out += "\x1b[?1049l"; return;
    case Kind::CursorUp: put("\x1b[{}A", first); return;
    case Kind::CursorDown: put("\x1b[{}B", first); return;
    case Kind::CursorForward: put("\x1b[{}C", first); return;
    case Kind::CursorBackward: put("\x1b[{}D", first); return;
    case Kind::CursorMoveToColumn:
      put("\x1b[{}G", std::uint64_t{first} + 1);
      return;
    case Kind::CursorMoveTo:
      // Row comes before column, so x = 4, y = 2 gives "\x1b[3;5H".
      put("\x1b[{};{}H", std::uint64_t{second} + 1, std::uint64_t{first} + 1);
      return;
    case Kind::EraseInLine: put("\x1b[{}K", first); return;
  }
}

std::string ControlType::format() const {
  std::string out;
  format_to(out);
  return out;
}

Control::Control(std::span<const ControlType> codes) {
  // The member initializer has already made the segment a control segment, so only text is added.
  for (const ControlType& code : codes) code.format_to(segment.text);
}

Control::Control(std::initializer_list<ControlType> codes)
    : Control(std::span<const ControlType>(codes.begin(), codes.size())) {}

Control Control::bell() { return {ControlType::Kind::Bell}; }
Control Control::home() { return {ControlType::Kind::Home}; }
Control Control::clear() { return {ControlType::Kind::Clear}; }

Control Control::show_cursor(bool show) {
  return {show ? ControlType::Kind::ShowCursor : ControlType::Kind::HideCursor};
}

Control Control::alt_screen(bool enable) {
  // Order matters: homing after the switch moves the cursor on the alternate screen, not the
  // normal one.
  if (enable) return {ControlType::Kind::EnableAltScreen, ControlType::Kind::Home};
  return {ControlType::Kind::DisableAltScreen};
}

Control Control::move_to(std::uint32_t x, std::uint32_t y) {
  return {ControlType(ControlType::Kind::CursorMoveTo, x, y)};
}

Control Control::move_(std::int32_t x, std::int32_t y) {
  // Magnitudes in 64 bits so that the most negative offset does not overflow.
  auto magnitude = [](std::int32_t v) {
    // -2147483648 becomes 2147483648, which still fits in 32 unsigned bits.
    return static_cast<std::uint32_t>(v < 0 ? -std::int64_t{v} : std::int64_t{v});
  };
  // Unfilled entries default to Bell, so only the first `count` may be passed on.
  ControlType codes[2];
  std::size_t count = 0;
  // Zero must be skipped, because terminals commonly treat a count of 0 as 1.
  if (x != 0) {
    codes[count++] = ControlType(
        x > 0 ? ControlType::Kind::CursorForward : ControlType::Kind::CursorBackward,
        magnitude(x));
  }
  if (y != 0) {
    codes[count++] = ControlType(
        y > 0 ? ControlType::Kind::CursorDown : ControlType::Kind::CursorUp, magnitude(y));
  }
  // For (-3, 2) this yields "\x1b[3D\x1b[2B".
  return Control(std::span<const ControlType>(codes, count));
}

}  // namespace vorn
