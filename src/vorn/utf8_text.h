// vorn::utf8 over whole texts: a text of any bytes made well-formed. A
// malformed byte reads as U+FFFD, the way decode does (see utf8.h).
#pragma once

#include <string>
#include <string_view>

namespace vorn::utf8 {

// `bytes` with each malformed byte replaced by U+FFFD; well-formed characters
// are kept as they stand.
std::string lossy(std::string_view bytes);

}  // namespace vorn::utf8
