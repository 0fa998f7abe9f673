#pragma once
// The colours a terminal shows, as its environment tells them: one rule for
// the console's colour system and for the capability report, so that the two
// never disagree.

#include <functional>
#include <optional>
#include <string>

#include "vorn/color.h"

namespace vorn {

struct TerminalColors {
  ColorSystem system = ColorSystem::Standard;
  // The variable that decided ("COLORTERM", "TERM", ...).
  std::string variable;
  // What it said, for reports: "COLORTERM=truecolor", "Windows Terminal", ...
  std::string evidence;
};

// What the variables name, first match wins: 24-bit colour for COLORTERM
// holding "truecolor" or "24bit" (any case), for Windows Terminal
// (WT_SESSION), kitty (TERM=xterm-kitty or KITTY_WINDOW_ID), a TERM_PROGRAM
// of vscode, ghostty, WezTerm or iTerm.app (any case), VTE 0.36 and later
// (VTE_VERSION 3600 and up) and a TERM holding "direct" or "truecolor"; 256
// colours for Apple's Terminal and a TERM holding "256"; nothing otherwise
// (16 colours, or no colour for the caller to decide). A variable set to an
// empty value counts as unset. The terminal names are checked because
// COLORTERM is often lost over ssh and sudo while they stay.
std::optional<TerminalColors> terminal_colors(const std::function<std::optional<std::string>(const char*)>& getenv);

}  // namespace vorn
