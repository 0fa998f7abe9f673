/*
 * Shows micro assets on a terminal along two paths that share one Inner: printed lines and painted
 * frames. For printed lines, a ModeRenderer with transmit on returns the cells with their escape
 * text around them. For frames, Source::prepare uses the same renderer with transmit off to lay
 * down bare cells; after layout, Source::placements finds those cells again through the metadata
 * in their styles and attaches graphics whose draw() yields the escapes. The mode is chosen once
 * by select() and stays fixed in Inner, so the cached escapes, kitty numbers and cells of both
 * paths agree. Printed images stay in the terminal's store in kitty mode until release() or
 * close() returns their delete commands.
 */
#include "vorn_micro/graphics.h"

#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/utf8.h"
#include "vorn_art/graphics.h"
#include "vorn_art/image_art.h"
#include "vorn_art/iterm.h"
#include "vorn_art/kitty.h"
#include "vorn_art/sixel.h"
#include "vorn_ext/frame/graphics.h"
#include "vorn_ext/graphics.h"
#include "vorn_micro/error.h"
#include "vorn_micro/registry.h"

namespace vorn_micro::graphics {

namespace gfx = vorn_art::graphics;
using vorn_ext::capabilities::ColorDepth;
using vorn_ext::capabilities::Graphics;

namespace {

// Changes A to Z and leaves other bytes alone, so multi-byte UTF-8 text passes through intact and
// the result does not depend on the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// ColorDepth::None gives an empty result, which the drawer's console receives as no colour system
// and Inner::kitty() treats like every system other than Truecolor: the small number range.
std::optional<vorn::ColorSystem> color_of(ColorDepth depth) {
  switch (depth) {
    case ColorDepth::Ansi16: return vorn::ColorSystem::Standard;
    case ColorDepth::Ansi256: return vorn::ColorSystem::EightBit;
    case ColorDepth::TrueColor: return vorn::ColorSystem::Truecolor;
    case ColorDepth::None: break;
  }
  return std::nullopt;
}

// The start time is captured when the function is called, so each drawer counts from its own zero.
// A steady clock keeps animation times from jumping when the system time is changed.
Clock monotonic_from_now() {
  const auto start = std::chrono::steady_clock::now();
  return [start] {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start);
  };
}

// This console is used for frame preparation and for the block lines cached by
// Inner::block_cells(). Since those lines are kept and reused, they must not vary with the console
// that happens to be printing.
std::unique_ptr<vorn::Console> drawer_console(std::optional<vorn::ColorSystem> color) {
  vorn::ConsoleBuilder builder;
  builder.width = 80;
  builder.height = 25;
  builder.is_terminal = true;
  builder.color_system = color;
  builder.no_color = false;
  builder.legacy_windows = false;
  // Nothing of the process environment: the drawer's renders depend only on
  // its selection.
  vorn::BuildEnvironment nothing;
  nothing.getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  nothing.stdout_is_terminal = [] { return true; };
  nothing.window_size = []() -> std::optional<vorn::ConsoleSize> { return std::nullopt; };
  return std::make_unique<vorn::Console>(builder.build_with(nothing));
}

vorn::Style style_or_empty(const std::optional<vorn::Style>& style) {
  return style ? *style : vorn::Style();
}

// Each repeat has to fill one cell: Source::placements() compares the painted width with the
// asset's columns and drops the image on any difference.
std::string pad_cells(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += render::PAD_UTF8;
  return out;
}

// One placement drawn: exactly cols cells, and what to write around them.
struct Drawn {
  // A fallback leaves before and after empty, so it prints as plain cells with no control text.
  std::vector<vorn::Segment> segments;
  std::optional<std::string> before;
  std::optional<std::string> after;
};

// The frame painter's source over a drawer.
class Source final : public vorn_ext::frame::graphics::PlacementSource {
 public:
  explicit Source(std::shared_ptr<const Inner> drawer) : drawer_(std::move(drawer)) {}

  std::vector<vorn::Segment> prepare(std::vector<vorn::Segment> line) override {
    if (drawer_->selection().mode == MicroMode::Text) return line;
    // Transmit is off, so this yields cells without escapes. The image text is produced later by
    // the graphic that placements() attaches, once the final position is known.
    std::vector<render::SharedRenderer> renderers{std::make_shared<ModeRenderer>(drawer_, false)};
    return render::rewrite(std::move(line), *drawer_->registry(), renderers, drawer_->console());
  }

  std::vector<vorn_ext::frame::Placement> placements(const vorn_ext::frame::Frame& frame) override;

  std::optional<std::chrono::nanoseconds> next_change() override { return drawer_->next_change(); }

  std::string release(std::span<const vorn_ext::frame::Placement> keep) override {
    return drawer_->release(keep);
  }

 private:
  std::shared_ptr<const Inner> drawer_;
};

// Walks each row's runs, joining neighbours whose metadata has the same id, and turns each
// complete group into a placement. Blocks and Text modes return nothing because their picture or
// text is already in the cells.
std::vector<vorn_ext::frame::Placement> Source::placements(const vorn_ext::frame::Frame& frame) {
  std::vector<vorn_ext::frame::Placement> out;
  const Selection& selection = drawer_->selection();
  if (selection.mode == MicroMode::Blocks || selection.mode == MicroMode::Text) return out;
  struct Group {
    render::MicroMeta meta;
    std::size_t column = 0;
    std::size_t width = 0;
  };
  // Checks a finished group before drawing on it. With a two-column asset, runs of one and one
  // cells starting at column 5 give width 2 and a placement at column 5; if something painted over
  // half of it, the width is 1 and no image is placed. The asset is looked up again by name, so
  // one that is gone or has another width now is skipped too.
  auto close = [&](const Group& group, std::size_t row) {
    SharedAsset asset = drawer_->registry()->resolve(group.meta.name);
    if (!asset) return;
    const auto cols = static_cast<std::int64_t>(asset->size().cols);
    if (cols != group.meta.cols || static_cast<std::int64_t>(group.width) != cols) return;
    cache::SharedPrepared image = drawer_->prepared(*asset);
    if (!image) return;
    std::shared_ptr<const vorn_ext::frame::Graphic> graphic;
    std::size_t frame_index = 0;
    if (selection.mode == MicroMode::Kitty) {
      // Asks for the number without the transmission. The cells from prepare() already carry this
      // number, because the same image key maps to the same entry, and the text stays pending
      // until KittyGraphic::draw().
      auto number = drawer_->kitty(image, false);
      if (!number) return;
      graphic = std::make_shared<KittyGraphic>(drawer_, image, number->first);
    } else {
      // Sixel alone needs a frame index here. Kitty receives the whole animation in one
      // transmission and iTerm2 has a single escape, so both stay at frame 0.
      if (selection.mode == MicroMode::Sixel) frame_index = image->frame_at(drawer_->now()).index;
      drawer_->moving(image);
      graphic = std::make_shared<OverlayGraphic>(drawer_, image);
    }
    vorn_ext::frame::Placement placement;
    placement.graphic = std::move(graphic);
    placement.row = row;
    placement.column = group.column;
    placement.width = static_cast<std::size_t>(group.meta.cols);
    placement.height = 1;
    placement.frame_index = frame_index;
    out.push_back(std::move(placement));
  };
  for (std::size_t r = 0; r < frame.height(); ++r) {
    std::optional<Group> group;
    std::size_t column = 0;
    for (const vorn_ext::frame::Run& run : frame.row(r)) {
      std::optional<render::MicroMeta> meta = render::MicroMeta::from_style(frame.styles().get(run.style));
      // A run without metadata or with another id ends the group. This must come before the run is
      // counted, or its cells would widen the previous image.
      if (group && (!meta || meta->id != group->meta.id)) {
        close(*group, r);
        group.reset();
      }
      if (meta) {
        if (!group) group = Group{std::move(*meta), column, 0};
        group->width += run.cells;
      }
      column += run.cells;
    }
    // Closes a group that reaches the end of the row; without it an asset in the last columns
    // would get no image. Groups do not continue onto the next row.
    if (group) close(*group, r);
  }
  return out;
}

}  // namespace

std::string_view mode_name(MicroMode mode) {
  switch (mode) {
    case MicroMode::Kitty: return "kitty";
    case MicroMode::Iterm: return "iterm";
    case MicroMode::Sixel: return "sixel";
    case MicroMode::Blocks: return "blocks";
    case MicroMode::Text: return "text";
  }
  // Reached only by a value outside the enumerators.
  return "text";
}

std::optional<MicroMode> parse_mode(std::string_view text) {
  const std::string word = ascii_lower(vorn::utf8::trim_unicode_space(text));
  if (word == "kitty") return MicroMode::Kitty;
  if (word == "iterm" || word == "iterm2") return MicroMode::Iterm;
  if (word == "sixel") return MicroMode::Sixel;
  if (word == "block" || word == "blocks" || word == "halfblocks") return MicroMode::Blocks;
  if (word == "text" || word == "none" || word == "off" || word == "0" || word == "emoji")
    return MicroMode::Text;
  return std::nullopt;
}

// Decides in a fixed order: output that is not a terminal wins over VORN_MICRO, and a valid
// VORN_MICRO wins over the detected protocol. The reason text records which step decided.
Selection select(const vorn_ext::graphics::GraphicsEnvironment& environment,
                 const VariableLookup& lookup) {
  Selection s;
  // Without a reported cell size the 8 by 16 defaults stay in use for preparing images, and
  // cell_size_known remains false, which rules out choosing Sixel automatically but not asking for
  // it by name.
  if (const auto& cell = environment.cell_pixels.value) {
    const gfx::CellPixels clamped = gfx::CellPixels::make(cell->width, cell->height);
    s.cell_width = clamped.width;
    s.cell_height = clamped.height;
    s.cell_size_known = true;
  }
  s.preference = environment.unicode ? render::Preference::Emoji : render::Preference::Text;
  s.color = color_of(environment.color);
  s.animate = environment.animation.value;
  const bool color_cells = environment.color != ColorDepth::None && environment.unicode;
  // Returns before the variable is read, so VORN_MICRO=kitty does not put image escapes into a
  // pipe or a file.
  if (!environment.interactive) {
    s.mode = MicroMode::Text;
    s.reason = "stdout is not a terminal";
    s.animate = false;
    return s;
  }
  if (std::optional<std::string> value = lookup ? lookup("VORN_MICRO") : std::nullopt) {
    const std::string_view trimmed = vorn::utf8::trim_unicode_space(*value);
    // A value of nothing but white space counts as unset and gives no warning.
    if (!trimmed.empty()) {
      if (std::optional<MicroMode> mode = parse_mode(trimmed)) {
        // Blocks is the one requested mode that is checked against the terminal, as it needs both
        // colour and Unicode cells. The other modes are taken as asked, even if the terminal did
        // not report them.
        if (*mode != MicroMode::Blocks || color_cells) {
          s.mode = *mode;
          s.reason = fmt::format("VORN_MICRO={}", vorn_micro::shown(trimmed));
          // A forced blocks mode makes ModeRenderer draw half blocks even for an asset that has
          // its own emoji or text.
          s.forced = *mode == MicroMode::Blocks;
        } else {
          s.mode = MicroMode::Text;
          s.reason = fmt::format("VORN_MICRO={} but the terminal has no colour", vorn_micro::shown(trimmed));
        }
        return s;
      }
      // An unknown word leaves a warning and falls through to detection, so a typing mistake does
      // not turn images off.
      s.warning = fmt::format("VORN_MICRO={} is not kitty, iterm, sixel, blocks or text",
                              vorn_micro::quoted_form(*value));
    }
  }
  const Graphics protocol = environment.graphics.value;
  if (protocol == Graphics::Kitty && environment.kitty_placeholders == false) {
    // Asked, the terminal did not confirm placeholder cells (kitty before
    // 0.28 draws them as boxes): the assets' own fallbacks.
    s.mode = MicroMode::Text;
    s.reason = fmt::format("kitty graphics without Unicode placeholders ({})",
                           environment.terminal_version ? "XTVERSION " + vorn_micro::shown(*environment.terminal_version)
                                                        : std::string("no XTVERSION reply"));
  } else if (protocol == Graphics::Kitty) {
    s.mode = MicroMode::Kitty;
    s.reason = environment.graphics.reason;
  } else if (protocol == Graphics::Iterm) {
    s.mode = MicroMode::Iterm;
    s.reason = environment.graphics.reason;
  } else if (s.cell_size_known && environment.sixel.value) {
    // Sixel images are encoded for a cell size in pixels, so a guessed size could cover the wrong
    // number of cells. Kitty and iTerm2 are given columns and rows instead and are accepted above
    // without that knowledge.
    s.mode = MicroMode::Sixel;
    s.reason = environment.sixel.reason;
  } else if (color_cells && environment.sixel.value) {
    s.mode = MicroMode::Blocks;
    s.reason = "Sixel, but the cell size in pixels is unknown";
  } else if (color_cells) {
    s.mode = MicroMode::Blocks;
    s.reason = "no graphics protocol; colour cells";
  } else {
    s.mode = MicroMode::Text;
    s.reason = "no graphics protocol and no colour";
  }
  return s;
}

// ---- Inner ----

Inner::Inner(render::SharedRegistry registry, Selection selection, Clock clock,
             std::optional<std::uint32_t> process_id)
    : selection_(std::move(selection)),
      console_(drawer_console(selection_.color)),
      registry_(std::move(registry)),
      clock_(clock ? std::move(clock) : monotonic_from_now()),
      process_id_(process_id ? *process_id : static_cast<std::uint32_t>(::getpid())),
      cache_(CACHE_BUDGET, std::nullopt) {}

// Defined here because the header only forward-declares vorn::Console, and destroying a unique_ptr
// needs the complete type.
Inner::~Inner() = default;

// Cell size and the animate flag come from the selection, so one drawer asks for the same variant
// of an asset each time. The lock covers the whole preparation, so other threads wait for it.
cache::SharedPrepared Inner::prepared(const MicroAsset& asset) const {
  std::lock_guard lock(cache_mutex_);
  return cache_.prepare(asset, selection_.cell_width, selection_.cell_height, selection_.animate,
                        limits_);
}

// Looks up or assigns the image's number, then builds the transmission if it is wanted and still
// unsent. The number and the record of what was sent change under one lock, so two threads cannot
// both transmit the same image.
std::optional<std::pair<std::uint32_t, std::optional<std::string>>> Inner::kitty(
    const cache::SharedPrepared& image, bool transmit) const {
  if (!image) return std::nullopt;
  std::lock_guard lock(kitty_mutex_);
  std::uint32_t number = 0;
  if (auto it = kitty_.ids.find(image->key()); it != kitty_.ids.end()) {
    number = it->second;
  } else {
    if (selection_.color == vorn::ColorSystem::Truecolor) {
      if (kitty_.next > 0xFFFE) return std::nullopt;
      // The number is later carried as a colour, so it has to fit in 24 bits. For process 1234 the
      // remainder is 34, and the first image gets 0x200000 + 34 * 65536 + 1 = 0x420001. The limit
      // above keeps the last term at 0xFFFF or less, so it cannot spill into the process part.
      number = 0x200000 + (process_id_ % 200) * 65536 + (kitty_.next + 1);
    } else {
      // Without true colour the numbers run from 16 to 255. That allows 240 images; when next
      // reaches 240 the sum is 256 and the image is refused.
      if (kitty_.next + 16 > 255) return std::nullopt;
      number = kitty_.next + 16;
    }
    // The counter is never turned back, not even by release(), so a number is not handed to a
    // second image.
    ++kitty_.next;
    kitty_.ids.emplace(image->key(), number);
  }
  // The empty text tells the caller there is nothing to send, either because it did not ask or
  // because the terminal was already given the image.
  if (!transmit || kitty_.transmitted.contains(number))
    return std::pair{number, std::optional<std::string>{}};
  std::optional<std::string> text =
      vorn_art::kitty::transmit_animation(number, image->frames(), image->cols(), image->rows());
  ++encodes_;
  // After a failed encoding the number stays assigned but is not marked as transmitted, so the
  // next draw tries again.
  if (!text) return std::nullopt;
  // From here on the image counts as sent. A caller that asked for the text has to write it, since
  // later calls return the number alone.
  kitty_.transmitted.insert(number);
  return std::pair{number, std::move(text)};
}

void Inner::moving(const cache::SharedPrepared& image) const {
  if (!image || image->frames().size() <= 1) return;
  // In the other image modes the terminal receives the whole animation and plays it itself, so no
  // repaint has to be scheduled.
  if (selection_.mode != MicroMode::Sixel && selection_.mode != MicroMode::Blocks) return;
  const Duration now = clock_();
  std::lock_guard lock(moving_mutex_);
  for (auto& entry : moving_) {
    // Refreshes the existing entry, so an animation that is repainted many times appears once in
    // the list.
    if (entry.first == image) {
      entry.second = now;
      return;
    }
  }
  moving_.emplace_back(image, now);
}

// A kitty graphic's key is its number, which is why the kept keys can be compared directly with
// the transmitted numbers.
std::string Inner::release(std::span<const vorn_ext::frame::Placement> keep) const {
  std::unordered_set<std::uint64_t> kept;
  for (const auto& placement : keep)
    if (placement.graphic) kept.insert(placement.graphic->key());
  std::string out;
  std::lock_guard lock(kitty_mutex_);
  // Collected first, because the next loop erases from the set that this one walks.
  std::vector<std::uint32_t> gone;
  for (std::uint32_t number : kitty_.transmitted)
    if (!kept.contains(number)) gone.push_back(number);
  for (std::uint32_t number : gone) {
    out += vorn_art::kitty::delete_image(number);
    kitty_.transmitted.erase(number);
    // The image's number is forgotten along with its transmission, so drawing the image again
    // assigns a new number and sends it anew.
    std::erase_if(kitty_.ids, [&](const auto& entry) { return entry.second == number; });
  }
  return out;
}

const std::vector<std::string>& Inner::escapes(const cache::Prepared& image) const {
  const MicroMode mode = selection_.mode;
  return image.escapes([this, mode](const cache::Prepared& p) {
    ++encodes_;
    std::vector<std::string> out;
    if (mode == MicroMode::Iterm) {
      // A single frame becomes a PNG and anything else a GIF, which is why iTerm2 has one escape
      // however many frames there are.
      std::optional<std::vector<std::uint8_t>> bytes =
          p.frames().size() == 1 ? gfx::encode_png(p.frames().front().image)
                                 : gfx::encode_gif(p.frames());
      if (bytes) out.push_back(vorn_art::iterm::inline_image(*bytes, p.cols(), p.rows()));
    } else if (mode == MicroMode::Sixel) {
      for (const auto& frame : p.frames()) {
        vorn_art::sixel::SixelArt art(frame.image);
        art.cell_px(p.cell_width(), p.cell_height());
        std::optional<std::string> text = art.encode_cells(p.cols(), p.rows());
        // Stopping, rather than skipping the frame, keeps entry i of the list equal to frame i.
        // Callers compare their index with the list's size.
        if (!text) break;
        out.push_back(std::move(*text));
      }
    }
    return out;
  });
}

const std::vector<std::vector<vorn::Segment>>& Inner::block_cells(const cache::Prepared& image) const {
  const vorn::Console& console = *console_;
  return image.block_cells([this, &console](const cache::Prepared& p) {
    ++encodes_;
    std::vector<std::vector<vorn::Segment>> out;
    for (const auto& frame : p.frames()) {
      std::optional<std::vector<vorn::Segment>> line = blocks(console, frame.image, p.cols(), p.rows());
      // A frame that fails ends the list early; ModeRenderer sees that it is shorter than the
      // frame count and uses the fallback.
      if (!line) break;
      out.push_back(std::move(*line));
    }
    return out;
  });
}

// Gives the shortest wait among the animations still being drawn, and drops stale ones on the way.
// Nothing is returned when animation is off or no listed image has a next frame.
std::optional<Duration> Inner::next_change() const {
  if (!selection_.animate) return std::nullopt;
  const Duration now = clock_();
  std::lock_guard lock(moving_mutex_);
  std::erase_if(moving_, [&](const auto& entry) {
    // Another thread may store a later time between the clock reading and the lock; such an entry
    // counts as drawn just now.
    const Duration since = entry.second > now ? Duration{0} : now - entry.second;
    // An entry outlives its last draw by one full run plus a second. A two-second animation last
    // drawn at 10 s is dropped once the clock passes 13 s, so images that left the screen stop
    // causing repaints.
    return since > entry.first->duration() + std::chrono::seconds(1);
  });
  std::optional<Duration> best;
  for (const auto& entry : moving_) {
    const cache::FrameAt at = entry.first->frame_at(now);
    if (at.left && (!best || *at.left < *best)) best = at.left;
  }
  return best;
}

std::uint32_t Inner::kitty_next() const {
  std::lock_guard lock(kitty_mutex_);
  return kitty_.next;
}

void Inner::set_disk_cache(std::optional<std::string> directory) {
  std::lock_guard lock(cache_mutex_);
  // The new cache keeps the budget but starts with none of the images held in memory by the old
  // one.
  cache_ = cache::ImageCache(cache_.budget(), std::move(directory));
}

std::optional<std::string> Inner::disk_cache() const {
  std::lock_guard lock(cache_mutex_);
  return cache_.disk();
}

std::optional<std::vector<vorn::Segment>> blocks(const vorn::Console& console,
                                                 const vorn_art::DecodedImage& frame, std::size_t columns,
                                                 std::size_t rows) {
  vorn_art::image_art::ImageArt art(vorn_art::pixels::to_rgba(frame));
  art.options.mode = vorn_art::image_art::ImageMode::Blocks;
  art.options.width = columns;
  art.options.height = rows;
  art.fit = vorn_art::image_art::ImageFit::Contain;
  art.background = vorn_art::image_art::Background{vorn_art::image_art::BackgroundKind::Default, {0, 0, 0}};
  auto segments = art.render_as(vorn_art::image_art::ImageMode::Blocks, console,
                                console.options().update_width(columns));
  if (!segments) return std::nullopt;
  vorn::Lines lines = vorn::Segment::split_lines(segments.value());
  if (lines.empty()) return std::nullopt;
  // Only the first line of the art is used, cut or filled to the requested columns.
  vorn::Line line = vorn::Segment::adjust_line_length(lines.front(), columns);
  std::size_t width = 0;
  for (const auto& segment : line) width += segment.cell_length();
  // Callers put this line in place of exactly that many cells, so a line of another width is
  // refused rather than allowed to shift the text after it.
  if (width != columns) return std::nullopt;
  return line;
}

// ---- MicroGraphics ----

MicroGraphics::MicroGraphics(render::SharedRegistry registry, Selection selection, Clock clock,
                             std::optional<std::uint32_t> process_id)
    : inner_(std::make_shared<Inner>(std::move(registry), std::move(selection), std::move(clock),
                                     process_id)) {}

MicroGraphics MicroGraphics::detect(render::SharedRegistry registry) {
  const auto environment = vorn_ext::graphics::GraphicsEnvironment::system();
  Selection selection = select(environment, [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    // Copies the value, because the pointer from getenv may stop being valid when the environment
    // is changed.
    return std::string(value);
  });
  return MicroGraphics(std::move(registry), std::move(selection))
      .with_disk_cache(cache::user_cache_dir());
}

MicroGraphics MicroGraphics::with_disk_cache(std::optional<std::string> directory) && {
  // Any copy of this handle, renderer or source shares the Inner and raises the count, so the
  // directory has to be set before those are made. In detect() the handle is a fresh temporary
  // with a count of 1.
  if (inner_.use_count() == 1) inner_->set_disk_cache(std::move(directory));
  return std::move(*this);
}

// Every renderer and source made here shares the same Inner, so an image printed through one is
// not transmitted again by another.
render::SharedRenderer MicroGraphics::renderer() const {
  return std::make_shared<ModeRenderer>(inner_, true);
}

std::shared_ptr<vorn_ext::frame::graphics::PlacementSource> MicroGraphics::source() const {
  return std::make_shared<Source>(inner_);
}

render::MicroView MicroGraphics::view(std::shared_ptr<const vorn::Renderable> inner) const {
  return render::MicroView(std::move(inner), {renderer()}, inner_->registry());
}

// Empty when no kitty image was transmitted. The drawer stays usable afterwards: a later print
// sends its image again.
std::string MicroGraphics::close() const { return inner_->release({}); }

// ---- ModeRenderer ----

namespace {

// A Sixel terminal moves the cursor to the line below a drawn image, and
// scrolls when that line is off the screen: the cursor saved before would then
// point one line too low, and the rest of the printed line would land there.
// Index down and back up once per image row first (a no-op above the bottom,
// a scroll at it) so those lines exist before the position is saved.
std::string sixel_headroom(std::size_t rows) {
  // Zero rows are treated as one, and more than 64 as 64. Two rows give two index-down and two
  // index-up escapes of two bytes each, the 8 bytes reserved below.
  rows = std::clamp<std::size_t>(rows, 1, 64);
  std::string out;
  out.reserve(rows * 4);
  // The literal is split because D is a hexadecimal digit and would otherwise be read as part of
  // the \x1b escape.
  for (std::size_t i = 0; i < rows; ++i) out += "\x1b" "D";
  for (std::size_t i = 0; i < rows; ++i) out += "\x1b" "M";
  return out;
}

}  // namespace

std::string ModeRenderer::name() const { return std::string(mode_name(drawer_->selection().mode)); }

// Builds the cells for one placement and, with transmit on, the control text around them. An empty
// result declines the placement and leaves its fallback cells in place.
std::optional<std::vector<vorn::Segment>> ModeRenderer::render(const render::Placement& placement,
                                                               const vorn::Console& console) const {
  if (!console.is_terminal()) return std::nullopt;
  const Selection& s = drawer_->selection();
  const MicroAsset& asset = *placement.asset;
  const std::size_t cols = asset.size().cols;
  // The printed cells name their image by colour, and the number range was chosen for the drawer's
  // colour system. A console with another system could alter that colour, so the image would not
  // be found.
  if (transmit_ && s.mode == MicroMode::Kitty && console.color_system() != s.color)
    return std::nullopt;
  auto fallback = [&]() {
    Drawn drawn;
    drawn.segments.emplace_back(render::fallback_cells(asset, s.preference), placement.style);
    return drawn;
  };
  Drawn drawn;
  switch (s.mode) {
    case MicroMode::Kitty: {
      cache::SharedPrepared image = drawer_->prepared(asset);
      if (!image) return std::nullopt;
      auto number = drawer_->kitty(image, transmit_);
      if (!number) return std::nullopt;
      std::optional<vorn::Color> color =
          vorn_art::kitty::id_color(number->first, s.color == vorn::ColorSystem::Truecolor);
      if (!color) return std::nullopt;
      std::optional<std::string> cells = vorn_art::kitty::placeholder_row(0, image->cols());
      if (!cells) return std::nullopt;
      // The number's colour is combined last so that it prevails over a colour in the placement's
      // style, which would otherwise point to a different image.
      vorn::Style style = vorn::Style::combine(style_or_empty(placement.style),
                                               vorn::Style().with_color(*color));
      drawn.segments.emplace_back(std::move(*cells), std::move(style));
      drawn.before = std::move(number->second);
      break;
    }
    case MicroMode::Iterm:
    case MicroMode::Sixel: {
      cache::SharedPrepared image = drawer_->prepared(asset);
      if (!image) return std::nullopt;
      // Blank cells hold the space in the line, and the image is drawn over them.
      drawn.segments.emplace_back(pad_cells(cols), placement.style);
      if (transmit_) {
        const std::size_t index =
            s.mode == MicroMode::Sixel ? image->frame_at(drawer_->now()).index : 0;
        const std::vector<std::string>& escapes = drawer_->escapes(*image);
        if (index >= escapes.size()) return std::nullopt;
        gfx::Overlay overlay = gfx::overlay(escapes[index], cols);
        drawn.before = std::move(overlay.before);
        drawn.after = std::move(overlay.after);
        // Goes in front of the overlay's own text, because any scrolling has to happen before the
        // cursor position is saved.
        if (s.mode == MicroMode::Sixel) drawn.before->insert(0, sixel_headroom(image->rows()));
      } else {
        // Only frame preparation registers the animation here, as those cells are painted again; a
        // printed Sixel image stays at the frame it was printed with.
        drawer_->moving(image);
      }
      break;
    }
    case MicroMode::Blocks: {
      // Emoji preference is also met by a text form, but Text preference is not met by an emoji.
      // When blocks was chosen automatically, an asset with just an emoji shows it under Emoji
      // preference and is drawn as half blocks under Text preference.
      const bool has_preferred =
          (s.preference == render::Preference::Emoji && (asset.emoji() || asset.text())) ||
          (s.preference == render::Preference::Text && asset.text());
      if (s.preference != render::Preference::Alt && has_preferred && !s.forced) {
        drawn = fallback();
        break;
      }
      cache::SharedPrepared image = drawer_->prepared(asset);
      if (!image) {
        drawn = fallback();
        break;
      }
      drawer_->moving(image);
      const auto& lines = drawer_->block_cells(*image);
      // If any frame could not be drawn, all of them use the fallback. This keeps an animation
      // from switching between picture and text, and keeps the index below inside the list.
      if (lines.size() != image->frames().size()) {
        drawn = fallback();
        break;
      }
      const std::size_t index = image->frame_at(drawer_->now()).index;
      const vorn::Style over = style_or_empty(placement.style);
      // The cached line is shared by later draws, so its segments are copied and the placement's
      // style is applied to the copies.
      for (const vorn::Segment& segment : lines[index]) {
        vorn::Style style = vorn::Style::combine(style_or_empty(segment.style), over);
        drawn.segments.emplace_back(segment.text, std::move(style));
      }
      break;
    }
    case MicroMode::Text:
      drawn = fallback();
      break;
  }
  // A frame takes only the cells; its escapes come from the graphic's draw().
  if (!transmit_) return std::move(drawn.segments);
  std::vector<vorn::Segment> out;
  out.reserve(drawn.segments.size() + 2);
  if (drawn.before) out.push_back(vorn::Segment::make_control(std::move(*drawn.before)));
  for (auto& segment : drawn.segments) out.push_back(std::move(segment));
  if (drawn.after) out.push_back(vorn::Segment::make_control(std::move(*drawn.after)));
  return out;
}

// ---- Graphics ----

std::string KittyGraphic::debug() const { return fmt::format("KittyGraphic {{ id: {} }}", id_); }

// The frame index is unused because the transmission holds every frame. After the first successful
// call the result is empty, since the placeholder cells alone show the image.
std::string KittyGraphic::draw(std::size_t) const {
  auto number = drawer_->kitty(prepared_, true);
  if (!number || !number->second) return {};
  return std::move(*number->second);
}

std::string OverlayGraphic::debug() const {
  return fmt::format("OverlayGraphic {{ key: {} }}", prepared_->key());
}

std::string OverlayGraphic::draw(std::size_t frame_index) const {
  const std::vector<std::string>& escapes = drawer_->escapes(*prepared_);
  if (frame_index >= escapes.size()) return {};
  // Saves the cursor before the image and restores it after, so drawing does not move the
  // painter's position.
  return "\x1b" "7" + escapes[frame_index] + "\x1b" "8";
}

}  // namespace vorn_micro::graphics
