// The asset record: one asset as a JSON object, shared by list, show and
// preview.
#include <optional>
#include <string>

#include "vorn/json.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_micro/model.h"
#include "vorn_micro/registry.h"

namespace vorn_cli::micro {

// Builds the asset's record key by key, finishing nested nodes first and moving them into the
// outer object at the end. The show command appends its own "files" and "claims" to the returned
// object, so those two names must stay free here.
vorn::json::Node asset_json(const vorn_micro::MicroAsset& asset, const vorn_micro::registry::MicroRegistry& registry) {
  using vorn::json::Node;
  auto text = [](std::string_view s) { return Node::string(std::string(s)); };
  // A value the asset lacks becomes null instead of dropping its key, so a reader finds the same
  // keys in every record.
  auto optional = [&](const std::optional<std::string>& s) { return s ? text(*s) : Node::null(); };
  Node::Object fallback;
  fallback.emplace_back("emoji", optional(asset.emoji()));
  fallback.emplace_back("text", optional(asset.text()));
  Node::Array aliases;
  for (const std::string& alias : asset.aliases()) aliases.push_back(text(alias));
  Node::Array shadows;
  // Only the layer name of each hidden asset is kept; with none hidden the key still appears, with
  // an empty array.
  for (const vorn_micro::SharedAsset& hidden : registry.shadowed(asset.name()))
    shadows.push_back(text(vorn_micro::layer_display(hidden->origin().layer)));
  Node::Object o;
  o.emplace_back("name", text(asset.name()));
  o.emplace_back("size", text(asset.size().display()));
  o.emplace_back("kind", text(vorn_micro::kind_display(asset.kind())));
  o.emplace_back("layer", text(vorn_micro::layer_display(asset.origin().layer)));
  o.emplace_back("pack", optional(asset.origin().pack));
  o.emplace_back("origin", text(asset.origin().display()));
  o.emplace_back("alt", text(asset.alt()));
  o.emplace_back("fallback", Node::object(std::move(fallback)));
  o.emplace_back("aliases", Node::array(std::move(aliases)));
  o.emplace_back("version", optional(asset.version()));
  o.emplace_back("license", optional(asset.license()));
  o.emplace_back("author", optional(asset.author()));
  o.emplace_back("shadows", Node::array(std::move(shadows)));
  return Node::object(std::move(o));
}

}  // namespace vorn_cli::micro
