#include "vorn_cli/image_mode.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "vorn/console.h"
#include "vorn/control.h"
#include "vorn/interrupt.h"
#include "vorn/markup.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_art/ascii.h"
#include "vorn_art/block.h"
#include "vorn_art/braille.h"
#include "vorn_art/codec.h"
#include "vorn_art/gif.h"
#include "vorn_art/stage.h"
#include "vorn_art/image_art.h"
#include "vorn_art/imagediff.h"
#include "vorn_art/quadrant.h"
#include "vorn_art/sixel.h"
#include "vorn_cli/args.h"
#include "vorn_cli/decorate.h"
#include "vorn_cli/interrupt.h"
#include "vorn_cli/options.h"
#include "vorn_cli/output.h"
#include "vorn_cli/render_target.h"
#include "vorn_cli/report.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/run_theme.h"
#include "vorn_cli/text_diff.h"
#include "vorn_cli/watch_capture.h"
#include "vorn_ext/target.h"

namespace vorn_cli {

namespace {

namespace art = vorn_art::image_art;
namespace ic = vorn_art::image_color;
using vorn_art::DecodedImage;
using Segments = std::vector<vorn::Segment>;

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The lowered extension of a path word, without its dot; empty when none.
std::string extension_of(std::string_view word) {
  const std::size_t slash = word.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? word : word.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

// The format an extension names, none for one that is not decoded here.
std::optional<vorn_art::codec::ImageFormat> format_of_extension(std::string_view ext) {
  using F = vorn_art::codec::ImageFormat;
  if (ext == "png" || ext == "apng") return F::Png;
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return F::Jpeg;
  if (ext == "gif") return F::Gif;
  return std::nullopt;
}

// Standard input whole, at most `limit` bytes; only its first bytes when they
// are of no image format known (the decoder then says so), so that other
// content is refused before it is read.
vorn::Result<std::string, std::string> read_stdin_image(std::uint64_t limit) {
  constexpr std::size_t SIGNATURE = 12;  // enough for every signature sniffed
  std::string bytes;
  bool sniffed = false;
  char buffer[65536];
  for (;;) {
    interrupt::await_input(0);
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return vorn::err(os_error(errno));
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (!sniffed && bytes.size() >= SIGNATURE) {
      sniffed = true;
      if (vorn_art::codec::sniff(as_bytes(bytes)) == vorn_art::codec::ImageFormat::Unknown) return bytes;
    }
    if (bytes.size() > limit) return vorn::err(larger_than(limit));
  }
}

bool colour_on(const Cli& cli, const vorn::Console& console) {
  return !cli.no_color && !console.no_color() && console.color_system().has_value();
}

art::ImageMode art_mode(ImageMode mode) {
  switch (mode) {
    case ImageMode::Sixel: return art::ImageMode::Sixel;
    case ImageMode::Blocks: return art::ImageMode::Blocks;
    case ImageMode::Braille: return art::ImageMode::Braille;
    case ImageMode::Quadrants: return art::ImageMode::Quadrants;
    case ImageMode::Ascii: return art::ImageMode::Ascii;
    case ImageMode::Auto:
    case ImageMode::None: break;
  }
  return art::ImageMode::Auto;
}

art::ImageFit fit_of(const std::optional<std::string>& name) {
  if (name == "cover") return art::ImageFit::Cover;
  if (name == "stretch") return art::ImageFit::Stretch;
  if (name == "native") return art::ImageFit::Native;
  return art::ImageFit::Contain;
}

vorn_art::graphics::Anchor anchor_of(const std::optional<std::string>& name) {
  using A = vorn_art::graphics::Anchor;
  static constexpr std::pair<std::string_view, A> NAMES[] = {
      {"top", A::Top},           {"bottom", A::Bottom},         {"left", A::Left},
      {"right", A::Right},       {"top-left", A::TopLeft},      {"top-right", A::TopRight},
      {"bottom-left", A::BottomLeft}, {"bottom-right", A::BottomRight},
  };
  for (const auto& [word, anchor] : NAMES)
    if (name == word) return anchor;
  return A::Center;
}

// What shows through transparency and round a contained picture: without a
// choice, the terminal's own background (cells left clear), never a black
// matte.
std::optional<art::Background> background_of(const std::optional<ImageBackdrop>& backdrop) {
  if (!backdrop) return art::Background{art::BackgroundKind::Default, {0, 0, 0}};
  switch (backdrop->kind) {
    case ImageBackdrop::Kind::Default: return art::Background{art::BackgroundKind::Default, {0, 0, 0}};
    case ImageBackdrop::Kind::Checkerboard: return art::Background{art::BackgroundKind::Checkerboard, {0, 0, 0}};
    case ImageBackdrop::Kind::Color:
      return art::Background{art::BackgroundKind::Solid, {backdrop->red, backdrop->green, backdrop->blue}};
  }
  return std::nullopt;
}

std::uint8_t quarter_turns(const std::optional<std::uint16_t>& degrees) {
  if (degrees == 90) return 1;
  if (degrees == 180) return 2;
  if (degrees == 270) return 3;
  return 0;
}

art::ImageArt build_art(const Cli& cli, const vorn::Console& console, DecodedImage image) {
  art::ImageArt a(std::move(image));
  a.options.width = cli.width ? static_cast<std::size_t>(*cli.width) : console.width();
  if (cli.height) a.options.height = static_cast<std::size_t>(*cli.height);
  if (cli.image_max_width) a.max_width = static_cast<std::size_t>(*cli.image_max_width);
  if (cli.image_max_height) a.max_height = static_cast<std::size_t>(*cli.image_max_height);
  a.options.mode = art_mode(cli.image_mode);
  a.options.color = colour_on(cli, console);
  // A fit needs both sides (native excepted): contain is the default once a
  // height is given; without one the picture keeps its own aspect.
  if (cli.image_fit || cli.height) a.fit = fit_of(cli.image_fit);
  a.anchor = anchor_of(cli.image_anchor);
  a.background = background_of(cli.image_background);
  a.brightness = cli.image_brightness.value_or(1.0f);
  a.contrast = cli.image_contrast.value_or(1.0f);
  a.gamma = cli.image_gamma.value_or(1.0f);
  a.rotate = quarter_turns(cli.image_rotate);
  a.flip_horizontal = cli.image_flip_horizontal;
  a.flip_vertical = cli.image_flip_vertical;
  a.grayscale = cli.image_grayscale;
  const auto [mode, dither, oklab] = image_color_processing(cli);
  a.color_mode = mode;
  a.dither = dither;
  a.color_distance = oklab ? ic::ColorDistance::Oklab : ic::ColorDistance::Rgb;
  return a;
}

std::string sixel_refusal() {
  const char* term = std::getenv("TERM");
  return fmt::format(
      "this terminal (TERM={}) is not known to support Sixel graphics; set VORN_SIXEL=1 or VORN_GRAPHICS=sixel to "
      "use Sixel anyway, or choose --image-mode blocks, braille or ascii",
      term ? term : "");
}

// The settings without their export paths: the terminal output only.
OutputSettings terminal_only(const OutputSettings& output) {
  OutputSettings out = output;
  out.export_html.reset();
  out.export_svg.reset();
  return out;
}

// The segments ended with a line break, as a printed renderable ends.
Segments ended(Segments segments) {
  if (!segments.empty() && segments.back().text != "\n") segments.push_back(vorn::Segment::line());
  return segments;
}

// Writes finished segments: through the pager or the watch region when asked,
// else straight to standard output. The failure's message, or nothing.
std::optional<std::string> write_body(const vorn::Console& console, const OutputSettings& output,
                                      Segments segments) {
  if (output.pager || output.auto_pager || watch::capturing())
    return emit_segments(console, terminal_only(output), std::move(segments));
  const std::string text = console.segments_to_string(segments);
  if (text.empty()) return std::nullopt;
  if (std::optional<WriteError> e = write_stdout_checked(text); e && !e->broken_pipe())
    return fmt::format("could not write output: {}", e->text);
  return std::nullopt;
}

// The target the exports are drawn for: the observed size, Unicode and
// hyperlinks, not interactive, no Sixel, full colour unless colour is switched
// off (`--no-color`, NO_COLOR), whatever standard output is: a file holds its
// colours when the output is piped too, the console's theme.
vorn_ext::target::RenderTarget export_target(const Cli& cli, const vorn::Console& console) {
  const vorn::TargetCapabilities caps = render_target::observe(console, {}).capabilities;
  vorn_ext::target::RenderTarget target;
  target.kind = vorn_ext::target::TargetKind::Html;
  target.width = caps.width;
  target.height = caps.height;
  target.unicode = caps.unicode;
  target.hyperlinks = caps.hyperlinks;
  target.interactive = false;
  target.sixel = vorn::SixelSupport::Unsupported;
  target.color_system = cli.no_color ? std::nullopt : std::optional(vorn::ColorSystem::Truecolor);
  target.theme = console.theme();
  return target;
}

Segments without_controls(Segments segments) {
  std::erase_if(segments, [](const vorn::Segment& s) { return s.control; });
  return segments;
}

}  // namespace

std::tuple<ic::ColorMode, ic::Dither, bool> image_color_processing(const Cli& cli) {
  ic::ColorMode mode = ic::ColorMode::Truecolor;
  if (cli.image_color == "ansi256") mode = ic::ColorMode::Ansi256;
  else if (cli.image_color == "ansi16") mode = ic::ColorMode::Ansi16;
  else if (cli.image_color == "grayscale") mode = ic::ColorMode::Grayscale;
  ic::Dither dither = ic::Dither::None;
  if (cli.image_dither == "floyd-steinberg") dither = ic::Dither::FloydSteinberg;
  else if (cli.image_dither == "bayer4x4") dither = ic::Dither::Bayer4x4;
  else if (cli.image_dither == "atkinson") dither = ic::Dither::Atkinson;
  return {mode, dither, cli.image_color_distance == "oklab"};
}

namespace {

// The bytes of an image file named by a path word, or "cannot read {word}: {why}".
// Pictures and animations are read from files and standard input only: a URL
// is no file name to look for.
constexpr std::string_view FROM_URL = "pictures are read from files or standard input, not URLs";

vorn::Result<std::string, std::string> read_image_file(const std::string& word) {
  const std::string path = fs_path(word);
  const auto failed = [&](std::string_view why) { return vorn::err(fmt::format("cannot read {}: {}", word, why)); };
  if (is_url(word)) return failed(FROM_URL);
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return failed("is a directory, not a file");
  const std::string ext = extension_of(word);
  const std::optional<vorn_art::codec::ImageFormat> format = format_of_extension(ext);
  if (!format)
    return failed(fmt::format("unsupported image extension {}; use a supported image format such as PNG or JPEG",
                              ext.empty() ? std::string("(none)") : ext));
  vorn::Result<std::string, std::string> bytes = read_file_bytes(path, IMAGE_READ_LIMIT);
  if (!bytes) return failed(bytes.error());
  // The extension chooses the decoder: content of another format fails as
  // that decoder would fail on it.
  const vorn_art::codec::ImageFormat found = vorn_art::codec::sniff(as_bytes(*bytes));
  if (found != *format && found != vorn_art::codec::ImageFormat::Unknown)
    return failed(fmt::format("the content is not {}", ext == "gif" ? "GIF" : ext == "png" || ext == "apng" ? "PNG" : "JPEG"));
  return bytes;
}

// The most pixels a picture is decoded to for drawing (about 8 bytes each
// while it is drawn).
constexpr std::uint64_t DRAWING_PIXEL_BUDGET = 40000000;

// How many of the file's pixels on each side become one as it is decoded for
// `--image`: as many as leave the picture at least four times the size it is
// drawn at on each side, so that the drawing's own resampling still reduces it
// (at twice, fine stripes alias visibly differently).
// The drawn size is bounded from above: the columns times the mode's pixels
// per cell (Sixel's when the mode is auto), and with a fit and a height the
// rows times the pixels per row; a turn by a quarter swaps the sides.
std::uint32_t reduction_factor(const Cli& cli, const vorn::Console& console, std::uint32_t width,
                               std::uint32_t height) {
  std::uint64_t across = 8, down = 16;  // Sixel
  if (cli.image_mode == ImageMode::Braille || cli.image_mode == ImageMode::Quadrants) {
    across = 2;
    down = 4;
  } else if (cli.image_mode == ImageMode::Blocks || cli.image_mode == ImageMode::Ascii) {
    across = 1;
    down = 2;
  }
  std::uint64_t columns = cli.width ? *cli.width : console.width();
  if (cli.image_max_width) columns = std::min<std::uint64_t>(columns, *cli.image_max_width);
  if (columns == 0) return 1;
  if (quarter_turns(cli.image_rotate) % 2 == 1) std::swap(width, height);
  std::uint64_t factor = width / (4 * columns * across);
  if (cli.height) {  // a height gives a fit (contain unless named)
    std::uint64_t rows = *cli.height;
    if (cli.image_max_height) rows = std::min<std::uint64_t>(rows, *cli.image_max_height);
    factor = rows == 0 ? 1 : std::min<std::uint64_t>(factor, height / (4 * rows * down));
  }
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(factor, 1, UINT32_MAX));
}

// The picture of the bytes for `--image`, reduced to the size it is drawn
// at; a picture that would still be decoded to more than the budget is
// refused from its header. `failed` words a decoder's failure.
template <typename Failed>
vorn::Result<DecodedImage, std::string> decode_for_drawing(const Cli& cli, const vorn::Console& console,
                                                          const std::string& bytes, const Failed& failed) {
  std::uint32_t factor = 1;
  if (const auto size = vorn_art::codec::header_size(as_bytes(bytes))) {
    const auto [width, height] = *size;
    factor = reduction_factor(cli, console, width, height);
    const std::uint64_t decoded = ((std::uint64_t{width} + factor - 1) / factor) * ((std::uint64_t{height} + factor - 1) / factor);
    if (decoded > DRAWING_PIXEL_BUDGET)
      return vorn::err(fmt::format(
          "the image is too large to draw: {}x{} is {} pixels, over the {} that may be decoded at this size; "
          "scale it down first",
          width, height, std::uint64_t{width} * height, DRAWING_PIXEL_BUDGET));
  }
  vorn_art::codec::CodecResult<DecodedImage> image = vorn_art::codec::decode_reduced(as_bytes(bytes), factor);
  if (!image) return vorn::err(failed(image.error().message));
  return std::move(image).value();
}

}  // namespace

vorn::Result<DecodedImage, std::string> open_image_path(const std::string& word,
                                                       std::optional<std::uint64_t> pixel_budget) {
  vorn::Result<std::string, std::string> bytes = read_image_file(word);
  if (!bytes) return vorn::err(bytes.error());
  if (pixel_budget)
    if (const auto size = vorn_art::codec::header_size(as_bytes(*bytes));
        size && std::uint64_t{size->first} * size->second > *pixel_budget) {
      vorn_art::imagediff::DiffError e{size->first, size->second, size->first, size->second};
      e.too_large = true;
      return vorn::err(e.message());
    }
  vorn_art::codec::CodecResult<DecodedImage> image = vorn_art::codec::decode(as_bytes(*bytes));
  if (!image) return vorn::err(fmt::format("cannot read {}: {}", word, image.error().message));
  return std::move(image).value();
}

std::uint8_t run_image(const Cli& cli, const vorn::Console& console, const OutputSettings& output) {
  // 1-3. The picture.
  if (!cli.resource)
    return fail(cli, ExitClass::Usage, "--image requires an image file: vorn --image photo.png (or `-` for stdin)");
  const bool from_stdin = *cli.resource == "-";
  vorn::Result<std::string, std::string> bytes = from_stdin ? read_stdin_image(IMAGE_READ_LIMIT)
                                                            : read_image_file(*cli.resource);
  if (!bytes)
    return fail(cli, ExitClass::Input, from_stdin ? fmt::format("cannot read stdin: {}", bytes.error()) : bytes.error());
  vorn::Result<DecodedImage, std::string> image =
      decode_for_drawing(cli, console, *bytes, [&](const std::string& why) {
        return from_stdin ? fmt::format("cannot decode image from stdin: {}", why)
                          : fmt::format("cannot read {}: {}", *cli.resource, why);
      });
  std::string().swap(*bytes);
  if (!image) return fail(cli, ExitClass::Input, image.error());
  // 4-5. The art, rendered once to catch its failures before anything is written.
  const art::ImageArt a = build_art(cli, console, std::move(*image));
  art::ArtResult<Segments> drawn = a.render(console, console.options());
  if (!drawn) {
    if (drawn.error() == art::ImageArtError::SixelNotSupported && console.is_terminal())
      return fail(cli, ExitClass::Input, sixel_refusal());
    return fail(cli, ExitClass::Input, art::error_message(drawn.error()));
  }
  // 6. The terminal.
  if (std::optional<std::string> e = write_body(console, output, ended(std::move(drawn).value())))
    return fail(cli, ExitClass::Input, *e);
  // 7. Exports hold the character drawing, never terminal graphics.
  if (output.export_html || output.export_svg) {
    const vorn_ext::target::RenderTarget target = export_target(cli, console);
    const vorn::Console exporting = target.console();
    art::ImageArt characters = a;
    characters.options.color = !cli.no_color;
    if (characters.options.mode == art::ImageMode::Sixel) characters.options.mode = art::ImageMode::Auto;
    art::ArtResult<Segments> exported = characters.render(exporting, exporting.options());
    if (!exported) return fail(cli, ExitClass::Input, art::error_message(exported.error()));
    if (std::optional<std::string> e = save_exports(exporting, output, ended(without_controls(std::move(exported).value()))))
      return fail(cli, ExitClass::Input, *e);
  }
  // 8.
  if (!watch::capturing()) emit_success_report(cli.report == ReportFormat::Json);
  return 0;
}

namespace {

enum class Picture : std::uint8_t { Sixel, Blocks, Quadrants, Braille, Ascii, None };

struct Choice {
  Picture picture = Picture::None;
  std::optional<std::string_view> notice;
};

constexpr std::string_view NOTICE_AUTO_ASCII =
    "vorn: auto image mode has no terminal colour, drawing the diff as ASCII instead\n";
constexpr std::string_view NOTICE_NO_COLOUR = "vorn: no colour available, drawing the diff as ASCII art\n";
constexpr std::string_view NOTICE_SIXEL_FAILED = "vorn: could not encode Sixel, drawing the diff as blocks\n";

Choice choose_picture(ImageMode mode, bool colour, bool terminal) {
  switch (mode) {
    case ImageMode::Auto:
      if (!colour) return {Picture::Ascii, NOTICE_AUTO_ASCII};
      if (terminal && vorn_art::sixel::is_probably_supported()) return {Picture::Sixel, std::nullopt};
      return {Picture::Blocks, std::nullopt};
    case ImageMode::Sixel:
      if (!terminal) return {colour ? Picture::Blocks : Picture::Ascii, std::nullopt};
      return {Picture::Sixel, std::nullopt};
    case ImageMode::Blocks:
    case ImageMode::Quadrants:
      if (!colour) return {Picture::Ascii, NOTICE_NO_COLOUR};
      return {mode == ImageMode::Blocks ? Picture::Blocks : Picture::Quadrants, std::nullopt};
    case ImageMode::Braille: return {Picture::Braille, std::nullopt};
    case ImageMode::Ascii: return {Picture::Ascii, std::nullopt};
    case ImageMode::None: break;
  }
  return {Picture::None, std::nullopt};
}

std::string one_decimal(double value) { return fmt::format("{:.1f}", value); }

class DiffBody {
 public:
  DiffBody(const Cli& cli, const vorn_art::imagediff::DiffReport& report, bool exceeded)
      : cli_(cli), report_(report), exceeded_(exceeded), heat_(std::make_shared<const DecodedImage>(report.heatmap())) {}

  // The picture, the summary, the regions and the gate line on `console`.
  // Notices go to standard error unless `quiet` (the export) or a JSON report.
  Segments render(const vorn::Console& console, bool quiet) const {
    const bool colour = colour_on(cli_, console);
    const bool json = cli_.report == ReportFormat::Json;
    const Choice choice = choose_picture(cli_.image_mode, colour, console.is_terminal());
    if (choice.notice && !quiet && !json) write_stderr(*choice.notice);
    const std::size_t width = cli_.width ? static_cast<std::size_t>(*cli_.width) : console.width();
    const std::size_t rows = std::clamp<std::size_t>(console.height() >= 14 ? console.height() - 14 : 0, 6, 30);
    Segments out;
    const auto add = [&](const vorn::Renderable& r) {
      Segments s = ended(console.render(r));
      out.insert(out.end(), std::make_move_iterator(s.begin()), std::make_move_iterator(s.end()));
    };
    Picture picture = choice.picture;
    if (picture == Picture::Sixel) {
      vorn_art::sixel::SixelArt sixel(heat_);
      if (std::optional<std::string> sequence = sixel.encode_cells(width, rows)) {
        out.push_back(vorn::Segment::make_control(*sequence));
        out.push_back(vorn::Segment::line());
      } else {
        if (!json) write_stderr(NOTICE_SIXEL_FAILED);
        picture = Picture::Blocks;
      }
    }
    switch (picture) {
      case Picture::Blocks: {
        vorn_art::block::BlockArt a(heat_);
        a.width = width;
        a.height = rows;
        add(a);
        break;
      }
      case Picture::Quadrants: {
        vorn_art::quadrant::QuadrantArt a(heat_);
        a.width = width;
        a.height = rows;
        add(a);
        break;
      }
      case Picture::Braille: {
        vorn_art::braille::BrailleArt a(heat_);
        a.width = width;
        a.height = rows;
        add(a);
        break;
      }
      case Picture::Ascii: {
        vorn_art::ascii::AsciiArt a = vorn_art::ascii::AsciiArt::from_shared(heat_);
        a.width = width;
        a.height = rows;
        a.color = colour;
        add(a);
        break;
      }
      case Picture::Sixel:
      case Picture::None: break;
    }
    if (picture != Picture::None) out.push_back(vorn::Segment::line());
    add_markup(console, out,
               fmt::format("[bold]{}%[/] of the canvas changed perceptibly [dim](a plain pixel diff would say {}%)[/]",
                           one_decimal(report_.changed_fraction * 100.0f),
                           one_decimal(report_.naive_changed_fraction * 100.0f)));
    if (report_.regions.empty()) {
      add_markup(console, out, "[dim]No region large enough to report.[/]");
    } else {
      vorn::Table table;
      table.with_title_text(vorn::Text("Where it changed"));
      table.add_column_justify("#", vorn::Justify::Left);
      table.add_column_justify("Share", vorn::Justify::Right);
      table.add_column_justify("Mean \u0394E", vorn::Justify::Right);
      table.add_column_justify("Area px", vorn::Justify::Right);
      table.add_column_justify("Box (x,y w\u00d7h)", vorn::Justify::Left);
      std::size_t n = 0;
      for (const vorn_art::imagediff::Region& r : report_.regions)
        table.add_row({std::to_string(++n), fmt::format("{:.0f}%", r.share_of_change * 100.0f),
                       one_decimal(r.mean_delta_e), std::to_string(r.area_px),
                       fmt::format("{},{} {}\u00d7{}", r.x, r.y, r.width, r.height)});
      add(table);
    }
    if (cli_.threshold) {
      const std::string changed = one_decimal(report_.changed_fraction * 100.0f);
      const std::string limit = one_decimal(*cli_.threshold);
      add_markup(console, out,
                 exceeded_ ? fmt::format("[bold red]FAIL[/] {}% changed, limit {}%", changed, limit)
                           : fmt::format("[bold green]OK[/] {}% changed, within {}%", changed, limit));
    }
    return out;
  }

 private:
  static void add_markup(const vorn::Console& console, Segments& out, const std::string& markup) {
    vorn::VornResult<vorn::Text> text = vorn::markup::render(markup);
    Segments s = ended(console.render(vorn::TextRenderable(text ? std::move(text).value() : vorn::Text(markup))));
    out.insert(out.end(), std::make_move_iterator(s.begin()), std::make_move_iterator(s.end()));
  }

  const Cli& cli_;
  const vorn_art::imagediff::DiffReport& report_;
  bool exceeded_;
  vorn_art::SharedImage heat_;
};

// How many of an animation's screen pixels on each side become one as its
// frames are decoded for `--gif` drawn `columns` wide (one pixel across a
// cell, for ramp and half-block art alike), or the reason it cannot be held.
// As for `--image`, the frames are kept at least four times the drawn size on
// each side; where that many frames would pass the decoding budget, they are
// reduced further, down to the drawn width. `frames` is what is kept.
vorn::Result<std::uint32_t, std::string> gif_reduction(std::span<const std::uint8_t> bytes, std::size_t columns,
                                                       std::uint64_t frames) {
  const auto size = vorn_art::codec::header_size(bytes);
  if (!size || columns == 0) return std::uint32_t{1};
  const auto [width, height] = *size;
  constexpr std::uint64_t budget = vorn_art::gif::MAX_DECODED_BYTES;
  // The frames are composed on one screen of the full size.
  if (const std::uint64_t screen = std::uint64_t{width} * height * 4; screen > budget)
    return vorn::err(fmt::format("the animation is too large to hold: its screen of {}x{} takes {} bytes, over the {} "
                                 "that may be decoded; scale it down first",
                                 width, height, screen, budget));
  const std::uint32_t most = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(width / columns));
  std::uint32_t factor = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(width / (4 * columns)), 1, most);
  while (factor < most && vorn_art::gif::decoded_bytes(width, height, frames, factor) > budget) ++factor;
  const std::uint64_t need = vorn_art::gif::decoded_bytes(width, height, frames, factor);
  if (need <= budget) return factor;
  return vorn::err(fmt::format(
      "the animation is too large to hold: {} frames of {}x{}, kept at {}x{}, take {} bytes, over the {} that may "
      "be decoded; shorten it or scale it down first",
      frames, width, height, (width + factor - 1) / factor, (height + factor - 1) / factor, need, budget));
}

}  // namespace

std::uint8_t run_gif(const Cli& cli, const std::function<std::uint8_t(const std::string&)>* first_frame) {
  // 1-3.
  if (cli.resources.empty()) return fail(cli, ExitClass::Usage, "--gif needs at least one GIF path");
  // 6. The playback console.
  vorn::ConsoleBuilder builder;
  builder.no_color = cli.no_color;
  if (!cli.theme_styles.empty() || !cli.theme_file_styles.empty()) builder.theme(cli_theme(cli));
  if (const char* batch_terminal = std::getenv("PYVORN_BATCH_TERMINAL"))
    builder.is_terminal = std::string_view(batch_terminal) == "1";
  if (cli.width) builder.width = static_cast<std::size_t>(*cli.width);
  const vorn::Console console = builder.build();
  const std::size_t n = cli.resources.size();
  const std::size_t total = cli.width ? static_cast<std::size_t>(*cli.width) : console.width();
  const std::size_t gaps = 2 * n - 2;
  const std::size_t width = std::max<std::size_t>(8, (total > gaps ? total - gaps : 0) / n);
  vorn_art::gif::Repeat repeat;
  const std::uint64_t loops = cli.loop.value_or(1);
  repeat.kind = loops == 0 ? vorn_art::gif::Repeat::Kind::Forever : vorn_art::gif::Repeat::Kind::Times;
  repeat.times = loops;
  const auto [mode, dither, oklab] = image_color_processing(cli);
  // 4. Every animation decoded before anything plays, each frame at the size
  // it is drawn from; off a terminal only the first frame is drawn, so only
  // that one is decoded.
  vorn_art::stage::Stage stage;
  for (const std::string& word : cli.resources) {
    if (is_url(word)) return fail(cli, ExitClass::Input, fmt::format("cannot read {}: {}", word, FROM_URL));
    // "-" is no file here: playback reads its animations from files.
    if (word == "-")
      return fail(cli, ExitClass::Input,
                  "cannot read -: animations are read from files, not standard input; `vorn --image -` shows a "
                  "first frame");
    vorn::Result<std::string, std::string> bytes = read_file_bytes(fs_path(word), IMAGE_READ_LIMIT);
    if (!bytes) return fail(cli, ExitClass::Input, fmt::format("cannot read {}: {}", word, bytes.error()));
    vorn_art::gif::DecodeOptions options;
    options.max_frames = console.is_terminal() ? 0 : 1;
    const std::span<const std::uint8_t> data = as_bytes(*bytes);
    std::uint64_t frames = vorn_art::gif::count_frames(data);
    if (options.max_frames > 0) frames = std::min<std::uint64_t>(frames, options.max_frames);
    vorn::Result<std::uint32_t, std::string> factor = gif_reduction(data, width, frames);
    vorn_art::codec::CodecResult<vorn_art::gif::AnimatedArt> art = vorn::err(vorn_art::codec::CodecError::limits());
    if (factor) {
      options.factor = *factor;
      art = vorn_art::gif::AnimatedArt::from_bytes(data, options);
    }
    if (!factor || (!art && art.error().kind == vorn_art::codec::CodecErrorKind::Limits)) {
      const std::string why =
          factor ? fmt::format("the animation is too large to hold: {} frames kept at 1/{} of their size pass the {} "
                               "bytes that may be decoded; shorten it or scale it down first",
                               frames, *factor, vorn_art::gif::MAX_DECODED_BYTES)
                 : factor.error();
      if (first_frame && n == 1) return (*first_frame)(why);
      return fail(cli, ExitClass::Input, fmt::format("cannot read {}: {}", word, why));
    }
    if (!art) return fail(cli, ExitClass::Input, fmt::format("cannot read {}: {}", word, art.error().message));
    art->width = width;
    art->repeat = repeat;
    art->color_mode = mode;
    art->dither = dither;
    art->color_distance = oklab ? ic::ColorDistance::Oklab : ic::ColorDistance::Rgb;
    art->blocks = cli.extensions.gif_mode == vorn_ext::cli::GifMode::Blocks;
    art->color = !cli.no_color;
    art->max_fps(30);
    stage.with(std::move(art).value());
  }
  // 5.
  if (cli.report != ReportFormat::Json && !console.is_terminal())
    write_stderr("vorn: GIF animation needs a terminal; rendering the first frame only\n");
  // 7. Ctrl+C ends the show at its next step; the cursor is shown again.
  vorn::Result<vorn::Unit, std::string> played = vorn::err(std::string());
  try {
    played = stage.play_stdout(console);
  } catch (const vorn::interrupt::Interrupted&) {
    if (console.is_terminal()) (void)write_stdout_checked(vorn::Control::show_cursor(true).segment.text + "\n");
    throw;
  }
  if (!played) return fail(cli, ExitClass::Input, fmt::format("playback failed: {}", played.error()));
  if (!watch::capturing()) emit_success_report(cli.report == ReportFormat::Json);
  return 0;
}

std::uint8_t run_image_diff(const Cli& cli, const vorn::Console& console, const OutputSettings& output) {
  // 2. Comparing.
  // Pictures past the comparison's budget are refused from their headers,
  // before they are decoded.
  constexpr std::uint64_t budget = vorn_art::imagediff::DIFF_PIXEL_BUDGET;
  vorn::Result<DecodedImage, std::string> first = open_image_path(cli.resources[0], budget);
  if (!first) return fail(cli, ExitClass::Input, first.error());
  vorn::Result<DecodedImage, std::string> second = open_image_path(cli.resources[1], budget);
  if (!second) return fail(cli, ExitClass::Input, second.error());
  vorn::Result<vorn_art::imagediff::DiffReport, vorn_art::imagediff::DiffError> report =
      vorn_art::imagediff::diff(*first, *second, vorn_art::imagediff::DiffSettings{});
  // Too large a picture is refused as the decoders refuse one over their limit.
  if (!report) return fail(cli, report.error().too_large ? ExitClass::Input : ExitClass::Data, report.error().message());
  // Only the report is drawn: the pictures' memory goes before the drawing's.
  std::vector<std::uint8_t>().swap(first->pixels);
  std::vector<std::uint8_t>().swap(second->pixels);
  const bool exceeded =
      cli.threshold && diff_threshold_exceeded(static_cast<double>(report->changed_fraction * 100.0f), *cli.threshold);
  // 3-5. The body, on the terminal and in the exports.
  const DiffBody body(cli, *report, exceeded);
  if (std::optional<std::string> e = write_body(console, output, body.render(console, false)))
    return fail(cli, ExitClass::Input, *e);
  if (output.export_html || output.export_svg) {
    vorn::ConsoleBuilder builder;
    builder.width = console.width();
    builder.height = console.height();
    builder.is_terminal = false;
    builder.theme(console.theme());
    const vorn::Console recording = builder.build();
    if (std::optional<std::string> e = save_exports(recording, output, without_controls(body.render(recording, true))))
      return fail(cli, ExitClass::Input, *e);
  }
  if (exceeded) return fail(cli, ExitClass::Gate, "diff threshold exceeded");
  if (!watch::capturing()) emit_success_report(cli.report == ReportFormat::Json);
  return 0;
}

}  // namespace vorn_cli
