#pragma once
// vorn_ext::badge: small inline chips (" ok " in black on green, " env " beside
// " prod ", a hyperlinked label) and rows of them that wrap between badges.
//
// On a console with colour a badge is padded with one space on each side and
// styled; without colour (no colour system, or colours switched off) it is
// written in square brackets instead ("[OK]", "[env: prod]"), so that it
// still reads as a chip in plain text. Styles are resolved by name through
// the console's theme, then BADGE_STYLES, then as a style definition. Nothing
// here fails.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/a11y/policy.h"
#include "vorn_ext/a11y/semantic.h"

namespace vorn {
class Style;
}  // namespace vorn

namespace vorn_ext::badge {

using Status = a11y::policy::StatusKind;
using SymbolSet = a11y::policy::SymbolSet;

// (style name, default definition) of every badge style.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> BADGE_STYLES = {{
    {"badge.ok", "bold black on green"},
    {"badge.warning", "bold black on yellow"},
    {"badge.error", "bold bright_white on red"},
    {"badge.info", "bold black on cyan"},
    {"badge.pending", "bright_white on blue"},
    {"badge.skipped", "black on bright_black"},
    {"badge.label", "black on white"},
    {"badge.link", "underline black on bright_blue"},
    {"badge.key", "bright_white on grey30"},
    {"badge.value", "black on bright_cyan"},
}};

enum class Kind { Label, Status, Link, Meta };

// The style of `name`: the console theme's style of that name; else, for a
// name of BADGE_STYLES, its default; else the name parsed as a style
// definition ("bold red"); else the null style.
vorn::Style theme_style(const vorn::Console& console, std::string_view name);

// "ok", "warning", "error", "info", "pending" or "skipped".
std::string_view status_name(Status status);

class Badge final : public vorn::Renderable, public a11y::semantic::AccessibleText {
 public:
  // The label text, the status message (may be empty), the link text, or the
  // value of a meta badge.
  std::string text;
  // Replaces the kind's style key: a theme style name or a style definition.
  std::optional<std::string> style;
  Kind kind = Kind::Label;
  Status status = Status::Ok;
  // The URL of a link badge; the key of a meta badge.
  std::string second;
  // Whether a link badge writes its URL after its text; unset is automatic
  // (only where no hyperlink can be shown).
  std::optional<bool> show_url;
  // How a status badge writes its status; unset is automatic.
  std::optional<SymbolSet> symbols;

  static Badge label(std::string text);
  static Badge of_status(Status status, std::string message = {});
  static Badge link(std::string text, std::string url);
  static Badge meta(std::string key, std::string value);

  // "badge.label", "badge.{status}", "badge.link" or "badge.value".
  static std::string key(Kind kind, Status status);
  // The badge's words: the label; the status marker in `symbols` with the
  // message ("✔ deployed", "OK deployed", "ok: deployed"; without a message
  // "✔ ok", "OK", "ok"); the link text, with " <url>" when `show_url`; or
  // "{key}: {value}".
  std::string body(SymbolSet symbols, bool show_url) const;
  // The plain-text form: "[{body}]" with the ascii markers (words when the
  // badge asks for words) and the URL unless show_url is explicitly off:
  // "[OK]", "[env: prod]", "[docs <https://...>]".
  std::string plain() const;
  // The screen-reader text: plain(), whatever the width.
  std::string accessible_text(std::size_t width) const override;
  // The badge as a styled text for `console` (a chip, or brackets in plain
  // mode; a meta badge on colour is two chips, key and value).
  vorn::Text to_text(const vorn::Console& console) const;

  // to_text without wrapping, cut with an ellipsis at the width.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The text's cell width, capped at max_width, as minimum and maximum.
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
};

// A row of badges with a separator between neighbours on a line; a badge
// that does not fit on the current line starts the next one, and a badge is
// never split between lines.
class Badges final : public vorn::Renderable, public a11y::semantic::AccessibleText {
 public:
  std::vector<Badge> badges;
  std::string separator = " ";

  // Each badge's plain form, joined with the separator.
  std::string plain() const;
  // The screen-reader text: plain(), whatever the width.
  std::string accessible_text(std::size_t width) const override;

  // The lines laid out at max_width, each rendered as a text with the options
  // (a badge wider than the width alone on its line, treated as the options
  // say); a row without badges is one empty line.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // Minimum the widest badge, maximum all badges and separators on one line,
  // both capped at max_width; 0 without badges.
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_ext::badge
