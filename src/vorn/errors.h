// vorn::VornError: the engine's error for parsing colours, styles, markup, theme
// files and JSON, compiling regular expressions, the theme stack and a missing
// alternate screen. A plain value carrying one message.
#pragma once

#include <string>

#include "vorn/result.h"

namespace vorn {

class VornError {
 public:
  // Variant order is fixed; the Python layer maps each to its own exception class.
  enum class Kind { ColorParse, StyleSyntax, Markup, Json, Regex, ThemeStack, ThemeConfig, NoAltScreen };

  VornError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  static VornError color_parse(std::string m) { return {Kind::ColorParse, std::move(m)}; }
  static VornError style_syntax(std::string m) { return {Kind::StyleSyntax, std::move(m)}; }
  static VornError markup(std::string m) { return {Kind::Markup, std::move(m)}; }
  static VornError json(std::string m) { return {Kind::Json, std::move(m)}; }
  static VornError regex(std::string m) { return {Kind::Regex, std::move(m)}; }
  static VornError theme_stack(std::string m) { return {Kind::ThemeStack, std::move(m)}; }
  static VornError theme_config(std::string m) { return {Kind::ThemeConfig, std::move(m)}; }
  static VornError no_alt_screen(std::string m) { return {Kind::NoAltScreen, std::move(m)}; }

  Kind kind() const { return kind_; }
  // The message alone, without the variant's prefix.
  const std::string& message() const { return message_; }
  // The displayed form: "color parse error: {}" and so on; NoAltScreen shows the
  // message alone.
  std::string to_string() const;

  bool operator==(const VornError&) const = default;

 private:
  Kind kind_;
  std::string message_;
};

template <typename T>
using VornResult = Result<T, VornError>;

}  // namespace vorn
