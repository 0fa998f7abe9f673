/*
 * Fills the layers of a MicroRegistry and answers name lookups from them. load() starts from an
 * empty registry and sends the assets of built-in packs and directories through insert(), which
 * stamps the layer, settles clashes and stores the asset; failures on the way go into the
 * LoadReport and loading goes on. For lookups, resolve() asks get() layer by layer, and require(),
 * assets() and shadowed() build on those two. Names and aliases of one layer share a single
 * namespace, which insert() keeps. precedence() turns the same layers into text for explain().
 */
#include "vorn_micro/registry.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn_ext/sanitize.h"
#include "vorn_micro/builtin.h"
#include "vorn_micro/name.h"

namespace vorn_micro::registry {

namespace {

namespace precedence = vorn_ext::cli_doc::precedence;

// Describes one side of a Collision, so it must be called while the asset is still whole, before
// insert() moves it into the map.
std::string described(const MicroAsset& asset) {
  return fmt::format("{} from {}", asset.name(), asset.origin().display());
}

// The entries of a layer directory that may hold packages, sorted by name;
// none when the directory does not exist, an error for any other failure.
MicroResult<std::optional<std::vector<std::string>>> layer_entries(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    // A missing directory is normal and gives an empty optional, which load_dir() passes over in
    // silence. Other failures, such as a refused permission, become an error for the report. errno
    // is read at once, before another call can change it.
    if (errno == ENOENT) return std::optional<std::vector<std::string>>();
    return vorn::err(io_error(directory, os_error_text(errno)));
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // Drops "." and ".." along with hidden entries. A name that is not valid UTF-8 is also passed
    // over, without an entry in the report.
    if (name.empty() || name.front() == '.' || !vorn::utf8::is_valid(name)) continue;
    const std::string path = directory.ends_with('/') ? directory + std::string(name)
                                                      : directory + "/" + std::string(name);
    struct stat st{};
    // stat follows symbolic links, so a link to a directory counts as one. When stat fails, the
    // entry can still be listed for its extension below, and loading it then decides.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      names.emplace_back(name);
      continue;
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) continue;
    const std::string_view extension = name.substr(dot + 1);
    // The last extension counts and case matters: "a.b.zip" is taken, "a.ZIP" is not.
    if (extension == "zip" || extension == "vornmicro") names.emplace_back(name);
  }
  ::closedir(dir);
  // readdir promises no order, and insert() favours whichever asset comes first, so the sort is
  // what makes the winner of a clash the same on every run.
  std::sort(names.begin(), names.end());
  return std::optional<std::vector<std::string>>(std::move(names));
}

}  // namespace

// The slash is added only where it is missing, so "/home/u" and "/home/u/" give the same path.
std::string MicroRoots::user_dir(const std::string& home) {
  return home + (home.ends_with('/') ? "" : "/") + ".config/vorn/micro";
}

std::string MicroRoots::project_dir(const std::string& root) {
  return root + (root.ends_with('/') ? "" : "/") + ".vorn/micro";
}

std::string Rejected::display() const { return fmt::format("{}: {}", shown(path), error.message()); }

std::string Collision::display() const { return fmt::format("{}: kept {}, dropped {}", name, kept, dropped); }

// Directory layers get their source from load_dir(); until then it stays unset, and precedence()
// lists them without an origin.
MicroRegistry::MicroRegistry() {
  layer_mut(Layer::BuiltIn).source = "pyvorn-micro";
  layer_mut(Layer::Inline).source = "code";
}

std::pair<MicroRegistry, LoadReport> MicroRegistry::load(const MicroRoots& roots,
                                                         const package::PackageLimits& limits) {
  MicroRegistry registry;
  LoadReport report;
  if (roots.builtin) registry.load_builtin_set(report);
  if (roots.user) registry.load_dir(Layer::User, *roots.user, limits, report);
  if (roots.project) {
    if (roots.trust_project) {
      registry.load_dir(Layer::Project, *roots.project, limits, report);
    } else {
      struct stat st{};
      // An untrusted project directory is only probed for existence; none of its packages are
      // loaded.
      if (::stat(roots.project->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) report.untrusted_project = *roots.project;
    }
  }
  return {std::move(registry), std::move(report)};
}

// The report is discarded, so a caller that needs to hear of rejected or clashing built-in assets
// has to use load().
MicroRegistry MicroRegistry::builtin() {
  MicroRegistry registry;
  LoadReport report;
  registry.load_builtin_set(report);
  return registry;
}

void MicroRegistry::load_builtin_set(LoadReport& report) { load_builtin_set(report, builtin::builtin_files()); }

void MicroRegistry::load_builtin_set(LoadReport& report, std::span<const builtin::EmbeddedFile> files) {
  std::vector<MicroResult<package::Pack>> packs = builtin::packs(Layer::BuiltIn, files);
  for (std::size_t i = 0; i < packs.size(); ++i) {
    // The index alone ties a result to its label, so packs() must return its results in the order
    // of PACK_NAMES.
    const std::string label = fmt::format("builtin:{}", builtin::PACK_NAMES[i]);
    if (!packs[i]) {
      report.rejected.push_back({std::move(packs[i]).error(), label, {}, Layer::BuiltIn});
      continue;
    }
    package::Pack& pack = packs[i].value();
    for (MicroAsset& asset : pack.assets)
      for (Collision& collision : insert(Layer::BuiltIn, std::move(asset)))
        report.collisions.push_back(std::move(collision));
    // A pack that loads can still contain packages that failed. Its good assets are already stored
    // by now, and each failure is reported with its member name.
    for (auto& [member, error] : pack.rejected)
      report.rejected.push_back({std::move(error), label, member, Layer::BuiltIn});
  }
}

void MicroRegistry::load_dir(Layer layer, const std::string& directory, const package::PackageLimits& limits,
                             LoadReport& report) {
  // Set before the directory is read, so the layer names its source even when the directory is
  // missing or unreadable.
  layer_mut(layer).source = directory;
  MicroResult<std::optional<std::vector<std::string>>> entries = layer_entries(directory);
  if (!entries) {
    report.rejected.push_back({std::move(entries).error(), directory, {}, layer});
    return;
  }
  if (!*entries) return;
  for (const std::string& name : **entries) {
    const std::string path = directory.ends_with('/') ? directory + name : directory + "/" + name;
    MicroResult<package::Loaded> loaded = package::load(path, layer, limits);
    if (!loaded) {
      report.rejected.push_back({std::move(loaded).error(), path, {}, layer});
      continue;
    }
    // The path gave either one asset or a pack; the std::get below relies on this branch leaving
    // through continue.
    if (MicroAsset* asset = std::get_if<MicroAsset>(&*loaded)) {
      for (Collision& collision : insert(layer, std::move(*asset))) report.collisions.push_back(std::move(collision));
      continue;
    }
    package::Pack& pack = std::get<package::Pack>(*loaded);
    for (MicroAsset& asset : pack.assets)
      for (Collision& collision : insert(layer, std::move(asset))) report.collisions.push_back(std::move(collision));
    for (auto& [member, error] : pack.rejected) report.rejected.push_back({std::move(error), path, member, layer});
  }
}

// A held name refuses the whole asset, a held alias costs just that alias. With "ok" (alias "yes")
// in the layer, a later asset "yes" is dropped, while a later "check" with aliases "yes" and
// "tick" is stored and keeps "tick". Nothing is validated here; add() does that.
std::vector<Collision> MicroRegistry::insert(Layer layer, MicroAsset asset) {
  Origin origin = asset.origin();
  // The layer passed in overrides the one in the asset's origin, so the origin agrees with where
  // the asset is stored.
  origin.layer = layer;
  asset = std::move(asset).with_origin(std::move(origin));
  LayerAssets& target = layer_mut(layer);
  std::vector<Collision> collisions;
  // The asset already holding `name` in the layer, directly or through an alias.
  const auto holder = [&](std::string_view name) -> const MicroAsset* {
    if (auto it = target.assets.find(name); it != target.assets.end()) return it->second.get();
    // An alias whose asset is not stored yet counts as free. That is the state while the new
    // asset's own aliases are entered, so an alias it lists twice causes no collision.
    if (auto alias = target.aliases.find(name); alias != target.aliases.end())
      if (auto it = target.assets.find(alias->second); it != target.assets.end()) return it->second.get();
    return nullptr;
  };
  // Tested before the layer is changed, so a refused asset leaves none of its aliases behind.
  if (const MicroAsset* kept = holder(asset.name())) {
    collisions.push_back({asset.name(), described(*kept), described(asset), layer});
    return collisions;
  }
  for (const std::string& alias : asset.aliases()) {
    if (const MicroAsset* kept = holder(alias)) {
      collisions.push_back({alias, described(*kept), fmt::format("alias {} of {}", alias, described(asset)), layer});
      continue;
    }
    target.aliases.insert_or_assign(alias, asset.name());
  }
  // The key is copied out first, because the call below moves asset and the order in which its
  // arguments are evaluated is not fixed.
  std::string name = asset.name();
  target.assets.emplace(std::move(name), std::make_shared<const MicroAsset>(std::move(asset)));
  return collisions;
}

// A failed validation leaves the layer as it was. A successful result can still carry collisions,
// and one under the asset's own name means it was not stored.
MicroResult<std::vector<Collision>> MicroRegistry::add(Layer layer, MicroAsset asset) {
  if (MicroStatus valid = asset.validate(); !valid) return vorn::err(std::move(valid).error());
  return insert(layer, std::move(asset));
}

// The result shares ownership, so the asset outlives the registry if the caller keeps the pointer.
// Null means the layer has neither a name nor an alias that matches.
SharedAsset MicroRegistry::get(Layer layer_id, std::string_view name) const {
  const LayerAssets& source = layer(layer_id);
  if (auto it = source.assets.find(name); it != source.assets.end()) return it->second;
  if (auto alias = source.aliases.find(name); alias != source.aliases.end())
    if (auto it = source.assets.find(alias->second); it != source.assets.end()) return it->second;
  return nullptr;
}

SharedAsset MicroRegistry::resolve(std::string_view name) const {
  // Names and aliases are tried together in each layer, so an alias in a higher layer beats an
  // asset of that very name in a lower one.
  for (const Layer l : {Layer::Inline, Layer::Project, Layer::User, Layer::BuiltIn})
    if (SharedAsset asset = get(l, name)) return asset;
  return nullptr;
}

MicroResult<SharedAsset> MicroRegistry::require(std::string_view name) const {
  // Checked first so that a malformed name is told apart from a well-formed one that no layer
  // holds.
  if (!is_valid_name(name)) return vorn::err(MicroError(MicroErrorKind::InvalidName, std::string(name)));
  if (SharedAsset asset = resolve(name)) return asset;
  return vorn::err(MicroError(MicroErrorKind::UnknownAsset, std::string(name)));
}

std::vector<SharedAsset> MicroRegistry::shadowed(std::string_view name) const {
  std::vector<SharedAsset> out;
  int winner = -1;
  // The built-in layer is not searched, since nothing lies below it; winner then stays -1 and the
  // result is empty.
  for (const Layer l : {Layer::Inline, Layer::Project, Layer::User})
    if (get(l, name)) {
      winner = static_cast<int>(l);
      break;
    }
  if (winner <= 0) return out;
  // Counting down needs Layer values that rise from 0 with precedence. After a project hit, user
  // is tried and then built-in, and a layer without the name adds nothing.
  for (int l = winner - 1; l >= 0; --l)
    if (SharedAsset asset = get(static_cast<Layer>(l), name)) out.push_back(std::move(asset));
  return out;
}

std::vector<std::string> MicroRegistry::names() const {
  std::set<std::string, std::less<>> all;
  for (const LayerAssets& l : layers_)
    for (const auto& [name, asset] : l.assets) all.insert(name);
  return {all.begin(), all.end()};
}

std::vector<SharedAsset> MicroRegistry::assets() const {
  std::vector<SharedAsset> out;
  // resolve() finds something for each of these names, because they come from the asset maps it
  // searches.
  for (const std::string& name : names()) out.push_back(resolve(name));
  return out;
}

precedence::Precedence MicroRegistry::precedence() const {
  precedence::Precedence out;
  for (std::size_t i = 0; i < LAYER_COUNT; ++i) {
    const LayerAssets& l = layers_[i];
    std::optional<std::string> origin;
    if (l.source) origin = vorn_ext::sanitize::sanitize_terminal_controls(*l.source);
    precedence::Layer entry(std::string(layer_display(static_cast<Layer>(i))), std::move(origin));
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& [name, asset] : l.assets) {
      std::string value = fmt::format("{} {}", asset->name(), asset->size().display());
      // With version "1.2" and pack "demo" the value ends in " v1.2 (pack demo)"; an absent part
      // adds nothing.
      if (asset->version()) value += " v" + *asset->version();
      if (asset->origin().pack) value += " (pack " + *asset->origin().pack + ")";
      values.emplace_back(name, std::move(value));
    }
    for (const auto& [alias, target] : l.aliases) values.emplace_back(alias, fmt::format("alias of {}", target));
    // Asset names were appended first and aliases after them, each group sorted by itself; this
    // merges both into one order.
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    entry.values = std::move(values);
    out.add_layer(std::move(entry));
  }
  return out;
}

// Builds the whole precedence table on each call, so resolve() is the cheaper choice when just the
// asset is wanted.
std::optional<precedence::Explanation> MicroRegistry::explain(std::string_view name) const {
  return precedence().explain(name);
}

}  // namespace vorn_micro::registry
