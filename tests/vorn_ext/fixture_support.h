// Shared helper of the extension library's tests: golden files under
// tests/fixtures/vorn_ext.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace vorn_ext::testing {

// The bytes of tests/fixtures/vorn_ext/NAME; empty when it cannot be read.
inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(VORN_FIXTURES) + "/vorn_ext/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace vorn_ext::testing
