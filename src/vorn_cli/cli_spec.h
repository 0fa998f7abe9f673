#pragma once
// The description of the root command line: one row per option and the
// positional RESOURCE, the option lists of the render commands, and the help
// screens built from them.
//
// The option parser (parser.h) does not read this table; the two agree name
// for name. ArgSpec is the least row model the help needs until the
// documentation toolkit provides its own.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {
class Console;
class Renderable;
}  // namespace vorn
namespace vorn_ext::cli_doc {
struct CommandSpec;
namespace precedence {
struct Layer;
}
namespace config {
class ConfigReference;
}
}  // namespace vorn_ext::cli_doc

namespace vorn_cli::cli_spec {

enum class ArgKind { Flag, Option, Positional };
enum class ValueHint { None, Any, File, Dir, Path };

struct ArgSpec {
  ArgKind kind = ArgKind::Flag;
  std::string id;
  std::optional<char> short_name;
  std::vector<char> short_aliases;
  std::vector<std::string> long_aliases;
  std::string value_name;
  ValueHint value_hint = ValueHint::None;
  std::vector<std::string> choices;
  std::optional<std::string> default_value;
  std::optional<std::string> env;
  std::optional<std::string> config_key;
  std::string heading;
  std::string help;
  bool multiple = false;

  // "--id", or empty for the positional row.
  std::string long_name() const;
};

// The 148 root rows in table order, built anew at every call.
std::vector<ArgSpec> root_args();
// An on/off row: "--id" with the long alias "--no-id" and the key.
ArgSpec switch_(std::string_view id, std::string_view key, std::string_view heading, std::string_view help);
// Copies of the root rows that apply to a render command word; empty for any
// other word.
std::vector<ArgSpec> command_options(std::string_view word);

// The colour switch of the words (CommandWords::no_color, words.h): starts
// true when NO_COLOR is non-empty; then the last of --no-color / --color
// among the options decides.
bool no_color_requested(std::span<const std::string> words);

// The whole command tree, built anew: the root rows, the render commands with
// their own options, and every other subcommand.
vorn_ext::cli_doc::CommandSpec spec();
// The same for shell completions: `--code-theme` offers the code themes and
// `--lexer` the grammars' names and aliases (help lists neither, they are long).
vorn_ext::cli_doc::CommandSpec completion_spec();
// The console of help and command output: automatic except the colour switch.
vorn::Console console(bool no_color);
// `renderable` rendered to a text with `console(no_color)`.
std::string render(const vorn::Renderable& renderable, bool no_color);
// The root help screen, rendered with or without colour.
std::string help_text(bool no_color);
// The help of the command the path names (names or aliases from the root
// down), without a final line break; none when a word names nothing.
std::optional<std::string> subcommand_help(const std::vector<std::string>& path, bool no_color);
std::optional<std::string> subcommand_help(std::string_view word, bool no_color);

// "mode", then every configuration key of the root table in table order.
std::vector<std::string> config_keys();
// The built-in defaults as the lowest configuration layer.
vorn_ext::cli_doc::precedence::Layer default_layer();
// Every configuration source and key.
vorn_ext::cli_doc::config::ConfigReference config_reference();

}  // namespace vorn_cli::cli_spec
