// vorn::layout: divides a screen area into regions. A layout is a leaf that
// shows one renderable, or a split whose visible children share its area side
// by side (row) or stacked (column), by fixed size or by ratio. Rendering
// fills exactly the options' width and height; a leaf without a renderable
// shows a placeholder panel naming it and its size.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/measure.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"

namespace vorn {

namespace region {

// A rectangle of cells from the top-left corner of the rendered area; ordered
// by x, then y, width, height.
struct Region {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;

  auto operator<=>(const Region&) const = default;
};

}  // namespace region

namespace layout {

using region::Region;

enum class Splitter { Row, Column };

// A path of child indexes from a layout to one of its nodes.
using Path = std::vector<std::size_t>;

struct LayoutRender {
  Path path;
  Lines lines;
  std::optional<std::string> name;
  Region region;
};

class Layout final : public Renderable {
 public:
  // A leaf with every field at its default and no renderable.
  Layout() = default;
  static Layout with_renderable(std::unique_ptr<Renderable> renderable);

  Layout(Layout&& other) noexcept;
  Layout& operator=(Layout&& other) noexcept;
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  // Frees the whole subtree without recursion.
  ~Layout() override;

  // Set the splitter and replace the children.
  Layout& split_row(std::vector<Layout> new_children);
  Layout& split_column(std::vector<Layout> new_children);

  // (path, region) for this layout and every node reached through visible
  // children, sorted by region (stable).
  std::vector<std::pair<Path, Region>> region_map(std::uint64_t width,
                                                  std::uint64_t height) const;
  // "name=...", "size=...", "minimum_size=...", "ratio=..." where they apply.
  std::vector<std::string> repr_fields() const;
  // The leaves of the most recent render.
  std::vector<LayoutRender> render_map() const;

  // Every leaf rendered into its region; rows assembled left to right.
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;

  std::optional<std::string> name;
  std::optional<std::uint64_t> size;
  std::uint64_t minimum_size = 1;
  std::uint64_t ratio = 1;
  bool visible = true;
  std::unique_ptr<Renderable> renderable;
  Splitter splitter = Splitter::Column;
  std::vector<Layout> children;

 private:
  void free_children() noexcept;
  mutable std::mutex map_mutex_;
  mutable std::vector<LayoutRender> render_map_;
};

// The default content of a leaf without a renderable: a blue panel titled
// with the leaf's name and size around its centered description.
class Placeholder final : public Renderable {
 public:
  explicit Placeholder(const Layout& layout) : layout_(&layout) {}
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;

 private:
  const Layout* layout_;
};

// A layout's description in the form of a constructor call.
class LayoutRepr final : public Renderable {
 public:
  LayoutRepr(std::vector<std::string> fields, bool dim)
      : fields(std::move(fields)), dim(dim) {}
  // "Layout(a, b)", or one field per line when that is wider than max_width.
  static std::string repr(const std::vector<std::string>& fields, std::size_t max_width);
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

  std::vector<std::string> fields;
  bool dim = false;
};

// The text as a Python string literal.
std::string py_repr_str(std::string_view text);

}  // namespace layout

using layout::Layout;

}  // namespace vorn
