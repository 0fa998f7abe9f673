/*
 * Encodes a payload as an OSC 52 sequence and decides from the environment whether the terminal
 * should be given one. The two halves are independent: osc52 checks only the size, so asking
 * detect first is up to the caller, who can turn the reason for an off decision into a
 * ClipboardError. Detection is a chain of early returns in which the first match wins, so the
 * order of the tests is part of its behaviour.
 */
#include "vorn_ext/clipboard.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "vorn_ext/detail/ascii.h"

namespace vorn_ext::clipboard {
namespace {

using capabilities::Origin;
using detail::ascii_lower;

// Each three bytes form a 24-bit number that is cut into four 6-bit indexes; a rest of one or two
// bytes is filled up with zero bits and padded with '='. "Man" gives "TWFu" and "M" gives "TQ==".
void base64(std::string& out, std::string_view in) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The cast keeps bytes above 127 from sign-extending where char is signed, which would spoil the
  // combined number.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const std::size_t left = in.size() - i;
  if (left == 1) {
    const std::uint32_t v = byte(i) << 16;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (left == 2) {
    const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// A variable that is present and not empty.
std::optional<std::string> set_var(const capabilities::Environment& env, std::string_view name) {
  std::optional<std::string> v = env.var(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

Clipboard decided(bool value, Origin origin, std::string_view reason) {
  return Clipboard(value, std::move(origin), reason);
}

}  // namespace

std::string ClipboardError::message() const {
  switch (kind_) {
    case Kind::Off:
      return fmt::format("the terminal clipboard is off ({}; set VORN_CLIPBOARD=1 to force it)",
                         text_);
    case Kind::TooLarge:
      return fmt::format("{} bytes is too much to copy through the terminal (at most {})", bytes_,
                         OSC52_MAX_BYTES);
    case Kind::Io: return "could not copy: " + text_;
  }
  return "could not copy: " + text_;
}

vorn::Result<std::string, ClipboardError> osc52(std::string_view payload) {
  if (payload.size() > OSC52_MAX_BYTES) return vorn::err(ClipboardError::too_large(payload.size()));
  std::string out;
  // Seven bytes of prefix and one BEL make the 8, and Base64 takes four characters per started
  // group of three: 74994 bytes give 24998 * 4 + 8 = 100000.
  out.reserve(8 + (payload.size() + 2) / 3 * 4);
  out += "\x1b]52;c;";
  base64(out, payload);
  out += '\x07';
  return out;
}

Clipboard Clipboard::detect(const capabilities::Environment& environment) {
  return clipboard::detect(environment);
}

Clipboard detect(const capabilities::Environment& env) {
  using capabilities::escape_controls;
  if (!env.is_terminal()) return decided(false, Origin::inferred(), "not a terminal");
  if (const auto v = set_var(env, "VORN_CLIPBOARD")) {
    // A value that parse_bool cannot read is ignored, and detection goes on as if the variable
    // were unset.
    if (const auto on = capabilities::parse_bool(*v)) {
      return decided(*on, Origin::from_var("VORN_CLIPBOARD"), "VORN_CLIPBOARD=" + escape_controls(*v));
    }
  }
  const std::optional<std::string> term = set_var(env, "TERM");
  const std::string lower = term ? ascii_lower(*term) : std::string();
  const auto term_starts = [&](std::string_view prefix) {
    return term && std::string_view(lower).starts_with(prefix);
  };
  if (term && lower == "dumb") return decided(false, Origin::from_var("TERM"), "TERM=dumb");
  // Multiplexers are ruled out before the terminal's own variables are looked at, because a shell
  // inside tmux can still inherit KITTY_WINDOW_ID and the like from the terminal outside.
  if (set_var(env, "TMUX")) return decided(false, Origin::from_var("TMUX"), "inside tmux");
  if (term_starts("screen") || term_starts("tmux")) {
    return decided(false, Origin::from_var("TERM"), "inside a multiplexer");
  }
  if (set_var(env, "KITTY_WINDOW_ID")) return decided(true, Origin::from_var("KITTY_WINDOW_ID"), "kitty");
  if (set_var(env, "WT_SESSION")) {
    return decided(true, Origin::from_var("WT_SESSION"), "Windows Terminal");
  }
  if (const auto program = set_var(env, "TERM_PROGRAM")) {
    static constexpr std::array<std::string_view, 6> known = {"iTerm.app", "WezTerm", "ghostty",
                                                              "vscode",    "rio",     "contour"};
    if (std::any_of(known.begin(), known.end(),
                    [&](std::string_view k) { return equals_ignoring_case(*program, k); })) {
      return decided(true, Origin::from_var("TERM_PROGRAM"),
                     "TERM_PROGRAM=" + escape_controls(*program));
    }
  }
  static constexpr std::array<std::string_view, 7> terms = {
      "xterm-kitty", "xterm-ghostty", "alacritty", "foot", "contour", "wezterm", "rio"};
  // term_starts is false without TERM, so *term holds a value when it is dereferenced below. Being
  // prefixes, the entries also match longer names that begin with them.
  if (std::any_of(terms.begin(), terms.end(), term_starts)) {
    return decided(true, Origin::from_var("TERM"), "TERM=" + escape_controls(*term));
  }
  if (set_var(env, "ALACRITTY_WINDOW_ID")) {
    return decided(true, Origin::from_var("ALACRITTY_WINDOW_ID"), "Alacritty");
  }
  return decided(false, Origin::defaulted(), "terminal not known to accept OSC 52");
}

}  // namespace vorn_ext::clipboard
