/*
 * Reserves room for an asset as ordinary text and later swaps in what a renderer draws.
 * placeholder() makes fallback text as wide as the asset and tags its style with a MicroMeta. Once
 * the inner renderable has produced its segments, MicroView passes them to rewrite(), which finds
 * the tags, resolves the names and offers each run to the renderers in turn. Where no answer fits,
 * the fallback text stays. The scheme depends on a replacement having the same width as the text
 * it replaces.
 */
#include "vorn_micro/render.h"

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/measure.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_micro/registry.h"

namespace vorn_micro::render {

namespace {

// One counter for the whole process, starting at 1; the atomic add gives concurrent callers
// different ids.
std::atomic<std::uint64_t> NEXT_ID{1};

// Covers 0x00 to 0x1F and 0x7F to 0x9F, so ESC (0x1B) in an alt text is caught and replaced by
// padding.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Copies a segment (text, style and control flag).
vorn::Segment copy_segment(const vorn::Segment& segment) { return segment; }

}  // namespace

std::uint64_t next_id() { return NEXT_ID.fetch_add(1, std::memory_order_seq_cst); }

// Never shortens: text at or over the width comes back unchanged. Widths are terminal cells, not
// bytes, so a two-cell emoji at width 4 gets two pads.
std::string pad(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t have = vorn::cells::cell_len(text);
  for (std::size_t i = have; i < width; ++i) out += PAD_UTF8;
  return out;
}

std::string fallback_cells(const MicroAsset& asset, Preference preference) {
  const std::size_t width = asset.size().cols;
  const std::string* candidate = nullptr;
  if (preference == Preference::Emoji) {
    // Text stands in when there is no emoji, not when the emoji is too wide; a three-cell emoji in
    // a two-cell asset leads to the alt text below.
    if (asset.emoji()) candidate = &*asset.emoji();
    else if (asset.text()) candidate = &*asset.text();
  } else if (preference == Preference::Text) {
    if (asset.text()) candidate = &*asset.text();
  }
  if (candidate) {
    const std::size_t cells = vorn::cells::cell_len(*candidate);
    if (cells >= 1 && cells <= width) return pad(*candidate, width);
  }
  std::string out;
  std::size_t running = 0;
  const std::string_view alt = asset.alt();
  for (std::size_t i = 0; i < alt.size();) {
    char32_t c;
    const std::size_t n = vorn::utf8::decode(alt, i, c);
    const bool replace = vorn::utf8::is_unicode_space(c) || is_control(c) || is_sentinel(c);
    const std::size_t cells = replace ? 1 : vorn::cells::char_cell_width(c);
    running += cells;
    // Stops before a character that would cross the edge instead of splitting it. At width 4,
    // "abc" followed by a two-cell character counts 3, then 5, so "abc" is kept and pad() fills
    // the last cell.
    if (running > width) break;
    if (replace) out += PAD_UTF8;
    else out.append(alt.substr(i, n));
    i += n;
  }
  return pad(out, width);
}

MicroMeta MicroMeta::next(const MicroAsset& asset) {
  return MicroMeta{asset.name(), asset.size().cols, asset.size().rows, next_id()};
}

// The order name, cols, rows, id is a contract with from_style(), which reads the list by
// position; change both together.
vorn::Style MicroMeta::to_style() const {
  vorn::MetaValue::List list;
  list.reserve(4);
  list.push_back(vorn::MetaValue::from_str(name));
  list.push_back(vorn::MetaValue::from_int(cols));
  list.push_back(vorn::MetaValue::from_int(rows));
  list.push_back(vorn::MetaValue::from_int(static_cast<std::int64_t>(id)));
  vorn::Meta meta;
  meta.insert(META_KEY, vorn::MetaValue::from_list(std::move(list)));
  return vorn::Style::from_meta(std::move(meta));
}

std::optional<MicroMeta> MicroMeta::from_style(const vorn::Style* style) {
  if (!style || !style->meta()) return std::nullopt;
  const vorn::MetaValue* value = style->meta()->get(META_KEY);
  if (!value || value->kind() != vorn::MetaValue::Kind::List) return std::nullopt;
  const auto& list = value->as_list();
  using Kind = vorn::MetaValue::Kind;
  // Metadata under this key is checked for shape before use, and a mismatch makes the segment
  // count as plain text. The size check after it guarantees cols and rows of at least 1.
  if (list.size() != 4 || list[0].kind() != Kind::Str || list[1].kind() != Kind::Int ||
      list[2].kind() != Kind::Int || list[3].kind() != Kind::Int)
    return std::nullopt;
  if (list[1].as_int() < 1 || list[2].as_int() < 1) return std::nullopt;
  return MicroMeta{list[0].as_str(), list[1].as_int(), list[2].as_int(),
                   static_cast<std::uint64_t>(list[3].as_int())};
}

std::optional<MicroMeta> MicroMeta::from_segment(const vorn::Segment& segment) {
  if (segment.control || !segment.style) return std::nullopt;
  return from_style(&*segment.style);
}

vorn::Text placeholder(const MicroAsset& asset, Preference preference) {
  return placeholder_with(asset, preference, MicroMeta::next(asset));
}

// The caller supplies the id and must keep it distinct, since rewrite() joins neighbouring
// segments that share one.
vorn::Text placeholder_with(const MicroAsset& asset, Preference preference, MicroMeta meta) {
  vorn::Text text;
  text.append(fallback_cells(asset, preference), vorn::StyleType(meta.to_style()));
  return text;
}

std::vector<vorn::Segment> rewrite(std::vector<vorn::Segment> segments,
                                   const registry::MicroRegistry& registry,
                                   const std::vector<SharedRenderer>& renderers,
                                   const vorn::Console& console) {
  std::vector<vorn::Segment> out;
  out.reserve(segments.size());
  std::size_t i = 0;
  while (i < segments.size()) {
    std::optional<MicroMeta> meta = MicroMeta::from_segment(segments[i]);
    if (!meta) {
      out.push_back(copy_segment(segments[i]));
      ++i;
      continue;
    }
    // Collects one placeholder that may have been split into several segments. Comparing ids keeps
    // two adjacent copies of the same asset apart. The first segment always matches itself, so j
    // ends beyond i and the outer loop advances.
    std::size_t j = i;
    std::int64_t width = 0;
    while (j < segments.size()) {
      std::optional<MicroMeta> next = MicroMeta::from_segment(segments[j]);
      if (!next || next->id != meta->id) break;
      width += static_cast<std::int64_t>(segments[j].cell_length());
      ++j;
    }
    bool replaced = false;
    SharedAsset asset = registry.resolve(meta->name);
    // Replaces only a whole placeholder whose asset still has the tagged width. For cols 2, two
    // one-cell pieces add up to 2 and qualify; if cropping left one cell, the text is kept.
    if (asset && asset->size().cols == meta->cols && width == meta->cols) {
      Placement placement;
      placement.meta = *meta;
      placement.meta.cols = width;
      for (std::size_t k = i; k < j; ++k) placement.text += segments[k].text;
      placement.style = segments[i].style;
      placement.asset = asset;
      for (const SharedRenderer& renderer : renderers) {
        std::optional<std::vector<vorn::Segment>> answer = renderer->render(placement, console);
        if (!answer) continue;
        std::int64_t cells = 0;
        for (const vorn::Segment& s : *answer) cells += static_cast<std::int64_t>(s.cell_length());
        // An answer of another width would shift the rest of the line, so it is dropped and the
        // next renderer is asked. An empty answer fails here too, as cols is at least 1.
        if (cells != meta->cols) continue;
        for (vorn::Segment& s : *answer) out.push_back(std::move(s));
        replaced = true;
        break;
      }
    }
    if (!replaced)
      for (std::size_t k = i; k < j; ++k) out.push_back(copy_segment(segments[k]));
    i = j;
  }
  return out;
}

MicroView::MicroView(std::shared_ptr<const vorn::Renderable> inner,
                     std::vector<SharedRenderer> renderers, SharedRegistry registry)
    : inner_(std::move(inner)), renderers_(std::move(renderers)), registry_(std::move(registry)) {}

std::vector<vorn::Segment> MicroView::vorn_render(const vorn::Console& console,
                                                  const vorn::ConsoleOptions& options) const {
  std::vector<vorn::Segment> segments = inner_->vorn_render(console, options);
  // With no renderers or no registry the fallback text is the final output.
  if (renderers_.empty() || !registry_) return segments;
  return rewrite(std::move(segments), *registry_, renderers_, console);
}

vorn::Measurement MicroView::measure(const vorn::Console& console,
                                     const vorn::ConsoleOptions& options) const {
  // The inner measurement stays valid because rewrite() keeps the width of each run.
  return inner_->measure(console, options);
}

std::vector<vorn::Segment> MicroAssetRef::vorn_render(const vorn::Console& console,
                                                      const vorn::ConsoleOptions& options) const {
  // Each render makes a new placeholder with a new id, so showing the same reference twice gives
  // two separate runs.
  return vorn::text_render::render(placeholder(*asset_, preference_), console, options);
}

vorn::Measurement MicroAssetRef::measure(const vorn::Console&,
                                         const vorn::ConsoleOptions& options) const {
  const std::size_t cols = asset_->size().cols;
  // Minimum and maximum are both cols, because an asset has one fixed width; the clamp then limits
  // them to the space offered.
  return vorn::Measurement{cols, cols}.clamp(std::nullopt, options.max_width);
}

}  // namespace vorn_micro::render
