#pragma once
// vorn_interact::term_input: the bytes a terminal sends, decoded into input.
//
// Decoder is a pure state machine: feed it bytes as they arrive and take the
// decoded inputs in order. It reads UTF-8 text, C0 controls, CSI and SS3 keys
// with xterm modifier parameters, CSI-u keys, SGR (1006), urxvt (1015) and X10
// mouse reports, bracketed paste (one input for all the text between 200~ and
// 201~), focus reports and, while a cursor position report is expected, the
// CSI row;col R answer (inputs that arrive before it stay queued in order).
//
// A lone ESC cannot be told from the start of a sequence or of an Alt+key by
// its bytes: it is held, and becomes Escape when no further byte arrived within
// the escape time-out (`expire`). Times are given by the caller, so the
// decision can be tested without waiting. An incomplete sequence is held the
// same way; an unterminated paste is held until its end arrives. Every byte is
// either decoded, dropped as part of a sequence nothing uses, or held.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorn_interact::term_input {

// Keys as the terminal reports them, including those components do not use.
enum class Code : std::uint8_t {
  Null, Char, Enter, Tab, BackTab, Backspace, Delete, Insert, Escape,
  Up, Down, Left, Right, Home, End, PageUp, PageDown, F,
  KeypadBegin, CapsLock, ScrollLock, NumLock, PrintScreen, Pause, Menu, Media, Modifier,
};

enum class KeyKind : std::uint8_t { Press, Repeat, Release };

struct KeyInput {
  Code code = Code::Char;
  char32_t character = 0;  // Char only
  std::uint8_t number = 0;  // F only
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  KeyKind kind = KeyKind::Press;
  bool operator==(const KeyInput&) const = default;
};

enum class MouseAction : std::uint8_t { Down, Up, Drag, Moved, ScrollUp, ScrollDown, ScrollLeft, ScrollRight };
enum class Button : std::uint8_t { Left, Right, Middle, Other };

struct MouseInput {
  MouseAction action = MouseAction::Down;
  Button button = Button::Left;
  std::uint16_t column = 0;  // 0-based
  std::uint16_t row = 0;     // 0-based
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool operator==(const MouseInput&) const = default;
};

struct PasteInput {
  std::string text;  // valid UTF-8 (malformed bytes became U+FFFD)
  bool operator==(const PasteInput&) const = default;
};

struct FocusInput {
  bool gained = false;
  bool operator==(const FocusInput&) const = default;
};

// The answer to a cursor position query, 0-based.
struct CursorReport {
  std::uint16_t row = 0;
  std::uint16_t column = 0;
  bool operator==(const CursorReport&) const = default;
};

// Not decoded from bytes: the terminal session adds it on SIGWINCH.
struct ResizeInput {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  bool operator==(const ResizeInput&) const = default;
};

using Input = std::variant<KeyInput, MouseInput, PasteInput, FocusInput, CursorReport, ResizeInput>;

class Decoder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds DEFAULT_ESCAPE_TIMEOUT{25};

  explicit Decoder(Clock::duration escape_timeout = DEFAULT_ESCAPE_TIMEOUT)
      : escape_timeout_(escape_timeout) {}

  // Decodes `bytes` (received at `now`) after those held.
  void feed(std::string_view bytes, Clock::time_point now = Clock::time_point{});
  // Decodes what is held as it stands once the escape time-out has passed
  // since the last bytes arrived; does nothing before.
  void expire(Clock::time_point now);
  // How long after `now` expire can decide: none when nothing decidable is held.
  std::optional<Clock::duration> time_left(Clock::time_point now) const;

  // The next decoded input, in order.
  std::optional<Input> next();
  bool ready() const { return !queue_.empty(); }
  // Takes the first cursor report out of the queue, leaving the inputs
  // around it in order.
  std::optional<CursorReport> take_cursor_report();
  // Bytes held waiting for more.
  std::size_t held() const { return buf_.size() - pos_; }

  // While set, CSI row;col R is read as a cursor report (else as F3 with modifiers).
  void expect_cursor_report(bool on) { expect_report_ = on; }
  bool expecting_cursor_report() const { return expect_report_; }

 private:
  // Decodes from pos_; stops at an incomplete sequence unless `force`.
  void decode(bool force);
  // Length of the sequence at `i`, 0 when incomplete. Pushes what it decodes.
  std::size_t one(std::size_t i, bool force);
  std::size_t escape(std::size_t i, bool force);
  std::size_t csi(std::size_t i, bool force);
  std::size_t linux_function_key(std::size_t i, bool force);
  std::size_t paste(std::size_t i);
  void push(Input input) { queue_.push_back(std::move(input)); }
  void compact();

  Clock::duration escape_timeout_;
  std::string buf_;
  std::size_t pos_ = 0;
  // Inside a paste: where the search for its end goes on.
  bool in_paste_ = false;
  std::size_t paste_scan_ = 0;
  bool expect_report_ = false;
  Clock::time_point last_{};
  std::deque<Input> queue_;
};

}  // namespace vorn_interact::term_input
