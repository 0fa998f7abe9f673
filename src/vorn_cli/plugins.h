#pragma once
// Plug-ins of a run and the `plugins` command.
//
// A run may name plug-in files with `--plugin PATH` (and the configuration
// key `plugins`, whose paths come first). Each run empties the process-wide
// list of runtime plug-ins before its first word is looked at, checks that
// the linked plug-ins register cleanly, loads the named files (one load per
// file, however it is spelled), verifies them on a fresh registry and only
// then installs them; every extension registry the run builds afterwards
// holds the built-in, linked and runtime plug-ins (add_to).
//
// This build has no loader for plug-in files: a native library (.so, .dylib,
// .dll) or a WebAssembly module (.wasm) is refused with the build feature its
// loader needs, and any other file as not a plug-in file. The file is never
// opened, so naming a plug-in always ends the run before anything renders.
//
// `vorn plugins [list | info NAME]` shows every plug-in a run can use as a
// table, as a detail view of one, or with `--report json` as JSON data.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vorn/result.h"
#include "vorn_cli/report.h"

namespace vorn::json {
class Node;
}
namespace vorn_ext::plugin_loading {
class RuntimePlugin;
enum class RuntimeKind;
}  // namespace vorn_ext::plugin_loading
namespace vorn_ext::registry {
class ExtensionRegistry;
}
namespace vorn_plugin_api {
struct LinkedPlugin;
}

namespace vorn_cli::plugins {

// One plug-in loaded from a file for the current run.
struct Runtime {
  std::shared_ptr<const vorn_ext::plugin_loading::RuntimePlugin> plugin;
  // The path as the loader was given it (file-system bytes).
  std::string path;
  vorn_ext::plugin_loading::RuntimeKind kind{};
  std::uint32_t abi_major = 0;
  std::uint32_t abi_minor = 0;
};

// Why `load` failed: a usage or an input failure with its message.
struct LoadFailure {
  ExitClass cls = ExitClass::Usage;
  std::string message;
};

// Succeeds when the linked plug-ins register cleanly on a fresh built-in
// registry (as one set, by id); otherwise "linked plugins: {plug-in error}".
vorn::Result<vorn::Unit, std::string> check_linked();
// The same check over the given list instead of the program's own.
vorn::Result<vorn::Unit, std::string> check_linked(const std::vector<vorn_plugin_api::LinkedPlugin>& linked);

// The file-system paths of the plug-in path words in order, each file once: a
// word whose key was seen before is left out, the key being the canonical
// path (absolute, links resolved) or, when that cannot be made (a missing
// file), the path as given.
std::vector<std::string> unique_paths(std::span<const std::string> words);

// Loads the files of unique_paths in order. The first file that fails to load
// ends it with the loader's message as a usage failure (the loader has no
// failure to read a file, the one an input failure would report); a loaded
// plug-in that does not register on a fresh registry ends it with the usage
// failure "plugin {path}: {plug-in error}". RUNTIME is not touched.
vorn::Result<std::vector<Runtime>, LoadFailure> load(std::span<const std::string> words);

// Makes `plugins` the whole content of RUNTIME (an empty list empties it).
void install(std::vector<Runtime> plugins);

// Adds the linked plug-ins (a failure keeps what was added before it), then
// each plug-in of RUNTIME in order (one that fails adds nothing). Reports
// nothing.
void add_to(vorn_ext::registry::ExtensionRegistry& registry);

// One plug-in as the command shows it.
struct Entry {
  enum class Source : std::uint8_t { BuiltIn, Linked, Native, Wasm };

  std::string id;
  std::string name;
  std::string version;
  // "plugin API {n}" for built-in and linked plug-ins, "C ABI {major}.{minor}"
  // or "WASM ABI {major}.{minor}" for runtime ones.
  std::string abi;
  // Registered capabilities in their text form ("transform \"x\""), or for a
  // runtime plug-in each declared one as its kind and quoted name.
  std::vector<std::string> capabilities;
  std::optional<std::string> description;
  // Runtime plug-ins only: the path they were loaded from.
  std::optional<std::string> path;
  Source source = Source::BuiltIn;

  // The detail view: the id as a bold heading, a blank line, then the rows
  // Name, Version, Source, Path (when known), ABI, Capabilities (one per
  // line) and Description (when known). Values are made inert for the
  // terminal.
  std::string info(bool no_color) const;
  // {"id", "name", "version", "description", "source", "path", "abi",
  // "capabilities"} in that order; absent values are null.
  vorn::json::Node json() const;
};

// "built-in", "linked", "native" or "wasm".
std::string_view source_name(Entry::Source source);

// Every plug-in of the run's registry, by id, each described by RUNTIME when
// a runtime plug-in has its id, else as built-in or linked.
std::vector<Entry> entries();

// The table Name | Version | Source | ABI | Capabilities (cells on one line
// each, inert), then the line naming the loading features this build lacks.
std::string list(const std::vector<Entry>& entries, bool no_color);

// The whole command, given every word of the run: 0, 2 (usage) or 3 (input).
std::uint8_t dispatch(std::span<const std::string> words);

}  // namespace vorn_cli::plugins
