// vorn_mermaid::flowchart: the reader of Mermaid flowcharts.
//
// `parse` reads the common flowchart subset (header and direction, node shapes
// by bracket form, chained and fanned-out links with their line styles, end
// marks, lengths and labels; subgraph and styling lines are skipped), names
// the other Mermaid diagram types, and stops at the first error with its line.
// It is bounded for untrusted text: at most 65536 bytes, 500 nodes and 2000
// edges, and each statement is scanned forward once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"
#include "vorn_diagram/graph.h"

namespace vorn_mermaid::flowchart {

inline constexpr std::size_t MAX_SOURCE = 65536;
inline constexpr std::size_t MAX_NODES = 500;
inline constexpr std::size_t MAX_EDGES = 2000;
inline constexpr std::uint64_t MAX_LINK_LENGTH = 10;

struct Flowchart {
  std::vector<vorn_diagram::graph::Node> nodes;  // in order of first mention
  std::vector<vorn_diagram::graph::Edge> edges;  // in order of creation
  // What the text drawing simplifies.
  std::vector<std::string> notes;
  // The subgraphs: their titles and nodes (those of nested ones too).
  std::vector<vorn_diagram::graph::Group> groups;
  // The front matter's `title:`, when it has one.
  std::optional<std::string> title;
  vorn_diagram::graph::Direction direction = vorn_diagram::graph::Direction::TD;
};

class ParseError {
 public:
  enum class Kind : std::uint8_t { Empty, Unsupported, TooLarge, Syntax };

  static ParseError empty() { return ParseError(Kind::Empty, {}, 0); }
  static ParseError unsupported(std::string name) { return ParseError(Kind::Unsupported, std::move(name), 0); }
  static ParseError too_large(std::string detail) { return ParseError(Kind::TooLarge, std::move(detail), 0); }
  static ParseError syntax(std::string message, std::size_t line) {
    return ParseError(Kind::Syntax, std::move(message), line);
  }

  Kind kind() const { return kind_; }
  // The diagram type's name, the size detail or the syntax message.
  const std::string& detail() const { return detail_; }
  // The line of a syntax error (from 1); 0 otherwise.
  std::size_t line() const { return line_; }
  // "the diagram is empty", "{} diagrams are not drawn as text", "the diagram
  // is too large: {}" or "line {}: {}".
  std::string display() const;

  bool operator==(const ParseError&) const = default;

 private:
  ParseError(Kind kind, std::string detail, std::size_t line)
      : kind_(kind), detail_(std::move(detail)), line_(line) {}
  Kind kind_;
  std::string detail_;
  std::size_t line_;
};

vorn::Result<Flowchart, ParseError> parse(std::string_view source);

// A label as drawn: outer quotes and backticks dropped, "#name;" entities and
// "<br>" forms decoded, controls removed, each line trimmed.
std::string clean_label(std::string_view text);

// `text` without C0 and C1 controls, cut to `max` characters followed by "…"
// when longer.
std::string printable(std::string_view text, std::size_t max);

}  // namespace vorn_mermaid::flowchart
