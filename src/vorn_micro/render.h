// vorn_micro::render: placeholders, the cells that stand for a micro asset in
// any output.
//
// A placeholder is a run of exactly `cols` cells (the asset's column count)
// showing the asset's emoji fallback, its text fallback or its alt text, padded
// with U+2800. Every segment of the run carries the same metadata under the
// style key "vorn.micro": [name, cols, rows, id], the id unique to this one
// occurrence. Output nobody draws over reads correctly as text; a drawing pass
// (rewrite) finds whole runs by their metadata and hands each to a list of
// renderers, which may put the picture in its place.
//
// Nothing here fails: unreadable metadata, unknown names, runs of the wrong
// width and renderers that decline all leave the output as it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn_micro/model.h"

namespace vorn_micro::registry {
class MicroRegistry;
}  // namespace vorn_micro::registry

namespace vorn_micro::render {

// Which fallback a placeholder prefers.
enum class Preference : std::uint8_t { Emoji = 0, Text = 1, Alt = 2 };

// The key of the placeholder metadata in a style.
inline constexpr std::string_view META_KEY = "vorn.micro";
// Pads every placeholder to its width and stands for unusable alt characters.
inline constexpr char32_t PAD = 0x2800;
inline constexpr std::string_view PAD_UTF8 = "\xe2\xa0\x80";
// Token sentinels (plane 16 private use), never in placeholder cells.
inline constexpr char32_t SENTINEL_FIRST = 0x100000;
inline constexpr char32_t SENTINEL_LAST = 0x10FFFD;

// True for U+100000..U+10FFFD.
inline bool is_sentinel(char32_t c) { return c >= SENTINEL_FIRST && c <= SENTINEL_LAST; }

// `text` followed by U+2800 up to `width` cells; nothing added (and nothing
// cut) when it is already as wide or wider.
std::string pad(std::string_view text, std::size_t width);

// The placeholder's visible cells, exactly the asset's `cols` cells wide: the
// preferred fallback when it fits, else the alt text with white space, control
// characters and sentinels as U+2800, cut before the first character that
// would overflow, then padded.
std::string fallback_cells(const MicroAsset& asset, Preference preference);

// The metadata of one placeholder occurrence.
struct MicroMeta {
  std::string name;
  std::int64_t cols = 0;
  std::int64_t rows = 0;
  std::uint64_t id = 0;

  // A new occurrence of `asset`: its name and size, and the next id.
  static MicroMeta next(const MicroAsset& asset);
  // A style holding only the metadata "vorn.micro": [name, cols, rows, id].
  vorn::Style to_style() const;
  // The metadata of a segment: none for a control segment, or unless its
  // style's "vorn.micro" is a list of a string and three integers whose cols
  // and rows are at least 1.
  static std::optional<MicroMeta> from_segment(const vorn::Segment& segment);
  // The same test on a style alone.
  static std::optional<MicroMeta> from_style(const vorn::Style* style);

  bool operator==(const MicroMeta&) const = default;
};

// Takes the next occurrence number (process-wide, starting at 1).
std::uint64_t next_id();

// A new placeholder of the asset: placeholder_with a fresh MicroMeta.
vorn::Text placeholder(const MicroAsset& asset, Preference preference);
// A Text of fallback_cells under one span whose style is the metadata's.
vorn::Text placeholder_with(const MicroAsset& asset, Preference preference, MicroMeta meta);

// One whole placeholder run found in rendered segments.
struct Placement {
  MicroMeta meta;  // cols: the run's measured width
  std::string text;
  std::optional<vorn::Style> style;  // the first segment's
  SharedAsset asset;
};

// A drawing mode's answer for a placement.
class MicroRenderer {
 public:
  virtual ~MicroRenderer() = default;
  virtual std::string name() const = 0;
  // The segments that stand in for the run, or nothing to leave it as it is.
  virtual std::optional<std::vector<vorn::Segment>> render(const Placement& placement,
                                                           const vorn::Console& console) const = 0;
};

using SharedRenderer = std::shared_ptr<const MicroRenderer>;
using SharedRegistry = std::shared_ptr<const registry::MicroRegistry>;

// Each whole placeholder run of `segments` (consecutive segments with the same
// metadata id, adding up to the asset's cols, whose name resolves to an asset
// of that width) handed to the renderers in order; the first answer exactly
// cols cells wide replaces the run. Everything else is copied unchanged.
std::vector<vorn::Segment> rewrite(std::vector<vorn::Segment> segments,
                                   const registry::MicroRegistry& registry,
                                   const std::vector<SharedRenderer>& renderers,
                                   const vorn::Console& console);

// An inner renderable whose output goes through rewrite.
class MicroView final : public vorn::Renderable {
 public:
  MicroView(std::shared_ptr<const vorn::Renderable> inner, std::vector<SharedRenderer> renderers,
            SharedRegistry registry);

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;

  const std::shared_ptr<const vorn::Renderable>& inner() const { return inner_; }

 private:
  std::shared_ptr<const vorn::Renderable> inner_;
  std::vector<SharedRenderer> renderers_;
  SharedRegistry registry_;
};

// One asset printed as its placeholder (a new id on every render).
class MicroAssetRef final : public vorn::Renderable {
 public:
  MicroAssetRef(SharedAsset asset, Preference preference)
      : asset_(std::move(asset)), preference_(preference) {}

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // cols, lowered to the options' max_width.
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;
  bool fit_to_measurement() const override { return true; }

  const SharedAsset& asset() const { return asset_; }
  Preference preference() const { return preference_; }

 private:
  SharedAsset asset_;
  Preference preference_;
};

}  // namespace vorn_micro::render
