// vorn_micro::registry: which asset a name written `:micro:NAME:` means.
//
// Four layers in rising precedence: the built-in packs, the user directory
// (~/.config/vorn/micro), the project directory (./.vorn/micro, loaded only
// when trusted) and assets added by code. A higher layer hides a lower one
// name by name; inside a layer the first asset loaded under a name keeps it
// and every later claimant is reported as a Collision. Loading never fails as
// a whole: unreadable packages are Rejected entries in the LoadReport.
//
// A registry is built once and then read; it holds no lock, so callers that
// share one across threads wrap it.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_ext/cli_doc/precedence.h"
#include "vorn_micro/builtin_data.h"
#include "vorn_micro/error.h"
#include "vorn_micro/model.h"
#include "vorn_micro/package.h"

namespace vorn_micro::registry {

struct LayerAssets {
  std::optional<std::string> source;
  std::map<std::string, SharedAsset, std::less<>> assets;
  std::map<std::string, std::string, std::less<>> aliases;  // alias -> asset name
};

struct MicroRoots {
  bool builtin = true;
  std::optional<std::string> user;
  std::optional<std::string> project;
  bool trust_project = false;

  // HOME/.config/vorn/micro.
  static std::string user_dir(const std::string& home);
  // ROOT/.vorn/micro.
  static std::string project_dir(const std::string& root);
};

struct Rejected {
  MicroError error;
  std::string path;    // the entry read, or "builtin:PACK"
  std::string member;  // the package inside a pack when only it failed
  Layer layer = Layer::BuiltIn;

  // "PATH: MESSAGE" (the path shown inert).
  std::string display() const;
};

struct Collision {
  std::string name;
  std::string kept;
  std::string dropped;
  Layer layer = Layer::BuiltIn;

  // "NAME: kept KEPT, dropped DROPPED".
  std::string display() const;
};

struct LoadReport {
  std::vector<Rejected> rejected;
  std::vector<Collision> collisions;
  // The project directory when it exists but was not trusted.
  std::optional<std::string> untrusted_project;
};

class MicroRegistry {
 public:
  // Four empty layers; the built-in layer's source is "pyvorn-micro", the
  // inline layer's "code".
  MicroRegistry();

  // Built-in packs (when asked), the user directory, then the project
  // directory (when trusted; else only noted in untrusted_project).
  static std::pair<MicroRegistry, LoadReport> load(const MicroRoots& roots,
                                                   const package::PackageLimits& limits);
  // A registry holding the built-in packs alone.
  static MicroRegistry builtin();

  // The built-in packs (from `files`, the program's table unless given) into
  // the built-in layer.
  void load_builtin_set(LoadReport& report);
  void load_builtin_set(LoadReport& report, std::span<const builtin::EmbeddedFile> files);
  // Every package, pack and package archive of one layer directory, in
  // sorted path order.
  void load_dir(Layer layer, const std::string& directory, const package::PackageLimits& limits,
                LoadReport& report);

  // The one way an asset enters a layer: first come, first served.
  std::vector<Collision> insert(Layer layer, MicroAsset asset);
  // insert, refusing an animated asset without animation or frames.
  MicroResult<std::vector<Collision>> add(Layer layer, MicroAsset asset);

  // The asset stored under `name` in the layer, or the one an alias of the
  // layer stands for.
  SharedAsset get(Layer layer, std::string_view name) const;
  // get on inline, project, user, built-in: the first hit.
  SharedAsset resolve(std::string_view name) const;
  // resolve, or InvalidName / UnknownAsset.
  MicroResult<SharedAsset> require(std::string_view name) const;
  // What the winning asset hides, nearest layer first (empty when the
  // built-in layer wins or nothing does).
  std::vector<SharedAsset> shadowed(std::string_view name) const;
  // Every asset name (not alias) of all layers, sorted, each once.
  std::vector<std::string> names() const;
  // resolve of each of names().
  std::vector<SharedAsset> assets() const;
  // The layers as configuration layers, lowest first.
  vorn_ext::cli_doc::precedence::Precedence precedence() const;
  // Which layer wins for `name` and what it overrides; none when no layer
  // holds it.
  std::optional<vorn_ext::cli_doc::precedence::Explanation> explain(std::string_view name) const;

  const LayerAssets& layer(Layer layer) const { return layers_[static_cast<std::size_t>(layer)]; }

 private:
  LayerAssets& layer_mut(Layer layer) { return layers_[static_cast<std::size_t>(layer)]; }

  std::array<LayerAssets, LAYER_COUNT> layers_;
};

}  // namespace vorn_micro::registry
