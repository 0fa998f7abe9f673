#pragma once
// vorn_interact::event: what an interactive component receives.
//
// An Event is a key press, a mouse event, a resize, a bracketed paste, a timer
// tick, the return of a handed-off program or a click on a hyperlink. Keys are
// written by name ("ctrl+c", "shift+tab", "pagedown", "f5"): Key::parse reads a
// name, to_string writes one, and parsing a written name gives the key back.
// from_terminal turns the decoded terminal input of term_input into events,
// dropping what components do not use (focus reports, key releases, keys such
// as caps lock).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorn_interact::term_input {
struct KeyInput;
struct MouseInput;
struct PasteInput;
struct FocusInput;
struct CursorReport;
struct ResizeInput;
using Input = std::variant<KeyInput, MouseInput, PasteInput, FocusInput, CursorReport, ResizeInput>;
}  // namespace vorn_interact::term_input

namespace vorn_interact::event {

enum class KeyCode : std::uint8_t {
  Char, Enter, Tab, BackTab, Backspace, Delete, Insert, Escape,
  Up, Down, Left, Right, Home, End, PageUp, PageDown, F,
};

// A key press. `character` is set only for Char, `number` only for F; the
// other fields compare as they stand.
struct Key {
  KeyCode code = KeyCode::Char;
  char32_t character = 0;
  std::uint8_t number = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;

  static Key of(KeyCode code, bool shift = false, bool ctrl = false, bool alt = false) {
    return Key{code, 0, 0, shift, ctrl, alt};
  }
  static Key chr(char32_t c, bool shift = false, bool ctrl = false, bool alt = false) {
    return Key{KeyCode::Char, c, 0, shift, ctrl, alt};
  }
  static Key function(std::uint8_t n) { return Key{KeyCode::F, 0, n, false, false, false}; }

  // The key a name gives, or none when the name is not a key name.
  static std::optional<Key> parse(std::string_view name);
  // The key's name: "ctrl+", "alt+", "shift+" (also for BackTab) and the
  // code's name ("space" for the space character, "tab" for BackTab).
  std::string to_string() const;
  // The code's variant name, with the value in parentheses for Char and F.
  std::string debug_name() const;

  bool operator==(const Key&) const = default;
};

enum class MouseKind : std::uint8_t { Press, Release, Drag, Move, WheelUp, WheelDown };
enum class MouseButton : std::uint8_t { Left, Right, Middle };

struct Mouse {
  MouseKind kind = MouseKind::Press;
  MouseButton button = MouseButton::Left;
  std::uint16_t column = 0;
  std::uint16_t row = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;

  // A press of the left button.
  bool is_click() const { return kind == MouseKind::Press && button == MouseButton::Left; }
  bool operator==(const Mouse&) const = default;
};

struct Resize {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  bool operator==(const Resize&) const = default;
};
struct Paste {
  std::string text;
  bool operator==(const Paste&) const = default;
};
struct Tick {
  bool operator==(const Tick&) const = default;
};
// A handed-off program ended: its exit code, none when it did not exit normally.
struct Returned {
  std::optional<std::int32_t> code;
  bool operator==(const Returned&) const = default;
};
// A left press on a cell that carries a hyperlink.
struct Link {
  std::string url;
  bool operator==(const Link&) const = default;
};

using Event = std::variant<Key, Mouse, Resize, Paste, Tick, Returned, Link>;

// The kind's name: "key", "mouse", "resize", "paste", "tick", "returned", "link".
std::string_view kind_name(const Event& event);

// The event of one decoded terminal input, or none for input components do
// not use.
std::optional<Event> from_terminal(const term_input::Input& input);

}  // namespace vorn_interact::event
