/*
 * Turns an error into its displayed text by putting a label chosen from its kind before the stored
 * message, which stays unchanged.
 */
#include "vorn/errors.h"

namespace vorn {

std::string VornError::to_string() const {
  // Stays empty for a kind without a case below, as the switch has no default; the message then
  // shows alone.
  const char* prefix = "";
  switch (kind_) {
    case Kind::ColorParse: prefix = "color parse error: "; break;
    case Kind::StyleSyntax: prefix = "style syntax error: "; break;
    case Kind::Markup: prefix = "markup error: "; break;
    case Kind::Json: prefix = "json parse error: "; break;
    case Kind::Regex: prefix = "regex error: "; break;
    case Kind::ThemeStack: prefix = "theme stack error: "; break;
    case Kind::ThemeConfig: prefix = "theme config error: "; break;
    case Kind::NoAltScreen: prefix = ""; break;
  }
  return prefix + message_;
}

}  // namespace vorn
