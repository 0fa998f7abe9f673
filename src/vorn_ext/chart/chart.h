#pragma once
// vorn_ext::chart: what every chart shares. A chart builds its output as Lines
// of styled pieces whose width in cells is tracked as pieces are pushed, and
// turns them into one rectangular block of segments with lines_to_segments.
// Also here: the small text operations of chart labels (cutting with an
// ellipsis, centring, one unit per cell, legend wrapping), the character set a
// chart draws with, when a chart may colour its output, and the chart styles
// with their built-in defaults. Nothing here fails.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/segment.h"
#include "vorn/style.h"

namespace vorn {
class Console;
struct ConsoleOptions;
}  // namespace vorn

namespace vorn_ext::theme {
struct StylePair;
}

namespace vorn_ext::chart {

// One run of a chart line: its text and its style (none: unstyled).
using Piece = std::pair<std::string, std::optional<vorn::Style>>;

// One output line of a chart. `width` is the sum of the cell widths of every
// character pushed, kept up to date by the operations and never recomputed.
struct Line {
  std::vector<Piece> pieces;
  std::size_t width = 0;

  // Adds a run; an empty text is ignored, and a run whose style equals the last
  // piece's style is merged into it.
  void push(std::string_view text, const std::optional<vorn::Style>& style = std::nullopt);
  // Pushes each piece in order.
  void append(std::vector<Piece> pieces);
  // Cuts the line to `width` cells; a wide character that would straddle the
  // last cell becomes one space.
  void crop(std::size_t width);
};

// The character set a chart draws with.
enum class Charset { Auto, Blocks, Braille, Ascii };

// "auto", "blocks", "braille" or "ascii".
std::string_view charset_name(Charset charset);
// The charset of a name ("auto", "blocks", "braille", "ascii"), none otherwise.
std::optional<Charset> charset_from_name(std::string_view name);

// The charset a chart draws with for this console and options: Ascii when the
// options or the console write ASCII, or when the console's fidelity is
// "ascii"; otherwise Auto becomes Blocks and the others stay.
Charset resolve_charset(const vorn::Console& console, const vorn::ConsoleOptions& options,
                        Charset charset);
// True when the console's fidelity is "vorn" or above: only then are chart
// pieces styled.
bool styled(const vorn::Console& console);

// The text split into one unit per cell: a wide character is followed by an
// empty unit, a zero-width character joins the unit of the character before
// (one with nothing before it is dropped).
std::vector<std::string> cell_units(std::string_view text);
// The text cut to `width` cells with an ellipsis ("…", or "." with `ascii`);
// unchanged when it fits. With `ascii`, non-ASCII text is first rewritten with
// ASCII look-alikes.
std::string truncate(std::string_view text, std::size_t width, bool ascii);
// Pushes the text, truncated to `width`, centred in `width` cells (an odd gap
// puts the extra space on the right); the padding is unstyled.
void centre(Line& line, std::string_view text, std::size_t width,
            const std::optional<vorn::Style>& style, bool ascii);
// Legend entries laid out in lines at most `width` cells wide, two spaces
// between entries on one line; an entry wider than `width` stands alone.
std::vector<Line> wrap_entries(std::vector<std::vector<Piece>> entries, std::size_t width);
// The lines cropped to `width` and padded to the widest of them, as segments
// with a newline between lines (none after the last).
std::vector<vorn::Segment> lines_to_segments(std::vector<Line> lines, std::size_t width);

// A caller's text (a label, a name, a unit, a caption) made safe to draw: a tab
// becomes a space; every other C0 control, DEL, every C1 control and the
// bidirectional formatting characters (embeddings, overrides, isolates and
// marks) are removed. Malformed UTF-8 bytes become U+FFFD.
std::string chart_text(std::string_view text);

// A number already written (`text`, the value `value`) followed by its unit
// (made safe with chart_text): a space between a compact suffix and the unit
// ("981.1k kB", not "981.1kkB"); in seconds ("s"), a compact value of a minute
// or more as a duration ("16m40s", "2h46m", "1d3h").
std::string with_unit(std::string text, double value, std::string_view unit, bool compact);

// The chart style names and their default definitions, in order: the chart
// group of the extension theme (vorn_ext/theme.h).
std::span<const theme::StylePair> chart_styles();

// A chart's own named style: the console theme's style of that name, else the
// parsed default of CHART_STYLES, else the null style.
vorn::Style theme_style(const vorn::Console& console, std::string_view name);
// A style the user gave: a theme style name, else a style definition, else the
// null style (a bad style never fails a render).
vorn::Style user_style(const vorn::Console& console, std::string_view text);

}  // namespace vorn_ext::chart
