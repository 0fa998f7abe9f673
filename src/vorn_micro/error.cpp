/*
 * Turns error kinds and system codes into identifiers and readable messages. For an invalid name
 * or an unknown asset, a MicroError's text holds just the name in question and message() builds
 * the sentence around it; for the other kinds the text already is the message.
 */
#include "vorn_micro/error.h"

#include <fmt/format.h>

#include <cstring>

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
  // Reached just for a value outside the enumerators. Without a default label above, compilers can
  // warn when a new kind has no case.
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
  return vorn_ext::sanitize::quote_debug(text, {.nul_as_zero = true, .escape_plane_16 = true});
}

std::string shown(std::string_view text) { return vorn_ext::sanitize::sanitize_single_line(text); }

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

// Both parts go through shown() here, so callers pass them raw. On Linux, "a.png" with the text
// for code 2 reads "a.png: No such file or directory (os error 2)".
MicroError io_error(std::string_view path, std::string_view message) {
  return MicroError(MicroErrorKind::Io, fmt::format("{}: {}", shown(path), shown(message)));
}

}  // namespace vorn_micro
