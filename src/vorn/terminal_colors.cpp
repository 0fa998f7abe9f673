/*
 * Reads terminal variables through the caller's lookup and turns the first telling one into a
 * colour system, together with the variable and text that decided it. Each check returns at once,
 * so the order of the checks is their precedence and the 24-bit ones run before the 256-colour
 * ones.
 */
#include "vorn/terminal_colors.h"

#include <charconv>
#include <string_view>

namespace vorn {

namespace {

// Changes ASCII letters only, so the result doesn't depend on the locale.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

std::optional<TerminalColors> terminal_colors(const std::function<std::optional<std::string>(const char*)>& getenv) {
  // An empty callback makes every variable unset; calling it would throw std::bad_function_call.
  auto get = [&getenv](const char* name) -> std::optional<std::string> {
    std::optional<std::string> value = getenv ? getenv(name) : std::nullopt;
    if (value && value->empty()) return std::nullopt;
    return value;
  };
  auto said = [](ColorSystem system, const char* variable, std::string evidence) {
    return std::optional<TerminalColors>(TerminalColors{system, variable, std::move(evidence)});
  };
  const std::optional<std::string> term = get("TERM");
  // Stays empty when TERM is unset, so the searches below fail and `*term` is only read when it
  // holds a value.
  const std::string term_lower = term ? ascii_lower(*term) : std::string();
  if (const std::optional<std::string> colorterm = get("COLORTERM")) {
    const std::string lower = ascii_lower(*colorterm);
    if (contains(lower, "truecolor") || contains(lower, "24bit"))
      return said(ColorSystem::Truecolor, "COLORTERM", "COLORTERM=" + *colorterm);
  }
  if (get("WT_SESSION")) return said(ColorSystem::Truecolor, "WT_SESSION", "Windows Terminal");
  if (term_lower == "xterm-kitty") return said(ColorSystem::Truecolor, "TERM", "TERM=xterm-kitty");
  if (get("KITTY_WINDOW_ID")) return said(ColorSystem::Truecolor, "KITTY_WINDOW_ID", "KITTY_WINDOW_ID");
  const std::optional<std::string> program = get("TERM_PROGRAM");
  const std::string program_lower = program ? ascii_lower(*program) : std::string();
  if (program_lower == "vscode" || program_lower == "ghostty" || program_lower == "wezterm" ||
      program_lower == "iterm.app")
    return said(ColorSystem::Truecolor, "TERM_PROGRAM", "TERM_PROGRAM=" + *program);
  if (const std::optional<std::string> vte = get("VTE_VERSION")) {
    // VTE writes its version as one number: 3600 for 0.36.0, the first with
    // 24-bit colour.
    unsigned long version = 0;
    // The whole value must be digits: "3600" passes, while "3600a" stops early, an overflowing
    // number gives an error, and both fall through to the checks below.
    const auto [end, error] = std::from_chars(vte->data(), vte->data() + vte->size(), version);
    if (error == std::errc() && end == vte->data() + vte->size() && version >= 3600)
      return said(ColorSystem::Truecolor, "VTE_VERSION", "VTE_VERSION=" + *vte);
  }
  // Must precede the "256" test: a TERM holding both "direct" and "256" counts as 24-bit.
  if (contains(term_lower, "direct") || contains(term_lower, "truecolor"))
    return said(ColorSystem::Truecolor, "TERM", "TERM=" + *term);
  if (program && *program == "Apple_Terminal")
    return said(ColorSystem::EightBit, "TERM_PROGRAM", "TERM_PROGRAM=Apple_Terminal");
  if (contains(term_lower, "256")) return said(ColorSystem::EightBit, "TERM", "TERM=" + *term);
  return std::nullopt;
}

}  // namespace vorn
