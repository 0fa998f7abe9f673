// Shared check of the data reader harnesses: a failed read's text holds no
// raw control character; a document read copies, compares equal to its copy
// and writes as JSON.
#pragma once

#include <cstdlib>

#include "vorn_ext/data/display.h"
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
}

}  // namespace data_fuzz
