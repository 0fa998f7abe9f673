// vorn::protocol, highlighting: colouring text (`Highlighter`), highlighting
// source code (`CodeHighlighter` and what it returns), drawing fenced code
// blocks (`FenceRenderer`), and how a console is given a code highlighter.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/color.h"
#include "vorn/result.h"
#include "vorn/segment.h"
#include "vorn/style.h"

namespace vorn {

class Console;
struct ConsoleOptions;
class Text;

// Adds spans to text. Shared between threads: implementations must be safe to
// call concurrently, or be added to a console through add_highlighter, which
// serialises them.
class Highlighter {
 public:
  virtual ~Highlighter() = default;
  virtual void highlight(Text& text) const = 0;
};

// A style over bytes [start, end) of one line of highlighted code.
struct HighlightSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  Style style;

  bool operator==(const HighlightSpan&) const = default;
};

struct HighlightedLine {
  std::vector<HighlightSpan> spans;
  // Style of the line break after the line.
  std::optional<Style> newline_style;

  bool operator==(const HighlightedLine&) const = default;
};

struct HighlightedCode {
  // One entry per line of the code split at "\n".
  std::vector<HighlightedLine> lines;
  // The theme's background colour, if it has one.
  std::optional<Color> background;
  // Style of text that no span covers.
  Style default_style;

  bool operator==(const HighlightedCode&) const = default;
};

class HighlightError {
 public:
  enum class Kind { UnknownTheme, Failed };

  static HighlightError unknown_theme(std::string name) {
    return HighlightError(Kind::UnknownTheme, std::move(name));
  }
  static HighlightError failed(std::string detail) {
    return HighlightError(Kind::Failed, std::move(detail));
  }

  Kind kind() const { return kind_; }
  // The theme name (UnknownTheme) or the detail (Failed).
  const std::string& detail() const { return detail_; }
  // "unknown syntax theme \"name\"" (name as a quoted literal, see
  // protocol::quote_literal) or "syntax highlighting failed: {detail}".
  std::string message() const;

  bool operator==(const HighlightError&) const = default;

 private:
  HighlightError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// The syntax-highlighting engine behind code blocks. Shared between threads.
class CodeHighlighter {
 public:
  virtual ~CodeHighlighter() = default;
  // 1.
  virtual Result<HighlightedCode, HighlightError> highlight(std::string_view code,
                                                            std::string_view language,
                                                            std::string_view theme) const = 0;
  // 2. The theme used when none is asked for.
  virtual std::string default_theme() const = 0;
  // 3.
  virtual std::vector<std::string> themes() const = 0;
  // 4.
  virtual std::vector<std::string> languages() const = 0;
  // 5.
  virtual std::optional<std::string> language_for_path(std::string_view path) const = 0;
  // 6. The theme's style for a token type such as "Text" or "Comment".
  virtual std::optional<Style> token_style(std::string_view theme,
                                           std::string_view token_type) const = 0;
};

// Draws fenced code blocks of chosen languages. Shared between threads.
class FenceRenderer {
 public:
  virtual ~FenceRenderer() = default;
  // The fence's segments, every line ending in a "\n" segment, or nothing to
  // decline (the block is then highlighted normally).
  virtual std::optional<std::vector<Segment>> render_fence(std::string_view language,
                                                           std::string_view code,
                                                           const Console& console,
                                                           const ConsoleOptions& options) const = 0;
};

// What a console uses to colour code.
struct CodeHighlighting {
  std::optional<std::string> theme;
  std::shared_ptr<const CodeHighlighter> highlighter;
};

// Accepts a code highlighting setting; the console implements it.
class ConsoleCodeHighlighting {
 public:
  virtual ~ConsoleCodeHighlighting() = default;
  // Replaces (or, with nothing, clears) the previous setting.
  virtual void set_code_highlighting(std::optional<CodeHighlighting> highlighting) = 0;
};

namespace protocol {

using vorn::CodeHighlighter;
using vorn::CodeHighlighting;
using vorn::ConsoleCodeHighlighting;
using vorn::FenceRenderer;
using vorn::HighlightedCode;
using vorn::HighlightedLine;
using vorn::HighlightError;
using vorn::HighlightSpan;
using vorn::Highlighter;

}  // namespace protocol

}  // namespace vorn
