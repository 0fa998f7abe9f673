// `vorn micro preview NAME|PACKAGE|IMAGE`: one picture as this terminal shows
// it, with its frames magnified; also the film strip and the bounded source
// reader that create shares.

#include "vorn_cli/micro/preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/markup.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/unique_fd.h"
#include "vorn/utf8_text.h"
#include "vorn_art/graphics.h"
#include "vorn_cli/args.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/interrupt.h"
#include "vorn_ext/graphics.h"
#include "vorn_ext/sanitize.h"
#include "vorn_micro/cache.h"
#include "vorn_micro/error.h"
#include "vorn_micro/graphics.h"
#include "vorn_micro/package.h"
#include "vorn_micro/pipeline.h"
#include "vorn_micro/registry.h"
#include "vorn_micro/render.h"

namespace vorn_cli::micro {

// File-local helpers in a namespace of their own: the micro sources share
// unity batches.
namespace preview_file {
namespace {

namespace art = vorn_art::graphics;
namespace mg = vorn_micro::graphics;
using vorn_micro::registry::MicroRegistry;

constexpr std::string_view NOUN = "a NAME, PACKAGE or IMAGE";
// Upper bound on the frames side by side, even where the terminal has room for more.
constexpr std::size_t MAX_STRIP = 8;
constexpr std::uint64_t PREVIEW_CACHE_BUDGET = 33554432;

// What the argument of preview turned out to be. target_of decides it, and it selects between
// image_preview and asset_preview.
enum class Target { Image, Package, Name };

// The last component's extension (after its last "."; none for a name that
// starts with its only dot, or for "..").
std::string_view extension(std::string_view path) {
  // The directories are cut off first, so a dot in one of them does not count: "v1.2/cat" has no
  // extension. The result is a view into the argument and lives no longer than it.
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return {};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Anything that exists on disk wins over an asset of the same name; a path that stat cannot reach,
// for whatever reason, is taken as a name. A regular file is an image unless its extension marks a
// package, and all else that exists, such as a directory, is treated as a package.
Target target_of(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return Target::Name;
  const std::string_view ext = extension(path);
  if (S_ISREG(st.st_mode) && ext != "vornmicro" && ext != "zip") return Target::Image;
  return Target::Package;
}

// Cuts down to whole milliseconds: 41999999 ns gives 41. A negative duration gives 0, since
// casting it to unsigned would make a huge number.
std::uint64_t whole_ms(std::chrono::nanoseconds duration) {
  return duration.count() < 0 ? 0 : static_cast<std::uint64_t>(duration.count()) / 1000000;
}

vorn::Console main_console(const Context& context) {
  vorn::ConsoleBuilder builder;
  builder.no_color = context.no_color;
  return builder.build();
}

// Markup made for the console; an unbalanced tag falls back to the plain text.
vorn::TextRenderable markup_line(std::string_view markup) {
  // The markup given here is partly built from outside text, so callers must escape that text
  // first; otherwise a bracket in a file name could read as a tag.
  vorn::VornResult<vorn::Text> text = vorn::markup::render(markup);
  if (!text) return vorn::TextRenderable(vorn::Text(markup));
  return vorn::TextRenderable(std::move(text).value());
}

// Drops NUL characters, then neutralises terminal controls. The values from details() are an
// asset's own, uncleaned texts and go through here before they reach the grid.
std::string inert(std::string_view value) {
  std::string kept;
  kept.reserve(value.size());
  for (char c : value)
    if (c != '\0') kept.push_back(c);
  return vorn_ext::sanitize::sanitize_terminal_controls(kept);
}

// The WxH form that --cell also reads, such as "8x16".
std::string pixels(std::uint32_t width, std::uint32_t height) { return fmt::format("{}x{}", width, height); }

// Chooses how pictures are drawn from the graphics environment and the environment variables. The
// lookup keeps an unset variable (no value) apart from one set to the empty string, and copies the
// text out of getenv's storage.
mg::Selection selection_now() {
  return mg::select(vorn_ext::graphics::GraphicsEnvironment::system(), [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

// Runs the picture through the same pipeline options as create and shows the result. The options
// are checked before the file is read, so a bad option is reported even when the file is
// unreadable. Read errors keep the class read_source gave them; a picture that cannot be processed
// is a data failure.
Outcome image_preview(const Context& context, const Request& request, const std::string& path,
                      const vorn::Console& console) {
  vorn::Result<vorn_micro::pipeline::Pipeline, Failure> settings = pipeline(request);
  if (!settings) return vorn::err(std::move(settings).error());
  vorn::Result<std::vector<std::uint8_t>, Failure> bytes = read_source(path);
  if (!bytes) return vorn::err(std::move(bytes).error());
  vorn_micro::MicroResult<vorn_micro::pipeline::Processed> processed = settings->process_bytes(*bytes);
  if (!processed) return vorn::err(data(processed.error()));
  const auto [width, height] = settings->canvas();
  const std::size_t frames = processed->frames.size();
  // A path may hold bytes that are not UTF-8; the JSON and the heading both use this readable
  // form, while the reading above used the real path.
  const std::string shown_path = vorn::utf8::lossy(path);
  // Returns before anything is printed, so that standard output holds a single JSON document.
  if (context.json) {
    vorn::json::Node::Object members;
    members.emplace_back("source", vorn::json::Node::string(shown_path));
    members.emplace_back("size", vorn::json::Node::string(processed->size.display()));
    members.emplace_back("canvas", vorn::json::Node::string(pixels(width, height)));
    members.emplace_back("frames", vorn::json::Node::number(std::to_string(frames)));
    members.emplace_back("animated", vorn::json::Node::boolean(frames >= 2));
    return context.out_json(vorn::json::Node::object(std::move(members)));
  }
  // The path is cleaned of controls first and then escaped for markup, so brackets in a file name
  // show as themselves.
  if (std::optional<Failure> failed =
          print_checked(console, markup_line(fmt::format("[bold]{}[/] \u2192 {} cells, {}\u00d7{} pixels, {} frame(s)",
                                                         vorn::markup::escape(controls::shown(shown_path)),
                                                         processed->size.display(), width, height, frames))))
    return vorn::err(std::move(*failed));
  if (std::optional<Failure> failed = print_checked(console, filmstrip(processed->frames, frames, console.width())))
    return vorn::err(std::move(*failed));
  return vorn::Unit{};
}

// Shows an asset from a package or from the registry: its facts, the inline line and the magnified
// frames. Both sources end up as one asset together with a registry that knows it, and the rest of
// the method treats them alike.
Outcome asset_preview(const Context& context, const Request& request, Target target, const std::string& path,
                      const vorn::Console& console, const mg::Selection& selection,
                      std::shared_ptr<const MicroRegistry> registry) {
  const vorn_micro::package::PackageLimits limits;
  vorn_micro::SharedAsset asset;
  if (target == Target::Package) {
    vorn_micro::MicroResult<vorn_micro::MicroAsset> loaded =
        vorn_micro::package::load_package(path, vorn_micro::Layer::Inline, limits);
    if (!loaded) return vorn::err(data(loaded.error()));
    // The loaded registry is shared and const, so the package's asset is added to a copy. The copy
    // then takes its place, because asset_json and the inline drawing below work with the registry
    // and must find this asset there.
    auto own = std::make_shared<MicroRegistry>(*registry);
    vorn_micro::MicroResult<std::vector<vorn_micro::registry::Collision>> added =
        own->add(vorn_micro::Layer::Inline, *loaded);
    if (!added) return vorn::err(data(added.error()));
    registry = std::move(own);
    // Moved out only now: the add above still needed the loaded asset.
    asset = std::make_shared<const vorn_micro::MicroAsset>(std::move(loaded).value());
  } else {
    // Looks up the word as typed, not the file path made from it. An unknown name is a usage
    // failure (exit status 2), unlike a broken package, which is a data failure (4).
    vorn_micro::MicroResult<vorn_micro::SharedAsset> found = registry->require(request.args.front());
    if (!found) return vorn::err(Failure{ExitClass::Usage, found.error().message()});
    asset = *found;
  }

  // The terminal's own cell size is the default; --cell replaces it. The options go through
  // pipeline() only in that case, and just the cell is taken from the result.
  std::uint32_t cell_width = selection.cell_width;
  std::uint32_t cell_height = selection.cell_height;
  if (request.option("--cell")) {
    vorn::Result<vorn_micro::pipeline::Pipeline, Failure> settings = pipeline(request);
    if (!settings) return vorn::err(std::move(settings).error());
    cell_width = settings->cell.width;
    cell_height = settings->cell.height;
  }

  vorn_micro::cache::ImageCache cache(PREVIEW_CACHE_BUDGET, std::nullopt);
  // May be null when the asset has no picture to show. That is not a failure: the JSON then has
  // null for frames and duration_ms, and the text output ends with a short remark.
  const vorn_micro::cache::SharedPrepared prepared = cache.prepare(*asset, cell_width, cell_height, true, limits);

  if (context.json) {
    vorn::json::Node::Object members;
    members.emplace_back("asset", asset_json(*asset, *registry));
    members.emplace_back("mode", vorn::json::Node::string(std::string(mg::mode_name(selection.mode))));
    members.emplace_back("reason", vorn::json::Node::string(selection.reason));
    members.emplace_back("cell_pixels", vorn::json::Node::string(pixels(cell_width, cell_height)));
    members.emplace_back("cell_known", vorn::json::Node::boolean(selection.cell_size_known));
    members.emplace_back("frames", prepared ? vorn::json::Node::number(std::to_string(prepared->frames().size()))
                                            : vorn::json::Node::null());
    members.emplace_back("duration_ms", prepared ? vorn::json::Node::number(std::to_string(whole_ms(prepared->duration())))
                                                 : vorn::json::Node::null());
    return context.out_json(vorn::json::Node::object(std::move(members)));
  }

  // The inline line, drawn over its placeholder when the output is a terminal.
  vorn::Text line = markup_line("[bold]Inline:[/] Deploying ").text();
  // Stands where the picture goes in the line. A console limited to ASCII gets the text form,
  // others the emoji form.
  line.append_text(vorn_micro::render::placeholder(
      *asset, console.ascii_only() ? vorn_micro::render::Preference::Text : vorn_micro::render::Preference::Emoji));
  line.append(" done");
  const vorn::Console inline_console = main_console(context);
  auto shared_line = std::make_shared<const vorn::TextRenderable>(std::move(line));
  // On a terminal the line goes through the graphics view, which draws the picture. Elsewhere the
  // plain placeholder is written through print_checked, so a failed write ends the command.
  if (inline_console.is_terminal())
    inline_console.print(mg::MicroGraphics::detect(registry).view(shared_line));
  else if (std::optional<Failure> failed = print_checked(inline_console, *shared_line))
    return vorn::err(std::move(*failed));

  vorn::Table grid = vorn::Table::grid();
  grid.padding = vorn::PaddingSizes{0, 2, 0, 0};
  grid.add_column_justify("", vorn::Justify::Left);
  grid.add_column_justify("", vorn::Justify::Left);
  // Values become plain Text, not markup, so brackets in them stay literal. Labels are not cleaned
  // because they are the program's own words.
  const auto row = [&grid](std::string_view label, std::string_view value) {
    grid.add_row_cells({vorn::Cell(vorn::Text::styled(label, vorn::StyleType(std::string_view("bold")))),
                        vorn::Cell(vorn::Text(inert(value)))});
  };
  for (const auto& [label, value] : details(*asset)) row(label, value);
  row("Drawn as", fmt::format("{} ({}), cells of {}x{} pixels{}", mg::mode_name(selection.mode), selection.reason,
                              cell_width, cell_height, selection.cell_size_known ? "" : " (a guess)"));
  if (std::optional<Failure> failed = print_checked(console, grid)) return vorn::err(std::move(*failed));

  // The facts are already on screen by now, so this ends in success.
  if (!prepared) {
    if (std::optional<Failure> failed =
            print_checked(console, vorn::TextRenderable(vorn::Text("(no image: only the fallback shows)"))))
      return vorn::err(std::move(*failed));
    return vorn::Unit{};
  }
  if (std::optional<Failure> failed = print_checked(console, markup_line("[bold]Magnified[/] (one pixel per half cell):")))
    return vorn::err(std::move(*failed));
  if (std::optional<Failure> failed =
          print_checked(console, filmstrip(prepared->frames(), prepared->frames().size(), console.width())))
    return vorn::err(std::move(*failed));
  return vorn::Unit{};
}

}  // namespace
}  // namespace preview_file

// Lays out the first frames side by side, as many as fit the width, with their delays underneath
// when there is more than one. image_preview and asset_preview both pass the full number of frames
// as the count.
vorn::Table filmstrip(const std::vector<vorn_art::graphics::AnimationFrame>& frames, std::size_t count,
                      std::size_t width) {
  using namespace preview_file;
  // The columns one frame takes: its width in pixels, one column each, plus the gap of 2 set as
  // padding below. The first frame stands for all of them. The test for an empty list keeps
  // front() from being called on it; the 3 then has no effect, as no frame is shown.
  const std::size_t pitch = frames.empty() ? 3 : std::size_t(frames.front().image.width) + 2;
  // The gap after the last frame need not fit, hence width + 2. Frames 16 wide on 80 columns have
  // a pitch of 18, and 82 / 18 gives 4. Frames 4 wide would give 82 / 6 = 13, cut to 8. A frame
  // wider than the terminal would give 0, so one is shown regardless.
  std::size_t shown = pitch > width + 2 ? 1 : std::min((width + 2) / pitch, MAX_STRIP);
  // Never more than there are frames to show, whatever the count says.
  shown = std::min({shown, count, frames.size()});
  vorn::Table grid = vorn::Table::grid();
  grid.padding = vorn::PaddingSizes{0, 2, 0, 0};
  for (std::size_t i = 0; i < shown; ++i) grid.add_column_justify("", vorn::Justify::Left);
  // Without frames the grid is returned with neither columns nor rows.
  if (shown == 0) return grid;
  std::vector<vorn::Cell> pictures;
  pictures.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i)
    pictures.emplace_back(std::make_shared<const vorn_micro::pipeline::Magnified>(frames[i].image));
  grid.add_row_cells(std::move(pictures));
  // Depends on the full count, not on how many fit: an animation with room for a single frame
  // still shows that frame's delay.
  if (count >= 2) {
    std::vector<vorn::Cell> delays;
    delays.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i)
      delays.emplace_back(vorn::Text(fmt::format("{} ms", whole_ms(frames[i].delay))));
    grid.add_row_cells(std::move(delays));
  }
  return grid;
}

// Reads a whole source into memory, with SOURCE_LIMIT as the largest size accepted. System errors
// are input failures, and a source over the limit is a data failure.
vorn::Result<std::vector<std::uint8_t>, Failure> read_source(const std::string& path) {
  const auto cannot_read = [&path](int code) {
    return vorn::err(Failure{ExitClass::Input, fmt::format("cannot read {}: {}", controls::name(vorn::utf8::lossy(path)),
                                                           vorn_micro::os_error_text(code))});
  };
  const auto too_large = [&path] {
    return vorn::err(Failure{ExitClass::Data, fmt::format("{} is larger than {} bytes",
                                                          controls::name(vorn::utf8::lossy(path)), SOURCE_LIMIT)});
  };
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return cannot_read(errno);
  // A cheap early refusal from the reported size. It cannot be the only check: a pipe reports no
  // useful size and a file may grow, so the loop below counts what really arrives.
  if (static_cast<std::uint64_t>(st.st_size) > SOURCE_LIMIT) return too_large();
  // Not blocked in the open by a named pipe that has no writer yet: a file
  // that is not regular is waited on before each read instead, where Ctrl+C
  // ends the wait.
  const vorn::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return cannot_read(errno);
  struct stat opened{};
  // Asks the open descriptor, because the path may have come to name something else since the
  // first stat. The answer decides whether reads must be waited for.
  if (::fstat(fd.get(), &opened) != 0) return cannot_read(errno);
  const bool regular = S_ISREG(opened.st_mode);
  // One byte past the limit at most, whatever the size said: a file that
  // grew since is refused without reading the rest of it.
  constexpr std::uint64_t CAP = SOURCE_LIMIT + 1;
  // One byte more than the reported size, so an unchanged file is read and its end is found
  // without growing the buffer: 1000 bytes go into 1001, and the next read has room for one and
  // returns 0. It also keeps the buffer from being empty, since a read of length zero would look
  // like the end of the file.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t(st.st_size) + 1, CAP)));
  std::size_t filled = 0;
  while (filled < CAP) {
    // Full but still under the cap, so the resize is sure to add room. Starting from 1 byte, the
    // sizes are 4098, then 12292, and so on up to the cap.
    if (filled == bytes.size())
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(CAP, bytes.size() * 2 + 4096)));
    // The descriptor is non-blocking, so without this wait a quiet pipe would make the loop spin
    // on EAGAIN, and a pipe with no writer yet would read as ended.
    if (!regular) interrupt::await_input(fd.get());
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      // An interrupted read, or one with nothing ready, is tried again; for a source that is not
      // regular the next turn waits first.
      if (errno == EINTR || errno == EAGAIN) continue;
      return cannot_read(errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // The cap lies one byte past the limit, so a source of exactly SOURCE_LIMIT bytes passes and one
  // byte more is refused.
  if (filled > SOURCE_LIMIT) return too_large();
  // Cuts off the unused, zero-filled tail; the returned length is the number of bytes read.
  bytes.resize(filled);
  return bytes;
}

// Checks the number of words before it touches the disk or the terminal, so the helpers can rely
// on exactly one argument. It then finds out what that word names and hands over to the matching
// path.
Outcome preview(const Context& context, const Request& request) {
  using namespace preview_file;
  if (request.args.empty()) return vorn::err(requires_word(request.command, NOUN));
  if (request.args.size() > 1) return vorn::err(extra_words(request.command, NOUN));
  const std::string path = fs_path(request.args.front());
  const vorn::Console console = main_console(context);
  const mg::Selection selection = selection_now();
  // Loaded before the target is known, so warnings about rejected packages appear in an image
  // preview as well, unless JSON was asked for.
  auto [registry, report] = context.registry();
  (void)report;
  const Target target = target_of(path);
  if (target == Target::Image) return image_preview(context, request, path, console);
  return asset_preview(context, request, target, path, console, selection, std::move(registry));
}

}  // namespace vorn_cli::micro
