#include "vorn/emoji.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "vorn/text_case.h"

namespace vorn::emoji {
namespace {

// Length of the character at text[i] and its code point (negative when the
// bytes are malformed; such a byte is copied through as it is).
inline std::size_t next_char(std::string_view text, std::size_t i, UChar32& c) {
  int32_t pos = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
  return static_cast<std::size_t>(pos) - i;
}

}  // namespace

std::string replace(std::string_view text) { return replace_with_variant(text, std::nullopt); }

std::string replace_with_variant(std::string_view text, std::optional<EmojiVariant> default_variant) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (text[i] != ':') {
      // Everything up to the next colon is copied as it is.
      std::size_t colon = text.find(':', i);
      if (colon == std::string_view::npos) colon = n;
      out.append(text.substr(i, colon - i));
      i = colon;
      continue;
    }
    if (i + 1 == n) {
      out += ':';
      break;
    }
    // Find the closing colon; white space or the end of the text means no code.
    std::size_t j = i + 1;
    bool closed = false;
    while (j < n) {
      if (text[j] == ':') {
        closed = true;
        break;
      }
      UChar32 c;
      std::size_t len = next_char(text, j, c);
      if (c >= 0 && u_isUWhiteSpace(c)) break;
      j += len;
    }
    if (!closed) {
      out += ':';
      ++i;
      continue;
    }
    std::string_view code = text.substr(i + 1, j - i - 1);
    std::optional<EmojiVariant> variant = default_variant;
    if (code.size() > 5 && code.ends_with("-emoji")) {
      variant = EmojiVariant::Emoji;
      code.remove_suffix(6);
    } else if (code.size() >= 5 && code.ends_with("-text")) {
      variant = EmojiVariant::Text;
      code.remove_suffix(5);
    }
    std::optional<std::string_view> found = emoji_code(text_case::lower(code));
    if (found) {
      out.append(*found);
      if (variant == EmojiVariant::Emoji) {
        out.append("\xEF\xB8\x8F");
      } else if (variant == EmojiVariant::Text) {
        out.append("\xEF\xB8\x8E");
      }
    } else {
      out.append(text.substr(i, j - i + 1));
    }
    i = j + 1;
  }
  return out;
}

}  // namespace vorn::emoji
