#include "vorn_cli/controls.h"

#include <fmt/format.h>

#include "vorn_ext/sanitize.h"

namespace vorn_cli::controls {

namespace {

using vorn_ext::sanitize::sanitize_terminal_controls;

// The length of the SGR sequence at `at` (where `text[at]` is ESC), or 0.
std::size_t sgr_length(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || text[at + 1] != '[') return 0;
  for (std::size_t j = at + 2; j < text.size(); ++j) {
    const char c = text[j];
    if (c == 'm') return j + 1 - at;
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return 0;
  }
  return 0;
}

// Appends `piece` made inert; a clean piece is copied as it is.
void append_inert(std::string& out, std::string_view piece) {
  if (vorn_ext::sanitize::has_terminal_controls(piece)) out += sanitize_terminal_controls(piece);
  else out.append(piece);
}

}  // namespace

std::string shown(std::string_view text) {
  if (text.find('\0') == std::string_view::npos)
    return sanitize_terminal_controls(text);
  std::string without;
  without.reserve(text.size());
  for (char c : text)
    if (c != '\0') without.push_back(c);
  return sanitize_terminal_controls(without);
}

std::string name(std::string_view text) {
  std::string cleaned = shown(text);
  if (cleaned.find_first_of("\n\t") == std::string::npos) return cleaned;
  std::string out;
  out.reserve(cleaned.size() + 16);
  for (char c : cleaned) {
    if (c == '\n') out += "\u240A";
    else if (c == '\t') out += "\u2409";
    else out.push_back(c);
  }
  return out;
}

std::string size(std::uint64_t bytes) {
  constexpr std::uint64_t MIB = 1024 * 1024;
  if (bytes >= MIB && bytes % MIB == 0) return fmt::format("{} MiB", bytes / MIB);
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes / 1024);
  return fmt::format("{} bytes", bytes);
}

std::string keep_colors(std::string_view text, bool keep_carriage_returns) {
  const std::string_view stops = keep_carriage_returns ? std::string_view("\x1b\r") : std::string_view("\x1b");
  if (text.find_first_of(stops) == std::string_view::npos) return sanitize_terminal_controls(text);
  std::string out;
  out.reserve(text.size());
  // `plain` is where the text not yet written starts; a piece of it is made
  // inert as a whole when a kept sequence (or the end) is reached.
  std::size_t plain = 0;
  std::size_t at = text.find_first_of(stops);
  while (at != std::string_view::npos) {
    const std::size_t kept = text[at] == '\r' ? 1 : sgr_length(text, at);
    if (kept > 0) {
      if (at > plain) append_inert(out, text.substr(plain, at - plain));
      out.append(text.substr(at, kept));
      plain = at + kept;
    }
    at = text.find_first_of(stops, at + (kept > 0 ? kept : 1));
  }
  if (plain < text.size()) append_inert(out, text.substr(plain));
  return out;
}

}  // namespace vorn_cli::controls
