#pragma once
// vorn_ext::capabilities: what the terminal can show, and where each answer came
// from.
//
// Detection reads the outside world only through an Environment: the process
// (SystemEnvironment) or a given set of facts (MapEnvironment, for tests and for
// callers that describe another terminal). Every answer of a Report is a Field:
// its value, the Origin that decided it and a reason in words. Nothing here
// fails: unusable settings become warnings of the report.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vorn/protocol/renderable.h"

namespace vorn::json {
class Node;
}  // namespace vorn::json

namespace vorn_ext::capabilities {

// A terminal size in character cells.
struct TerminalSize {
  std::size_t width = 0;
  std::size_t height = 0;

  bool operator==(const TerminalSize&) const = default;
};

// The size of one character cell in pixels.
struct PixelSize {
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  bool operator==(const PixelSize&) const = default;
};

// How detection reads the outside world.
class Environment {
 public:
  virtual ~Environment() = default;
  // The value of an environment variable; none when absent. An empty value is
  // returned as an empty text (detection treats it as absent).
  virtual std::optional<std::string> var(std::string_view name) const = 0;
  // Whether output goes to a terminal.
  virtual bool is_terminal() const = 0;
  // The terminal size in cells, when known.
  virtual std::optional<TerminalSize> size() const = 0;
  // Whether the process runs on Windows; false unless overridden.
  virtual bool is_windows() const { return false; }
  // The size of one cell in pixels, when known; none unless overridden.
  virtual std::optional<PixelSize> cell_pixels() const { return std::nullopt; }
};

// The running process: its environment variables and standard output. Reads the
// live state at every call.
class SystemEnvironment final : public Environment {
 public:
  // The variable, or none when it is absent or not valid UTF-8.
  std::optional<std::string> var(std::string_view name) const override;
  // Whether standard output (descriptor 1) is a terminal.
  bool is_terminal() const override;
  // None off a terminal; else the size of an engine console built with default
  // settings (COLUMNS and LINES, else the window size, else 80 by 25).
  std::optional<TerminalSize> size() const override;
  // From the window-size query of standard output (cell_pixels_from_window);
  // none off a terminal or when the query fails.
  std::optional<PixelSize> cell_pixels() const override;
};

// The cell size in pixels from a window-size reply: none when rows or columns
// is 0, or columns exceed the pixel width, or rows exceed the pixel height;
// else (pixel width / columns, pixel height / rows).
std::optional<PixelSize> cell_pixels_from_window(std::uint16_t rows, std::uint16_t columns,
                                                 std::uint16_t pixel_width,
                                                 std::uint16_t pixel_height);

// A given set of facts. Its Environment operations return the fields; `var`
// looks names up exactly (case-sensitive).
class MapEnvironment final : public Environment {
 public:
  std::map<std::string, std::string, std::less<>> vars;
  std::optional<TerminalSize> terminal_size;
  std::optional<PixelSize> cell_pixel_size;
  bool terminal = false;
  bool windows = false;

  // Sets (or replaces) a variable; returns *this so that calls chain.
  MapEnvironment& var(std::string_view name, std::string_view value);

  std::optional<std::string> var(std::string_view name) const override;
  bool is_terminal() const override { return terminal; }
  std::optional<TerminalSize> size() const override { return terminal_size; }
  bool is_windows() const override { return windows; }
  std::optional<PixelSize> cell_pixels() const override { return cell_pixel_size; }
};

// Colour depth, from least to most.
enum class ColorDepth : std::uint8_t { None, Ansi16, Ansi256, TrueColor };

// Terminal image protocol.
enum class Graphics : std::uint8_t { None, Sixel, Kitty, Iterm };

// Where an answer came from.
struct Origin {
  enum class Kind : std::uint8_t { Override, Environment, Default, Inferred };

  Kind kind = Kind::Default;
  // The variable's name, for Kind::Environment; empty otherwise.
  std::string variable;

  static Origin overridden() { return {Kind::Override, {}}; }
  static Origin defaulted() { return {Kind::Default, {}}; }
  static Origin inferred() { return {Kind::Inferred, {}}; }
  // Kind::Environment naming `name`.
  static Origin from_var(std::string_view name) { return {Kind::Environment, std::string(name)}; }

  // "override", "environment (NAME)", "default" or "inferred".
  std::string display() const;

  bool operator==(const Origin&) const = default;
};

// One answer: its value, where it came from and why.
template <typename T>
struct Field {
  T value{};
  Origin origin;
  std::string reason;

  Field() = default;
  Field(T value, Origin origin, std::string_view reason)
      : value(std::move(value)), origin(std::move(origin)), reason(reason) {}

  bool operator==(const Field&) const = default;
};

// The caller's explicit choices; none means "detect". Not validated.
struct CapabilityOverrides {
  std::optional<ColorDepth> color;
  std::optional<bool> unicode;
  std::optional<bool> hyperlinks;
  std::optional<Graphics> graphics;
  std::optional<bool> sixel;
  std::optional<bool> animation;
  std::optional<bool> interactive;
  std::optional<std::size_t> width;
  std::optional<std::size_t> height;

  bool operator==(const CapabilityOverrides&) const = default;
};

// One display row of a report: name, value text, origin and reason.
struct ReportRow {
  std::string_view name;
  std::string value;
  const Origin* origin = nullptr;
  std::string_view reason;
};

// Everything detection found. A plain value.
struct Report {
  Field<ColorDepth> color;
  Field<bool> unicode;
  Field<bool> hyperlinks;
  Field<Graphics> graphics;
  Field<bool> sixel;
  Field<std::size_t> width;
  Field<std::size_t> height;
  Field<bool> interactive;
  Field<bool> animation;
  // Name of the terminal program, when known.
  std::optional<std::string> terminal;
  // Display name of the continuous-integration system, when detected.
  std::optional<std::string> ci;
  // One message per unusable setting, in detection order.
  std::vector<std::string> warnings;

  // Replaces every field whose override is given with that value, origin
  // override and reason "override"; a given `graphics` without `sixel` also sets
  // `sixel` to (graphics == Sixel). terminal, ci and warnings are kept.
  void apply(const CapabilityOverrides& overrides);

  // The nine display rows: color, unicode, hyperlinks, graphics, sixel, width,
  // height, interactive, animation. The rows refer into this report.
  std::vector<ReportRow> rows() const;

  // The JSON document: one object whose members keep the order of the fields;
  // each field is {"value", "origin", "reason"}; an origin from a variable is
  // {"environment": NAME}.
  vorn::json::Node to_json() const;

  bool operator==(const Report&) const = default;
};

// The detection entry point.
struct Capabilities {
  // Reads `environment`, lays `overrides` over what it found and returns the
  // report. Never fails; same answers in give the same report.
  static Report detect_with(const Environment& environment, const CapabilityOverrides& overrides);
};

// "1", "on", "yes", "true" -> true; "0", "no", "off", "false" -> false; after
// trimming Unicode White_Space and ignoring ASCII case. Anything else: none.
std::optional<bool> parse_bool(std::string_view text);

// "0"/"no"/"off"/"none"/"false" None; "16"/"ansi"/"standard" Ansi16;
// "256"/"8bit"/"eightbit" Ansi256; "16m"/"24bit"/"truecolor" TrueColor; trimmed,
// ASCII case ignored. Anything else: none.
std::optional<ColorDepth> parse_color_depth(std::string_view text);

// "0"/"no"/"off"/"none"/"false" None; "sixel"; "kitty"; "iterm"/"iterm2"; trimmed,
// ASCII case ignored. Anything else: none.
std::optional<Graphics> parse_graphics(std::string_view text);

// The row texts of a colour depth ("none", "16", "256", "truecolor") and an
// image protocol ("none", "sixel", "kitty", "iterm").
std::string_view color_depth_text(ColorDepth depth);
std::string_view graphics_text(Graphics graphics);

// Returns `text` with every C0 and C1 control character, DEL, and the
// bidirectional formatting characters (U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069) written as "\u{hex}" (lower-case hexadecimal, no leading
// zeros), so that text taken from the environment can be shown safely.
// Every other character, and any malformed byte, is copied unchanged.
std::string escape_controls(std::string_view text);

// A printable table of a report: "Capability", "Value" and "Source" columns,
// then terminal, ci and warning rows. Refers to the report, which must outlive
// it.
namespace detail {

// A number setting: Unicode White_Space trimmed, one optional leading "+", then
// ASCII digits only, with a value of at most `max`. None otherwise (a lone "+"
// and the empty text included).
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

}  // namespace detail

class CapabilityReport final : public vorn::Renderable {
 public:
  explicit CapabilityReport(const Report& report) : report_(&report) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

 private:
  const Report* report_;
};

}  // namespace vorn_ext::capabilities
