// Shared helpers of the data reader tests.
#pragma once

#include <ostream>
#include <string_view>

#include <gtest/gtest.h>

#include "vorn_ext/data/format.h"

namespace vorn_ext::data {

inline void PrintTo(const Position& p, std::ostream* os) { *os << "(" << p.line << ", " << p.column << ")"; }

// Checks that a read failed with exactly this format, message and position.
template <typename T>
void expect_error(const DataResult<T>& r, Format format, std::string_view message, Position position,
                  std::string_view label) {
  if (r.ok()) {
    ADD_FAILURE() << label << ": read without error";
    return;
  }
  EXPECT_EQ(r.error().format(), format) << label;
  EXPECT_EQ(r.error().message(), message) << label;
  EXPECT_EQ(r.error().position(), position) << label;
}

}  // namespace vorn_ext::data
