// vorn::protocol, render regions: every segment a renderable draws is stamped
// with the id of the region that drew it (style metadata key "vorn.region"), so
// that tools can map output cells back to their origin. A console holds the
// optional sink that is told of each region entered and left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/segment.h"
#include "vorn/style.h"

namespace vorn {

class Console;

using RegionId = std::uint64_t;

// A segment belongs to region N when its style metadata holds this key with the
// integer value N.
inline constexpr std::string_view REGION_KEY = "vorn.region";

struct RegionRole {
  enum class Kind { Panel, Table, HeadCell, BodyCell, FootCell, Rule, Heading, CodeBlock };

  Kind kind = Kind::Panel;
  // Body row index (BodyCell).
  std::size_t row = 0;
  // Column index (HeadCell, BodyCell, FootCell).
  std::size_t column = 0;
  // Heading level (Heading).
  std::uint32_t level = 0;

  static RegionRole panel() { return {Kind::Panel}; }
  static RegionRole table() { return {Kind::Table}; }
  static RegionRole head_cell(std::size_t column) { return {Kind::HeadCell, 0, column}; }
  static RegionRole body_cell(std::size_t row, std::size_t column) {
    return {Kind::BodyCell, row, column};
  }
  static RegionRole foot_cell(std::size_t column) { return {Kind::FootCell, 0, column}; }
  static RegionRole rule() { return {Kind::Rule}; }
  static RegionRole heading(std::uint32_t level) { return {Kind::Heading, 0, 0, level}; }
  static RegionRole code_block() { return {Kind::CodeBlock}; }

  bool operator==(const RegionRole&) const = default;
};

// What a region sink is told about a region.
struct RegionInfo {
  RegionRole role;
  std::optional<std::string> label;
  std::optional<std::string> link;

  RegionInfo() = default;
  explicit RegionInfo(RegionRole role) : role(role) {}

  // The info with `text`, stripped of leading and trailing Unicode white space,
  // as its label; nothing left gives no label.
  RegionInfo with_label(std::string_view text) const&;
  RegionInfo with_label(std::string_view text) &&;

  bool operator==(const RegionInfo&) const = default;
};

// Receives nested enter/exit pairs from renders. Shared between threads: an
// implementation that is used by several renders at once must lock itself.
class RegionSink {
 public:
  virtual ~RegionSink() = default;
  virtual RegionId enter(const RegionInfo& info) = 0;
  virtual void exit(RegionId id) = 0;
};

// Calls the sink's exit with the id when it ends. Move-only.
class RegionGuard {
 public:
  RegionGuard(std::shared_ptr<RegionSink> sink, RegionId id) : sink_(std::move(sink)), id_(id) {}
  RegionGuard(RegionGuard&& other) noexcept : sink_(std::move(other.sink_)), id_(other.id_) {}
  RegionGuard& operator=(RegionGuard&& other) noexcept;
  RegionGuard(const RegionGuard&) = delete;
  RegionGuard& operator=(const RegionGuard&) = delete;
  ~RegionGuard();

  RegionId id() const { return id_; }

 private:
  std::shared_ptr<RegionSink> sink_;
  RegionId id_ = 0;
};

namespace protocol {

using vorn::RegionGuard;
using vorn::RegionId;
using vorn::RegionInfo;
using vorn::RegionRole;
using vorn::RegionSink;

// Stamps every non-control segment with `id` under REGION_KEY, in place. A
// segment whose first REGION_KEY entry is already an integer keeps it (inner
// regions win); a non-integer entry is replaced in place; otherwise the entry
// is appended. Unstyled segments get a style holding only the key.
void tag_region(std::span<Segment> segments, RegionId id);

// The id stamped in the style: the first REGION_KEY entry of its metadata when
// that is a non-negative integer; none otherwise.
std::optional<RegionId> region_of(const Style& style);

namespace detail {
// The console's region sink, or nullptr.
const std::shared_ptr<RegionSink>* region_sink_of(const Console& console);
}  // namespace detail

// Whether drawing on `console` reports regions (it has a region sink).
bool reports_regions(const Console& console);

// Renders a region that reports itself. Without a sink: exactly render(), and
// `label` is not called. Otherwise enter(RegionInfo(role).with_label(label())),
// render(), tag the result with the id, exit (also when render throws), and
// return the tagged segments. `label` returns something convertible to
// std::string_view (or an optional of it: none gives no label).
template <typename LabelFn, typename RenderFn>
std::vector<Segment> report_region(const Console& console, RegionRole role, LabelFn&& label,
                                   RenderFn&& render) {
  const std::shared_ptr<RegionSink>* sink = detail::region_sink_of(console);
  if (sink == nullptr || !*sink) return std::forward<RenderFn>(render)();
  RegionInfo info(role);
  auto text = std::forward<LabelFn>(label)();
  if constexpr (requires { text.has_value(); }) {
    if (text.has_value()) info = std::move(info).with_label(*text);
  } else {
    info = std::move(info).with_label(text);
  }
  RegionGuard guard(*sink, (*sink)->enter(info));
  std::vector<Segment> out = std::forward<RenderFn>(render)();
  tag_region(out, guard.id());
  return out;
}

// For renderers that produce output piece by piece: with a sink, makes the info
// (describe()), enters it and returns the guard whose id the renderer passes to
// tag_region; without one, returns none and does not call describe.
template <typename DescribeFn>
std::optional<RegionGuard> enter_region(const Console& console, DescribeFn&& describe) {
  const std::shared_ptr<RegionSink>* sink = detail::region_sink_of(console);
  if (sink == nullptr || !*sink) return std::nullopt;
  RegionInfo info = std::forward<DescribeFn>(describe)();
  RegionId id = (*sink)->enter(info);
  return std::optional<RegionGuard>(std::in_place, *sink, id);
}

}  // namespace protocol

}  // namespace vorn
