// Graphviz's example graphs as Debian's graphviz-doc installs them, some
// gzip-compressed: read for the example tests and benches.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace vorn_diagram::testing {

// The text of an example, through `gzip -dc` when it ends in ".gz" (a name
// from the fixed documentation folder, quoted); "" when it cannot be read.
inline std::string read_example(const std::filesystem::path& path) {
  if (path.extension() != ".gz") return vorn::testing::read_file(path.string());
  std::string out;
  if (path.string().find('\'') != std::string::npos) return out;
  if (FILE* pipe = popen(("gzip -dc '" + path.string() + "'").c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

}  // namespace vorn_diagram::testing
