// vorn_ext::data::yaml: the YAML reader, over libyaml's event parser.
//
// One tree per document (several documents become a Seq of their roots),
// plain scalars typed by the YAML 1.2 core schema, anchors recorded on their
// nodes and every alias expanded into a copy of its anchored node. Copies are
// charged to a budget (1,000,000 nodes and 64 MiB of strings and keys over the
// whole text), at most 512 collections nest (alias copies included), and a
// repeated mapping key is an error. Comments and tags are dropped.
#pragma once

#include <string_view>
#include <vector>

#include "vorn_ext/data/format.h"

namespace vorn_ext::data::yaml {

// No document gives Null, one document its root, more a Seq of the roots.
DataResult<Node> parse(std::string_view text);

// The roots of the documents, in order.
DataResult<std::vector<Node>> documents(std::string_view text);

// The detection test: every line a YAML structure line, at least two of them
// with a key/value pair among them, and every document a map or a sequence.
bool looks_like(std::string_view text);

}  // namespace vorn_ext::data::yaml
