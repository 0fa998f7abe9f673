#pragma once
// Options of the dependency-tree and DOT graph sources.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/result.h"
#include "vorn_cli/family.h"

namespace vorn_cli::sources {

enum class DotBackend : std::uint8_t { Text, Graphviz, Off };

struct DotBackendParse {
  // Exactly "text", "graphviz" or "off"; else "unknown DOT backend {} (text,
  // graphviz, off)", the value quoted.
  static vorn::Result<DotBackend, std::string> parse(std::string_view text);
};

struct GraphSourceOptions {
  std::optional<std::string> metadata;
  std::optional<std::string> why;
  std::optional<std::uint64_t> depth;
  bool graph = false;
  bool duplicates = false;
  bool no_dev = false;

  OptionOutcome parse_option(std::string_view word, const std::string* next);
  // The given graph options in the order --metadata, --why, --graph, --depth,
  // --duplicates, --no-dev.
  std::optional<std::string_view> first_given() const;
};

}  // namespace vorn_cli::sources
