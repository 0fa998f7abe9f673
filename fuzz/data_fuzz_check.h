// Shared check of the data reader harnesses: a failed read's text holds no
// raw control character; a document read copies, compares equal to its copy,
// has no differences from it, writes as JSON, and every leaf's path reads
// back from its text form.
#pragma once

#include <cstdlib>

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
  if (!vorn_ext::data::diff::diff(copy, r.value()).changes.empty()) std::abort();
  (void)vorn_ext::data::compact_json(copy);
  for (const auto& [path, leaf] : vorn_ext::data::flatten::flatten(copy)) {
    auto back = vorn_ext::data::Path::from_str(path.fmt());
    if (!back || !(back.value() == path)) std::abort();
  }
}

}  // namespace data_fuzz
