// vorn::console: the engine's Console, its construction from the process
// environment, the render options handed to every render, rendering and
// printing, terminal output with SGR sequences and OSC 8 hyperlinks, per-thread
// capture, and the building of printable text from strings.
//
// A Console is built by ConsoleBuilder::build. Renders only read it, from any
// thread; its only shared mutable state is the capture map (one mutex, held
// only to look up, push, pop or append) and the highlighters added through
// add_highlighter (each locked on its own). Prints write to standard output
// (file descriptor 1) with one write(2) per print under a process-wide lock, so
// prints from several threads never interleave; write errors are ignored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/cells.h"
#include "vorn/color.h"
#include "vorn/control.h"
#include "vorn/emoji.h"
#include "vorn/errors.h"
#include "vorn/justify.h"
#include "vorn/measure.h"
#include "vorn/protocol/environment.h"
#include "vorn/protocol/highlight.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/theme.h"

namespace vorn {

class RegionSink;

struct ConsoleSize {
  std::size_t width = 0;
  std::size_t height = 0;

  bool operator==(const ConsoleSize&) const = default;
};

// The constraints handed to every render. A plain value.
struct ConsoleOptions {
  // The console's size; renderables do not change it.
  ConsoleSize size;
  bool legacy_windows = false;
  // Narrowest width the renderable may use.
  std::size_t min_width = 1;
  // Width the renderable must fit; with 0 nothing is rendered.
  std::size_t max_width = 0;
  bool is_terminal = false;
  // "utf-8", or "ascii" for an ASCII-only console.
  std::string encoding = "utf-8";
  std::size_t max_height = 0;
  // Default means none; a text's own setting wins.
  Justify justify = Justify::Default;
  std::optional<Overflow> overflow;
  std::optional<bool> no_wrap;
  // Overrides of the console's switches.
  std::optional<bool> highlight;
  std::optional<bool> markup;
  // Exact height asked for.
  std::optional<std::size_t> height;

  // A copy with min_width and max_width set to `width`.
  ConsoleOptions update_width(std::size_t width) const;
  // A copy with min_width and max_width set to `width`, and height and
  // max_height set to `height`.
  ConsoleOptions update_dimensions(std::size_t width, std::size_t height) const;
  // True unless the encoding begins with "utf", compared without regard to
  // ASCII case ("UTF-8" and "utf8" are not ASCII-only; "ascii" and names
  // shorter than three characters are).
  bool ascii_only() const;

  bool operator==(const ConsoleOptions&) const = default;
};

// Seconds as a double; the console's time source.
using Clock = std::function<double()>;

// The default clock: seconds since a process-wide start instant taken the first
// time any default clock is read; monotonic.
double default_clock();

// What ConsoleBuilder::build reads from the process. Tests pass their own.
struct BuildEnvironment {
  // The variable's bytes, or none when unset.
  std::function<std::optional<std::string>(const char* name)> getenv;
  // Whether file descriptor 1 is a terminal.
  std::function<bool()> stdout_is_terminal;
  // The terminal window size on standard output (columns, rows), or none.
  std::function<std::optional<ConsoleSize>()> window_size;

  // The real process environment.
  static BuildEnvironment process();
};

class Console;

// Settings for a console; every unset one is filled from the environment by
// build.
struct ConsoleBuilder {
  std::optional<std::size_t> width;
  std::optional<std::size_t> height;
  std::optional<std::size_t> tab_size;
  std::optional<Clock> clock;
  // An explicit choice, which may be "no colour system" (an empty inner value).
  std::optional<std::optional<ColorSystem>> color_system;
  std::optional<bool> is_terminal;
  std::optional<bool> no_color;
  std::optional<bool> emoji;
  std::optional<bool> highlight;
  std::optional<bool> legacy_windows;
  std::optional<bool> safe_box;
  std::optional<bool> ascii_only;
  std::optional<bool> markup;
  std::optional<emoji::EmojiVariant> emoji_variant;
  // The terminal widths the console measures with while it renders; unset,
  // the running thread's (see cells::current_profile).
  std::optional<cells::WidthProfile> width_profile;

  // Replaces the builder's theme (dropping any earlier one).
  ConsoleBuilder& theme(Theme theme);
  // The same with a shared theme, which consoles built from this builder share
  // instead of copying.
  ConsoleBuilder& theme(std::shared_ptr<const Theme> theme);
  // The theme set, or nullptr.
  const Theme* theme_setting() const { return theme_.get(); }

  // The console, with every unset setting taken from the process environment:
  // is_terminal from fd 1; no_color from a non-empty NO_COLOR; the colour system
  // from the terminal flag, TERM and COLORTERM; width and height from COLUMNS
  // and LINES, else the window size, else 80 and 25; the default clock and
  // theme; tab size 8; emoji, highlight, safe_box and markup on; legacy_windows
  // and ascii_only off. Never fails.
  Console build() const;
  // As build, reading `env` instead of the process.
  Console build_with(const BuildEnvironment& env) const;

 private:
  std::shared_ptr<const Theme> theme_;
};

// A highlighter behind a mutex, for one that may be used by one thread at a time.
class LockedHighlighter final : public Highlighter {
 public:
  explicit LockedHighlighter(std::unique_ptr<Highlighter> inner) : inner_(std::move(inner)) {}
  void highlight(Text& text) const override;

 private:
  std::unique_ptr<Highlighter> inner_;
  mutable std::mutex mutex_;
};

// The full-screen update: each line drawn at an absolute cursor position.
struct ScreenUpdate final : Renderable {
  Lines lines;
  // 0-based column and row of the first line's top-left cell.
  std::size_t x = 0;
  std::size_t y = 0;

  ScreenUpdate() = default;
  ScreenUpdate(Lines lines, std::size_t x, std::size_t y)
      : lines(std::move(lines)), x(x), y(y) {}

  // For each line i: a control segment "\x1b[{y+i+1};{x+1}H" and copies of its
  // segments; no newlines. Console and options are not consulted.
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
};

// Ends by removing the last theme of the console's stack unless it is the
// only one. Move-only.
class ThemeContext {
 public:
  explicit ThemeContext(Console& console) : console_(&console) {}
  ThemeContext(ThemeContext&& other) noexcept : console_(std::exchange(other.console_, nullptr)) {}
  ThemeContext& operator=(ThemeContext&&) = delete;
  ThemeContext(const ThemeContext&) = delete;
  ~ThemeContext();

 private:
  Console* console_;
};

// One capture buffer per nested record, per thread.
using CaptureMap = std::unordered_map<std::uint64_t, std::vector<std::vector<Segment>>>;

// The capture map, locked for as long as this lives.
class CaptureLock {
 public:
  CaptureLock(std::mutex& mutex, CaptureMap& map) : lock_(mutex), map_(&map) {}
  CaptureMap& map() { return *map_; }

 private:
  std::unique_lock<std::mutex> lock_;
  CaptureMap* map_;
};

// The running thread's capture; pops its top buffer when it ends unless pop
// was called. Move-only.
class CaptureGuard {
 public:
  explicit CaptureGuard(const Console& console) : console_(&console) {}
  CaptureGuard(CaptureGuard&& other) noexcept : console_(std::exchange(other.console_, nullptr)) {}
  CaptureGuard& operator=(CaptureGuard&&) = delete;
  CaptureGuard(const CaptureGuard&) = delete;
  ~CaptureGuard();

  // Removes and returns the running thread's top buffer (an empty list when
  // the thread has no capture); the thread's entry goes when its stack empties.
  std::vector<Segment> pop();

 private:
  const Console* console_;
};

// Settings of Console::render_str_with.
struct RenderStrOptions {
  // Base style of the resulting text.
  StyleType style;
  // Used instead of the console's highlighters (and the repr patterns).
  const Highlighter* highlighter = nullptr;
  std::optional<bool> emoji;
  std::optional<bool> markup;
  std::optional<bool> highlight;
  std::optional<Overflow> overflow;
  // Default leaves the text's justification unset.
  Justify justify = Justify::Default;
};

class Console final : public ConsoleEnvironment, public ConsoleCodeHighlighting {
 public:
  // build with every setting unset.
  static Console create();

  Console(Console&&) noexcept;
  Console& operator=(Console&&) noexcept;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() override;

  // ---- Settings ----
  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  ConsoleSize size() const { return {width_, height_}; }
  std::size_t tab_size() const { return tab_size_; }
  bool is_terminal() const { return is_terminal_; }
  bool no_color() const { return no_color_; }
  bool emoji() const { return emoji_; }
  bool highlight() const { return highlight_; }
  bool legacy_windows() const { return legacy_windows_; }
  bool safe_box() const { return safe_box_; }
  bool ascii_only() const { return ascii_only_; }
  bool markup() const { return markup_; }
  std::optional<emoji::EmojiVariant> emoji_variant() const { return emoji_variant_; }
  std::optional<ColorSystem> color_system() const { return color_system_; }
  // The width profile put on the thread while this console renders, if any.
  std::optional<cells::WidthProfile> width_profile() const { return width_profile_; }
  // The style laid under every rendered text: the engine console has none of
  // its own, so this is always the null style.
  const Style& base_style() const;

  const std::vector<std::shared_ptr<const Highlighter>>& highlighters() const {
    return highlighters_;
  }
  const std::optional<CodeHighlighting>& code_highlighting() const { return code_highlighting_; }
  const std::shared_ptr<const RenderEnvironment>& render_environment() const {
    return render_environment_;
  }
  const std::shared_ptr<RegionSink>& region_sink() const { return region_sink_; }
  // Installs (or, with nullptr, removes) the region sink.
  void set_region_sink(std::shared_ptr<RegionSink> sink) { region_sink_ = std::move(sink); }

  // The default options: size (width, height); min_width 1; max_width width;
  // max_height height; encoding "ascii" when ascii_only else "utf-8"; the
  // terminal and legacy flags; everything else unset.
  ConsoleOptions options() const;

  // ---- Rendering ----

  // vorn_render at the default options (nothing when the width is 0). Nothing
  // is split or cropped.
  std::vector<Segment> render(const Renderable& renderable) const;
  // vorn_render at `options` (nothing when their max_width is 0).
  std::vector<Segment> render(const Renderable& renderable, const ConsoleOptions& options) const;
  // render_segments_with at the default options.
  std::vector<Segment> render_segments(const Renderable& renderable) const;
  // The print render: printed text or alignment for the options' justify,
  // fit-to-measurement, and every line cropped to the console's width.
  std::vector<Segment> render_segments_with(const Renderable& renderable,
                                            const ConsoleOptions& options) const;
  // render_segments_with handed to `sink` a line at a time (the line cropped to
  // the console's width, then its newline), never held whole.
  void render_segments_stream(const Renderable& renderable, const ConsoleOptions& options,
                              SegmentSink& sink) const;
  // render_lines_styled with no style.
  Lines render_lines(const Renderable& renderable, const ConsoleOptions& options, bool pad) const;
  // The render split into lines; a non-null style is laid under every segment;
  // with `pad` every line is exactly max_width cells (padded in the style);
  // with a height in the options, lines are cut or filled up to it.
  Lines render_lines_styled(const Renderable& renderable, const ConsoleOptions& options,
                            const std::optional<Style>& style, bool pad) const;

  // ---- Printing: each ends with emit_end and a newline ----

  void print(const Renderable& renderable) const;
  void print_with(const Renderable& renderable, const ConsoleOptions& options) const;
  // build_text, then render_segments of the text.
  void print_str(std::string_view text) const;
  // build_text, then the text's own render at the default options with
  // `justify` (no alignment, no cropping).
  void print_justified(std::string_view text, Justify justify) const;
  // Nothing for an empty list. Appended (with an unstyled "\n" when `newline`)
  // to the running thread's capture if it has one; otherwise converted by
  // segments_to_string and written with "\n" in one write to standard output.
  void emit_end(std::vector<Segment> segments, bool newline) const;

  // ---- Control output (only on a terminal) ----

  // The segment's text, captured as a control segment or written unchanged.
  void control(const Segment& segment) const;
  void control(const Control& control) const { this->control(control.segment); }
  // control with "\x1b[2J".
  void clear() const;

  // ---- Themes and styles ----

  // The current theme: the last entry of the stack.
  const Theme& theme() const { return *theme_stack_.back(); }
  std::size_t theme_depth() const { return theme_stack_.size(); }
  // With `inherit`, a copy of the current theme extended with `theme` is
  // pushed; without, `theme` itself.
  void push_theme(Theme theme, bool inherit);
  // Removes the last theme unless it is the only one.
  void pop_theme();
  // push_theme with inherit; the guard pops it when it ends.
  [[nodiscard]] ThemeContext use_theme(Theme theme);
  // A Style as it is; a name of the current theme; else parsed as a definition.
  VornResult<Style> get_style(const StyleType& style) const;

  // ---- Highlighters, environment, clock ----

  // Owned by the console from now on; wrapped in a LockedHighlighter.
  void add_highlighter(std::unique_ptr<Highlighter> highlighter);
  void set_code_highlighting(std::optional<CodeHighlighting> highlighting) override;
  void set_render_environment(std::shared_ptr<const RenderEnvironment> environment) override;
  // Seconds from the console's clock.
  double get_time() const;

  // ---- Terminal output, recording, capture ----

  // The output text: control segments only on a terminal; without a colour
  // system bare text; otherwise (colours removed under no_color) every styled
  // segment through Style::render (SGR codes, reset, OSC 8 link).
  std::string segments_to_string(std::span<const Segment> segments) const;
  // Whether the running thread is recording through this console.
  bool capturing() const;
  // The text of every non-control segment, concatenated.
  static std::string segments_to_plain(std::span<const Segment> segments);
  // render_segments, then segments_to_string.
  std::string render_to_string(const Renderable& renderable) const;
  // As render_to_string, with "\n" appended when anything was rendered.
  std::string render_export(const Renderable& renderable) const;

  // The capture map, locked.
  CaptureLock lock_captures() const;
  // The running thread's top buffer in the locked map, or nullptr.
  static std::vector<Segment>* current_capture(CaptureLock& lock);
  // Pushes an empty buffer for the running thread; the guard pops it.
  [[nodiscard]] CaptureGuard start_capture() const;
  // Runs `callback` while collecting what this thread prints through this
  // console, and returns it. Nested records each get their own buffer.
  std::vector<Segment> record(const std::function<void(const Console&)>& callback) const;
  // record, then segments_to_plain.
  std::string export_text(const std::function<void(const Console&)>& callback) const;

  // ---- Text building ----

  // Markup (when the string holds "[") with emoji as the flag says; otherwise
  // emoji codes replaced (flag on) with the console's variant, control
  // characters stripped, no spans. Markup errors are returned.
  VornResult<Text> parse_markup(std::string_view text, bool emoji) const;
  // The string with emoji codes replaced when the console's emoji is on (no
  // variant when the string holds "["); else a copy.
  std::string expand_emoji(std::string_view text) const;
  // The text of the console's printing: markup, emoji, highlighters, repr
  // patterns (when highlight is on); markup spans after highlight spans.
  VornResult<Text> try_build_text(std::string_view text) const;
  // try_build_text; a markup error gives the plain string, emoji replaced,
  // highlighted.
  Text build_text(std::string_view text) const;
  // The text renderables make of their strings; `highlight` defaults to the
  // console's switch. Never fails.
  Text render_str(std::string_view text, std::optional<bool> highlight = std::nullopt) const;
  // As render_str under explicit settings; markup errors are returned.
  VornResult<Text> render_str_with(std::string_view text, const RenderStrOptions& options) const;

 private:
  friend struct ConsoleBuilder;
  friend class CaptureGuard;
  struct CaptureState;
  Console();

  void apply_highlighting(Text& text, bool repr) const;

  std::vector<std::shared_ptr<const Theme>> theme_stack_;
  std::vector<std::shared_ptr<const Highlighter>> highlighters_;
  std::optional<CodeHighlighting> code_highlighting_;
  Clock clock_;
  std::shared_ptr<const RenderEnvironment> render_environment_;
  std::shared_ptr<RegionSink> region_sink_;
  std::size_t width_ = 80;
  std::size_t height_ = 25;
  std::size_t tab_size_ = 8;
  std::unique_ptr<CaptureState> captures_;
  bool is_terminal_ = false;
  bool no_color_ = false;
  bool emoji_ = true;
  bool highlight_ = true;
  bool legacy_windows_ = false;
  bool safe_box_ = true;
  bool ascii_only_ = false;
  bool markup_ = true;
  std::optional<cells::WidthProfile> width_profile_;
  std::optional<emoji::EmojiVariant> emoji_variant_;
  std::optional<ColorSystem> color_system_;
};

// segments_to_string a piece at a time: appends the output text of each piece
// to a string, working out the escape sequences of each distinct style once.
class OutputEncoder {
 public:
  explicit OutputEncoder(const Console& console) : console_(&console) {}
  void append(std::string& out, std::span<const Segment> segments);
  // The line SegmentSink::write_runs describes: the same bytes as append() of
  // its segments.
  void append_runs(std::string& out, bool newline, std::string_view text, std::span<const StyledRun> runs);

 private:
  struct Entry {
    Style style;
    Style::Affixes affixes;
  };
  const Style::Affixes& affixes(const Style& style);

  const Console* console_;
  std::vector<Entry> cache_;
  std::size_t last_ = 0;
  std::size_t next_ = 0;
  // Recently seen style addresses with a copy of the style there and its
  // sequences, placed by address; an entry is used only while the style at
  // its address is made of the very same parts as its copy.
  struct Recent {
    const Style* address = nullptr;
    Style style;
    Style::Affixes affixes;
    // Sequences short enough (the usual ones) are also held here, padded, so
    // that each is copied by one move of the whole array.
    std::array<char, 32> prefix{};
    std::array<char, 16> suffix{};
    std::uint8_t prefix_size = 0;
    std::uint8_t suffix_size = 0;
    bool held = false;
  };
  // The entry for a style handed over by address, placed and filled when the
  // address or its style is new to it.
  const Recent& recent_at(const Style* style);
  using RecentSets = std::array<Recent, 128>;
  // Made on the first styled piece (28 KB: output without styles, most of
  // what goes to files and pipes, never needs them).
  std::unique_ptr<RecentSets> recent_;
  // Where append_runs makes a line; its size only grows, but a room past
  // 1 MiB is let go after its line.
  std::string line_;
};

// The output text of a streamed render, appended to one string: what
// segments_to_string makes of everything written. Lines handed over as runs are
// encoded without segments.
class EncodingSink final : public SegmentSink {
 public:
  EncodingSink(const Console& console, std::string& out) : encoder_(console), out_(out) {}
  void write(std::span<Segment> segments) override;
  void write_runs(bool newline, std::string_view text, std::span<const StyledRun> runs,
                  std::size_t cells) override;
  // Whether anything at all was written (a line of runs counts as its segments).
  bool wrote() const { return count_ != 0; }

 private:
  OutputEncoder encoder_;
  std::string& out_;
  std::size_t count_ = 0;
};

namespace console {

using vorn::CaptureGuard;
using vorn::CaptureLock;
using vorn::Clock;
using vorn::Console;
using vorn::ConsoleBuilder;
using vorn::ConsoleOptions;
using vorn::ConsoleSize;
using vorn::Justify;
using vorn::LockedHighlighter;
using vorn::Overflow;
using vorn::RenderStrOptions;
using vorn::ScreenUpdate;
using vorn::ThemeContext;

// The largest COLUMNS or LINES value taken (as the Python Console takes): no
// terminal is larger, and a console sized past it from the environment cost
// memory and time in proportion to any number there.
inline constexpr std::size_t MAX_DIMENSION = 65536;

// A usable COLUMNS or LINES value: trimmed, ASCII digits with at most one
// leading "+", from 1 to MAX_DIMENSION. Invalid UTF-8 bytes count as other
// characters.
std::optional<std::size_t> parse_dimension(std::string_view value);

// The identity of the running thread for captures: unique for the life of the
// process (a counter, never an OS id that could be reused).
std::uint64_t current_thread_id();

}  // namespace console

}  // namespace vorn
