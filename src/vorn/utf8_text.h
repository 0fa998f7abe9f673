// vorn::utf8 over whole texts: a text of any bytes made well-formed, and a
// text decoded into its characters. Both read a malformed byte as U+FFFD, the
// way decode does (see utf8.h).
#pragma once

#include <string>
#include <string_view>

namespace vorn::utf8 {

// `bytes` with each malformed byte replaced by U+FFFD; well-formed characters
// are kept as they stand.
std::string lossy(std::string_view bytes);

// Every character of `text`, each malformed byte as U+FFFD.
std::u32string decode_all(std::string_view text);

}  // namespace vorn::utf8
