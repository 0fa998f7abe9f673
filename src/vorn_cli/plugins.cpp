/*
 * Loads the plug-ins named on the command line, holds them in one mutex-guarded list for the
 * process, and answers the plugins command with a table, a detail view or JSON. Path words are
 * deduplicated by file, loaded and tried on a throwaway registry; only a set that passes whole
 * reaches install. From there add_to puts the installed plug-ins into a registry, and entries
 * matches registry contents against the same list to tell where each plug-in came from. The order
 * matters: check_linked, then load, then install, then entries, since a runtime plug-in that is
 * not installed cannot be recognised as one.
 */
#include "vorn_cli/plugins.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "vorn/json.h"
#include "vorn/markup.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/args.h"
#include "vorn_cli/authoring.h"
#include "vorn_cli/cli_spec.h"
#include "vorn_cli/config.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/mode.h"
#include "vorn_cli/options.h"
#include "vorn_cli/run_theme.h"
#include "vorn_ext/plugin_loading.h"
#include "vorn_ext/registry.h"
#include "vorn_ext/sanitize.h"
#include "vorn_plugin_api/abi.h"
#include "vorn_plugin_api/linked.h"
#include "vorn_plugin_api/plugin.h"

namespace vorn_cli::plugins {

namespace {

namespace loading = vorn_ext::plugin_loading;
using vorn::json::Node;
using vorn_ext::registry::ExtensionRegistry;

constexpr std::string_view USAGE =
    "plugins [list | info NAME] [--plugin PATH]... [--report json] [--config PATH] [--profile NAME] [--no-config] "
    "[--no-color]";

// The process-wide runtime plug-ins of the current run.
struct RuntimeList {
  // Guards the vector below; install, add_to and runtime_copy each take it before touching the
  // vector.
  std::mutex mutex;
  std::vector<Runtime> plugins;
};

// The loader's message with the plug-in's path kept on one line: a line feed
// in a file name would start a line of its own, looking like another message.
std::string load_message(const loading::LoadError& error) {
  std::string message = error.message();
  // The comparison needs the lossy form because the path may hold bytes that are not valid UTF-8.
  // For a path "a\nb" and a message "plugin a\nb: reason", the three characters after the seven of
  // LEAD are swapped for their controls::name form. A message that does not open this way is
  // returned unchanged.
  const std::string lossy = vorn::utf8::lossy(error.path());
  constexpr std::string_view LEAD = "plugin ";
  if (message.starts_with(LEAD) && std::string_view(message).substr(LEAD.size()).starts_with(lossy))
    message.replace(LEAD.size(), lossy.size(), controls::name(lossy));
  return message;
}

RuntimeList& runtime_list() {
  // A function-local static is built on first use, and C++ makes that initialisation thread-safe,
  // so callers need no set-up step.
  static RuntimeList list;
  return list;
}

// The vector is copied while the lock is held. The copied entries share ownership of their
// plug-ins, so a caller can keep using them after install has replaced the list.
std::vector<Runtime> runtime_copy() {
  RuntimeList& list = runtime_list();
  std::lock_guard<std::mutex> lock(list.mutex);
  return list.plugins;
}

// The registry that plug-ins are checked against: the built-in plug-ins with
// the DOT plug-in and Mermaid drawn as text.
ExtensionRegistry fresh_registry() { return builtin_registry(MermaidBackend::Text, true); }

// The file-system key of a path word: its canonical form, else the path.
std::string path_key(const std::string& path) {
  // With the error_code overload a missing file is reported through `error` instead of an
  // exception. The key is then the path as written, so "x" and "./x" share a key when the file
  // exists but count as two when it does not.
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  return error ? path : canonical.string();
}

// Plug-in path words, one file each: next() gives the file-system path of a
// word whose key was not seen before, and nothing for a repeat.
class UniquePaths {
 public:
  std::optional<std::string> next(std::string_view word) {
    std::string path = fs_path(word);
    // The set holds keys, but the path is returned as it was spelled, so the first spelling of a
    // file is the one later messages and entries show.
    if (!seen_.insert(path_key(path)).second) return std::nullopt;
    return path;
  }

 private:
  std::unordered_set<std::string> seen_;
};

// The loading features this build lacks, native before WebAssembly.
std::string missing_features() {
  return fmt::format("{} and {}", loading::feature(loading::RuntimeKind::Native),
                     loading::feature(loading::RuntimeKind::Wasm));
}

std::string_view abi_family(loading::RuntimeKind kind) { return kind == loading::RuntimeKind::Wasm ? "WASM" : "C"; }

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  return fmt::format("{}", fmt::join(items, separator));
}

// Lets callers end rendered text with exactly the line feeds they want, whatever the renderer left
// there. Line feeds inside the text stay.
std::string without_final_newlines(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A table cell: one line, inert, and markup-escaped (cells are read as markup).
std::string line_cell(std::string_view text) {
  // Escaping comes last, so brackets in the sanitised text are shown as characters and not read as
  // styling.
  return vorn::markup::escape(vorn_ext::sanitize::sanitize_single_line(text));
}

// A detail value: inert for the terminal, line breaks kept, markup-escaped.
std::string value_cell(std::string_view text) {
  return vorn::markup::escape(vorn_ext::sanitize::sanitize_terminal_controls(text));
}

// The words of the command, read by its own rules.
struct Request {
  // False means the list form; `name` is filled only when this is true.
  bool info = false;
  std::string name;
  bool json = false;
};

// Checks only the words as typed, including the leading "plugins", and keeps just the form, the
// name and the JSON flag. Values of --plugin, --config and --profile are stepped over here;
// dispatch gets the plug-in paths from the combined words through path_words.
vorn::Result<Request, std::string> read_words(std::span<const std::string> words) {
  std::vector<std::string> positional;
  bool operands = false;
  Request request;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // After "--" a leading dash has no meaning: "plugins info -- --x" asks for the plug-in with id
    // "--x".
    if (operands) {
      positional.push_back(w);
      continue;
    }
    if (w == "--") {
      operands = true;
      continue;
    }
    if (w == "--plugin" || w == "--config" || w == "--profile") {
      // The next word is taken as the value whatever it looks like, so in "--plugin --report" the
      // path is "--report". Only a missing word is an error.
      if (i + 1 == words.size()) return vorn::err(fmt::format("{} requires a value", w));
      ++i;
      continue;
    }
    if (w == "--report") {
      if (i + 1 == words.size() || words[i + 1] != "json") return vorn::err(std::string("--report requires json"));
      request.json = true;
      ++i;
      continue;
    }
    if (w == "--no-color" || w == "--color" || w == "--no-config") continue;
    // The size test keeps front() off an empty word and lets a lone "-" through as a positional.
    // Joined forms such as "--plugin=x" match none of the tests above and are refused here.
    if (w.size() > 1 && w.front() == '-')
      return vorn::err(fmt::format("unexpected argument {}; use {}", vorn_plugin_api::quoted(w), USAGE));
    positional.push_back(w);
  }
  // Three positionals are the most any form uses: "plugins info NAME".
  if (positional.empty() || positional.front() != "plugins" || positional.size() > 3)
    return vorn::err(fmt::format("expected {}", USAGE));
  // A bare "plugins" means the same as "plugins list". "plugins list extra" passes neither this
  // test nor the next and ends in the usage error at the bottom.
  if (positional.size() == 1) return request;
  if (positional[1] == "list" && positional.size() == 2) return request;
  if (positional[1] == "info") {
    if (positional.size() == 2) return vorn::err(std::string("plugins info requires a plugin NAME"));
    request.info = true;
    request.name = positional[2];
    return request;
  }
  return vorn::err(fmt::format("expected {}", USAGE));
}

// The plug-in path words of the combined words: each "--plugin" value, in
// order, up to "--"; other options' values are passed over.
std::vector<std::string> path_words(const std::vector<std::string>& words) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") break;
    if (w == "--plugin") {
      if (i + 1 < words.size()) paths.push_back(words[++i]);
      continue;
    }
    // Stepping over the value keeps an option value that happens to read "--plugin" from being
    // taken for the option. With "--plugin a --plugin b -- --plugin c" the result is a and b.
    if (takes_value(w) && i + 1 < words.size()) ++i;
  }
  return paths;
}

// Writes command output; a write failure is an input failure.
std::uint8_t written(bool json_errors, std::string_view text) {
  if (std::optional<std::string> e = authoring::write_output(text)) return emit_error(json_errors, ExitClass::Input, *e);
  return 0;
}

std::uint8_t help(std::span<const std::string> words, bool json_errors) {
  // The typed words give a first answer, which the combined words replace if the configuration can
  // be read. A broken configuration therefore does not stop help from being shown.
  bool no_color = cli_spec::no_color_requested(words);
  if (auto combined = config::config_args(words, config::ConfigRoots::from_env()))
    no_color = cli_spec::no_color_requested(*combined);
  std::vector<std::string> path{"plugins"};
  for (const std::string& w : words)
    if (w == "list" || w == "info") {
      path.push_back(w);
      break;
    }
  std::optional<std::string> text = cli_spec::subcommand_help(path, no_color);
  return text ? written(json_errors, *text + "\n") : 0;
}

}  // namespace

// ---- runtime plug-ins of a run

vorn::Result<vorn::Unit, std::string> check_linked(const std::vector<vorn_plugin_api::LinkedPlugin>& linked) {
  // No plug-in linked in: nothing can clash with the built-in ones, so the
  // registry they are tried on is not built.
  if (linked.empty()) return vorn::Unit{};
  // Each linked plug-in is instantiated and moved into a registry that is discarded on return;
  // only the success or the error message survives.
  std::vector<std::unique_ptr<vorn_plugin_api::Plugin>> made;
  made.reserve(linked.size());
  for (const vorn_plugin_api::LinkedPlugin& entry : linked) made.push_back(entry.plugin());
  ExtensionRegistry registry = fresh_registry();
  auto added = registry.add_plugin_set(std::move(made));
  if (!added) return vorn::err(fmt::format("linked plugins: {}", added.error().message()));
  return vorn::Unit{};
}

vorn::Result<vorn::Unit, std::string> check_linked() { return check_linked(vorn_plugin_api::linked_plugins()); }

// Keeps first appearances in order: "a b a" gives a, b.
std::vector<std::string> unique_paths(std::span<const std::string> words) {
  std::vector<std::string> paths;
  UniquePaths unique;
  for (const std::string& word : words)
    if (std::optional<std::string> path = unique.next(word)) paths.push_back(std::move(*path));
  return paths;
}

// All or nothing: the first failure returns at once, and the plug-ins loaded so far are released
// with the local vector. Success changes no shared state; the caller has to pass the result to
// install.
vorn::Result<std::vector<Runtime>, LoadFailure> load(std::span<const std::string> words) {
  std::vector<Runtime> loaded;
  UniquePaths unique;
  for (const std::string& word : words) {
    std::optional<std::string> path = unique.next(word);
    if (!path) continue;
    auto plugin = loading::load(*path);
    if (!plugin) {
      // Every kind the loader reports is a usage failure: none is a failure
      // to read the file.
      return vorn::err(LoadFailure{ExitClass::Usage, load_message(plugin.error())});
    }
    Runtime r;
    // Shared ownership is what lets copies of the list outlive a later install.
    r.plugin = std::shared_ptr<const loading::RuntimePlugin>(std::move(plugin).value());
    r.kind = loading::kind_for_path(*path);
    // Moved only now because load and kind_for_path above still needed the string.
    r.path = std::move(*path);
    // The loader takes only files built for this host's ABI major version and
    // reports no minor version of its own.
    r.abi_major = vorn_plugin_api::abi::ABI_MAJOR;
    r.abi_minor = 0;
    loaded.push_back(std::move(r));
  }
  // Linked plug-ins go in before the runtime ones, the order add_to uses as well, so a clash is
  // met here first and reported with the path of the runtime file that caused it. The result of
  // adding the linked ones is dropped because check_linked reports on those. Runtime plug-ins are
  // added one by one, so they are also tried against each other.
  ExtensionRegistry registry = fresh_registry();
  (void)registry.add_linked_plugins();
  for (const Runtime& r : loaded) {
    auto added = registry.add_plugin(*r.plugin);
    if (!added)
      return vorn::err(LoadFailure{ExitClass::Usage, fmt::format("plugin {}: {}", controls::name(vorn::utf8::lossy(r.path)),
                                                                 added.error().message())});
  }
  return loaded;
}

// Replaces the whole list and does not append; an empty vector clears it.
void install(std::vector<Runtime> plugins) {
  RuntimeList& list = runtime_list();
  // Declared before the locked block so that its destructor runs after the lock is gone. Plug-in
  // teardown then neither holds up other threads nor meets a mutex its own thread already holds.
  std::vector<Runtime> dropped;
  {
    std::lock_guard<std::mutex> lock(list.mutex);
    dropped.swap(list.plugins);
    list.plugins = std::move(plugins);
  }
  // The previous plug-ins are released outside the lock.
}

// Failures are ignored, so a plug-in the registry refuses is simply left out; reporting is the job
// of check_linked and load. add_plugin runs with the mutex held, and std::mutex is not recursive,
// so nothing reached from it may call install, entries or this function on the same thread.
void add_to(ExtensionRegistry& registry) {
  (void)registry.add_linked_plugins();
  RuntimeList& list = runtime_list();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (const Runtime& r : list.plugins)
    if (r.plugin) (void)registry.add_plugin(*r.plugin);
}

// ---- the plugins command

std::string_view source_name(Entry::Source source) {
  switch (source) {
    case Entry::Source::BuiltIn: return "built-in";
    case Entry::Source::Linked: return "linked";
    case Entry::Source::Native: return "native";
    case Entry::Source::Wasm: return "wasm";
  }
  return "built-in";
}

// Finds each source by elimination: an id declared by an installed runtime plug-in is native or
// wasm, an id in the built-in baseline is built-in, and whatever remains is linked.
std::vector<Entry> entries() {
  std::vector<std::string> builtin_ids;
  const ExtensionRegistry builtin = fresh_registry();
  for (const vorn_ext::registry::RegisteredPlugin& p : builtin.plugins()) builtin_ids.push_back(p.metadata.id);
  const std::vector<Runtime> runtime = runtime_copy();
  const ExtensionRegistry registry = plugin_registry(MermaidBackend::Text);
  std::vector<Entry> out;
  for (const vorn_ext::registry::RegisteredPlugin& p : registry.plugins()) {
    Entry e;
    e.id = p.metadata.id;
    e.name = p.metadata.name;
    e.version = p.metadata.version;
    e.description = p.metadata.description;
    // Points into the local copy `runtime`, so it stays valid for the whole function without the
    // lock. The match is between the name a plug-in declares and the id in the registry.
    const Runtime* own = nullptr;
    for (const Runtime& r : runtime)
      if (r.plugin && r.plugin->declaration().name == e.id) {
        own = &r;
        break;
      }
    if (own) {
      e.source = own->kind == loading::RuntimeKind::Wasm ? Entry::Source::Wasm : Entry::Source::Native;
      // A Wasm plug-in with major 2 and minor 0 reads "WASM ABI 2.0"; a native one reads "C ABI
      // 2.0".
      e.abi = fmt::format("{} ABI {}.{}", abi_family(own->kind), own->abi_major, own->abi_minor);
      for (const vorn_plugin_api::abi::AbiCapability& c : own->plugin->declaration().capabilities)
        e.capabilities.push_back(
            fmt::format("{} {}", vorn_plugin_api::abi::kind_name(c.kind), vorn_plugin_api::quoted(c.name)));
      e.path = own->path;
    } else {
      bool builtin = false;
      for (const std::string& id : builtin_ids) builtin = builtin || id == e.id;
      e.source = builtin ? Entry::Source::BuiltIn : Entry::Source::Linked;
      e.abi = fmt::format("plugin API {}", p.metadata.api_version);
      for (const vorn_plugin_api::Capability& c : p.capabilities) e.capabilities.push_back(c.display());
    }
    out.push_back(std::move(e));
  }
  // The registry keeps the order plug-ins were added in; entries go by id.
  std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
  return out;
}

std::string list(const std::vector<Entry>& entries, bool no_color) {
  vorn::Table table;
  for (std::string_view header : {"Name", "Version", "Source", "ABI", "Capabilities"})
    table.add_column_justify(header, vorn::Justify::Left);
  for (const Entry& e : entries)
    table.add_row({line_cell(e.id), line_cell(e.version), line_cell(source_name(e.source)), line_cell(e.abi),
                   line_cell(joined(e.capabilities, ", "))});
  // One line feed is put back after the trimming, so the closing sentence starts directly below
  // the table.
  return without_final_newlines(cli_spec::render(table, no_color)) + "\n" +
         fmt::format("Runtime plugins load with --plugin PATH; this build lacks {}.\n", missing_features());
}

std::string Entry::info(bool no_color) const {
  // Stays empty if the markup does not parse; the details are still printed.
  std::string heading;
  if (auto parsed = vorn::markup::render(fmt::format("[bold]{}[/]", vorn::markup::escape(id))))
    heading = without_final_newlines(cli_spec::render(vorn::TextRenderable(std::move(parsed).value()), no_color));
  vorn::Table grid = vorn::Table::grid();
  grid.padding = vorn::PaddingSizes{0, 2, 0, 0};
  grid.add_column_justify("", vorn::Justify::Left);
  vorn::ColumnOptions values;
  values.overflow = vorn::Overflow::Fold;
  grid.add_column_with(vorn::Cell(std::string()), values);
  // The label goes into the markup unescaped, so it must be fixed text. Anything a plug-in
  // supplies belongs in `value`, which value_cell escapes.
  auto row = [&](std::string_view label, std::string_view value) {
    grid.add_row({fmt::format("[bold]{}[/]", label), value_cell(value)});
  };
  row("Name", name);
  row("Version", version);
  row("Source", source_name(source));
  // Path and Description are optional, and their rows are left out when there is no value.
  if (path) row("Path", vorn::utf8::lossy(*path));
  row("ABI", abi);
  // One capability per line, which works because value_cell keeps line breaks; the list form joins
  // them with commas to stay on one line.
  row("Capabilities", joined(capabilities, "\n"));
  if (description) row("Description", *description);
  return heading + "\n\n" + without_final_newlines(cli_spec::render(grid, no_color)) + "\n";
}

// The key set is the same for every entry: an absent description or path becomes null. The path is
// made lossy because JSON text must be valid Unicode, while a file name need not be.
Node Entry::json() const {
  auto text = [](std::string_view s) { return Node::string(std::string(s)); };
  Node::Array caps;
  for (const std::string& c : capabilities) caps.push_back(text(c));
  Node::Object o;
  o.emplace_back("id", text(id));
  o.emplace_back("name", text(name));
  o.emplace_back("version", text(version));
  o.emplace_back("description", description ? text(*description) : Node::null());
  o.emplace_back("source", text(source_name(source)));
  o.emplace_back("path", path ? text(vorn::utf8::lossy(*path)) : Node::null());
  o.emplace_back("abi", text(abi));
  o.emplace_back("capabilities", Node::array(std::move(caps)));
  return Node::object(std::move(o));
}

// Each step returns its own failure status at once, so a later step can rely on the earlier ones
// having passed.
std::uint8_t dispatch(std::span<const std::string> words) {
  // 1-2. The failure form, and help before anything else.
  const bool json_errors = wants_json_report(words);
  // Runs before read_words, so --help is answered even when other words are wrong. After "--" it
  // is an ordinary operand.
  for (const std::string& w : words) {
    if (w == "--") break;
    if (w == "--help") return help(words, json_errors);
  }
  // 3. The command's own words.
  vorn::Result<Request, std::string> request = read_words(words);
  if (!request) return emit_error(json_errors, ExitClass::Usage, request.error() + " (try --help)");
  // 4. The configuration's words come first.
  auto combined = config::config_args(words, config::ConfigRoots::from_env());
  if (!combined) return emit_error(json_errors, ExitClass::Usage, combined.error());
  const bool no_color = cli_spec::no_color_requested(*combined);
  // 5-7. Linked plug-ins, then the named files.
  if (auto linked = check_linked(); !linked) return emit_error(json_errors, ExitClass::Usage, linked.error());
  // Uses the combined words, so plug-ins named in the configuration are loaded ahead of those
  // typed on the command line.
  auto loaded = load(path_words(*combined));
  if (!loaded) return emit_error(json_errors, loaded.error().cls, controls::shown(loaded.error().message));
  // Has to come before entries, which reads the installed list.
  install(std::move(loaded).value());
  // 8-9. The entries in the chosen form.
  const std::vector<Entry> all = entries();
  // Points into `all`, which is const and lives to the end of the function, so the pointer cannot
  // be left dangling.
  const Entry* chosen = nullptr;
  if (request->info) {
    // The name is matched exactly against the id, not the display name. The ids offered on a miss
    // are in sorted order because entries sorts them.
    for (const Entry& e : all)
      if (e.id == request->name) {
        chosen = &e;
        break;
      }
    if (!chosen) {
      std::vector<std::string> ids;
      for (const Entry& e : all) ids.push_back(e.id);
      return emit_error(json_errors, ExitClass::Usage,
                        fmt::format("unknown plugin {}; plugins: {}",
                                    vorn_plugin_api::quoted(controls::shown(request->name)), joined(ids, ", ")));
    }
  }
  if (!request->json) return written(json_errors, chosen ? chosen->info(no_color) : list(all, no_color));
  // With info the document is the single entry object; with list it is an object that wraps the
  // entries with the API, ABI and loading details.
  Node document = Node::null();
  if (chosen) {
    document = chosen->json();
  } else {
    Node::Object runtime_loading;
    runtime_loading.emplace_back("native", Node::boolean(loading::can_load(loading::RuntimeKind::Native)));
    runtime_loading.emplace_back("wasm", Node::boolean(loading::can_load(loading::RuntimeKind::Wasm)));
    Node::Array plugins;
    for (const Entry& e : all) plugins.push_back(e.json());
    Node::Object o;
    o.emplace_back("plugin_api", Node::number(std::to_string(vorn_plugin_api::PLUGIN_API_VERSION)));
    // The ".0" agrees with the abi_minor of 0 that load records for each runtime plug-in.
    o.emplace_back("abi", Node::string(fmt::format("{}.0", vorn_plugin_api::abi::ABI_MAJOR)));
    o.emplace_back("runtime_loading", Node::object(std::move(runtime_loading)));
    o.emplace_back("plugins", Node::array(std::move(plugins)));
    document = Node::object(std::move(o));
  }
  vorn::json::JsonOptions options;
  // Colour codes in the output would make it unreadable to a JSON parser.
  options.highlight = false;
  return written(json_errors, vorn::json::dumps(document, options).text + "\n");
}

}  // namespace vorn_cli::plugins
