// The sample source files the grammar tests read: every regular file of
// tests/fixtures/textmate, in name order.
#pragma once

#include <algorithm>
#include <filesystem>
#include <vector>

#include "test_support.h"

namespace vorn::textmate::testing_samples {

inline std::vector<std::filesystem::path> sample_files() {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(testing::fixture_path("textmate")))
    if (entry.is_regular_file()) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vorn::textmate::testing_samples
