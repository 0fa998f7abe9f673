// vorn::protocol: the interfaces through which the engine's parts meet.
//
// `Renderable` is what everything printable implements; `Highlighter`,
// `CodeHighlighter` and `FenceRenderer` colour text, highlight source code and
// draw fenced code blocks; `RenderEnvironment` describes the output target a
// console renders for; `LineRenderable` and `OwnedTableRows` are the streaming
// interfaces of tables. Render regions stamp every segment a renderable draws
// with the id of the region that drew it (style metadata key "vorn.region"), so
// that tools can map output cells back to their origin.
//
// The operations take a `Console` and `ConsoleOptions` (vorn/console.h), which
// are only declared here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/color.h"
#include "vorn/measure.h"
#include "vorn/result.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"

namespace vorn {

class Console;
struct ConsoleOptions;

// Where content sits across a width.
enum class HorizontalAlign { Left, Center, Right };
// Where content sits within a taller space.
enum class VerticalAlign { Top, Middle, Bottom };

// Everything that can be displayed. Only vorn_render has no default.
class Renderable {
 public:
  virtual ~Renderable() = default;

  // 1. The output, with line breaks as segments holding "\n".
  virtual std::vector<Segment> vorn_render(const Console& console,
                                           const ConsoleOptions& options) const = 0;
  // 2. Minimum and maximum width in cells. Default: both the options' max_width.
  virtual Measurement measure(const Console& console, const ConsoleOptions& options) const;
  // 3. Print at the measured width rather than the full width. Default: false.
  virtual bool fit_to_measurement() const { return false; }
  // 4. The text this renderable is, when it is one. Default: none.
  virtual std::optional<Text> printed_text() const { return std::nullopt; }
  // 5. The vertical placement it asks for inside a taller space. Default: none.
  virtual std::optional<VerticalAlign> vertical() const { return std::nullopt; }
};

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

enum class SixelSupport { Unsupported, Inferred, Confirmed };

// The capabilities assumed for an output target.
struct TargetCapabilities {
  std::size_t width = 0;
  std::size_t height = 0;
  // Absent: the target shows no colour.
  std::optional<ColorSystem> color_system;
  SixelSupport sixel = SixelSupport::Unsupported;
  bool interactive = false;
  bool unicode = true;
  bool hyperlinks = true;

  bool operator==(const TargetCapabilities&) const = default;
};

// The output target a console renders for (implemented by render targets).
class RenderEnvironment {
 public:
  virtual ~RenderEnvironment() = default;
  virtual TargetCapabilities capabilities() const = 0;
};

// Accepts a render environment; the console implements it.
class ConsoleEnvironment {
 public:
  virtual ~ConsoleEnvironment() = default;
  // Replaces the previous environment.
  virtual void set_render_environment(std::shared_ptr<const RenderEnvironment> environment) = 0;
};

// Accepts a code highlighting setting; the console implements it.
class ConsoleCodeHighlighting {
 public:
  virtual ~ConsoleCodeHighlighting() = default;
  // Replaces (or, with nothing, clears) the previous setting.
  virtual void set_code_highlighting(std::optional<CodeHighlighting> highlighting) = 0;
};

// The failure a line callback may report: an OS error number (0 when the
// failure is not one) and its text.
struct LineCallbackError {
  int os_error = 0;
  std::string message;

  bool operator==(const LineCallbackError&) const = default;
};

// Receives one rendered line (no newline segments), which it owns.
using LineCallback = std::function<Result<Unit, LineCallbackError>(Line&& line)>;

// Renderables that hand out their output one finished line at a time.
class LineRenderable {
 public:
  virtual ~LineRenderable() = default;
  // Calls `callback` per line in display order; stops at its first failure and
  // returns it unchanged; otherwise succeeds.
  virtual Result<Unit, LineCallbackError> try_for_each_line(const Console& console,
                                                            const ConsoleOptions& options,
                                                            const LineCallback& callback) const = 0;
};

// Renderables that take rows of owned strings (each read as console markup).
class OwnedTableRows {
 public:
  virtual ~OwnedTableRows() = default;
  // Appends the rows (the strings are moved) and returns the receiver.
  virtual OwnedTableRows& extend_owned_rows(std::vector<std::vector<std::string>> rows) = 0;
};

// ---- Render regions ----

using RegionId = std::uint64_t;

// A segment belongs to region N when its style metadata holds this key with the
// integer value N.
inline constexpr std::string_view REGION_KEY = "vorn.region";

struct RegionRole {
  enum class Kind { Panel, Table, HeadCell, BodyCell, FootCell, Rule, Heading, CodeBlock };

  Kind kind = Kind::Panel;
  // Body row index (BodyCell).
  std::size_t row = 0;
  // Column index (HeadCell, BodyCell, FootCell).
  std::size_t column = 0;
  // Heading level (Heading).
  std::uint32_t level = 0;

  static RegionRole panel() { return {Kind::Panel}; }
  static RegionRole table() { return {Kind::Table}; }
  static RegionRole head_cell(std::size_t column) { return {Kind::HeadCell, 0, column}; }
  static RegionRole body_cell(std::size_t row, std::size_t column) {
    return {Kind::BodyCell, row, column};
  }
  static RegionRole foot_cell(std::size_t column) { return {Kind::FootCell, 0, column}; }
  static RegionRole rule() { return {Kind::Rule}; }
  static RegionRole heading(std::uint32_t level) { return {Kind::Heading, 0, 0, level}; }
  static RegionRole code_block() { return {Kind::CodeBlock}; }

  bool operator==(const RegionRole&) const = default;
};

// What a region sink is told about a region.
struct RegionInfo {
  RegionRole role;
  std::optional<std::string> label;
  std::optional<std::string> link;

  RegionInfo() = default;
  explicit RegionInfo(RegionRole role) : role(role) {}

  // The info with `text`, stripped of leading and trailing Unicode white space,
  // as its label; nothing left gives no label.
  RegionInfo with_label(std::string_view text) const&;
  RegionInfo with_label(std::string_view text) &&;

  bool operator==(const RegionInfo&) const = default;
};

// Receives nested enter/exit pairs from renders. Shared between threads: an
// implementation that is used by several renders at once must lock itself.
class RegionSink {
 public:
  virtual ~RegionSink() = default;
  virtual RegionId enter(const RegionInfo& info) = 0;
  virtual void exit(RegionId id) = 0;
};

// Calls the sink's exit with the id when it ends. Move-only.
class RegionGuard {
 public:
  RegionGuard(std::shared_ptr<RegionSink> sink, RegionId id) : sink_(std::move(sink)), id_(id) {}
  RegionGuard(RegionGuard&& other) noexcept : sink_(std::move(other.sink_)), id_(other.id_) {}
  RegionGuard& operator=(RegionGuard&& other) noexcept;
  RegionGuard(const RegionGuard&) = delete;
  RegionGuard& operator=(const RegionGuard&) = delete;
  ~RegionGuard();

  RegionId id() const { return id_; }

 private:
  std::shared_ptr<RegionSink> sink_;
  RegionId id_ = 0;
};

namespace protocol {

using vorn::CodeHighlighter;
using vorn::CodeHighlighting;
using vorn::ConsoleCodeHighlighting;
using vorn::ConsoleEnvironment;
using vorn::FenceRenderer;
using vorn::HighlightedCode;
using vorn::HighlightedLine;
using vorn::HighlightError;
using vorn::HighlightSpan;
using vorn::Highlighter;
using vorn::HorizontalAlign;
using vorn::LineRenderable;
using vorn::OwnedTableRows;
using vorn::RegionGuard;
using vorn::RegionId;
using vorn::RegionInfo;
using vorn::RegionRole;
using vorn::RegionSink;
using vorn::Renderable;
using vorn::RenderEnvironment;
using vorn::TargetCapabilities;
using vorn::VerticalAlign;

// The renderable's measurement under the options: (0, 0) when max_width is 0
// (the renderable is not asked) or when its maximum is 0; otherwise the maximum
// lowered to max_width and the minimum lowered to that maximum.
Measurement get_measurement(const Console& console, const ConsoleOptions& options,
                            const Renderable& renderable);

// Stamps every non-control segment with `id` under REGION_KEY, in place. A
// segment whose first REGION_KEY entry is already an integer keeps it (inner
// regions win); a non-integer entry is replaced in place; otherwise the entry
// is appended. Unstyled segments get a style holding only the key.
void tag_region(std::span<Segment> segments, RegionId id);

// The id stamped in the style: the first REGION_KEY entry of its metadata when
// that is a non-negative integer; none otherwise.
std::optional<RegionId> region_of(const Style& style);

// A double-quoted literal: backslash before '"' and '\\'; tab, carriage return,
// newline and NUL as \t \r \n \0; other control characters as \u{hex}.
std::string quote_literal(std::string_view text);

namespace detail {
// The console's region sink, or nullptr.
const std::shared_ptr<RegionSink>* region_sink_of(const Console& console);
}  // namespace detail

// Renders a region that reports itself. Without a sink: exactly render(), and
// `label` is not called. Otherwise enter(RegionInfo(role).with_label(label())),
// render(), tag the result with the id, exit (also when render throws), and
// return the tagged segments. `label` returns something convertible to
// std::string_view (or an optional of it: none gives no label).
template <typename LabelFn, typename RenderFn>
std::vector<Segment> report_region(const Console& console, RegionRole role, LabelFn&& label,
                                   RenderFn&& render) {
  const std::shared_ptr<RegionSink>* sink = detail::region_sink_of(console);
  if (sink == nullptr || !*sink) return std::forward<RenderFn>(render)();
  RegionInfo info(role);
  auto text = std::forward<LabelFn>(label)();
  if constexpr (requires { text.has_value(); }) {
    if (text.has_value()) info = std::move(info).with_label(*text);
  } else {
    info = std::move(info).with_label(text);
  }
  RegionGuard guard(*sink, (*sink)->enter(info));
  std::vector<Segment> out = std::forward<RenderFn>(render)();
  tag_region(out, guard.id());
  return out;
}

// For renderers that produce output piece by piece: with a sink, makes the info
// (describe()), enters it and returns the guard whose id the renderer passes to
// tag_region; without one, returns none and does not call describe.
template <typename DescribeFn>
std::optional<RegionGuard> enter_region(const Console& console, DescribeFn&& describe) {
  const std::shared_ptr<RegionSink>* sink = detail::region_sink_of(console);
  if (sink == nullptr || !*sink) return std::nullopt;
  RegionInfo info = std::forward<DescribeFn>(describe)();
  RegionId id = (*sink)->enter(info);
  return std::optional<RegionGuard>(std::in_place, *sink, id);
}

}  // namespace protocol

}  // namespace vorn
