#pragma once
// vorn_ext::unicode_inspect: a text, or bytes that need not be valid UTF-8,
// taken apart into clusters, each with its offset, code points, UTF-8 bytes,
// cell width, escaped and visible forms and a kind; the counts of the whole;
// and the view that draws them as a table (full, or compact when narrow).
//
// Clusters are extended grapheme clusters (vorn::unicode_graphemes), so controls and
// bidirectional formatting characters stand alone (CR LF is one cluster) and
// are shown in a visible form; invalid UTF-8 becomes invalid clusters.
// Nothing fails.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"

namespace vorn {
class Table;
}

namespace vorn_ext::unicode_inspect {

enum class Kind : std::uint8_t {
  Control, Whitespace, Combining, ZeroWidth, VariationSelector, Emoji, Wide, Ascii, Other, Invalid, Bidi
};
// "control", "whitespace", "combining", "zero-width", "variation selector",
// "emoji", "wide", "ascii", "other", "invalid", "bidi".
std::string_view label(Kind kind);

struct Cluster {
  std::string bytes;
  std::optional<std::string> text;  // absent exactly for an invalid cluster
  std::size_t offset = 0;
  std::size_t width = 0;
  Kind kind = Kind::Other;

  // "U+0041 U+0301", or "-" for an invalid cluster.
  std::string code_points() const;
  // "41 cc 81".
  std::string hex() const;
  // Printable ASCII as it is, a backslash doubled, the rest as "\u{e9}";
  // invalid bytes as "\xff".
  std::string escape() const;
  // What the Char cell shows.
  std::string display(bool ascii) const;
  bool operator==(const Cluster&) const = default;
};

struct Summary {
  std::size_t bytes = 0, code_points = 0, graphemes = 0, cells = 0, invalid = 0;
  // "3 bytes, 2 code points, 2 graphemes, 2 cells, 1 invalid sequence".
  std::string line() const;
};

// Whether c is a bidirectional formatting character (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069).
bool is_bidi(char32_t c);
// The visible form of a control character (Control Pictures, or caret
// notation in ASCII mode; C1 as "\u{85}"); none for any other character.
std::optional<std::string> control_picture(char32_t c, bool ascii);
// The kind of a cluster's text of `width` cells.
Kind classify(std::string_view text, std::size_t width);
// One cluster for text[start, end), its offset moved by `base`.
Cluster cluster(std::string_view text, std::size_t start, std::size_t end, std::size_t base);

// The view keeps the bytes once and where each cluster starts; a cluster's
// fields, and the table's rows, are made when they are read, so that a long
// text costs a few bytes a cluster until it is drawn, and drawing streams.
class UnicodeView final : public vorn::Renderable {
 public:
  UnicodeView();
  static UnicodeView from_str(std::string_view text);
  static UnicodeView from_bytes(std::string_view bytes);

  std::optional<std::size_t> limit;
  Summary summary;

  // How many clusters the text holds, one of them, or all of them.
  std::size_t size() const;
  Cluster cluster(std::size_t index) const;
  std::vector<Cluster> clusters() const;

  // The table in the full or compact layout (its rows made from the view's
  // clusters, which it shares).
  vorn::Table table(const vorn::Console& console, bool compact) const;
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;

 private:
  struct Source;
  class Rows;
  // Shared between copies: it never changes once built.
  std::shared_ptr<const Source> source_;
};

}  // namespace vorn_ext::unicode_inspect
