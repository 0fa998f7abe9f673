/*
 * Turns a document into its list of path and leaf pairs and back again, and draws the leaves as a
 * table. Rebuilding takes two passes: `unflatten` threads each path through an arena of slots,
 * creating them as paths reach them, and `finish` then turns the slots into nodes from the bottom
 * up. Clashes between pairs show up in the first pass; a gap in a sequence can only be judged in
 * the second, since pairs may come in any order.
 */
#include "vorn_ext/data/flatten.h"

#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn_ext/data/display.h"
#include "vorn_ext/data/table.h"

namespace vorn_ext::data::flatten {

namespace {

// An empty container counts as a leaf, since it has no children whose paths would imply it: in
// {"a": [], "b": 1} the pair for `a` is what lets `unflatten` bring the empty list back.
bool is_leaf(const Node& node) {
  if (const Seq* s = node.value.as_seq()) return s->empty();
  if (const Map* m = node.value.as_map()) return m->empty();
  return true;
}

// One slot of the build tree; slots live in one arena and refer to each
// other by position, so deep paths need no recursion.
struct Slot {
  // A slot is Empty only until the first path reaches it; the kind it gets then is final, and
  // later pairs are checked against it.
  enum class Kind : std::uint8_t { Empty, Leaf, Map, Seq };
  Kind kind = Kind::Empty;
  std::optional<Node> leaf;
  std::vector<std::pair<std::string, std::size_t>> entries;  // Map
  // Gives a position in `entries`, not a slot number; `entries` keeps the keys in the order they
  // were first seen, which is the output order.
  std::unordered_map<std::string, std::size_t> index;        // Map: key -> entry position
  // Sorted, so that `finish` finds gaps by counting upwards, and a huge index costs one entry
  // rather than a long run of empty ones.
  std::map<std::uint64_t, std::size_t> items;                 // Seq: index -> slot
};

// Names the first `count` segments, so `count` must not exceed the path's length: j names the
// container where step j failed, the full size the pair's own path.
UnflattenError error(UnflattenError::Kind kind, const std::vector<PathSegment>& segs, std::size_t count) {
  return UnflattenError{kind, Path(std::vector<PathSegment>(segs.begin(), segs.begin() + count)), 0};
}

// Builds the nodes bottom-up with an explicit stack. A frame knows only its
// own segment; the path is put together when an error needs it.
vorn::Result<Node, UnflattenError> finish(std::vector<Slot>& slots) {
  struct Frame {
    std::size_t slot;
    std::optional<PathSegment> segment;  // none for the root
    std::vector<std::size_t> children;  // slot numbers in output order
    // Whenever the frame is on top of the stack, this equals `done.size()`, and `done[i]` is the
    // node built from `children[i]`.
    std::size_t next = 0;
    std::vector<Node> done;
  };
  std::vector<Frame> stack;
  auto path_of_stack = [&] {
    Path path;
    for (const Frame& f : stack) {
      if (f.segment) path.push(*f.segment);
    }
    return path;
  };
  // Pushes the frame of a slot; a sequence with a gap fails.
  auto open = [&](std::size_t slot, std::optional<PathSegment> segment) -> std::optional<UnflattenError> {
    Frame f{slot, std::move(segment), {}, 0, {}};
    const Slot& s = slots[slot];
    if (s.kind == Slot::Kind::Map) {
      for (const auto& e : s.entries) f.children.push_back(e.second);
    } else if (s.kind == Slot::Kind::Seq) {
      std::uint64_t expected = 0;
      for (const auto& [i, child] : s.items) {
        // Items 0 and 2 fail at 2 with 1 as the missing index; a lone item 1 fails with 0.
        if (i != expected) {
          // The frame goes on the stack before the path is read, so that the error's path includes
          // the sequence's own segment.
          stack.push_back(std::move(f));
          return UnflattenError{UnflattenError::Kind::SparseIndex, path_of_stack(), expected};
        }
        f.children.push_back(child);
        ++expected;
      }
    }
    stack.push_back(std::move(f));
    return std::nullopt;
  };
  if (auto e = open(0, std::nullopt)) return vorn::err(std::move(*e));
  std::optional<Node> result;
  while (!stack.empty()) {
    Frame& f = stack.back();
    Slot& s = slots[f.slot];
    // Leaves have no children and finish at once; a container comes back here after each child and
    // is built when the last one is done.
    if (s.kind == Slot::Kind::Leaf || f.next == f.children.size()) {
      Node built;
      if (s.kind == Slot::Kind::Leaf) {
        built = std::move(*s.leaf);
      } else if (s.kind == Slot::Kind::Map) {
        Map m;
        // Children were queued in entry order, so node i belongs to key i.
        for (std::size_t i = 0; i < f.done.size(); ++i) m.emplace_back(s.entries[i].first, std::move(f.done[i]));
        built = Node(Value::map(std::move(m)));
      } else {
        built = Node(Value::seq(Seq(std::make_move_iterator(f.done.begin()), std::make_move_iterator(f.done.end()))));
      }
      // Ends the life of `f`, so its finished children must have been moved into `built` by now.
      stack.pop_back();
      if (stack.empty()) {
        result = std::move(built);
      } else {
        stack.back().done.push_back(std::move(built));
      }
      continue;
    }
    const std::size_t child = f.children[f.next];
    // The running count is the true index here, because `open` has already refused sequences with
    // gaps.
    PathSegment segment = s.kind == Slot::Kind::Map ? PathSegment::key(s.entries[f.next].first)
                                                    : PathSegment::index(f.next);
    // Must come before `open`, which pushes onto the stack and may move the frame `f` refers to.
    ++f.next;
    if (auto e = open(child, std::move(segment))) return vorn::err(std::move(*e));
  }
  return std::move(*result);
}

}  // namespace

std::string UnflattenError::fmt() const {
  switch (kind) {
    case Kind::Empty: return "Empty";
    case Kind::LeafAndContainer: return "LeafAndContainer(" + path.debug() + ")";
    case Kind::Duplicate: return "Duplicate(" + path.debug() + ")";
    case Kind::MixedSegments: return "MixedSegments(" + path.debug() + ")";
    case Kind::SparseIndex: return fmt::format("SparseIndex {{ path: {}, missing: {} }}", path.debug(), missing);
  }
  return "";
}

Leaves flatten(const Node& node) {
  Leaves out;
  node.walk([&](const Path& path, const Node& n) {
    if (is_leaf(n)) out.emplace_back(path, n);
  });
  return out;
}

vorn::Result<Node, UnflattenError> unflatten(Leaves pairs) {
  // No pairs describe no document at all, which is kept apart from an empty map: that arrives as
  // one pair with an empty path.
  if (pairs.empty()) return vorn::err(UnflattenError{});
  std::vector<Slot> slots(1);
  for (auto& [path, node] : pairs) {
    const auto& segs = path.segments();
    std::size_t at = 0;
    for (std::size_t j = 0; j < segs.size(); ++j) {
      const std::string* key = segs[j].as_key();
      Slot* s = &slots[at];
      // The first path through a slot settles whether it is a map or a sequence.
      if (s->kind == Slot::Kind::Empty) s->kind = key ? Slot::Kind::Map : Slot::Kind::Seq;
      // With `a` = 1 first and `a.b` = 2 second, step 1 finds the leaf at `a` and the error names
      // `a`.
      if (s->kind == Slot::Kind::Leaf) return vorn::err(error(UnflattenError::Kind::LeafAndContainer, segs, j));
      if ((s->kind == Slot::Kind::Map) != (key != nullptr)) {
        return vorn::err(error(UnflattenError::Kind::MixedSegments, segs, j));
      }
      std::size_t next;
      if (key) {
        auto it = s->index.find(*key);
        if (it != s->index.end()) {
          next = s->entries[it->second].second;
        } else {
          next = slots.size();
          s->index.emplace(*key, s->entries.size());
          s->entries.emplace_back(*key, next);
          // Has to be the last use of this step's slot: growing the arena may move the slots and
          // leave `s` dangling, which is why `s` is fetched again for each segment.
          slots.emplace_back();
        }
      } else {
        auto it = s->items.find(*segs[j].as_index());
        if (it != s->items.end()) {
          next = it->second;
        } else {
          next = slots.size();
          s->items.emplace(*segs[j].as_index(), next);
          slots.emplace_back();
        }
      }
      at = next;
    }
    Slot& end = slots[at];
    if (end.kind == Slot::Kind::Leaf) return vorn::err(error(UnflattenError::Kind::Duplicate, segs, segs.size()));
    // The same clash in the other pair order: `a.b` came first and now `a` itself is given a
    // value.
    if (end.kind != Slot::Kind::Empty) {
      return vorn::err(error(UnflattenError::Kind::LeafAndContainer, segs, segs.size()));
    }
    end.kind = Slot::Kind::Leaf;
    end.leaf = std::move(node);
  }
  return finish(slots);
}

// `data_` points into the node `owned_` holds, so `owned_` must stay declared first in the class.
// Copies of the view share that node, which keeps their pointer good.
FlatView::FlatView(Node data) : owned_(std::make_shared<const Node>(std::move(data))), data_(owned_.get()) {}
// `owned_` stays null here, so the caller's node has to outlive the view and its copies.
FlatView::FlatView(const Node* data) : data_(data) {}

namespace {

// Read afresh for each drawing, so a change to the view's public fields shows the next time it is
// rendered.
table::PathTable leaves_table(const FlatView& view) {
  table::PathTable options;
  options.max_string = view.max_string;
  options.show_types = view.show_types;
  return options;
}

}  // namespace

std::vector<vorn::Segment> FlatView::vorn_render(const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  return table::path_table(console, *data_, leaves_table(*this)).vorn_render(console, options);
}

void FlatView::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                  vorn::SegmentSink& sink) const {
  table::path_table(console, *data_, leaves_table(*this)).vorn_render_stream(console, options, sink);
}

}  // namespace vorn_ext::data::flatten
