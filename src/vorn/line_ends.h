// vorn::line_ends: output without colour that is not going to a terminal
// carries no padding at the ends of its lines. Spaces there show nothing
// (there is no background to show) and only cost whoever reads the pipe or
// file; a terminal, or a colour system that can paint a background, keeps
// them. The command line and the Python console follow this one rule.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// Whether output written with these settings drops the spaces that end its
// lines: not a terminal and no colour system.
inline bool strips_line_ends(bool terminal, bool has_color_system) { return !terminal && !has_color_system; }

// `text` from byte `from` on without the spaces just before each line feed;
// a run of spaces at its very end (whose line may go on in a later piece) is
// moved to `held`, and what was held before is put back first (dropped when
// the text goes on with a line feed). Linear in the bytes looked at.
void strip_line_ends(std::string& text, std::size_t from, std::string& held);

}  // namespace vorn
