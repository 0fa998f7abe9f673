// vorn::emoji: replacement of ":name:" emoji codes in text.
//
// A code is the text between two colons with no white space in it. A code that
// names an emoji is replaced by the emoji; any other stays as written. A code may
// end in "-emoji" or "-text" to append U+FE0F or U+FE0E after the emoji.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorn/emoji_codes.h"

namespace vorn::emoji {

// The presentation asked for by a variation selector.
enum class EmojiVariant {
  Emoji,  // U+FE0F
  Text,   // U+FE0E
};

using emoji_codes::emoji_code;

// The text with every known code replaced, with no default variant.
std::string replace(std::string_view text);

// The text with every known code replaced; `default_variant` applies to codes
// without a "-emoji" or "-text" ending.
std::string replace_with_variant(std::string_view text, std::optional<EmojiVariant> default_variant);

}  // namespace vorn::emoji
