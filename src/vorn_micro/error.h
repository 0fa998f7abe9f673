// vorn_micro::error: the one error value of the micro-asset subsystem.
//
// A MicroError is a kind and one string. For InvalidName and UnknownAsset the
// string is the offending name and message() builds the text; for every other
// kind the string is the finished message. Every path, name or text a message
// shows comes from outside and is put in quoted form (quoted_form()) or made inert
// (sanitize_terminal_controls) before it is stored, so a message never carries
// a control sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/result.h"

namespace vorn_micro {

enum class MicroErrorKind : std::uint8_t {
  InvalidName = 0,
  InvalidSize = 1,
  InvalidAlt = 2,
  InvalidFallback = 3,
  InvalidPackage = 4,
  TooLarge = 5,
  UnsafePath = 6,
  InvalidImage = 7,
  UnknownAsset = 8,
  Io = 9,
};

// "invalid_name", "invalid_size", ..., "io": the kind's snake-case name.
std::string_view kind_name(MicroErrorKind kind);

struct MicroError {
  MicroErrorKind kind = MicroErrorKind::Io;
  std::string text;

  MicroError() = default;
  MicroError(MicroErrorKind kind_, std::string text_) : kind(kind_), text(std::move(text_)) {}

  // The text users see (see the header comment).
  std::string message() const;

  bool operator==(const MicroError&) const = default;
};

template <typename T>
using MicroResult = vorn::Result<T, MicroError>;
using MicroStatus = MicroResult<vorn::Unit>;

// `text` between double quotes: `"` and `\` backslash-escaped; tab, carriage
// return, line feed and NUL as \t \r \n \0; other control characters, the
// bidirectional formatting characters, the line and paragraph separators and
// the token sentinels U+100000..U+10FFFD as \u{hex}; a malformed byte as U+FFFD.
// Everything else, the apostrophe included, as it is.
std::string quoted_form(std::string_view text);

// A path or other outside text shown bare inside a message, made inert on a
// terminal and kept on one line: control and bidirectional formatting
// characters visible, line feed and tab too (U+240A, U+2409), so that a name
// never starts or forges a line of the message.
std::string shown(std::string_view text);

// The system's text for an errno value and its number:
// "No such file or directory (os error 2)".
std::string os_error_text(int code);

// Io "{}: {}" with the shown path and the error's own text.
MicroError io_error(std::string_view path, std::string_view message);

}  // namespace vorn_micro
