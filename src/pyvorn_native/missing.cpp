#include "pyvorn_native/missing.h"

#include <array>

namespace pyvorn_native::missing {

namespace {

struct MissingRow {
  std::string_view key;
  std::string_view what;
};

// One row per missing piece; delete the row when the piece is built.
constexpr std::array<MissingRow, 0> MISSING_ROWS{};

}  // namespace

std::optional<std::string> for_feature(std::string_view key) {
  for (const MissingRow& row : MISSING_ROWS) {
    if (row.key == key) return "this build lacks " + std::string(row.what);
  }
  return std::nullopt;
}

}  // namespace pyvorn_native::missing
