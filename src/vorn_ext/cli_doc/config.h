// vorn_ext::cli_doc::config: the configuration reference of a program.
//
// Where settings come from (sources, lowest precedence first) and one entry
// per setting with its type, default, environment variable, flag and
// description. Derived from a command spec (every visible argument with a
// configuration key, the first of each key winning), extended by hand,
// written as Markdown or printed as a renderable. Keys, values and the other
// texts shown in the terminal have their control characters escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/cli_doc/spec.h"

namespace vorn_ext::cli_doc::config {

struct ConfigSource {
  std::string name;
  std::string location;
  std::string description;
  bool operator==(const ConfigSource&) const = default;
};

struct ConfigEntry {
  std::string key;
  std::string kind;
  std::optional<std::string> default_;
  std::vector<std::string> choices;
  std::optional<std::string> env;
  std::optional<std::string> flag;
  std::string description;
  bool operator==(const ConfigEntry&) const = default;
};

class ConfigReference final : public vorn::Renderable {
 public:
  std::string title;
  std::string description;
  std::vector<ConfigSource> sources;
  std::vector<ConfigEntry> entries;

  // Title "{display name} configuration", entries from collect.
  static ConfigReference from_spec(const CommandSpec& spec);

  ConfigReference source(std::string_view name, std::string_view location, std::string_view description) &&;
  ConfigReference entry(ConfigEntry entry) &&;

  std::string to_markdown() const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

// Appends the entries of the command and its visible subcommands, depth
// first; a key already in the list is skipped.
void collect(const CommandSpec& spec, std::vector<ConfigEntry>& entries);
ConfigEntry entry_for(const ArgSpec& arg);

}  // namespace vorn_ext::cli_doc::config
