/*
 * Supplies the default behaviour of renderables, the limits put on their measurements, and the
 * marking of output with region ids. A RegionGuard keeps its sink and id together until the region
 * must be exited, while tag_region writes the id into segment styles and region_of reads it back.
 */
#include "vorn/protocol.h"

#include <algorithm>

#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/text.h"
#include "vorn/utf8.h"

namespace vorn {

Measurement Renderable::measure(const Console&, const ConsoleOptions& options) const {
  return {options.max_width, options.max_width};
}

std::optional<Text> Renderable::printed_text() const { return std::nullopt; }

// Collects the whole output before a single write, so nothing reaches the sink if vorn_render
// throws.
void Renderable::vorn_render_stream(const Console& console, const ConsoleOptions& options,
                                    SegmentSink& sink) const {
  std::vector<Segment> segments = vorn_render(console, options);
  sink.write(segments);
}

std::string HighlightError::message() const {
  if (kind_ == Kind::UnknownTheme) return "unknown syntax theme " + protocol::quote_literal(detail_);
  return "syntax highlighting failed: " + detail_;
}

RegionInfo RegionInfo::with_label(std::string_view text) const& {
  RegionInfo copy = *this;
  // The move selects the rvalue overload below; without it this function would call itself
  // forever.
  return std::move(copy).with_label(text);
}

RegionInfo RegionInfo::with_label(std::string_view text) && {
  std::string_view trimmed = utf8::trim_unicode_space(text);
  if (trimmed.empty()) {
    // Blank text also clears a label set earlier.
    label.reset();
  } else {
    label = std::string(trimmed);
  }
  return std::move(*this);
}

RegionGuard& RegionGuard::operator=(RegionGuard&& other) noexcept {
  // Without this check, self-assignment would exit a region that is still open.
  if (this != &other) {
    if (sink_) sink_->exit(id_);
    // The move empties the other guard's sink, so its destructor does not exit the same region
    // again.
    sink_ = std::move(other.sink_);
    id_ = other.id_;
  }
  return *this;
}

RegionGuard::~RegionGuard() {
  if (sink_) sink_->exit(id_);
}

namespace protocol {

Measurement get_measurement(const Console& console, const ConsoleOptions& options,
                            const Renderable& renderable) {
  if (options.max_width == 0) return {0, 0};
  Measurement m = renderable.measure(console, options);
  if (m.maximum == 0) return {0, 0};
  std::size_t maximum = std::min(m.maximum, options.max_width);
  // The minimum is cut to the already reduced maximum, so it cannot exceed it: (100, 120) with a
  // max_width of 80 gives (80, 80).
  return {std::min(m.minimum, maximum), maximum};
}

void tag_region(std::span<Segment> segments, RegionId id) {
  const MetaValue value = MetaValue::from_int(static_cast<std::int64_t>(id));
  for (Segment& segment : segments) {
    if (segment.control) continue;
    const Style* style = segment.style ? &*segment.style : nullptr;
    const Meta* meta = style ? style->meta() : nullptr;
    if (meta != nullptr) {
      const MetaValue* existing = meta->get(REGION_KEY);
      // Inner regions are tagged before the outer one gets their segments: in table 3, text from
      // cell 7 keeps 7 and the table's own borders get 3.
      if (existing != nullptr && existing->kind() == MetaValue::Kind::Int) continue;
    }
    // Starts from the existing metadata so that the segment's other keys survive.
    Meta updated = meta ? *meta : Meta();
    updated.insert(REGION_KEY, value);
    if (style) {
      segment.style->set_meta(std::move(updated));
    } else {
      segment.style = Style::from_meta(std::move(updated));
    }
  }
}

std::optional<RegionId> region_of(const Style& style) {
  const Meta* meta = style.meta();
  if (meta == nullptr) return std::nullopt;
  const MetaValue* value = meta->get(REGION_KEY);
  // A negative value must be refused, since the cast to the unsigned RegionId would turn -1 into a
  // huge id.
  if (value == nullptr || value->kind() != MetaValue::Kind::Int || value->as_int() < 0) {
    return std::nullopt;
  }
  return static_cast<RegionId>(value->as_int());
}

std::string quote_literal(std::string_view text) { return vorn::detail::quote_literal(text); }

namespace detail {

const std::shared_ptr<RegionSink>* region_sink_of(const Console& console) {
  return &console.region_sink();
}

}  // namespace detail

bool reports_regions(const Console& console) {
  const std::shared_ptr<RegionSink>* sink = detail::region_sink_of(console);
  // The pointer and the shared_ptr are tested separately, because a console without a sink shows
  // up here as an empty shared_ptr.
  return sink != nullptr && *sink;
}

}  // namespace protocol

}  // namespace vorn
