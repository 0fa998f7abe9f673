// Shared helpers of the extension library tests: golden files under
// tests/fixtures/vorn_ext, on top of the engine's detached test console.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "vorn/layout_support.h"

namespace vorn_ext::testing {

using vorn::testing::make_console;
using vorn::testing::options_at;
using vorn::testing::plain;
using vorn::testing::read_file;

// Compares against tests/fixtures/vorn_ext/<name>.txt exactly. With
// VORN_UPDATE_GOLDEN set in the environment the file is (re)written instead.
inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(VORN_FIXTURES) + "/vorn_ext/" + name + ".txt";
  if (std::getenv("VORN_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  const std::string want = read_file(path);
  if (want != actual) ADD_FAILURE() << "golden " << name << " differs; actual:\n" << actual;
}

}  // namespace vorn_ext::testing
