#pragma once
// The config command (show, validate, explain [KEY], reference), recognised
// before the option parser.

#include <optional>
#include <string>
#include <vector>

#include "vorn_cli/config.h"

namespace vorn_cli::config {

struct InspectOutcome {
  enum class Kind : std::uint8_t { Declined, Text, Error };
  Kind kind = Kind::Declined;
  // The text to print, or the usage error.
  std::string text;
};

// Declined when the words are not a config command (their subcommand is not
// config).
InspectOutcome inspect(const CommandWords& line, const ConfigRoots& roots);

struct ExplainInput {
  std::optional<std::string> source;
  Settings defaults;
  Settings command_line;
  std::vector<std::string> removed_exports;
  std::optional<std::pair<std::string, Settings>> profile;
  std::optional<std::string> theme;
  bool no_color_env = false;
  const Configuration* flags = nullptr;
};

// The text of config explain, for every key or one.
std::string explain(const ExplainInput& input, const std::optional<std::string>& key);

}  // namespace vorn_cli::config
