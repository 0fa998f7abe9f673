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

// The encoding of a name, compared exactly after lower-casing ASCII letters
// (nothing is trimmed); any other name fails with "unsupported encoding {};
// use utf-8, utf-16, utf-16le or utf-16be", the name quoted as given.
vorn::Result<Encoding, std::string> from_str(std::string_view text);
// The same as from_str (the older name, kept for its callers).
inline vorn::Result<Encoding, std::string> parse(std::string_view text) { return from_str(text); }

// True when `bytes` begin with a UTF-16 byte-order mark (FF FE or FE FF),
// except that four or more bytes beginning FF FE 00 00 (UTF-32) do not count.
bool has_utf16_bom(std::string_view bytes);

// The text of `bytes` in the encoding, as UTF-8; strict: every malformed
// input fails (an error of the kind "invalid data" with one fixed message),
// and nothing but one leading BOM is dropped. utf-8 drops a leading BOM and
// requires valid UTF-8 ("input is not valid UTF-8"); utf-16 requires a BOM,
// which picks the byte order; utf-16le and utf-16be skip a matching BOM and
// refuse the other. A UTF-32 BOM, an odd byte count and unpaired surrogates
// fail with their messages.
vorn::Result<std::string, std::string> decode(Encoding e, std::string_view bytes);

}  // namespace vorn_ext::encoding
