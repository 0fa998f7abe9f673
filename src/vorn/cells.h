// vorn::cells: terminal cell widths of characters and strings.
//
// One Unicode version is chosen for the whole process on the first lookup, from
// the UNICODE_VERSION environment variable (unset, unparsable or unknown-newer
// means the newest table), and never changes afterwards.
//
// Over that version, a width profile says how a terminal draws what the tables
// leave open: emoji joined by U+200D, U+FE0F after a narrow emoji, skin-tone
// modifiers and spacing marks. The profile of a process comes once from the
// environment (VORN_CELL_WIDTHS, else the terminal it names); a ProfileScope
// puts another on the running thread, as a console does for what it renders.
// Everything else here is a pure function over immutable tables, safe from any
// thread.
//
// Strings are UTF-8. Offsets are byte offsets. A malformed byte counts as one
// character of width 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/cell_widths.h"

namespace vorn::cells {

namespace detail {
struct Measure;
}

using cell_widths::CellRange;
using cell_widths::CellTable;

// How one terminal draws the characters the width tables leave open.
enum class WidthProfile : std::uint8_t {
  // The library's own widths: an emoji sequence joined by U+200D is one
  // cluster of two cells, U+FE0F widens a narrow emoji, modifiers take none.
  Standard,
  Xterm,
  Kitty,
  Alacritty,
  Mlterm,
  Vte,
};
inline constexpr std::size_t WIDTH_PROFILE_COUNT = 6;

struct WidthRules {
  std::string_view name;
  bool marks_zero;        // spacing marks (general category Mc) take no cell
  bool joins;             // U+200D between emoji makes one two-cell cluster
  bool widens;            // U+FE0F widens a narrow-to-wide character by one
  std::uint8_t modifier;  // cells of a skin-tone modifier U+1F3FB..U+1F3FF
  std::uint8_t joiner;    // cells of a U+200D that joins nothing
  bool fillers;           // the Hangul fillers U+3164 and U+FFA0 take two cells and one
};

// One row a profile, in the order of WidthProfile.
const WidthRules& width_rules(WidthProfile profile);
// The profile of a name ("standard", "xterm", "kitty", "alacritty", "mlterm",
// "vte"); none for any other text.
std::optional<WidthProfile> parse_width_profile(std::string_view name);
// The names, comma-separated, for messages.
std::string_view width_profile_names();

// Reads one environment variable: its value, or nullptr when unset.
using EnvironmentLookup = const char* (*)(const char* name);

// The profile an environment asks for: VORN_CELL_WIDTHS when it names one
// ("auto", empty or unknown ask for the terminal's), else the terminal it
// names: TERM=xterm-kitty, alacritty or mlterm*, else KITTY_WINDOW_ID,
// ALACRITTY_WINDOW_ID or ALACRITTY_SOCKET, MLTERM, XTERM_VERSION, VTE_VERSION;
// Standard when none does. `lookup` defaults to the process environment.
WidthProfile profile_from_environment(EnvironmentLookup lookup = nullptr);

// The process's profile, read from the environment on first use.
WidthProfile process_profile();
// The profile measuring uses on the running thread: the innermost
// ProfileScope's, else the process's.
WidthProfile current_profile();

// Puts a profile on the running thread for its life (nothing for none) and
// restores the one before. Scopes nest and end in reverse order.
class ProfileScope {
 public:
  explicit ProfileScope(std::optional<WidthProfile> profile) noexcept;
  ~ProfileScope();
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;

 private:
  const void* saved_ = nullptr;
  bool active_ = false;
};

// The table of the running thread's profile over the process's version
// (spacing marks at width 0 where the profile says so); the version is chosen
// on first use (thread-safe).
CellTable cell_table();

// Whether the running thread's profile gives spacing marks no cell.
bool spacing_marks_zero();

// "major.minor.patch" with each part trimmed and read as a signed 64-bit decimal
// (optional sign); missing parts are 0, parts past the third must still be
// numbers but are ignored. Empty when any part is not a number.
std::optional<std::array<std::int64_t, 3>> parse_version(std::string_view version);

// The table for a requested version: the exact match, else the newest shipped
// version below it ("4.1.0" for anything older); unparsable or newer than every
// shipped version gives "17.0.0".
CellTable table_for(std::string_view version);

// Width of one code point in cells (0, 1 or 2) under the selected table and
// the running thread's profile. C0/C1 controls and DEL are 0.
std::size_t char_cell_width(char32_t c);

// Width of a string in cells. Under a profile that joins, a zero width joiner
// between two emoji (a pictographic character, with the marks, selectors and
// modifiers after it, and a pictographic character) makes the second add
// nothing; any other joiner is just a zero-width character. Under one that
// widens, U+FE0F widens the preceding narrow-to-wide emoji by one cell. Other
// profiles sum the widths of the characters.
std::size_t cell_len(std::string_view text);

// cell_len of the same text given as code points, the way to measure one that
// comes as code points (such as a Python str read with PyUnicode_AsUCS4). A
// surrogate or a value past U+10FFFF counts as U+FFFD, as a malformed byte does.
std::size_t cell_len(std::u32string_view text);

// True when `c` is in the class of characters that every table gives width 1.
bool is_single_cell(char32_t c);

// Whether `c` is a spacing mark that the running thread's profile draws in a
// cell of its own and keeps in the cluster of the letter before it: a layout
// that cuts text a character at a time must not cut before it.
bool is_clustered_spacing_mark(char32_t c);

struct GraphemeSpan {
  std::size_t start = 0;  // byte offset
  std::size_t end = 0;    // byte offset, exclusive
  std::size_t width = 0;  // cells

  bool operator==(const GraphemeSpan&) const = default;
};

struct Graphemes {
  std::vector<GraphemeSpan> spans;
  std::size_t total = 0;
};

// Splits text into clusters: a character of non-zero width with the zero-width
// characters, joiners and selectors that follow it, and the emoji a joiner joins
// to it (as in cell_len). Regional indicators pair from the start of each run
// of them, each pair one cluster of their two cells (a flag), so that no cut
// leaves half a flag on either side. Only a leading run of zero-width
// characters forms a span of width 0. The total equals cell_len.
Graphemes split_graphemes(std::string_view text);

// The clusters of split_graphemes handed over one at a time, each once the
// characters after it are known (a selector may still widen it), so that a
// long text needs no list of them.
class GraphemeCursor {
 public:
  explicit GraphemeCursor(std::string_view text);
  // The same, but a spacing mark begins a cluster of its own instead of
  // adding its cell to the letter's.
  struct MarksApart {};
  GraphemeCursor(std::string_view text, MarksApart);
  // The next cluster; false after the last.
  bool next(GraphemeSpan& out);

 private:
  std::string_view text_;
  const detail::Measure* measure_;
  std::size_t i_ = 0;
  char32_t last_ = 0;
  bool emoji_ = false;
  bool open_ = false;
  // The open cluster is one regional indicator alone, which the next one,
  // straight after it, joins to make a flag.
  bool flag_open_ = false;
  bool marks_apart_ = false;
  GraphemeSpan span_;
};

// The clusters of GraphemeCursor for pieces `width` cells wide, except that a
// cluster wider than the width comes as its letter and each spacing mark
// apart: no piece could hold it whole, and cut that way it still shows on
// the lines that fold it instead of being cropped away. Width 0 fits all.
class FittedClusters {
 public:
  FittedClusters(std::string_view text, std::size_t width);
  bool next(GraphemeSpan& out);

 private:
  std::string_view text_;
  std::size_t width_;
  GraphemeCursor clusters_;
  std::optional<GraphemeCursor> parts_;
  std::size_t parts_start_ = 0;
};

// The non-empty pieces of chop_cells(text, width), as byte ranges of `text`,
// handed over one at a time.
class CellChunks {
 public:
  CellChunks(std::string_view text, std::size_t width);
  // The next piece [start, end); false after the last.
  bool next(std::size_t& start, std::size_t& end);

 private:
  std::string_view text_;
  std::size_t width_;
  bool single_;
  FittedClusters clusters_;
  std::size_t chunk_start_ = 0;
  std::size_t running_ = 0;
  bool done_ = false;
};

// The text cropped or padded with spaces to exactly `total` cells. A wide
// character that straddles the edge is replaced by a space.
std::string set_cell_size(std::string_view text, std::size_t total);

// The text cut into consecutive pieces of at most `width` cells, never splitting
// a cluster that fits; a cluster wider than `width` is cut at its spacing marks
// (see FittedClusters), and a part still wider stands alone (after an empty
// piece when it comes first). Width 0, or a text of width 0, gives the whole text as one
// piece; an empty text no piece.
std::vector<std::string> chop_cells(std::string_view text, std::size_t width);

// The text split at cell position `cut`: (before, after). A cluster straddling
// the cut is replaced by a space on each side.
std::pair<std::string, std::string> split_text_inner(std::string_view text, std::size_t cut);

}  // namespace vorn::cells
