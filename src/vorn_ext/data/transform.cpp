/*
 * The selecting stages take a Document by value, evaluate their Expression on its node and return
 * the changed document, or the selection error as a TransformError. A hit pairs a path with a
 * pointer into the tree it was found in, so the tree must stay in place until the hits are used
 * up. Select rebuilds the document from those nodes, Filter from a pruned copy, and both drop the
 * highlights, whose paths belong to the old tree. Highlight and Redact keep the tree's shape.
 */
#include "vorn_ext/data/transform.h"

#include <algorithm>
#include <unordered_set>

#include "vorn_ext/data/explorer.h"

namespace vorn_ext::data::transform {

namespace {

// The pruned copy of `node` at `path`: whole when selected, else the
// containers leading to selected nodes.
std::optional<Node> prune(const Node& node, Path& path, const std::unordered_set<Path, PathHash>& keep) {
  // A hit is copied with everything below it, so further hits inside it need no visit of their
  // own.
  if (keep.contains(path)) return node;
  if (const Seq* s = node.value.as_seq()) {
    Seq out;
    for (std::size_t i = 0; i < s->size(); ++i) {
      path.push(PathSegment::index(i));
      // Kept items close up: if only items 0 and 2 are kept, item 2 lands at index 1, while path
      // goes on using the source index.
      if (auto kept = prune((*s)[i], path, keep)) out.push_back(std::move(*kept));
      // Undoes the push, so the next sibling starts from the same prefix.
      path = *path.parent();
    }
    if (out.empty()) return std::nullopt;
    return Node(Value::seq(std::move(out)), node.meta);
  }
  if (const Map* m = node.value.as_map()) {
    Map out;
    for (const auto& [k, child] : *m) {
      path.push(PathSegment::key(k));
      if (auto kept = prune(child, path, keep)) out.emplace_back(k, std::move(*kept));
      path = *path.parent();
    }
    if (out.empty()) return std::nullopt;
    return Node(Value::map(std::move(out)), node.meta);
  }
  return std::nullopt;
}

}  // namespace

// Returns a reference to the same object, so a labelled temporary must be moved into a value
// before the full expression ends.
Document&& Document::labelled(std::string text) && {
  label = std::move(text);
  return std::move(*this);
}

Document& Document::labelled(std::string text) & {
  label = std::move(text);
  return *this;
}

explorer::Explorer Document::explorer() const {
  explorer::Explorer e(&node);
  e.root_label = label;
  for (const auto& [path, style] : highlights) e.highlight(path, style);
  return e;
}

vorn::Result<Expression, select::SelectError> Expression::make(std::string_view text) {
  // Compiled only to reject a bad expression early; the result is dropped and the text alone is
  // kept.
  auto compiled = select::Selectors().compile("jsonpath", text);
  if (!compiled) return vorn::err(std::move(compiled).error());
  return Expression(std::string(text));
}

vorn::Result<select::Hits, std::string> Expression::hits(const Node& root) const {
  auto compiled = select::Selectors().compile("jsonpath", text_);
  if (!compiled) return vorn::err(compiled.error().fmt());
  auto hits = compiled.value()->select(root);
  if (!hits) return vorn::err(hits.error().fmt());
  return std::move(hits).value();
}

vorn::Result<Select, select::SelectError> Select::make(std::string_view text) {
  auto e = Expression::make(text);
  if (!e) return vorn::err(std::move(e).error());
  return Select(std::move(e).value());
}

vorn::Result<Document, TransformError> Select::apply(Document document) const {
  auto hits = expression_.hits(document.node);
  if (!hits) return vorn::err(TransformError{std::move(hits).error()});
  take(document, std::move(hits).value());
  return document;
}

void Select::take(Document& document, select::Hits hits) {
  if (hits.size() == 1) {
    // The one hit is taken out of the document (which is this stage's own)
    // rather than copied.
    const std::string label = hits.front().first.fmt();
    document.label = label.empty() ? "$" : label;
    // The node lives inside document.node, possibly as its root, so it is moved to a local before
    // the assignment destroys the old tree.
    Node only = std::move(*const_cast<Node*>(hits.front().second));
    document.node = std::move(only);
    document.highlights.clear();
    return;
  }
  // Hits at one depth, each node once, are subtrees of the document apart
  // from one another: they too are taken out of it rather than copied.
  bool apart = !hits.empty();
  const std::size_t depth = apart ? hits.front().first.segments().size() : 0;
  // Equal depth means no hit contains another. With hits at a and a.b the depths are 1 and 2, and
  // moving a out first would leave nothing to read at a.b.
  for (const auto& hit : hits) apart = apart && hit.first.segments().size() == depth;
  if (apart) {
    std::vector<const Node*> nodes;
    nodes.reserve(hits.size());
    for (const auto& hit : hits) nodes.push_back(hit.second);
    std::sort(nodes.begin(), nodes.end());
    // A node hit twice would be empty at its second move, so duplicates force copying too.
    apart = std::adjacent_find(nodes.begin(), nodes.end()) == nodes.end();
  }
  Map pairs;
  pairs.reserve(hits.size());
  for (auto& [path, node] : hits) {
    if (apart) pairs.emplace_back(path.fmt(), std::move(*const_cast<Node*>(node)));
    else pairs.emplace_back(path.fmt(), *node);
    path = Path();  // its room serves the next pairs
  }
  // Replaced only after the loop, since the hits point into the old tree. No hits give an empty
  // map.
  document.node = Node(Value::map(std::move(pairs)));
  document.highlights.clear();
}

vorn::Result<Filter, select::SelectError> Filter::make(std::string_view text) {
  auto e = Expression::make(text);
  if (!e) return vorn::err(std::move(e).error());
  return Filter(std::move(e).value());
}

vorn::Result<Document, TransformError> Filter::apply(Document document) const {
  auto hits = expression_.hits(document.node);
  if (!hits) return vorn::err(TransformError{std::move(hits).error()});
  std::unordered_set<Path, PathHash> keep;
  for (const auto& hit : hits.value()) keep.insert(hit.first);
  Path path;
  std::optional<Node> kept = prune(document.node, path, keep);
  // Nothing was kept; a scalar root then becomes an empty map.
  if (!kept) {
    const bool seq = document.node.value.as_seq() != nullptr;
    kept = Node(seq ? Value::seq({}) : Value::map({}), document.node.meta);
  }
  document.node = std::move(*kept);
  document.highlights.clear();
  return document;
}

vorn::Result<Highlight, select::SelectError> Highlight::make(std::string_view text, vorn::Style style) {
  auto e = Expression::make(text);
  if (!e) return vorn::err(std::move(e).error());
  return Highlight(std::move(e).value(), std::move(style));
}

vorn::Result<Document, TransformError> Highlight::apply(Document document) const {
  auto hits = expression_.hits(document.node);
  if (!hits) return vorn::err(TransformError{std::move(hits).error()});
  // Paths are stored rather than node pointers, so they stay usable when the document is moved.
  for (const auto& hit : hits.value()) document.highlights.emplace_back(hit.first, style_);
  return document;
}

vorn::Result<Document, TransformError> Redact::apply(Document document) const {
  redact::apply_in_place(document.node, *redactor_);
  return document;
}

}  // namespace vorn_ext::data::transform
