#pragma once
// Options of the file, hex, Unicode, environment and capture viewers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn_cli/family.h"

namespace vorn_cli::viewers {

// The most bytes a hex line may show.
inline constexpr std::uint64_t MAX_BYTES_PER_LINE = 64;

struct ViewerOptions {
  std::optional<std::string> search;
  bool no_line_numbers = false;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> length;
  std::optional<std::uint64_t> bytes_per_line;
  std::optional<std::uint64_t> group;
  std::optional<std::uint64_t> limit;
  bool show_secrets = false;
  std::optional<std::string> cast;
  std::vector<std::string> redact_patterns;

  OptionOutcome parse_option(std::string_view word, const std::string* next);
  // Each given viewer option, in a fixed order, with the commands it belongs
  // to.
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> given() const;
};

}  // namespace vorn_cli::viewers

namespace vorn_cli::viewers {

// What the file viewer makes of a resource.
enum class ViewKind : std::uint8_t { Markdown, Csv, Notebook, Image, Gif, Jsonl, Patch, Binary, Text };

struct Detected {
  ViewKind kind = ViewKind::Text;
  // The language of a text: the extension, else none.
  std::string language;
};

// The kind from the extension alone (no content), or also from the first
// bytes: binary when a NUL byte or invalid UTF-8 (before the end) occurs in
// the first 8 KiB; patch for a git or unified diff header.
Detected detect(const std::optional<std::string>& ext, const std::string* content);

}  // namespace vorn_cli::viewers
