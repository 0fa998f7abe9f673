// vorn_micro::graphics: drawing micro assets over their placeholders.
//
// A process makes one drawer, MicroGraphics, for the terminal it writes to.
// select() chooses how assets can be shown there (kitty graphics, iTerm2
// inline images, Sixel, coloured half blocks, or text only) from the terminal's
// capabilities and VORN_MICRO; the drawer holds the registry, an image cache,
// the kitty image numbers in use and the animations in progress, and hands out
// two front ends: a MicroRenderer for printed output (through view()) and a
// placement source for the frame painter of interactive runs.
//
// Nothing here raises or writes to the terminal: every operation returns the
// text to write, and every failure leaves the placeholder's fallback cells.
// The drawer is shared across threads; its cache, kitty numbers and moving
// list each sit behind their own mutex, and no operation holds two at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/color.h"
#include "vorn/segment.h"
#include "vorn_art/image.h"
#include "vorn_ext/frame.h"
#include "vorn_micro/cache.h"
#include "vorn_micro/package.h"
#include "vorn_micro/render.h"

namespace vorn {
class Console;
}  // namespace vorn

namespace vorn_ext::graphics {
struct GraphicsEnvironment;
}  // namespace vorn_ext::graphics

namespace vorn_ext::frame::graphics {
class PlacementSource;
}  // namespace vorn_ext::frame::graphics

namespace vorn_micro::graphics {

using Duration = std::chrono::nanoseconds;

enum class MicroMode : std::uint8_t { Kitty = 0, Iterm = 1, Sixel = 2, Blocks = 3, Text = 4 };
// "kitty", "iterm", "sixel", "blocks", "text".
std::string_view mode_name(MicroMode mode);
// The text trimmed and compared without ASCII case: "kitty"; "iterm",
// "iterm2"; "sixel"; "block", "blocks", "halfblocks"; "text", "none", "off",
// "0", "emoji". Nothing for anything else.
std::optional<MicroMode> parse_mode(std::string_view text);

struct Selection {
  std::string reason;
  std::optional<std::string> warning;  // VORN_MICRO held no mode
  std::uint32_t cell_width = 8;
  std::uint32_t cell_height = 16;
  bool cell_size_known = false;
  bool animate = false;
  bool forced = false;  // VORN_MICRO chose blocks
  render::Preference preference = render::Preference::Emoji;
  MicroMode mode = MicroMode::Text;
  std::optional<vorn::ColorSystem> color;
};

// Reads an environment variable: its value, or none when unset.
using VariableLookup = std::function<std::optional<std::string>(const char*)>;

// The mode for this environment; never fails.
Selection select(const vorn_ext::graphics::GraphicsEnvironment& environment,
                 const VariableLookup& lookup);

// Time since the drawer was made.
using Clock = std::function<Duration()>;

inline constexpr std::uint64_t CACHE_BUDGET = 33554432;

// The shared state of one drawer.
class Inner {
 public:
  // `clock` defaults to a monotonic clock started now; `process_id` (for the
  // kitty numbers) to this process's.
  Inner(render::SharedRegistry registry, Selection selection, Clock clock = {},
        std::optional<std::uint32_t> process_id = std::nullopt);
  ~Inner();
  Inner(const Inner&) = delete;
  Inner& operator=(const Inner&) = delete;

  const Selection& selection() const { return selection_; }
  const vorn::Console& console() const { return *console_; }
  const render::SharedRegistry& registry() const { return registry_; }
  Duration now() const { return clock_(); }

  // The asset's images through the cache; none when they cannot be read.
  cache::SharedPrepared prepared(const MicroAsset& asset) const;
  // The image's kitty number (allocated on first use; none when the numbers
  // are used up) and, with `transmit`, its transmission the first time.
  std::optional<std::pair<std::uint32_t, std::optional<std::string>>> kitty(
      const cache::SharedPrepared& image, bool transmit) const;
  // Marks an animation as drawn now (Sixel and blocks modes).
  void moving(const cache::SharedPrepared& image) const;
  // Delete commands for every transmitted kitty image whose number is not the
  // key of a graphic in `keep`, in ascending order.
  std::string release(std::span<const vorn_ext::frame::Placement> keep) const;
  // The image's terminal escapes (iTerm2: one inline image; Sixel: one per
  // frame, stopping at the first that cannot be encoded), built once.
  const std::vector<std::string>& escapes(const cache::Prepared& image) const;
  // One line of block cells per frame (stopping at the first that cannot be
  // drawn), built once.
  const std::vector<std::vector<vorn::Segment>>& block_cells(const cache::Prepared& image) const;
  // Time left until the next frame of a recently drawn animation.
  std::optional<Duration> next_change() const;

  // Images encoded so far (escape lists, block-cell lines and kitty
  // transmissions built): one per image, however often it is drawn.
  std::size_t encodes() const { return encodes_.load(); }
  // Kitty numbers handed out so far.
  std::uint32_t kitty_next() const;
  // Replaces the cache by a new one with this disk directory.
  void set_disk_cache(std::optional<std::string> directory);
  std::optional<std::string> disk_cache() const;

 private:
  struct KittyState {
    std::map<std::uint64_t, std::uint32_t> ids;
    std::set<std::uint32_t> transmitted;
    std::uint32_t next = 0;
  };

  Selection selection_;
  std::unique_ptr<vorn::Console> console_;
  render::SharedRegistry registry_;
  Clock clock_;
  package::PackageLimits limits_;
  std::uint32_t process_id_;
  mutable std::mutex cache_mutex_;
  mutable cache::ImageCache cache_;
  mutable std::mutex kitty_mutex_;
  mutable KittyState kitty_;
  mutable std::mutex moving_mutex_;
  mutable std::vector<std::pair<cache::SharedPrepared, Duration>> moving_;
  mutable std::atomic<std::size_t> encodes_{0};
};

// Block cells of one frame: exactly `columns` cells of half-block art on the
// terminal's background, or none.
std::optional<std::vector<vorn::Segment>> blocks(const vorn::Console& console,
                                                 const vorn_art::DecodedImage& frame, std::size_t columns,
                                                 std::size_t rows);

class MicroGraphics {
 public:
  MicroGraphics(render::SharedRegistry registry, Selection selection, Clock clock = {},
                std::optional<std::uint32_t> process_id = std::nullopt);

  // This process's terminal (GraphicsEnvironment::system and the process
  // environment), with the user's disk cache.
  static MicroGraphics detect(render::SharedRegistry registry);

  // The disk cache set to `directory` when this handle is the drawer's only
  // one; otherwise unchanged.
  MicroGraphics with_disk_cache(std::optional<std::string> directory) &&;

  // The printed-output renderer (writes escape sequences).
  render::SharedRenderer renderer() const;
  // The placement source for frame painting.
  std::shared_ptr<vorn_ext::frame::graphics::PlacementSource> source() const;
  // `inner` through rewrite with [renderer()].
  render::MicroView view(std::shared_ptr<const vorn::Renderable> inner) const;
  // release with nothing kept: the text that deletes every transmitted image.
  std::string close() const;

  const Selection& selection() const { return inner_->selection(); }
  std::shared_ptr<const Inner> inner() const { return inner_; }

 private:
  std::shared_ptr<Inner> inner_;
};

// The renderer of printed output (transmit on) and of frame preparation
// (transmit off).
class ModeRenderer final : public render::MicroRenderer {
 public:
  ModeRenderer(std::shared_ptr<const Inner> drawer, bool transmit)
      : drawer_(std::move(drawer)), transmit_(transmit) {}
  std::string name() const override;
  std::optional<std::vector<vorn::Segment>> render(const render::Placement& placement,
                                                   const vorn::Console& console) const override;

 private:
  std::shared_ptr<const Inner> drawer_;
  bool transmit_;
};

// An image carried by the kitty placeholder characters of its cells.
class KittyGraphic final : public vorn_ext::frame::Graphic {
 public:
  KittyGraphic(std::shared_ptr<const Inner> drawer, cache::SharedPrepared prepared, std::uint32_t id)
      : drawer_(std::move(drawer)), prepared_(std::move(prepared)), id_(id) {}
  std::string debug() const override;
  std::uint64_t key() const override { return id_; }
  std::string draw(std::size_t frame_index) const override;
  bool in_cells() const override { return true; }

 private:
  std::shared_ptr<const Inner> drawer_;
  cache::SharedPrepared prepared_;
  std::uint32_t id_;
};

// An iTerm2 or Sixel image drawn over its cells.
class OverlayGraphic final : public vorn_ext::frame::Graphic {
 public:
  OverlayGraphic(std::shared_ptr<const Inner> drawer, cache::SharedPrepared prepared)
      : drawer_(std::move(drawer)), prepared_(std::move(prepared)) {}
  std::string debug() const override;
  std::uint64_t key() const override { return prepared_->key(); }
  std::string draw(std::size_t frame_index) const override;
  bool in_cells() const override { return false; }

 private:
  std::shared_ptr<const Inner> drawer_;
  cache::SharedPrepared prepared_;
};

}  // namespace vorn_micro::graphics
