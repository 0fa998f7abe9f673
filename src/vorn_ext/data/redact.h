// vorn_ext::data::redact: replacing nodes of a document on the way through it.
#pragma once

#include <optional>

#include "vorn_ext/data/node.h"

namespace vorn_ext::data::redact {

// Decides, node by node, whether a node is replaced.
class Redactor {
 public:
  virtual ~Redactor() = default;
  // A replacement for the node at `path`, or none to keep it (and look at its
  // children).
  virtual std::optional<Node> redact(const Path& path, const Node& node) const = 0;
};

// A new document: at each node, root first with the empty path, a replacement
// from the redactor is used unchanged; otherwise the node is copied with its
// metadata and its children are processed the same way. Never fails.
Node apply(const Node& document, const Redactor& redactor);

}  // namespace vorn_ext::data::redact
