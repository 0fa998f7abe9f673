#pragma once
// Cli: the parsed options record of one invocation.
//
// Filled by parse_inner (parser.h) and only read afterwards. A plain value:
// copies own every text, list, map and style. Fields are named after their
// options; an optional field without a value means the option was not given.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vorn/box.h"
#include "vorn/cells.h"
#include "vorn/justify.h"
#include "vorn/padding.h"
#include "vorn/style.h"
#include "vorn_cli/chart.h"
#include "vorn_cli/inspect.h"
#include "vorn_cli/mode.h"
#include "vorn_cli/report.h"
#include "vorn_cli/sources.h"
#include "vorn_cli/tools.h"
#include "vorn_cli/viewers.h"
#include "vorn_ext/cli.h"

namespace vorn_cli {

enum class ImageMode : std::uint8_t { Auto, Sixel, Blocks, Braille, Quadrants, Ascii, None };

struct ImageBackdrop {
  enum class Kind : std::uint8_t { Default, Checkerboard, Color };
  Kind kind = Kind::Default;
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const ImageBackdrop&) const = default;
};

enum class MermaidBackend : std::uint8_t { Text, Mmdc, Off };

enum class Align : std::uint8_t { Left = 1, Center = 2, Right = 3 };

enum class Collision : std::uint8_t { Error, Overwrite, Suffix };

// A source view's first and last line, counted from 1, inclusive.
struct LineRange {
  std::int64_t first = 1;
  std::int64_t last = 1;
  bool operator==(const LineRange&) const = default;
};

struct SourceOptions {
  std::optional<std::int64_t> head;
  std::optional<std::int64_t> tail;
  std::optional<std::string> lexer;
  bool line_numbers = false;
  bool guides = false;
  bool no_wrap = false;
};

struct BatchPathOptions {
  // The exact argument bytes (fs_path).
  std::optional<std::string> batch_input_root;
  // The template text, checked while parsing.
  std::optional<std::string> batch_name_template;
  bool batch_preserve_dirs = false;
};

// The longest watch interval in seconds (about 31 years): any instant of the
// monotonic clock plus it still fits a duration of nanoseconds.
inline constexpr double MAX_WATCH_INTERVAL = 1e9;

// The widest output in cells a width option or setting may ask for: a wider
// one would cost memory and time in proportion to it for every line.
inline constexpr std::uint64_t MAX_WIDTH = 10000;

struct Cli {
  // Arguments and render mode.
  std::vector<std::string> resources;
  std::optional<std::string> resource;
  std::optional<RenderMode> mode;

  // Layout.
  std::optional<std::uint64_t> width;
  std::optional<std::int64_t> max_width;
  std::optional<Align> align;
  std::optional<vorn::Justify> justify;
  bool soft = false;
  bool emoji = false;
  std::optional<vorn::Box> panel;
  std::optional<vorn::PaddingSizes> padding;
  bool expand = false;
  std::optional<std::string> title;
  std::optional<std::string> caption;
  std::optional<vorn::Style> style;
  std::optional<vorn::Style> panel_style;
  bool hyperlinks = false;

  SourceOptions source;

  // Mode options.
  std::optional<vorn::Style> rule_style;
  std::optional<std::string> rule_char;
  std::string log_presentation = "plain";
  std::optional<MermaidBackend> mermaid_backend;
  std::optional<sources::DotBackend> dot_backend;
  // Diagram node and edge labels wrap at this many cells (0: never).
  std::optional<std::uint64_t> label_width;
  // --cell-widths: the terminal whose widths of emoji sequences and spacing
  // marks the run measures with; unset, VORN_CELL_WIDTHS or the terminal the
  // environment names.
  std::optional<vorn::cells::WidthProfile> cell_widths;
  std::optional<std::string> highlighter;
  std::optional<std::string> code_theme;
  std::optional<std::uint64_t> loop;

  // Image.
  ImageMode image_mode = ImageMode::Auto;
  std::optional<std::uint64_t> height;
  std::optional<std::string> image_fit;
  std::optional<std::string> image_anchor;
  std::optional<std::uint64_t> image_max_width;
  std::optional<std::uint64_t> image_max_height;
  std::optional<ImageBackdrop> image_background;
  std::optional<std::string> image_color;
  std::optional<std::string> image_dither;
  std::optional<std::string> image_color_distance;
  std::optional<float> image_brightness;
  std::optional<float> image_contrast;
  std::optional<float> image_gamma;
  std::optional<std::uint16_t> image_rotate;
  bool image_flip_horizontal = false;
  bool image_flip_vertical = false;
  bool image_grayscale = false;
  std::optional<float> threshold;

  // Option families.
  vorn_ext::cli::CliExtensions extensions;
  inspect::DataOptions data;
  tools::ToolOptions tools;
  viewers::ViewerOptions viewer;
  sources::GraphSourceOptions graph;
  chart::ChartOptions chart;

  // Export and paging.
  std::optional<std::string> export_html;
  std::optional<std::string> export_svg;
  bool pager = false;
  bool auto_pager = false;

  // Watch.
  bool watch = false;
  double watch_interval = 1.0;
  double watch_debounce = 0.1;
  bool watch_poll = false;
  bool watch_exit_on_error = false;
  bool watch_cache = false;

  // Batch.
  bool batch = false;
  BatchPathOptions batch_paths;
  std::uint64_t jobs = 1;
  bool progress = true;
  bool dry_run = false;
  bool continue_on_error = false;
  bool overwrite = false;
  Collision collision = Collision::Error;

  // Config & theme, output and general.
  std::map<std::string, vorn::Style> theme_styles;
  std::map<std::string, vorn::Style> theme_file_styles;
  std::vector<std::string> plugins;
  bool micro_project = false;
  bool no_color = false;
  bool sanitize = false;
  // --sanitize or --no-sanitize was given, not only the mode's default: JSON
  // values, which the writer escapes, are cleaned only when it was asked for.
  bool sanitize_given = false;
  ReportFormat report = ReportFormat::Human;
  bool force_terminal = false;
  std::vector<std::string> worker_args;
};

}  // namespace vorn_cli
