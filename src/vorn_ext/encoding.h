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

// The text of `bytes` in the encoding, as UTF-8. utf-8 drops a leading BOM and
// requires valid UTF-8 ("input is not valid UTF-8"); utf-16 requires a BOM,
// which picks the byte order; utf-16le and utf-16be skip a matching BOM and
// refuse the other. A UTF-32 BOM, an odd byte count and unpaired surrogates
// fail with their messages.
vorn::Result<std::string, std::string> decode(Encoding e, std::string_view bytes);

}  // namespace vorn_ext::encoding
