/*
 * Translates keys between their text names and Key values, and raw terminal input into the events
 * components handle. Parsing and terminal conversion settle on the same form for a key, BackTab
 * without shift for instance, so that a key written in a binding can equal the one that arrives.
 * Input that has no matching event is dropped by returning none.
 */
#include "vorn_interact/event.h"

#include <unicode/uchar.h>

#include <array>
#include <vector>

#include "vorn/utf8.h"
#include "vorn_interact/term_input.h"

namespace vorn_interact::event {
namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of a multi-byte character pass
// through untouched.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// Indexed by the numeric value of KeyCode, so the order here must follow that enum. Key::to_string
// also prints these names in lower case, and Key::parse has to know them.
constexpr std::array<std::string_view, 17> DEBUG_NAMES = {
    "Char", "Enter", "Tab", "BackTab", "Backspace", "Delete", "Insert", "Escape", "Up",
    "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown", "F"};

// The function-key number of the text after "f", or none.
std::optional<std::uint8_t> function_number(std::string_view rest) {
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so `value` never exceeds 2559 and cannot wrap however long the
    // text is.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

// Splits the name at its plus signs, reads all parts but the last as modifiers, then tries the
// last as a single character, a named key and a function key, in that order. Modifiers may come in
// any order and repeat without effect.
std::optional<Key> Key::parse(std::string_view name) {
  if (name == "+") return Key::chr(U'+');
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t plus = name.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(name.substr(start));
      break;
    }
    parts.push_back(name.substr(start, plus - start));
    start = plus + 1;
  }
  // A final "++" means the plus key itself: "ctrl++" splits into "ctrl", "" and "", and the two
  // empty parts are replaced by "+".
  if (name.size() > 1 && name.ends_with("++")) {
    parts.resize(parts.size() - 2);
    parts.push_back("+");
  }
  Key key;
  std::string_view last = parts.back();
  std::size_t offset = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string word = lowered(parts[i]);
    if (word == "ctrl" || word == "control") {
      key.ctrl = true;
    } else if (word == "alt" || word == "meta") {
      key.alt = true;
    } else if (word == "shift") {
      key.shift = true;
    } else {
      // Not a modifier: the rest of the name is the key, which only a
      // function key written "f+5" can be.
      last = name.substr(offset);
      // For "ctrl+f+5" the offset is 5 when "f" turns up, so `last` becomes "f+5" and
      // function_number later skips its plus sign. Anything else in a modifier's place fails the
      // whole name.
      if (last.size() < 3 || lower(last.front()) != 'f' || last[1] != '+') return std::nullopt;
      break;
    }
    // Counts the modifier and the plus sign after it, so `offset` is where the next part begins in
    // `name`.
    offset += parts[i].size() + 1;
  }
  if (last.empty()) return std::nullopt;
  char32_t c = 0;
  const std::size_t n = vorn::utf8::scan(last, 0, c);
  // One character fills the whole part, so it is the key itself. This comes before the function
  // keys, which makes a lone "f" the letter.
  if (n == last.size()) {
    // "ctrl+A" and "ctrl+a" become the same key; without ctrl the case of the letter is kept.
    if (key.ctrl && c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    key.code = KeyCode::Char;
    key.character = c;
    return key;
  }
  if (n == 0 && last.size() == 1) return std::nullopt;  // a malformed byte
  const std::string word = lowered(last);
  struct Named {
    std::string_view name;
    KeyCode code;
  };
  static constexpr std::array<Named, 19> NAMES = {{
      {"up", KeyCode::Up}, {"down", KeyCode::Down}, {"left", KeyCode::Left},
      {"right", KeyCode::Right}, {"home", KeyCode::Home}, {"end", KeyCode::End},
      {"pageup", KeyCode::PageUp}, {"pagedown", KeyCode::PageDown}, {"enter", KeyCode::Enter},
      {"return", KeyCode::Enter}, {"tab", KeyCode::Tab}, {"backtab", KeyCode::BackTab},
      {"backspace", KeyCode::Backspace}, {"delete", KeyCode::Delete}, {"del", KeyCode::Delete},
      {"insert", KeyCode::Insert}, {"escape", KeyCode::Escape}, {"esc", KeyCode::Escape},
      {"space", KeyCode::Char},
  }};
  for (const Named& named : NAMES) {
    if (word != named.name) continue;
    key.code = named.code;
    // "space" is the one name in the table that stands for a character.
    if (named.code == KeyCode::Char) key.character = U' ';
    // "shift+tab" and "backtab" give equal keys, with the shift held in the code rather than in
    // the flag.
    if (named.code == KeyCode::Tab && key.shift) {
      key.code = KeyCode::BackTab;
      key.shift = false;
    }
    return key;
  }
  if (word.front() == 'f') {
    // A number above 255, or text that is not all digits, falls through to none, so "f300" and
    // "foo" are both refused.
    if (const auto number = function_number(std::string_view(word).substr(1))) {
      key.code = KeyCode::F;
      key.number = *number;
      return key;
    }
  }
  return std::nullopt;
}

std::string Key::to_string() const {
  std::string out;
  if (ctrl) out += "ctrl+";
  if (alt) out += "alt+";
  // BackTab prints as "shift+tab", which Key::parse reads back as BackTab.
  if (shift || code == KeyCode::BackTab) out += "shift+";
  switch (code) {
    case KeyCode::Char:
      // A bare space would be invisible in a printed key name, and Key::parse accepts the word.
      if (character == U' ') {
        out += "space";
      } else {
        vorn::utf8::append(out, character);
      }
      break;
    case KeyCode::BackTab: out += "tab"; break;
    case KeyCode::F: out += "f" + std::to_string(number); break;
    default: out += lowered(DEBUG_NAMES[static_cast<std::size_t>(code)]); break;
  }
  return out;
}

std::string Key::debug_name() const {
  std::string out(DEBUG_NAMES[static_cast<std::size_t>(code)]);
  if (code == KeyCode::Char) {
    out += "(";
    vorn::utf8::append(out, character);
    out += ")";
  } else if (code == KeyCode::F) {
    out += "(" + std::to_string(number) + ")";
  }
  return out;
}

std::string_view kind_name(const Event& event) {
  // In the order of the alternatives of the Event variant, whose index picks the name; the two
  // must change together.
  static constexpr std::array<std::string_view, 7> NAMES = {"key", "mouse", "resize", "paste",
                                                             "tick", "returned", "link"};
  return NAMES[event.index()];
}

namespace {

std::optional<KeyCode> key_code(term_input::Code code) {
  using term_input::Code;
  switch (code) {
    case Code::Char: return KeyCode::Char;
    case Code::Enter: return KeyCode::Enter;
    case Code::Tab: return KeyCode::Tab;
    case Code::BackTab: return KeyCode::BackTab;
    case Code::Backspace: return KeyCode::Backspace;
    case Code::Delete: return KeyCode::Delete;
    case Code::Insert: return KeyCode::Insert;
    case Code::Escape: return KeyCode::Escape;
    case Code::Up: return KeyCode::Up;
    case Code::Down: return KeyCode::Down;
    case Code::Left: return KeyCode::Left;
    case Code::Right: return KeyCode::Right;
    case Code::Home: return KeyCode::Home;
    case Code::End: return KeyCode::End;
    case Code::PageUp: return KeyCode::PageUp;
    case Code::PageDown: return KeyCode::PageDown;
    case Code::F: return KeyCode::F;
    default: return std::nullopt;
  }
}

struct Convert {
  std::optional<Event> operator()(const term_input::KeyInput& in) const {
    // Other kinds of key input make no event, so a binding acts on the press alone.
    if (in.kind != term_input::KeyKind::Press) return std::nullopt;
    const auto code = key_code(in.code);
    if (!code) return std::nullopt;
    Key key{*code, 0, 0, in.shift, in.ctrl, in.alt};
    if (*code == KeyCode::Char) key.character = in.character;
    if (*code == KeyCode::F) key.number = in.number;
    // The code already says shift; with the flag left on, the key would differ from a parsed
    // "shift+tab".
    if (*code == KeyCode::BackTab) key.shift = false;
    // An uppercase character already shows the shift: 'A' reported with shift becomes a plain 'A',
    // equal to what Key::parse gives for "A". Characters that are not uppercase keep the flag.
    if (*code == KeyCode::Char && u_isUUppercase(static_cast<UChar32>(in.character))) key.shift = false;
    return key;
  }
  std::optional<Event> operator()(const term_input::MouseInput& in) const {
    using term_input::MouseAction;
    Mouse m;
    m.column = in.column;
    m.row = in.row;
    m.shift = in.shift;
    m.ctrl = in.ctrl;
    m.alt = in.alt;
    switch (in.action) {
      case MouseAction::Down:
      case MouseAction::Up:
      case MouseAction::Drag:
        // The button matters for these three actions alone; moves and the wheel return below with
        // `m.button` at its default.
        switch (in.button) {
          case term_input::Button::Left: m.button = MouseButton::Left; break;
          case term_input::Button::Right: m.button = MouseButton::Right; break;
          case term_input::Button::Middle: m.button = MouseButton::Middle; break;
          default: return std::nullopt;
        }
        m.kind = in.action == MouseAction::Down ? MouseKind::Press
                 : in.action == MouseAction::Up ? MouseKind::Release
                                                : MouseKind::Drag;
        return m;
      case MouseAction::Moved: m.kind = MouseKind::Move; return m;
      case MouseAction::ScrollUp: m.kind = MouseKind::WheelUp; return m;
      case MouseAction::ScrollDown: m.kind = MouseKind::WheelDown; return m;
      default: return std::nullopt;
    }
  }
  std::optional<Event> operator()(const term_input::PasteInput& in) const { return Paste{in.text}; }
  // Focus changes and cursor reports are not passed on to components.
  std::optional<Event> operator()(const term_input::FocusInput&) const { return std::nullopt; }
  std::optional<Event> operator()(const term_input::CursorReport&) const { return std::nullopt; }
  std::optional<Event> operator()(const term_input::ResizeInput& in) const {
    return Resize{in.columns, in.rows};
  }
};

}  // namespace

std::optional<Event> from_terminal(const term_input::Input& input) {
  // std::visit needs a Convert overload that accepts each alternative of Input, so a new kind of
  // input does not compile until its conversion is decided.
  return std::visit(Convert{}, input);
}

}  // namespace vorn_interact::event
