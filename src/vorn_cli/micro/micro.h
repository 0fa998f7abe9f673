#pragma once
// `vorn micro`: list, show, preview, create, add, remove, install, uninstall
// and packs of micro assets (emoji-sized pictures written :micro:NAME:).
//
// dispatch reads the words after the program name into a Request, builds the
// run's Context (directories, project trust, colour, JSON output) and runs one
// subcommand. Every subcommand answers success or a Failure, whose class gives
// the exit status (usage 2, input 3, data 4); a usage failure is reported with
// " (try --help)" appended.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/result.h"
#include "vorn_cli/report.h"

namespace vorn {
class Console;
class Renderable;
}
namespace vorn::json {
class Node;
}
namespace vorn_ext::cli_doc {
struct CommandSpec;
}
namespace vorn_micro {
class MicroAsset;
struct MicroError;
enum class Layer : std::uint8_t;
}  // namespace vorn_micro
namespace vorn_micro::registry {
class MicroRegistry;
struct LoadReport;
}  // namespace vorn_micro::registry
namespace vorn_micro::pipeline {
struct Pipeline;
}

namespace vorn_cli::micro {

// What the words after `micro` asked for.
struct Request {
  // The subcommand word; "list" when none was given.
  std::string command = "list";
  // Positional words after the subcommand word, in order.
  std::vector<std::string> args;
  // Switches of create and preview ("--add", "--archive", "--grayscale"),
  // with their dashes, in the order given, repeats kept.
  std::vector<std::string> flags;
  // Valued options by name with dashes ("--layer", "--size"); a repeated
  // option keeps its last value.
  std::map<std::string, std::string> options;
  bool json = false;
  // "--project": the writing subcommands target ./.vorn/micro.
  bool project = false;

  bool has_flag(std::string_view flag) const;
  const std::string* option(std::string_view name) const;
};

// A failed subcommand: its class (usage, input or data) and message.
struct Failure {
  ExitClass cls = ExitClass::Usage;
  std::string message;
};

using Outcome = vorn::Result<vorn::Unit, Failure>;

// Prints on standard output through `console`. Off a terminal the text is
// written checked: a write that failed (other than to a reader that went
// away) is the input failure "could not write output: {}".
std::optional<Failure> print_checked(const vorn::Console& console, const vorn::Renderable& shown);

// The environment every subcommand runs in, built once per run.
struct Context {
  // Absolute working directory ("." when it cannot be determined).
  std::string cwd = ".";
  // HOME, else USERPROFILE; absent when neither is set.
  std::optional<std::string> home;
  bool trust_project = false;
  bool no_color = false;
  bool json = false;

  // The layered registry (built-in, user, project when trusted) and its load
  // report; the report's warnings are printed unless `json`.
  std::pair<std::shared_ptr<const vorn_micro::registry::MicroRegistry>, vorn_micro::registry::LoadReport>
  registry() const;
  // The layer a writing subcommand writes into, with its directory: the
  // project layer with `project`, else the user layer (an input failure when
  // no home directory is known).
  vorn::Result<std::pair<vorn_micro::Layer, std::string>, Failure> layer_dir(bool project) const;
  // One JSON document (2-space indent, keys in order) and a newline on
  // standard output; a failed write is an input failure.
  Outcome out_json(const vorn::json::Node& value) const;
  // Prints `table` on standard output, its micro placeholders drawn as
  // pictures when standard output is a terminal; a failed write is returned.
  std::optional<Failure> print(std::shared_ptr<const vorn_micro::registry::MicroRegistry> registry,
                               std::unique_ptr<vorn::Renderable> table) const;
};

// The words of a run (all those after the program name) as a Request, or the
// parse failure's message (without " (try --help)").
vorn::Result<Request, std::string> read_words(std::span<const std::string> words);

// The command's specification (help, manual, completions), built anew.
vorn_ext::cli_doc::CommandSpec command();
// Runs `vorn micro ...`: `words` are all the words after the program name.
std::uint8_t dispatch(std::span<const std::string> words);

// A micro library error as a data failure (exit status 4).
Failure data(const vorn_micro::MicroError& error);
// The usage failure "micro {command} requires {noun}".
Failure requires_word(std::string_view command, std::string_view noun);
// The usage failure "micro {command} takes one {noun}" for extra words.
Failure extra_words(std::string_view command, std::string_view noun);
// The last step of a writing subcommand: the JSON value on standard output
// with `json`, else the message as a note on standard error.
void done(bool json, const vorn::json::Node& value, std::string_view message);
// One line on standard error, NULs removed and controls made inert.
void note(std::string_view text);
// The report's rejected packages and collisions as warnings on standard error.
void warn(const vorn_micro::registry::LoadReport& report);
// The registry of the interactive asset prompt (default roots, warnings
// printed).
std::shared_ptr<const vorn_micro::registry::MicroRegistry> registry(bool trust_project);

// Forgets the registry loaded for :micro: tokens in command output, so the
// next run that draws assets loads the layers again (after add, install,
// remove and uninstall change them).
void clear_loaded();

// The asset record: the JSON object describing one asset of `registry`.
vorn::json::Node asset_json(const vorn_micro::MicroAsset& asset,
                            const vorn_micro::registry::MicroRegistry& registry);

// The labelled facts of an asset, in order: Name, Size, Kind, Alt text,
// Fallback, Origin, then Aliases, Version, Licence, Author and Files when the
// asset has them. Values are the asset's own texts, not cleaned.
std::vector<std::pair<std::string_view, std::string>> details(const vorn_micro::MicroAsset& asset);

// Subcommands.
Outcome list(const Context& context, const Request& request);
Outcome packs(const Context& context, const Request& request);
Outcome show(const Context& context, const Request& request);
Outcome preview(const Context& context, const Request& request);
Outcome create(const Context& context, const Request& request);
Outcome add(const Context& context, const Request& request);
Outcome remove(const Context& context, const Request& request);
Outcome install(const Context& context, const Request& request);
Outcome uninstall(const Context& context, const Request& request);

// The pipeline options of preview and create, read in their fixed order and
// checked; every failure is a usage failure.
vorn::Result<vorn_micro::pipeline::Pipeline, Failure> pipeline(const Request& request);

}  // namespace vorn_cli::micro
