// The assertion diff report: the settings with which a failed assertion on
// rendered output shows expected against actual (read from the environment),
// the drawing of a line diff view with those settings, and plain renders
// normalised for comparing two renderings as strings.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {
class Renderable;
}

namespace vorn_ext::diff {

class DiffView;

struct Report {
  std::size_t width = 100;
  bool side_by_side = false;
  bool color = false;

  // VORN_ASSERT_LAYOUT "sbs", "side-by-side" or "side_by_side" (exactly)
  // gives side by side; VORN_ASSERT_COLOR "1" forces colour on and "0" off,
  // else colour is on when standard output is a terminal and CI is unset.
  static Report from_env();
  // The same over the given variable reader and terminal flag.
  static Report from_env_with(const std::function<std::optional<std::string>(const char*)>& getenv,
                              bool stdout_is_terminal);

  // A copy of the view, in the report's layout, drawn on a console of the
  // report's width: with colour on a 16-colour terminal console with the
  // extended theme (a non-empty NO_COLOR still removes the colours), else as
  // plain ASCII-only text.
  std::string render(const DiffView& view) const;
};

// The renderable drawn as plain text on a plain-stream target `width` cells
// wide (no colour, Unicode, no hyperlinks, the extended theme), normalised.
std::string render_plain(const vorn::Renderable& renderable, std::size_t width);
// Lines split at "\n" (with a "\r" before it), trailing white space removed,
// empty lines at the end dropped, joined with "\n" plus one final "\n" when
// anything is left.
std::string normalize(std::string_view text);

}  // namespace vorn_ext::diff
