#pragma once
// The library's version: the Python package's `__version__`, the one that
// `pip show pyvorn` prints (pyproject.toml holds the same number).

#include <string_view>

namespace vorn {

inline constexpr std::string_view LIBRARY_VERSION = "0.0.4";

}  // namespace vorn
