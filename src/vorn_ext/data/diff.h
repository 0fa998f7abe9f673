// vorn_ext::data::diff: two documents compared leaf by leaf (every leaf known
// by its path): removed, added and changed leaves in document order, and the
// view that shows them as "-", "+" and "~" lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vorn/protocol.h"
#include "vorn_ext/data/node.h"

namespace vorn_ext::data::diff {

enum class ChangeKind : std::uint8_t { Added, Removed, Changed };
// "added", "removed", "changed".
std::string_view change_kind_name(ChangeKind kind);

struct Change {
  std::optional<Node> old;
  std::optional<Node> new_;
  Path path;
  ChangeKind kind = ChangeKind::Changed;
};

class DiffView final : public vorn::Renderable {
 public:
  // The same as diff(old, new).
  DiffView(const Node& old, const Node& new_);
  explicit DiffView(std::vector<Change> changes) : changes(std::move(changes)) {}

  std::vector<Change> changes;

  // "No differences", or one line per change in its style.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
};

// Removals where the old document had them, additions and changes where the
// new one has them; moved keys and metadata make no change. Never fails.
DiffView diff(const Node& old, const Node& new_);

}  // namespace vorn_ext::data::diff
