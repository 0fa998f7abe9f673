#pragma once
// Text encodings that input may be decoded from.

#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/result.h"

namespace vorn_ext::encoding {

enum class Encoding : std::uint8_t { Utf8, Utf16, Utf16Le, Utf16Be };

// "utf-8", "utf-16", "utf-16le", "utf-16be".
std::string_view name(Encoding e);

// The encoding of a name, compared without regard to ASCII case; an unknown
// name fails with "unknown encoding {} (utf-8, utf-16, utf-16le, utf-16be)",
// the name quoted.
vorn::Result<Encoding, std::string> parse(std::string_view text);

// True when `bytes` begin with a UTF-16 byte-order mark (FF FE or FE FF),
// except that four or more bytes beginning FF FE 00 00 do not count.
bool has_utf16_bom(std::string_view bytes);

}  // namespace vorn_ext::encoding
