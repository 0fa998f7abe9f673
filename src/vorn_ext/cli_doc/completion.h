// vorn_ext::cli_doc::completion: shell completion from one command spec.
//
// The catalogue is a flat list of every word that can be completed anywhere in
// the command tree (subcommand names and aliases, switches, choice values),
// printable as a table. The node tree numbers the commands "n0", "n1", ...
// breadth first, each with the words that lead to its subcommands and the
// arguments valid there (its visible arguments, then inherited global
// options); the script writers for bash, zsh, fish and PowerShell are driven
// by it. `generate` returns the whole script for a shell; writing one never
// fails, and every word enters a script quoted for that shell.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn_ext/cli_doc/spec.h"

namespace vorn_ext::cli_doc::completion {

enum class Shell { Bash, Zsh, Fish, Powershell };

// "bash", "zsh", "fish", "powershell".
std::string_view shell_name(Shell shell);
// "bash", "zsh", "fish", "powershell" or "pwsh" after ASCII lower-casing (no
// trimming); else the error "unknown shell '{}' (expected bash, zsh, fish,
// powershell or pwsh)" with the text as given.
vorn::Result<Shell, std::string> shell_from_str(std::string_view text);

enum class CompletionKind { Subcommand, Option, Value };

// "subcommand", "option", "value".
std::string_view kind_name(CompletionKind kind);

struct CompletionItem {
  // Primary names of the commands from the root to the word's command.
  std::vector<std::string> path;
  std::string word;
  std::string description;
  std::string group;
  CompletionKind kind = CompletionKind::Option;

  bool operator==(const CompletionItem&) const = default;
};

// Appends the items of `spec` and its visible subtree, depth first: the
// command's switches and choice values, then its subcommand words, then each
// visible subcommand's items. `path` is restored on return.
void collect(const CommandSpec& spec, std::vector<std::string>& path, std::vector<CompletionItem>& items);

class CompletionCatalog final : public vorn::Renderable {
 public:
  // The command spec's display name.
  std::string command;
  std::vector<CompletionItem> items;

  static CompletionCatalog from_spec(const CommandSpec& spec);

  // A table of Command, Word, Kind, Group and Description; every cell's control
  // characters are shown escaped.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

// One command of the tree while a script is written; borrows from the command spec.
struct Node {
  std::string id;
  std::vector<std::string> path;
  // (word, target id): each visible subcommand's name, then its aliases.
  std::vector<std::pair<std::string, std::string>> transitions;
  std::vector<const ArgSpec*> args;
  const CommandSpec* spec = nullptr;

  std::vector<const ArgSpec*> options() const;
  std::vector<const ArgSpec*> positionals() const;
  // The option's description in completion lists: its one-line help, prefixed
  // by its group label ("Output: Write to a file") when the node's options sit
  // under more than one label.
  static std::string describe(const std::vector<const ArgSpec*>& args, const ArgSpec& arg);
};

// The nodes of the command spec, breadth first; "n0" is the root.
std::vector<Node> nodes(const CommandSpec& spec);

// The completion script of `spec` for `shell`.
std::string generate(const CommandSpec& spec, Shell shell);

// The writers behind generate.
std::string bash(const CommandSpec& spec, const std::vector<Node>& nodes);
std::string fish(const CommandSpec& spec, const std::vector<Node>& nodes);
std::string powershell(const CommandSpec& spec, const std::vector<Node>& nodes);
std::string zsh(const CommandSpec& spec, const std::vector<Node>& nodes);

// ---- text routines shared by the writers

// Whitespace runs collapsed to single spaces, trimmed.
std::string one_line(std::string_view text);
// A POSIX single-quoted word ("'" written as '\'').
std::string sh_quote(std::string_view text);
// The text without white space and control characters.
std::string command_word(std::string_view text);
// ASCII letters and digits kept, every other character "_".
std::string ident(std::string_view text);

// The text with a backslash before each backslash and each of `special`.
std::string backslashed(std::string_view text, std::string_view special);

std::string bash_value(const ValueHint& value, std::string_view function);
std::string fish_quote(std::string_view text);
std::string ps_quote(std::string_view text);
std::string ps_result(std::string_view word, std::string_view type, std::string_view tooltip);

std::string zsh_help(std::string_view text);
std::string zsh_value(std::string_view text);
std::string zsh_action(const ValueHint& value);
// The statement completing such a value outside _arguments; empty for none.
std::string zsh_statement(const ValueHint& value, std::string_view tag);
std::string zsh_describe_entry(std::string_view word, std::string_view help);

namespace detail {
// True when the non-positional arguments all share one group label (or there
// are none); describe() of each argument then is its help alone.
bool single_label(const std::vector<const ArgSpec*>& args);
std::string describe_labelled(bool single, const ArgSpec& arg);
}  // namespace detail

}  // namespace vorn_ext::cli_doc::completion
