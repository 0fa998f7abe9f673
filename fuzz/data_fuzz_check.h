// Shared check of the data reader harnesses: a failed read's text holds no
// raw control character; a document read copies, compares equal to its copy,
// writes as JSON, every leaf's path reads back from its text form, and one
// whose leaf paths are all different has no differences from its copy.
#pragma once

#include <cstdlib>
#include <unordered_set>

#include "vorn_ext/data/diff.h"
#include "vorn_ext/data/display.h"
#include "vorn_ext/data/flatten.h"
#include "vorn_ext/data/format.h"

namespace data_fuzz {

inline void check(const vorn_ext::data::DataResult<vorn_ext::data::Node>& r) {
  if (!r.ok()) {
    for (char c : r.error().fmt()) {
      if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    return;
  }
  const vorn_ext::data::Node copy = r.value();
  if (!vorn_ext::data::value_eq(copy, r.value())) std::abort();
  (void)vorn_ext::data::compact_json(copy);
  // Two leaves may share a path (an XML element named like the text entry);
  // the diff pairs such a path with its last leaf, so only a document whose
  // paths are all different is sure to compare equal to itself.
  std::unordered_set<vorn_ext::data::Path, vorn_ext::data::PathHash> paths;
  bool unique = true;
  for (const auto& [path, leaf] : vorn_ext::data::flatten::flatten(copy)) {
    auto back = vorn_ext::data::Path::from_str(path.fmt());
    if (!back || !(back.value() == path)) std::abort();
    unique = paths.insert(path).second && unique;
  }
  if (unique && !vorn_ext::data::diff::diff(copy, r.value()).changes.empty()) std::abort();
}

}  // namespace data_fuzz
