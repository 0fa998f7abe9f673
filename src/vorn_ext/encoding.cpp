/*
 * Turns UTF-8 or UTF-16 bytes into a checked UTF-8 string, and encoding names into enum values and
 * back. decode settles the byte order from the mark or the chosen encoding, then checks the
 * length, then converts unit by unit. A failure returns only its message, never the text converted
 * so far.
 */
#include "vorn_ext/encoding.h"

#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::encoding {

std::string_view name(Encoding e) {
  switch (e) {
    case Encoding::Utf8: return "utf-8";
    case Encoding::Utf16: return "utf-16";
    case Encoding::Utf16Le: return "utf-16le";
    case Encoding::Utf16Be: return "utf-16be";
  }
  return "utf-8";
}

vorn::Result<Encoding, std::string> from_str(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Candidates are compared through name(), so a new encoding needs an entry both there and in
  // this list.
  for (Encoding e : {Encoding::Utf8, Encoding::Utf16, Encoding::Utf16Le, Encoding::Utf16Be})
    if (lowered == name(e)) return e;
  return vorn::err(fmt::format("unsupported encoding {}; use utf-8, utf-16, utf-16le or utf-16be",
                               sanitize::quote_debug(text)));
}

bool has_utf16_bom(std::string_view bytes) {
  // FF FE also begins the UTF-32 mark, so the longer one is ruled out first; the explicit length 4
  // keeps the literal's two zero bytes.
  if (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) return false;
  if (bytes.size() < 2) return false;
  const std::string_view mark = bytes.substr(0, 2);
  return mark == "\xFF\xFE" || mark == "\xFE\xFF";
}

vorn::Result<std::string, std::string> decode(Encoding e, std::string_view bytes) {
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  const std::string_view LE("\xFF\xFE", 2), BE("\xFE\xFF", 2);
  if (e == Encoding::Utf8) {
    if (starts("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (!vorn::utf8::is_valid(bytes)) return vorn::err(std::string("input is not valid UTF-8"));
    return std::string(bytes);
  }
  bool little = e != Encoding::Utf16Be;
  if (e == Encoding::Utf16) {
    // Tested before the two-byte marks, because FF FE 00 00 would otherwise pass as a UTF-16 mark
    // followed by U+0000.
    if (bytes.size() >= 4 && (starts(std::string_view("\xFF\xFE\0\0", 4)) || starts(std::string_view("\0\0\xFE\xFF", 4))))
      return vorn::err(std::string("UTF-32 is not supported; convert the input to UTF-8"));
    if (starts(LE)) little = true;
    else if (starts(BE)) little = false;
    else return vorn::err(std::string("UTF-16 needs a BOM; select --encoding utf-16le or utf-16be for headerless input"));
    bytes.remove_prefix(2);
  } else if (starts(little ? LE : BE)) {
    bytes.remove_prefix(2);
  } else if (starts(little ? BE : LE)) {
    return vorn::err(std::string("UTF-16 BOM conflicts with the selected encoding"));
  }
  // An even count is what lets unit() read bytes[i + 1] without a further check.
  if (bytes.size() % 2 != 0) return vorn::err(std::string("invalid UTF-16: odd byte count"));
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return little ? (char32_t(b) << 8 | a) : (char32_t(a) << 8 | b);
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xDC00 && u <= 0xDFFF) return vorn::err(std::string("invalid UTF-16: unpaired surrogate"));
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return vorn::err(std::string("invalid UTF-16: unpaired surrogate"));
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return vorn::err(std::string("invalid UTF-16: unpaired surrogate"));
      // Each surrogate carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    vorn::utf8::append(out, u);
  }
  return out;
}

}  // namespace vorn_ext::encoding
