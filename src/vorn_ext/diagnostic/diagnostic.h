// vorn_ext::diagnostic: compiler-style diagnostics.
//
// A Diagnostic is a headline ("error[E0308]: mismatched types"), an optional
// location, causes, quoted source snippets with markers under byte spans,
// notes, help lines, suggestions that show an edited line, free label lines,
// key=value metadata, an optional stack trace (drawn last) and an optional
// hyperlinker for file links. It is built
// by chained builder steps that take it by value:
//
//   Diagnostic d = Diagnostic("mismatched types").level(Level::Error).code("E0308").cause("...");
//
// and drawn as a Renderable in a compact view (headline, location, causes) or
// an expanded one (everything). Every glyph is ASCII; styles come from the
// console's theme ("diagnostic.error", "diagnostic.gutter", ...) with built-in
// fallbacks; every outside text is made inert for a terminal before it is
// drawn. A diagnostic is a plain value: copies share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn/style.h"
#include "vorn_ext/a11y/semantic.h"
#include "vorn_ext/diagnostic/error_value.h"
#include "vorn_ext/diagnostic/hyperlink.h"
#include "vorn_ext/diagnostic/stacktrace.h"
#include "vorn_ext/event.h"
#include "vorn_ext/layout/overflow.h"

namespace vorn_ext::diagnostic {

using layout::overflow::OverflowPolicy;

enum class Level : std::uint8_t { Error, Warning, Info, Note, Help };
// "error", "warning", "info", "note", "help".
std::string_view level_word(Level level);
// The theme's "diagnostic.{word}" style, else the level's default ("bold red",
// "bold yellow", "bold blue", "bold green", "bold cyan").
vorn::Style style(Level level, const vorn::Console& console);

enum class View : std::uint8_t { Compact, Expanded };

struct Location {
  std::string path;
  std::optional<std::size_t> line;    // 1-based
  std::optional<std::size_t> column;  // 1-based, in characters
  bool operator==(const Location&) const = default;
};

// One marked span of a snippet: bytes [start, end) of its source.
struct SpanLabel {
  std::optional<std::string> label;  // none: markers only
  std::size_t start = 0;
  std::size_t end = 0;
  bool primary = true;  // "^" in the level's style; secondary: "-"
  bool operator==(const SpanLabel&) const = default;
};

// One row of a snippet's source, a view into it.
struct Line {
  std::string_view text;   // without the line feed and one trailing carriage return
  std::size_t number = 0;  // 1-based
  std::size_t start = 0;   // offset of the first byte
  std::size_t end = 0;     // start + length including a carriage return, excluding the line feed
};

// The one failure of this module.
struct DiagnosticError {
  static constexpr std::string_view MESSAGE = "source span is outside UTF-8 boundaries";
  std::string_view message() const { return MESSAGE; }
};

struct SourceSnippet {
  std::string name;    // shown in the header; the path of the snippet's location
  std::string source;  // UTF-8; spans index into it
  std::vector<SpanLabel> spans;  // never empty; the first fixes the location
  std::size_t context_lines = 0;
  std::size_t first_line = 1;  // the number of the source's first row (a part of a larger text)

  // A snippet with one primary span without label text; DiagnosticError when
  // start > end, end is past the source, or either is not a character boundary.
  static vorn::Result<SourceSnippet, DiagnosticError> make(std::string name, std::string source, std::size_t start,
                                                           std::size_t end, std::size_t context_lines);
  // The path (the name), line and column (in characters) of the first span's start.
  Location location() const;
  // The rows, split at every line feed and numbered from first_line; an empty
  // source, or one ending in a line feed, has an empty last row.
  std::vector<Line> rows() const;

  bool operator==(const SourceSnippet&) const = default;
};

// Whether the span covers the row: an empty span when row.start <= start <=
// row.end, another when start <= row.end and end > row.start.
bool covers(const SpanLabel& span, const Line& row);

// The terminal cells (column, width) of bytes [start, end) of one row's text:
// offsets clamped to the text, grown to whole grapheme clusters, measured
// after the control codes a Text drops are dropped, other control characters
// are made visible and tabs are expanded to stops of 8; the width is at
// least 1.
std::pair<std::size_t, std::size_t> marker_cells(std::string_view text, std::size_t start, std::size_t end);

struct SuggestionEdit {
  std::string line;             // tabs expanded to stops of 8
  std::size_t line_number = 0;  // 1-based
  std::size_t column = 0;       // cell where the inserted text starts
  std::size_t width = 1;        // cells of the inserted text, at least 1
  bool operator==(const SuggestionEdit&) const = default;
};

struct Suggestion {
  std::string message;
  std::optional<SuggestionEdit> edit;

  // The line of `source` holding byte `start` with bytes [start, end) (cut at
  // the end of that line) replaced by `replacement`; DiagnosticError when
  // end < start. Offsets past the source count as its end; both must lie on
  // character boundaries.
  static vorn::Result<Suggestion, DiagnosticError> replace(std::string message, std::string_view source,
                                                           std::size_t start, std::size_t end,
                                                           std::string_view replacement);
  bool operator==(const Suggestion&) const = default;
};

class Diagnostic final : public vorn::Renderable, public a11y::semantic::AccessibleText {
 public:
  // The message and nothing else: no level, compact view, fold overflow.
  explicit Diagnostic(std::string message) : message_(std::move(message)) {}

  // The error's text, then the texts of its chain as causes: at most
  // `max_causes`, then "[truncated]" when more follow; an error met again ends
  // the list with "[cycle]".
  static Diagnostic from_error(const ErrorValue& error, std::size_t max_causes);

  // ---- builder steps (setting steps replace, appending steps keep order)
  Diagnostic level(std::optional<Level> level) &&;
  Diagnostic code(std::string code) &&;
  Diagnostic code_url(std::string url) &&;
  Diagnostic location(Location location) &&;
  Diagnostic cause(std::string text) &&;
  Diagnostic note(std::string text) &&;
  Diagnostic help(std::string text) &&;
  Diagnostic label(std::string text) &&;
  Diagnostic suggestion(Suggestion suggestion) &&;
  Diagnostic snippet(SourceSnippet snippet) &&;
  Diagnostic metadata(std::string key, event::Value value) &&;
  // Attaches the trace (with its cause chain), dropping the previous one.
  Diagnostic trace(StackTrace trace) &&;
  // Sets the hyperlinker, or removes it with none.
  Diagnostic hyperlinker(std::optional<hyperlink::Hyperlinker> hyperlinker) &&;
  Diagnostic view(View view) &&;
  Diagnostic overflow(OverflowPolicy policy) &&;

  // ---- fields
  const std::string& message() const { return message_; }
  std::optional<Level> level() const { return level_; }
  const std::optional<std::string>& code() const { return code_; }
  const std::optional<std::string>& code_url() const { return code_url_; }
  const std::optional<Location>& location() const { return location_; }
  const std::vector<std::string>& causes() const { return causes_; }
  const std::vector<std::string>& notes() const { return notes_; }
  const std::vector<std::string>& help() const { return help_; }
  const std::vector<Suggestion>& suggestions() const { return suggestions_; }
  const std::vector<std::string>& labels() const { return labels_; }
  const std::vector<SourceSnippet>& snippets() const { return snippets_; }
  const std::vector<std::pair<std::string, event::Value>>& metadata() const { return metadata_; }
  const std::optional<StackTrace>& trace() const { return trace_; }
  const std::optional<hyperlink::Hyperlinker>& hyperlinker() const { return hyperlinker_; }
  View view() const { return view_; }
  OverflowPolicy overflow() const { return overflow_; }

  // The location set, else the first snippet's, else none.
  std::optional<Location> get_location() const;

  // The lines of the view at the options' maximum width, at most the options'
  // height of them; nothing at width 0 or height 0.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

  // The diagnostic as linear plain text for a screen reader: the headline
  // ("[level] code: message"), "documentation: <url>", "location: path:line:column",
  // then "caused by: ", "label: ", "note: ", "help: " and "suggestion: "
  // lines, joined by line feeds; the width is not used.
  std::string accessible_text(std::size_t width) const override;

 private:
  std::string message_;
  std::optional<Level> level_;
  std::optional<std::string> code_;
  std::optional<std::string> code_url_;
  std::optional<Location> location_;
  std::vector<std::string> causes_;
  std::vector<std::string> notes_;
  std::vector<std::string> help_;
  std::vector<Suggestion> suggestions_;
  std::vector<std::string> labels_;
  std::vector<SourceSnippet> snippets_;
  std::vector<std::pair<std::string, event::Value>> metadata_;
  std::optional<StackTrace> trace_;
  std::optional<hyperlink::Hyperlinker> hyperlinker_;
  View view_ = View::Compact;
  OverflowPolicy overflow_ = OverflowPolicy::Fold;
};

}  // namespace vorn_ext::diagnostic
