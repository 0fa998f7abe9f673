// vorn_diagram::dot: the reader of the DOT graph language (the subset drawn as
// text) and `Dot`, the renderable of a DOT source.
//
// `parse` cuts the source into tokens (`Lexer`), resolves DOT's scoping rules
// (attribute defaults per subgraph, node identity, edge chains, subgraph
// endpoints, strict graphs) and turns the honoured attributes into the diagram
// graph, the graph label and notes on what is not drawn faithfully. What it
// cannot read is a `DotError` with the line it was found on; what it reads but
// refuses also names the refused construct. A source is at most 65536 bytes,
// 500 nodes, 2000 edges and 64 nested bodies, so reading is bounded.
//
// `Dot` parses once, draws at most once per character set, and never fails to
// print: a source that cannot be drawn prints as its text under a dim note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn_diagram/graph.h"
#include "vorn_diagram/layout.h"

namespace vorn_diagram::diagram {
template <typename T>
class Once;
}

namespace vorn_diagram::dot {

inline constexpr std::size_t MAX_SOURCE = 65536;
inline constexpr std::size_t MAX_NODES = 500;
inline constexpr std::size_t MAX_EDGES = 2000;
inline constexpr std::size_t MAX_DEPTH = 64;

// An error of the DOT reader. Its display form is "line {line}: {message}".
class DotError {
 public:
  static DotError syntax(std::size_t line, std::string message);
  // message: "{construct} is not supported ({hint})".
  static DotError unsupported(std::size_t line, std::string construct, std::string_view hint);

  const std::string& message() const { return message_; }
  // The refused construct's description; none for a syntax error.
  const std::optional<std::string>& construct() const { return construct_; }
  std::size_t line() const { return line_; }
  std::string display() const;

  bool operator==(const DotError&) const = default;

 private:
  std::string message_;
  std::optional<std::string> construct_;
  std::size_t line_ = 1;
};

template <typename T>
using DotResult = vorn::Result<T, DotError>;

// Token kinds, described in messages as "an HTML string", "`{`", "`}`",
// "`[`", "`]`", "`=`", "`;`", "`,`", "`:`", "`->`", "`--`", and an Id as
// "`text`" (unquoted) or as its text in double quotes, escaped (quoted).
enum class Tok : std::uint8_t {
  Html, OpenBrace, CloseBrace, OpenBracket, CloseBracket, Equals, Semicolon, Comma, Colon,
  Arrow, DoubleDash, Id,
};

struct Token {
  Tok kind = Tok::Id;
  std::string text;  // Id only
  bool quoted = false;
  std::size_t line = 1;  // where the token starts

  // Kinds equal and, for Id, texts and quoted flags equal (lines ignored).
  bool same(const Token& other) const {
    return kind == other.kind && (kind != Tok::Id || (text == other.text && quoted == other.quoted));
  }
};

std::string describe(const Token& token);

// A name of the source as written inside a message: controls, line breaks
// and the invisible direction and format marks as \t, \r, \n, \0 or
// \u{hex}, so no message spans lines or carries an escape sequence; every
// other character as it is.
std::string shown_name(std::string_view name);

// Cuts DOT source into tokens, counting lines. Copyable (the parser looks one
// character ahead on a copy).
class Lexer {
 public:
  explicit Lexer(std::string_view source) : source_(source) {}

  // The next token, nothing at the end of the input, or a syntax error.
  DotResult<std::optional<Token>> next();
  // Skips white space and comments; fails only for an unclosed /* comment.
  DotResult<vorn::Unit> skip();
  // The next character without consuming it; nothing at the end.
  std::optional<char32_t> peek_char() const;
  std::size_t line() const { return line_; }

 private:
  char32_t bump();
  std::optional<char32_t> peek_second() const;
  DotResult<std::string> quoted(std::size_t start_line);
  DotResult<std::string> numeral(std::size_t start_line, std::string prefix);

  std::string_view source_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  bool at_line_start_ = true;
};

struct Cluster {
  std::string id;
  std::vector<std::size_t> nodes;  // every node named in its bodies, once, in order
  std::optional<std::string> label;

  bool operator==(const Cluster&) const = default;
};

struct DotGraph {
  graph::Graph graph;
  std::optional<std::string> name;
  std::vector<Cluster> clusters;
  // What was accepted but is not drawn faithfully.
  std::vector<std::string> notes;
  std::optional<std::string> label;
  // The root graph's `charset` attribute as written, when it has one.
  std::optional<std::string> charset;
  bool directed = false;
  bool strict = false;
};

DotResult<DotGraph> parse(std::string_view source);

// ---- Source bytes ----

// The text of a DOT file's bytes, decoded as its root graph's `charset`
// attribute says: "latin1", "latin-1", "l1", "iso-8859-1", "iso_8859-1",
// "iso8859-1" or "iso-ir-100" (ASCII case ignored) read every byte as its
// Latin-1 character; anything else, and no attribute, reads UTF-8, with
// each byte that is not UTF-8 replaced by U+FFFD.
struct SourceText {
  std::string text;
  bool latin1 = false;
  // When UTF-8 was read and the bytes were not all UTF-8: the line of the
  // first byte that is not (lines counted from 1 at line feeds).
  std::optional<std::size_t> invalid_line;
};
SourceText decode_source(std::string_view bytes);
// Whether a `charset` value names Latin-1 (the names above).
bool is_latin1_charset(std::string_view value);

// ---- Attributes ----

// What the escapes of a label stand for.
struct LabelContext {
  enum class EdgeKind : std::uint8_t { None, Directed, Undirected };
  std::optional<std::string_view> node;
  std::optional<std::string_view> graph;
  std::string_view tail, head;
  EdgeKind kind = EdgeKind::None;
};

// \N \G \E \H \T expanded, \n \l \r as line feeds, other escapes as the
// character, HTML character references (`&amp;`, `&#945;`, `&rarr;`)
// decoded; one trailing line feed removed.
std::string label_text(std::string_view value, const LabelContext& context);
// The shape of a DOT `shape` value (ellipse when empty) and `style` value.
graph::Shape shape(std::string_view shape, std::string_view style);
// The mark of an arrow name.
graph::Head arrow(std::string_view name);
// The edge length of a `minlen` value: 1 when it does not read, else at least
// 1, truncated, at most 10.
std::uint64_t min_length(std::string_view value);

// ---- The renderable ----

class Dot final : public vorn::Renderable {
 public:
  // Labels wrap at `label_width` cells (0: never), whatever the graph says.
  explicit Dot(std::string source, std::optional<bool> ascii = std::nullopt,
               std::size_t label_width = graph::DEFAULT_LABEL_WIDTH);
  ~Dot() override;
  Dot(const Dot&) = delete;
  Dot& operator=(const Dot&) = delete;

  const std::string& source() const { return source_; }
  std::optional<bool> ascii() const { return ascii_; }
  std::size_t label_width() const { return label_width_; }

  // The parse of the source, computed on first use.
  const DotResult<DotGraph>& parsed() const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The drawing's full width for both bounds when the source draws; the
  // options' max_width otherwise.
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  const layout::DrawResult* drawing(bool ascii) const;

  std::string source_;
  std::optional<bool> ascii_;
  std::size_t label_width_;
  std::unique_ptr<diagram::Once<DotResult<DotGraph>>> parsed_;
  std::unique_ptr<diagram::Once<layout::DrawResult>> unicode_;
  std::unique_ptr<diagram::Once<layout::DrawResult>> plain_;
};

}  // namespace vorn_diagram::dot
