// `vorn micro list` and `vorn micro packs`: every asset that resolves (or one
// layer's), and the packs of every layer, as tables or JSON documents.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn_cli/cli_spec.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/micro/install.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_micro/builtin.h"
#include "vorn_micro/error.h"
#include "vorn_micro/model.h"
#include "vorn_micro/package.h"
#include "vorn_micro/registry.h"
#include "vorn_micro/render.h"

namespace vorn_cli::micro {

namespace {

namespace fs = std::filesystem;
using vorn::json::Node;
using vorn_micro::Layer;
using vorn_micro::registry::MicroRoots;

// A table cell from outside text: NUL characters dropped, controls inert,
// never read as markup.
vorn::Text plain(std::string_view text) { return vorn::Text(controls::shown(text)); }

// The match is exact and case-sensitive: "user" gives the user layer, while "User" gives nullopt,
// which list turns into a usage failure.
std::optional<Layer> layer_named(std::string_view name) {
  if (name == "built-in") return Layer::BuiltIn;
  if (name == "user") return Layer::User;
  if (name == "project") return Layer::Project;
  return std::nullopt;
}

// One pack of one layer as the packs listing shows it.
struct PackEntry {
  Layer layer = Layer::BuiltIn;
  std::string name;
  // When absent, the JSON has null and the table has "-".
  std::optional<std::string> version;
  // A real path for user and project packs, but the fixed text "built in" for built-in ones, so it
  // must not be opened as a file.
  std::string path;
  // Names only: the JSON lists them, while the table shows just how many there are.
  std::vector<std::string> assets;
};

PackEntry entry(Layer layer, const vorn_micro::package::Pack& pack, std::string path) {
  // The braces fill the fields in their declared order, so a change to the order in PackEntry has
  // to be matched here.
  PackEntry e{layer, pack.name, pack.version, std::move(path), {}};
  for (const vorn_micro::MicroAsset& asset : pack.assets) e.assets.push_back(asset.name());
  return e;
}

// The packs installed in a layer directory, in path order.
void installed_packs(Layer layer, const std::string& directory, std::vector<PackEntry>& out) {
  // Appends without clearing, so the order in which the layers are added is the order in which
  // they are listed.
  for (const auto& [path, pack] : installed(layer, directory)) out.push_back(entry(layer, pack, path));
}

bool is_directory(const std::string& path) {
  // With an error code the call does not throw. A path that is missing or cannot be examined
  // simply counts as no directory.
  std::error_code error;
  return fs::is_directory(path, error);
}

Node optional_text(const std::optional<std::string>& text) { return text ? Node::string(*text) : Node::null(); }

}  // namespace

Outcome list(const Context& context, const Request& request) {
  if (!request.args.empty()) return vorn::err(Failure{ExitClass::Usage, "micro list takes no arguments"});
  std::optional<Layer> only;
  if (const std::string* layer = request.option("--layer")) {
    only = layer_named(*layer);
    // An unknown layer fails before the registry is fetched, so the usage message is not mixed
    // with load warnings.
    if (!only)
      return vorn::err(Failure{ExitClass::Usage, fmt::format("--layer: {} is not built-in, user or project",
                                                             vorn_micro::quoted_form(*layer))});
  }
  auto [registry, report] = context.registry();
  std::vector<vorn_micro::SharedAsset> assets;
  if (only) {
    // This is the layer's own table, so an asset is listed here even when another layer's asset of
    // the same name is the one that resolves.
    for (const auto& [name, asset] : registry->layer(*only).assets) assets.push_back(asset);
  } else {
    assets = registry->assets();
  }
  if (context.json) {
    Node::Array records;
    for (const vorn_micro::SharedAsset& asset : assets) records.push_back(asset_json(*asset, *registry));
    Node::Object document;
    document.emplace_back("project_trusted", Node::boolean(context.trust_project));
    // The JSON branch returns before the note at the end, so the document itself carries the path
    // of the untrusted project, or null.
    document.emplace_back("untrusted_project", optional_text(report.untrusted_project));
    document.emplace_back("assets", Node::array(std::move(records)));
    return context.out_json(Node::object(std::move(document)));
  }
  // On the heap because print takes ownership of the table. The registry goes along with it, since
  // the first column holds placeholders that belong to its assets.
  auto table = std::make_unique<vorn::Table>();
  for (std::string_view header : {"", "Name", "Size", "Kind", "Layer", "Alt text"})
    table->add_column_justify(header, vorn::Justify::Left);
  // Names and alternative texts come from packages and go through plain. Size, kind and layer are
  // texts the program forms itself, so they are used directly.
  for (const vorn_micro::SharedAsset& asset : assets)
    table->add_row_cells({vorn_micro::render::placeholder(*asset, vorn_micro::render::Preference::Emoji),
                          plain(asset->name()), vorn::Text(asset->size().display()),
                          vorn::Text(std::string(vorn_micro::kind_display(asset->kind()))),
                          vorn::Text(std::string(vorn_micro::layer_display(asset->origin().layer))),
                          plain(asset->alt())});
  if (std::optional<Failure> failed = context.print(registry, std::move(table))) return vorn::err(std::move(*failed));
  // Comes after the table, and is skipped when printing the table failed.
  if (report.untrusted_project)
    note(fmt::format("vorn: note: {}",
                     fmt::format("{} is not loaded: the project is not trusted (pass --micro-project, or set "
                                 "micro_project = true in ~/.config/vorn/config.toml)",
                                 vorn_micro::shown(*report.untrusted_project))));
  return vorn::Unit{};
}

// Reads the pack sources directly instead of going through the registry, in the order built-in,
// user, project. Neither output sorts the entries again.
Outcome packs(const Context& context, const Request&) {
  std::vector<PackEntry> entries;
  // Each built-in pack is a result of its own; one that did not load is left out and the others
  // are still listed.
  for (auto& pack : vorn_micro::builtin::packs(Layer::BuiltIn))
    if (pack) entries.push_back(entry(Layer::BuiltIn, *pack, "built in"));
  // Without a known home directory there is no user layer to read, and the listing goes on with
  // the project.
  if (context.home) installed_packs(Layer::User, MicroRoots::user_dir(*context.home), entries);
  const std::string project = MicroRoots::project_dir(context.cwd);
  // Set only when the project is not trusted and its directory exists. In that case the directory
  // is merely looked for and none of its packs is read.
  bool untrusted = false;
  if (context.trust_project) installed_packs(Layer::Project, project, entries);
  else untrusted = is_directory(project);
  if (context.json) {
    Node::Array list;
    for (const PackEntry& e : entries) {
      Node::Array assets;
      for (const std::string& name : e.assets) assets.push_back(Node::string(name));
      Node::Object o;
      o.emplace_back("layer", Node::string(std::string(vorn_micro::layer_display(e.layer))));
      o.emplace_back("name", Node::string(e.name));
      o.emplace_back("version", optional_text(e.version));
      o.emplace_back("path", Node::string(displayed(e.path)));
      o.emplace_back("assets", Node::array(std::move(assets)));
      list.push_back(Node::object(std::move(o)));
    }
    Node::Object document;
    document.emplace_back("project_trusted", Node::boolean(context.trust_project));
    document.emplace_back("packs", Node::array(std::move(list)));
    // Returns before the closing note; here "project_trusted" tells the reader whether project
    // packs could be in the list.
    return context.out_json(Node::object(std::move(document)));
  }
  vorn::Table table;
  for (std::string_view header : {"Pack", "Version", "Layer", "Assets", "Path"})
    table.add_column_justify(header, vorn::Justify::Left);
  for (const PackEntry& e : entries)
    table.add_row_cells({plain(e.name), plain(e.version.value_or("-")),
                         vorn::Text(std::string(vorn_micro::layer_display(e.layer))),
                         vorn::Text(std::to_string(e.assets.size())), plain(e.path)});
  // This table has no placeholders, so it is printed on a plain console without a registry.
  if (std::optional<Failure> failed = print_checked(cli_spec::console(context.no_color), table))
    return vorn::err(std::move(*failed));
  // A project without a layer directory gets no note, since trusting it would add nothing to the
  // list.
  if (untrusted)
    note(fmt::format("vorn: note: {} is not loaded: the project is not trusted (pass --micro-project)",
                     vorn_micro::shown(project)));
  return vorn::Unit{};
}

}  // namespace vorn_cli::micro
