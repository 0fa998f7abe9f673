// vorn_micro::package::detail: opening a file beneath a package folder.
// Internal to the package reader (and its tests).
#pragma once

#include <string>

namespace vorn_micro::package::detail {

// Opens `relative` for reading beneath the folder `root_fd` (canonical path
// `root`), so that a component swapped for a symbolic link after the path was
// checked cannot lead out: openat2 with RESOLVE_BENEATH, or, where the kernel
// lacks it, an open whose result is checked through /proc to lie below the
// root. -1 with errno on failure; `escaped` tells a path that led out.
int open_beneath(int root_fd, const std::string& root, const std::string& relative, bool& escaped);

}  // namespace vorn_micro::package::detail
