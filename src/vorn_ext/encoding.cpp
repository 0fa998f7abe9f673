#include "vorn_ext/encoding.h"

#include <fmt/format.h>

#include "vorn/json.h"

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

vorn::Result<Encoding, std::string> parse(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (Encoding e : {Encoding::Utf8, Encoding::Utf16, Encoding::Utf16Le, Encoding::Utf16Be})
    if (lowered == name(e)) return e;
  return vorn::err(fmt::format("unknown encoding {} (utf-8, utf-16, utf-16le, utf-16be)",
                               vorn::json::quote_py(text, false)));
}

bool has_utf16_bom(std::string_view bytes) {
  if (bytes.size() < 2) return false;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  if (b0 == 0xFF && b1 == 0xFE)
    return !(bytes.size() >= 4 && bytes[2] == '\0' && bytes[3] == '\0');
  return b0 == 0xFE && b1 == 0xFF;
}

}  // namespace vorn_ext::encoding
