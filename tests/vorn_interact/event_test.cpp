/*
 * Checks that key names parse to Key values and print back in one standard spelling, and that
 * decoded terminal input converts to the events components handle. Names run through tables of
 * accepted and refused spellings. Conversion is tested on input structs built by hand, and an
 * empty result means the input produces no event.
 */
#include "vorn_interact/event.h"

#include <gtest/gtest.h>

#include "vorn_interact/term_input.h"

namespace vorn_interact::event {
namespace {

TEST(KeyParse, NamesAndTheirDisplay) {
  struct Case {
    std::string_view name;
    Key key;
    std::string_view display;
  };
  // The flags after a character or code are shift, ctrl and alt, in that order. Ctrl lowers an
  // ASCII letter, so "CTRL+X" is x, while a bare "A" stays upper case with shift unset. BackTab
  // already implies shift, so "shift+tab" and "backtab" give the same key.
  const std::vector<Case> cases = {
      {"ctrl+c", Key::chr(U'c', false, true), "ctrl+c"},
      {"CTRL+X", Key::chr(U'x', false, true), "ctrl+x"},
      {"control+A", Key::chr(U'a', false, true), "ctrl+a"},
      {"ctrl+\xc3\x89", Key::chr(U'\u00c9', false, true), "ctrl+\xc3\x89"},
      {"A", Key::chr(U'A'), "A"},
      {"shift+a", Key::chr(U'a', true), "shift+a"},
      {"ctrl+shift+tab", Key::of(KeyCode::BackTab, false, true), "ctrl+shift+tab"},
      {"shift+tab", Key::of(KeyCode::BackTab), "shift+tab"},
      {"backtab", Key::of(KeyCode::BackTab), "shift+tab"},
      {"+", Key::chr(U'+'), "+"},
      {"ctrl++", Key::chr(U'+', false, true), "ctrl++"},
      {"meta+alt+x", Key::chr(U'x', false, false, true), "alt+x"},
      {"esc", Key::of(KeyCode::Escape), "escape"},
      {"del", Key::of(KeyCode::Delete), "delete"},
      {"return", Key::of(KeyCode::Enter), "enter"},
      {"PageDown", Key::of(KeyCode::PageDown), "pagedown"},
      {"space", Key::chr(U' '), "space"},
      {" ", Key::chr(U' '), "space"},
      {"f0", Key::function(0), "f0"},
      {"F12", Key::function(12), "f12"},
      {"f+5", Key::function(5), "f5"},
      {"f07", Key::function(7), "f7"},
      {"f255", Key::function(255), "f255"},
      {"f", Key::chr(U'f'), "f"},
      {"G", Key::chr(U'G'), "G"},
      {"alt+ctrl+shift+up", Key::of(KeyCode::Up, true, true, true), "ctrl+alt+shift+up"},
  };
  for (const Case& c : cases) {
    const auto parsed = Key::parse(c.name);
    // Stops here on a failed parse, because the next lines dereference the result.
    ASSERT_TRUE(parsed.has_value()) << c.name;
    EXPECT_EQ(*parsed, c.key) << c.name;
    EXPECT_EQ(parsed->to_string(), c.display) << c.name;
    // The printed name must parse to the same key, even where it differs from the input, as "esc"
    // does from "escape".
    EXPECT_EQ(Key::parse(parsed->to_string()), parsed) << c.name;
  }
}

TEST(KeyParse, Failures) {
  // Modifiers need a key after them, and an empty part before a plus is refused. Function numbers
  // end at 255, so "f256" fails where "f255" passes.
  for (const std::string_view name :
       {"", "alt", "ctrl+", "+a", "++", "hyper+a", "f256", "f-1", "f+", "fx", "f1000", "upp",
        "ctrl+shift", "\xff"}) {
    EXPECT_FALSE(Key::parse(name).has_value()) << name;
  }
}

TEST(KeyParse, DebugNames) {
  EXPECT_EQ(Key::chr(U'q').debug_name(), "Char(q)");
  EXPECT_EQ(Key::function(3).debug_name(), "F(3)");
  EXPECT_EQ(Key::of(KeyCode::PageUp).debug_name(), "PageUp");
}

TEST(MouseEvent, IsClick) {
  Mouse m;
  EXPECT_TRUE(m.is_click());
  m.button = MouseButton::Right;
  EXPECT_FALSE(m.is_click());
  // Puts the left button back so that the release alone decides the next result.
  m.button = MouseButton::Left;
  m.kind = MouseKind::Release;
  EXPECT_FALSE(m.is_click());
}

TEST(FromTerminal, Conversion) {
  using namespace term_input;
  // An upper-case letter already carries its shift, so the flag is dropped and the event equals
  // the key parsed from "A".
  KeyInput upper{Code::Char, U'A', 0, true, false, false, KeyKind::Press};
  EXPECT_EQ(from_terminal(upper), Event(Key::chr(U'A')));
  KeyInput e_acute{Code::Char, U'\u00c9', 0, true, false, false, KeyKind::Press};
  EXPECT_EQ(from_terminal(e_acute), Event(Key::chr(U'\u00c9')));
  // Shift is dropped here too, but ctrl is kept.
  KeyInput back{Code::BackTab, 0, 0, true, true, false, KeyKind::Press};
  EXPECT_EQ(from_terminal(back), Event(Key::of(KeyCode::BackTab, false, true)));
  // Only the press of a key makes an event; its release and repeat give none.
  KeyInput release{Code::Char, U'a', 0, false, false, false, KeyKind::Release};
  EXPECT_FALSE(from_terminal(release).has_value());
  KeyInput repeat = release;
  repeat.kind = KeyKind::Repeat;
  EXPECT_FALSE(from_terminal(repeat).has_value());
  EXPECT_FALSE(from_terminal(KeyInput{Code::CapsLock}).has_value());
  EXPECT_FALSE(from_terminal(KeyInput{Code::Null}).has_value());
  EXPECT_FALSE(from_terminal(FocusInput{true}).has_value());
  EXPECT_FALSE(from_terminal(CursorReport{1, 2}).has_value());
  MouseInput left{MouseAction::ScrollLeft, Button::Left, 1, 2};
  EXPECT_FALSE(from_terminal(left).has_value());
  // Button, position and modifiers pass through unchanged.
  MouseInput drag{MouseAction::Drag, Button::Right, 4, 5, false, true, false};
  const auto d = from_terminal(drag);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(std::get<Mouse>(*d),
            (Mouse{MouseKind::Drag, MouseButton::Right, 4, 5, false, true, false}));
  EXPECT_EQ(from_terminal(PasteInput{"a\nb"}), Event(Paste{"a\nb"}));
  EXPECT_EQ(from_terminal(ResizeInput{100, 30}), Event(Resize{100, 30}));
  EXPECT_EQ(kind_name(Event(Tick{})), "tick");
  EXPECT_EQ(kind_name(Event(Link{"x"})), "link");
}

}  // namespace
}  // namespace vorn_interact::event
