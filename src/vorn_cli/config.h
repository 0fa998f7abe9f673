#pragma once
// The configuration file and its layering into option words.
//
// At most one TOML file is read per run: the one named with --config, else
// ./vorn.toml, else ~/.config/vorn/config.toml. Its [defaults], the selected
// [profile.NAME] and the chosen [themes.NAME] become option words placed
// before the user's own, so an explicit flag always wins. A file found in the
// working directory (the project file) cannot name files to read or write,
// load plug-ins, run programs or weaken sanitising; those settings are
// dropped and reported.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/result.h"
#include "vorn/style.h"
#include "vorn_cli/words.h"
#include "vorn_ext/data/node.h"

namespace vorn_cli::config {

// A settings table: setting key to TOML value, in key order.
using Settings = std::map<std::string, vorn_ext::data::Value>;
using Bindings = std::map<std::string, std::string>;

struct ConfigRoots {
  std::string working_dir = ".";
  // HOME, else USERPROFILE; an empty or relative value counts as unset.
  std::optional<std::string> home;
  bool no_color_env = false;

  static ConfigRoots from_env();
};

struct Arguments {
  // The user's words without the configuration words.
  CommandWords line;
  std::optional<std::string> config;
  std::optional<std::string> profile;
  std::optional<std::string> theme;
  bool no_config = false;
};

struct Configuration {
  std::vector<std::string> removed_exports;
  std::optional<std::pair<std::string, Settings>> profile;
  Settings settings;
  std::map<std::string, Bindings> themes;
  Settings defaults;
  bool dropped_no_color = false;
  bool dropped_theme_file = false;
  bool dropped_sanitize = false;
  bool dropped_mermaid_mmdc = false;
  bool dropped_dot_graphviz = false;
  bool dropped_plugins = false;
  bool dropped_micro_project = false;
  bool capped_jobs = false;
  std::optional<std::string> source;
};

// The most workers a project file may ask for.
inline constexpr std::int64_t PROJECT_JOBS_LIMIT = 16;

// The texts about dropped project settings.
extern const std::string_view T_THEME_FILE, T_MERMAID, T_DOT, T_PLUGINS, T_MICRO, T_SANITIZE, T_NO_COLOR;
std::string untrusted_export(std::string_view key);

// The value written as TOML ("a" quoted, 1.0 with its point, [1, 2]).
std::string toml_text(const vorn_ext::data::Value& value);
// A layer value: a string's text unquoted, anything else as TOML.
std::string layer_text(const vorn_ext::data::Value& value);

// Reads the configuration; prints nothing.
// With `check_code_themes`, a code_theme of the built-in highlighter that
// it lacks is refused here, naming the file (the config commands, which show
// what a file says, read it without that check).
vorn::Result<Configuration, std::string> load(const Arguments& args, const ConfigRoots& roots,
                                              bool check_code_themes = true);
// A checked settings table with its derived keys.
vorn::Result<Settings, std::string> section(const vorn_ext::data::Value& value, std::string_view name);
std::optional<std::string> validate_value(std::string_view key, const vorn_ext::data::Value& value);
// A theme binding NAME=STYLE: the name of ASCII letters, digits, "_", "-" and
// ".", starting with a letter, digit or "_"; the style parsed.
vorn::Result<vorn::Style, std::string> validate_theme_binding(std::string_view name, std::string_view style);

// The configuration words (--config, --profile, --theme with their values and
// --no-config) taken out of the user's words; an option missing its value is
// an error.
vorn::Result<Arguments, std::string> arguments(const CommandWords& line);
vorn::Result<Arguments, std::string> arguments(std::span<const std::string> words);
// The (true word, false word) of a boolean setting key.
std::optional<std::pair<std::string_view, std::string_view>> boolean_flags(std::string_view key);
// True for the keys that take one value word ("--key-name VALUE").
bool valued_key(std::string_view key);
// The settings the explicit words make.
Settings overrides(const CommandWords& line);
vorn::Result<Bindings, std::string> selected_theme(Configuration& config, const Arguments& args);
vorn::Result<Bindings, std::string> explicit_theme_styles(const CommandWords& line);
std::optional<std::string> normalize_watch(Settings& settings, const Settings& layer);

// The words for the option parser: configured words first, then the user's
// words without the configuration words (operands after "--" unchanged), the
// user's words keeping their reading. Warnings about dropped project settings
// go to standard error.
vorn::Result<CommandWords, std::string> config_args(const CommandWords& line, const ConfigRoots& roots);
vorn::Result<std::vector<std::string>, std::string> config_args(std::span<const std::string> words,
                                                                const ConfigRoots& roots);

}  // namespace vorn_cli::config
