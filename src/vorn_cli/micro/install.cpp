// `vorn micro install`, `uninstall` and `remove`: packs and packages in the
// user or project layer directory.
#include <sys/stat.h>

#include <fmt/format.h>

#include "vorn/json.h"
#include "vorn_cli/args.h"
#include "vorn_cli/micro/install.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_micro/error.h"
#include "vorn_micro/model.h"
#include "vorn_micro/package.h"
#include "vorn_micro/registry.h"

namespace vorn_cli::micro {

namespace {

using vorn::json::Node;
using vorn_micro::shown;

// The one positional word of a subcommand, or its usage failure.
vorn::Result<std::string, Failure> one_word(const Request& request, std::string_view noun) {
  if (request.args.empty()) return vorn::err(requires_word(request.command, noun));
  // Extra words fail instead of being ignored: `remove a b` deletes nothing rather than only a.
  if (request.args.size() > 1) return vorn::err(extra_words(request.command, noun));
  return request.args.front();
}

// `path` is an entry directly inside `directory`: what a layer listing gives.
bool entry_of(const std::string& directory, const std::string& path) {
  // With directory "/l/micro" the prefix becomes "/l/micro/". Then "/l/micro/a.zip" passes,
  // "/l/micro-old/a.zip" fails on the prefix and "/l/micro/a/b.zip" fails on the inner slash. The
  // comparison is on text alone, so both paths must be spelled the same way.
  std::string prefix = directory;
  if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
  if (!path.starts_with(prefix)) return false;
  const std::string_view name = std::string_view(path).substr(prefix.size());
  // An empty name or "." would stand for the layer directory itself and ".." for its parent, and a
  // caller deletes what passes here with everything in it.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

// Everything that can be checked on the source is checked before the layer is written to: the pack
// is read, its images are decoded and its destination is tested. Members that the pack rejected do
// not stop the install, but one accepted asset whose images do not decode does.
Outcome install(const Context& context, const Request& request) {
  vorn::Result<std::string, Failure> word = one_word(request, "a PACK");
  if (!word) return vorn::err(std::move(word).error());
  const std::string source = fs_path(*word);
  auto target = context.layer_dir(request.project);
  if (!target) return vorn::err(std::move(target).error());
  const vorn_micro::Layer layer = target->first;
  const std::string& directory = target->second;
  const vorn_micro::package::PackageLimits limits;

  vorn_micro::MicroResult<vorn_micro::package::Pack> read = vorn_micro::package::load_pack(source, layer, limits);
  if (!read) return vorn::err(data(read.error()));
  const vorn_micro::package::Pack& pack = *read;
  for (const vorn_micro::MicroAsset& asset : pack.assets)
    if (vorn_micro::MicroStatus decoded = vorn_micro::package::decode_images(asset, limits); !decoded)
      return vorn::err(data(decoded.error()));
  // The entry is named after the pack, not after the source file: a pack "a/b" read from "old.zip"
  // becomes "a.b.zip".
  const std::string entry = layer_entry(pack.name, source, "zip");
  const std::string destination = directory + (directory.ends_with('/') ? "" : "/") + entry;
  // Built ahead of the test because it is used twice: when the destination exists now, and when
  // something takes it while the copy is being made.
  const std::string already = fmt::format("pack {} is already installed: {}; uninstall it first", shown(pack.name),
                                          shown(displayed(destination)));
  struct stat st{};
  // lstat does not follow links, so even a dangling symbolic link counts as taken. This early test
  // only saves a useless copy; the move inside place is what guarantees that nothing is replaced.
  if (::lstat(destination.c_str(), &st) == 0) return usage(already);

  // Copied and read back beside the destination, then moved to its name: a
  // failure leaves the layer as it was.
  const auto reads_back = [&](const std::string& copy) -> Outcome {
    // The copy is read with the same layer and limits as the source, so it has to pass the same
    // rules at its new place.
    if (auto back = vorn_micro::package::load_pack(copy, layer, limits); !back) return vorn::err(data(back.error()));
    return vorn::Unit{};
  };
  if (Outcome placed = place(source, directory, entry, destination, reads_back, Failure{ExitClass::Usage, already});
      !placed)
    return placed;
  // The cached registry was loaded without this pack. Clearing it makes the next text with tokens
  // load the layers again.
  clear_loaded();

  // With JSON the rejected members go into the document's "rejected" array instead of being
  // printed as notes.
  if (!context.json)
    for (const auto& [member, error] : pack.rejected)
      note(fmt::format("vorn: warning: {} in pack {} not loaded: {}", shown(member), pack.name, error.message()));
  const std::string_view layer_name = vorn_micro::layer_display(layer);
  Node::Array assets;
  for (const vorn_micro::MicroAsset& asset : pack.assets) assets.push_back(Node::string(asset.name()));
  Node::Array rejected;
  for (const auto& [member, error] : pack.rejected) {
    Node::Object item;
    item.emplace_back("package", Node::string(member));
    item.emplace_back("error", Node::string(error.message()));
    rejected.push_back(Node::object(std::move(item)));
  }
  Node::Object members;
  members.emplace_back("pack", Node::string(pack.name));
  // A pack without a version gets null, so the key is present in every document.
  members.emplace_back("version", pack.version ? Node::string(*pack.version) : Node::null());
  members.emplace_back("layer", Node::string(std::string(layer_name)));
  members.emplace_back("path", Node::string(displayed(destination)));
  members.emplace_back("assets", Node::array(std::move(assets)));
  members.emplace_back("rejected", Node::array(std::move(rejected)));
  // The number in the message is the size of pack.assets; rejected members are not counted in it.
  done(context.json, Node::object(std::move(members)),
       fmt::format("installed pack {} ({} assets) in the {} layer: {}", pack.name, pack.assets.size(), layer_name,
                   shown(displayed(destination))));
  return vorn::Unit{};
}

Outcome uninstall(const Context& context, const Request& request) {
  vorn::Result<std::string, Failure> word = one_word(request, "a pack NAME");
  if (!word) return vorn::err(std::move(word).error());
  auto target = context.layer_dir(request.project);
  if (!target) return vorn::err(std::move(target).error());
  const auto [layer, directory] = *target;
  const std::string_view layer_name = vorn_micro::layer_display(layer);

  std::optional<std::string> path;
  // The match is on the name stored in the pack, not on the entry's file name. Entries come in
  // path order and the loop stops at the first match, so if two entries hold a pack of the same
  // name, one call removes only the first.
  for (const auto& [entry, pack] : installed(layer, directory))
    if (pack.name == *word && entry_of(directory, entry)) {
      // Copied out because the list being walked is a temporary that ends with the loop.
      path = entry;
      break;
    }
  if (!path)
    return usage(fmt::format("no pack {} in the {} layer ({})", vorn_micro::quoted_form(*word), layer_name,
                             shown(displayed(directory))));
  if (Outcome deleted = delete_path(*path); !deleted) return deleted;
  // Without this, a registry cached earlier in the process would still resolve tokens to the
  // deleted pack's assets.
  clear_loaded();

  Node::Object members;
  members.emplace_back("pack", Node::string(*word));
  members.emplace_back("layer", Node::string(std::string(layer_name)));
  members.emplace_back("path", Node::string(displayed(*path)));
  done(context.json, Node::object(std::move(members)),
       fmt::format("uninstalled pack {} from the {} layer: {}", *word, layer_name, shown(displayed(*path))));
  return vorn::Unit{};
}

Outcome remove(const Context& context, const Request& request) {
  vorn::Result<std::string, Failure> word = one_word(request, "a NAME");
  if (!word) return vorn::err(std::move(word).error());
  auto target = context.layer_dir(request.project);
  if (!target) return vorn::err(std::move(target).error());
  const auto [layer, directory] = *target;
  const std::string_view layer_name = vorn_micro::layer_display(layer);

  // A fresh registry holding just this one layer, so an asset of the same name in another layer
  // cannot be picked by mistake. The report is filled but not read: problems with other packages
  // in the directory do not stop a removal.
  vorn_micro::registry::MicroRegistry registry;
  vorn_micro::registry::LoadReport report;
  registry.load_dir(layer, directory, vorn_micro::package::PackageLimits{}, report);
  // By exact name: an alias is not a package of its own.
  const auto& table = registry.layer(layer).assets;
  const auto found = table.find(*word);
  if (found == table.end())
    return usage(fmt::format("no micro asset {} in the {} layer ({})", vorn_micro::quoted_form(*word), layer_name,
                             shown(displayed(directory))));
  const vorn_micro::MicroAsset& asset = *found->second;
  // An asset from a pack has no entry of its own to delete, so the message points to the command
  // that removes the pack as a whole.
  if (asset.origin().pack)
    return usage(fmt::format("{} comes with pack {}; use `vorn micro uninstall {}`", asset.name(),
                             shown(*asset.origin().pack), shown(*asset.origin().pack)));
  // The location is optional, so the test below checks that it exists before it reads the kind,
  // prefix and path. Failing any one of these conditions ends in the same refusal, before anything
  // is deleted.
  const std::optional<vorn_micro::PackageLocation>& location = asset.origin().location;
  // Only a package folder or archive that is an entry of the layer directory
  // is ever removed.
  if (!location || location->kind == vorn_micro::PackageLocation::Kind::Builtin || !location->prefix.empty() ||
      !entry_of(directory, location->path))
    return usage(fmt::format("{} has no package to remove", asset.name()));
  const std::string path = location->path;
  if (Outcome deleted = delete_path(path); !deleted) return deleted;
  // Reached only after the deletion succeeded; the next text with tokens then loads the layers
  // without this package.
  clear_loaded();

  Node::Object members;
  members.emplace_back("name", Node::string(*word));
  members.emplace_back("layer", Node::string(std::string(layer_name)));
  members.emplace_back("path", Node::string(displayed(path)));
  done(context.json, Node::object(std::move(members)),
       fmt::format("removed {} from the {} layer: {}", *word, layer_name, shown(displayed(path))));
  return vorn::Unit{};
}

}  // namespace vorn_cli::micro
