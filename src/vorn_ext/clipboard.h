#pragma once
// vorn_ext::clipboard: copying text to the user's clipboard through the
// terminal itself (OSC 52), so that it works over SSH without a platform
// clipboard service. osc52 builds the sequence and enforces the payload limit;
// detect decides from the environment whether the terminal is known to accept
// OSC 52, and why. The module writes nothing itself.

#include <cstddef>
#include <string>
#include <string_view>

#include "vorn/result.h"
#include "vorn_ext/capabilities.h"

namespace vorn_ext::clipboard {

// The largest payload in bytes; its sequence is exactly 100000 bytes long.
inline constexpr std::size_t OSC52_MAX_BYTES = 74994;

// Whether the clipboard may be used, where that came from and why. Reasons
// that repeat environment values show them through escape_controls.
struct Clipboard : capabilities::Field<bool> {
  using Field::Field;
  // The same as clipboard::detect.
  static Clipboard detect(const capabilities::Environment& environment);
};

class ClipboardError {
 public:
  enum class Kind { Off, TooLarge, Io };

  // Off: why the clipboard is off (a reason of detect).
  static ClipboardError off(std::string reason) { return {Kind::Off, std::move(reason), 0}; }
  static ClipboardError too_large(std::size_t bytes) { return {Kind::TooLarge, {}, bytes}; }
  // Io: the platform error's own text.
  static ClipboardError io(std::string error) { return {Kind::Io, std::move(error), 0}; }

  Kind kind() const { return kind_; }
  std::size_t bytes() const { return bytes_; }
  // "the terminal clipboard is off ({reason}; set VORN_CLIPBOARD=1 to force
  // it)", "{bytes} bytes is too much to copy through the terminal (at most
  // 74994)" or "could not copy: {error}".
  std::string message() const;

  bool operator==(const ClipboardError&) const = default;

 private:
  ClipboardError(Kind kind, std::string text, std::size_t bytes)
      : kind_(kind), text_(std::move(text)), bytes_(bytes) {}
  Kind kind_;
  std::string text_;
  std::size_t bytes_;
};

// ESC "]52;c;" + standard padded Base64 of the payload + BEL; TooLarge above
// OSC52_MAX_BYTES.
vorn::Result<std::string, ClipboardError> osc52(std::string_view payload);

// The first step that decides: no terminal (off); VORN_CLIPBOARD when it
// parses; TERM=dumb, tmux and other multiplexers (off); kitty, Windows
// Terminal, known TERM_PROGRAM and TERM values, Alacritty (on); else off.
Clipboard detect(const capabilities::Environment& environment);

}  // namespace vorn_ext::clipboard
