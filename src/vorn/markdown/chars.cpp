/*
 * Classifies code points without keeping state: ASCII is settled by direct comparisons, and ICU's
 * general category is consulted only above 0x7F.
 */
#include "vorn/markdown/chars.h"

#include <unicode/uchar.h>

namespace vorn::markdown::detail {

bool is_unicode_whitespace(char32_t c) {
  // U+00A0 gives true through its category; vertical tab and U+2028 (Zl, not Zs) give false.
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' ||
         (c > 0x7F && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR);
}

bool is_unicode_punct(char32_t c) {
  if (c < 0x80) return is_ascii_punct(static_cast<unsigned char>(c));
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    // Symbols count too: U+20AC gives true, the letter U+00E9 false.
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

}  // namespace vorn::markdown::detail
