// vorn_ext::data: the six document formats, the one error type of every data
// reader, and LineIndex, which turns byte offsets into (line, column).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"
#include "vorn_ext/data/node.h"

namespace vorn_ext::diagnostic {
class Diagnostic;
}  // namespace vorn_ext::diagnostic

namespace vorn_ext::data {

// A document format. Compares and switches like its Kind.
class Format {
 public:
  enum Kind : std::uint8_t { Json, Yaml, Toml, Xml, Ini, Dotenv };

  constexpr Format(Kind kind) : kind_(kind) {}
  constexpr operator Kind() const { return kind_; }

  // "json", "yaml", "toml", "xml", "ini", "dotenv".
  std::string_view name() const;
  // "JSON", "YAML", "TOML", "XML", "INI", "dotenv".
  std::string_view fmt() const;

  // json, yaml, yml, toml, xml, ini, env, dotenv, ASCII case ignored.
  static std::optional<Format> from_name(std::string_view name);
  // One leading "." dropped; json, yaml, yml, toml, xml, ini, cfg, env.
  static std::optional<Format> from_extension(std::string_view extension);
  // By the last path component (both "/" and "\" separate): .env and .env.*
  // are dotenv, else the extension after the last "." (none for a hidden file
  // such as .json).
  static std::optional<Format> from_file_name(std::string_view name);
  // The format of a text, from the file name when that names one, else from the
  // content; none when nothing fits. Never fails.
  static std::optional<Format> detect(std::string_view content,
                                      std::optional<std::string_view> file_name = std::nullopt);

 private:
  Kind kind_;
};

// The failure of a data reader.
class DataError {
 public:
  // Stores the message after escape_controls.
  DataError(Format format, std::string_view message, std::optional<Position> position = std::nullopt);

  Format format() const { return format_; }
  const std::string& message() const { return message_; }
  const std::optional<Position>& position() const { return position_; }

  // "invalid {format} at line {L}, column {C}: {message}", or without a
  // position "invalid {format}: {message}".
  std::string fmt() const;
  // An error-level diagnostic in the expanded view with fold overflow,
  // "invalid {format}: {message}"; with a position, located at it in `name`
  // and quoting a display copy of `source` (control characters shown as
  // pictures) with one primary span, labelled with the message, over the
  // character there, and one line of context. `source` may be a part of the
  // text, from the start of its line `first_line` on (the position is in the
  // whole text).
  diagnostic::Diagnostic to_diagnostic(std::string_view source, std::string_view name,
                                       std::size_t first_line = 1) const;

  bool operator==(const DataError&) const = default;

 private:
  Format format_;
  std::string message_;
  std::optional<Position> position_;
};

template <typename T>
using DataResult = vorn::Result<T, DataError>;

// Line and column of byte offsets in one text. Keeps the position of every
// 256th byte and a cache of the last answer, so a query costs at most the
// bytes from the nearest of them, and queries in increasing order only the
// bytes between them; serves one caller at a time.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);

  // The offset clamped to the text and moved back to a character start; line
  // 1-based (only "\n" ends a line), column 1-based in characters.
  Position position(std::size_t offset);

 private:
  static constexpr std::size_t STEP = 256;
  std::string_view text_;
  std::vector<Position> marks_;  // the position of byte k * STEP
  std::size_t cache_offset_ = 0;
  Position cache_{1, 1};
};

}  // namespace vorn_ext::data
