// vorn::control: terminal control codes and the control segments that carry them.
//
// A ControlType names one terminal action (bell, cursor movement, alternate
// screen...) with up to two parameters and knows its escape sequence. A Control
// wraps one or more of them in a single control segment: zero width, no style,
// passed through rendering untouched.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "vorn/segment.h"

namespace vorn {

struct ControlType {
  // The codes, in their fixed order. Sequences ({n}, {x}, {y} in decimal):
  //   Bell "\x07", CarriageReturn "\r", Home "\x1b[H", Clear "\x1b[2J",
  //   ShowCursor "\x1b[?25h", HideCursor "\x1b[?25l",
  //   EnableAltScreen "\x1b[?1049h", DisableAltScreen "\x1b[?1049l",
  //   CursorUp(n) "\x1b[{n}A", CursorDown(n) "\x1b[{n}B",
  //   CursorForward(n) "\x1b[{n}C", CursorBackward(n) "\x1b[{n}D",
  //   CursorMoveToColumn(n) "\x1b[{n+1}G" (n 0-based),
  //   CursorMoveTo(x, y) "\x1b[{y+1};{x+1}H" (0-based column and row, row first),
  //   EraseInLine(n) "\x1b[{n}K" (0 to end of line, 1 to its start, 2 whole line).
  // The 1-based conversions are done in 64 bits, so they never wrap to 0.
  enum class Kind : std::uint8_t {
    Bell,
    CarriageReturn,
    Home,
    Clear,
    ShowCursor,
    HideCursor,
    EnableAltScreen,
    DisableAltScreen,
    CursorUp,
    CursorDown,
    CursorForward,
    CursorBackward,
    CursorMoveToColumn,
    CursorMoveTo,
    EraseInLine,
  };

  Kind kind = Kind::Bell;
  // The first parameter: n, or x for CursorMoveTo. Unused by codes without one.
  std::uint32_t first = 0;
  // The second parameter: y for CursorMoveTo. Unused by every other code.
  std::uint32_t second = 0;

  constexpr ControlType() = default;
  constexpr ControlType(Kind kind, std::uint32_t first = 0, std::uint32_t second = 0)
      : kind(kind), first(first), second(second) {}

  // The escape sequence of this code.
  std::string format() const;
  // Appends the escape sequence to `out`.
  void format_to(std::string& out) const;

  bool operator==(const ControlType&) const = default;
};

struct Control {
  // The control segment: the concatenated sequences, no style, control flag set.
  Segment segment = Segment::make_control("");

  // The control of no codes: a control segment with empty text.
  Control() = default;
  // The sequences of `codes` concatenated in order.
  explicit Control(std::span<const ControlType> codes);
  Control(std::initializer_list<ControlType> codes);

  static Control bell();
  static Control home();
  static Control clear();
  // ShowCursor when `show`, else HideCursor.
  static Control show_cursor(bool show);
  // Enabling switches to the alternate screen and homes the cursor
  // ("\x1b[?1049h\x1b[H"); disabling only leaves it ("\x1b[?1049l").
  static Control alt_screen(bool enable);
  // Absolute move to 0-based column `x` and row `y`.
  static Control move_to(std::uint32_t x, std::uint32_t y);
  // Relative move: horizontal first (CursorForward for x > 0, CursorBackward for
  // x < 0), then vertical (CursorDown for y > 0, CursorUp for y < 0); zero offsets
  // add nothing, so (0, 0) gives empty text.
  static Control move_(std::int32_t x, std::int32_t y);

  bool operator==(const Control&) const = default;
};

}  // namespace vorn
