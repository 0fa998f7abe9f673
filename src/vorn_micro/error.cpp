#include "vorn_micro/error.h"

#include <fmt/format.h>

#include <cstring>
#include <iterator>

#include "vorn/utf8.h"
#include "vorn_ext/sanitize.h"

namespace vorn_micro {

std::string_view kind_name(MicroErrorKind kind) {
  switch (kind) {
    case MicroErrorKind::InvalidName: return "invalid_name";
    case MicroErrorKind::InvalidSize: return "invalid_size";
    case MicroErrorKind::InvalidAlt: return "invalid_alt";
    case MicroErrorKind::InvalidFallback: return "invalid_fallback";
    case MicroErrorKind::InvalidPackage: return "invalid_package";
    case MicroErrorKind::TooLarge: return "too_large";
    case MicroErrorKind::UnsafePath: return "unsafe_path";
    case MicroErrorKind::InvalidImage: return "invalid_image";
    case MicroErrorKind::UnknownAsset: return "unknown_asset";
    case MicroErrorKind::Io: return "io";
  }
  return "io";
}

std::string MicroError::message() const {
  switch (kind) {
    case MicroErrorKind::InvalidName:
      return fmt::format(
          "invalid micro asset name {}: use lowercase letters, digits, `_` and `-`, with `/` "
          "between namespaces",
          quoted_form(text));
    case MicroErrorKind::UnknownAsset:
      return fmt::format("unknown micro asset {}", quoted_form(text));
    default:
      return text;
  }
}

std::string quoted_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = vorn::utf8::decode(text, i, c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || vorn_ext::sanitize::is_bidi_control(c) ||
            c == 0x2028 || c == 0x2029 || (c >= 0x100000 && c <= 0x10FFFD))
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", unsigned(c));
        else if (n == 1 && c == vorn::utf8::REPLACEMENT)
          vorn::utf8::append(out, c);
        else
          out.append(text.substr(i, n));
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

std::string shown(std::string_view text) { return vorn_ext::sanitize::sanitize_terminal_controls(text); }

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

MicroError io_error(std::string_view path, std::string_view message) {
  return MicroError(MicroErrorKind::Io, fmt::format("{}: {}", shown(path), shown(message)));
}

}  // namespace vorn_micro
