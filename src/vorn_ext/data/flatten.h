// vorn_ext::data::flatten: a document as its list of leaves (scalars and empty
// containers) with their paths, the document rebuilt from such a list, and
// the leaves shown as a table (`FlatView`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/protocol.h"
#include "vorn/result.h"
#include "vorn_ext/data/node.h"

namespace vorn_ext::data::flatten {

using Leaves = std::vector<std::pair<Path, Node>>;

struct UnflattenError {
  enum class Kind : std::uint8_t { Empty, LeafAndContainer, Duplicate, MixedSegments, SparseIndex };
  Kind kind = Kind::Empty;
  Path path;
  std::size_t missing = 0;  // SparseIndex

  // Empty, LeafAndContainer(Path([...])), SparseIndex { path: Path([...]), missing: 1 }.
  std::string fmt() const;
  bool operator==(const UnflattenError&) const = default;
};

// The leaves in document order (pre-order walk with an explicit stack).
Leaves flatten(const Node& node);
// The document the pairs describe (in any order), or the first error in pair
// order. Containers come back with empty metadata.
vorn::Result<Node, UnflattenError> unflatten(Leaves pairs);

// The leaves as a table: path, value and, with `show_types`, type.
class FlatView final : public vorn::Renderable {
 public:
  explicit FlatView(Node data);
  explicit FlatView(const Node* data);

  bool show_types = false;
  std::optional<std::size_t> max_string;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The table a line at a time, each leaf's row made as it is measured or
  // drawn.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;

 private:
  std::shared_ptr<const Node> owned_;
  const Node* data_;
};

}  // namespace vorn_ext::data::flatten
