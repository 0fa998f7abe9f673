// Shared helpers of the data reader tests.
#pragma once

#include <ostream>

#include "vorn_ext/data/format.h"

namespace vorn_ext::data {

inline void PrintTo(const Position& p, std::ostream* os) { *os << "(" << p.line << ", " << p.column << ")"; }

}  // namespace vorn_ext::data
