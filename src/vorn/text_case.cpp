#include "vorn/text_case.h"

#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace vorn::text_case {

namespace {

using MapFn = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// `from` mapped with the root locale ("") and written as UTF-8 to `out`; on a
// failure of the mapping (out of memory) `from` as it stands.
void map_into(const icu::UnicodeString& from, MapFn map, std::string& out) {
  std::vector<UChar> mapped(static_cast<std::size_t>(from.length()) + 16);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = map(mapped.data(), static_cast<int32_t>(mapped.size()), from.getBuffer(), from.length(), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    mapped.resize(static_cast<std::size_t>(n));
    status = U_ZERO_ERROR;
    n = map(mapped.data(), static_cast<int32_t>(mapped.size()), from.getBuffer(), from.length(), "", &status);
  }
  if (U_FAILURE(status)) {
    from.toUTF8String(out);
    return;
  }
  icu::UnicodeString(mapped.data(), n).toUTF8String(out);
}

// `text` with the letters from `from` on shifted to the other case, when it is
// all ASCII (the root locale maps an ASCII letter to its ASCII other case and
// nothing else); false otherwise.
bool ascii_mapped(std::string_view text, char from, std::string& out) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  out.assign(text);
  for (char& c : out)
    if (c >= from && c <= from + ('Z' - 'A')) c = static_cast<char>(c ^ 0x20);
  return true;
}

std::string map_text(std::string_view text, MapFn map, char from) {
  std::string out;
  if (ascii_mapped(text, from, out)) return out;
  map_into(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), map, out);
  return out;
}

}  // namespace

std::string lower(std::string_view text) { return map_text(text, u_strToLower, 'A'); }

std::string upper(std::string_view text) { return map_text(text, u_strToUpper, 'a'); }

std::string lower_keeping_bytes(std::string_view text) {
  std::string out;
  if (ascii_mapped(text, 'A', out)) return out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t run = 0;  // where the stretch of well-formed characters began
  int32_t i = 0;
  while (i < length) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0) continue;
    if (at > run) out += lower(text.substr(static_cast<std::size_t>(run), static_cast<std::size_t>(at - run)));
    out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
    run = i;
  }
  if (length > run) out += lower(text.substr(static_cast<std::size_t>(run)));
  return out;
}

}  // namespace vorn::text_case
