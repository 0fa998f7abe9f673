// `vorn micro show NAME`: one asset's facts, its picture and how its name
// resolved over the layers; and the facts themselves (details), which preview
// shows too.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <utility>
#include <vector>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn_cli/cli_spec.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_ext/cli_doc/precedence.h"
#include "vorn_micro/model.h"
#include "vorn_micro/registry.h"
#include "vorn_micro/render.h"

namespace vorn_cli::micro {

// Gathers an asset's facts as label and value pairs, and answers the show command either with a
// JSON object or with a two-column grid followed by an explanation of the name. The command checks
// its words, resolves the name in the registry and only then chooses the form of output; a failure
// on the way ends it at once as an error. The JSON form takes its facts from asset_json and not
// from details, so a fact added to one does not reach the other.
std::vector<std::pair<std::string_view, std::string>> details(const vorn_micro::MicroAsset& asset) {
  auto or_dash = [](const std::optional<std::string>& s) { return s ? *s : std::string("-"); };
  // The labels are views, which holds because they point at string literals; a label built at run
  // time would dangle once this returns. The values are owned strings.
  std::vector<std::pair<std::string_view, std::string>> rows;
  rows.emplace_back("Name", asset.name());
  rows.emplace_back("Size", fmt::format("{} cells", asset.size().display()));
  rows.emplace_back("Kind", std::string(vorn_micro::kind_display(asset.kind())));
  rows.emplace_back("Alt text", asset.alt());
  // Fallback keeps its row and shows "-" for a missing part, whereas the optional facts below drop
  // their row altogether.
  rows.emplace_back("Fallback", fmt::format("emoji {} \u00b7 text {}", or_dash(asset.emoji()), or_dash(asset.text())));
  rows.emplace_back("Origin", asset.origin().display());
  if (!asset.aliases().empty()) rows.emplace_back("Aliases", fmt::format("{}", fmt::join(asset.aliases(), ", ")));
  if (asset.version()) rows.emplace_back("Version", *asset.version());
  if (asset.license()) rows.emplace_back("Licence", *asset.license());
  if (asset.author()) rows.emplace_back("Author", *asset.author());
  std::vector<std::string> files;
  // The frame count is added from two frames on: 64 by 32 with 4 frames ends in "64x32, 4
  // frames)", with 1 frame in "64x32)".
  for (const vorn_micro::ImageRef* file : asset.variants().iter())
    files.push_back(fmt::format("{} ({} {}x{}{})", file->path, vorn_micro::format_display(file->format), file->width,
                                file->height, file->frames >= 2 ? fmt::format(", {} frames", file->frames) : ""));
  if (!files.empty()) rows.emplace_back("Files", fmt::format("{}", fmt::join(files, "\n")));
  return rows;
}

Outcome show(const Context& context, const Request& request) {
  using vorn::json::Node;
  if (request.args.empty()) return vorn::err(requires_word(request.command, "a NAME"));
  if (request.args.size() > 1) return vorn::err(extra_words(request.command, "a NAME"));
  const std::string& name = request.args.front();
  auto [registry, report] = context.registry();
  auto resolved = registry->require(name);
  if (!resolved) return vorn::err(Failure{ExitClass::Usage, resolved.error().message()});
  const vorn_micro::MicroAsset& asset = **resolved;
  if (context.json) {
    Node::Array claims;
    for (vorn_micro::Layer layer : {vorn_micro::Layer::Inline, vorn_micro::Layer::Project, vorn_micro::Layer::User,
                                    vorn_micro::Layer::BuiltIn}) {
      // The table is searched for the word as typed, and a layer without it adds no claim, so the
      // array follows the order of the loop with the gaps closed up.
      const auto& table = registry->layer(layer).assets;
      auto it = table.find(name);
      if (it == table.end()) continue;
      Node::Object claim;
      claim.emplace_back("layer", Node::string(std::string(vorn_micro::layer_display(layer))));
      claim.emplace_back("origin", Node::string(it->second->origin().display()));
      claims.push_back(Node::object(std::move(claim)));
    }
    Node::Array files;
    for (const vorn_micro::ImageRef* file : asset.variants().iter()) {
      Node::Object o;
      o.emplace_back("path", Node::string(file->path));
      o.emplace_back("format", Node::string(std::string(vorn_micro::format_display(file->format))));
      o.emplace_back("width", Node::number(std::to_string(file->width)));
      o.emplace_back("height", Node::number(std::to_string(file->height)));
      o.emplace_back("frames", Node::number(std::to_string(file->frames)));
      o.emplace_back("bytes", Node::number(std::to_string(file->bytes)));
      files.push_back(Node::object(std::move(o)));
    }
    Node record = asset_json(asset, *registry);
    record.members().emplace_back("files", Node::array(std::move(files)));
    record.members().emplace_back("claims", Node::array(std::move(claims)));
    return context.out_json(record);
  }
  auto grid = std::make_unique<vorn::Table>(vorn::Table::grid());
  grid->padding = vorn::PaddingSizes{0, 2, 0, 0};
  grid->add_column_justify("", vorn::Justify::Left);
  grid->add_column_justify("", vorn::Justify::Left);
  grid->add_row_cells({vorn::Text::styled("Asset", "bold"),
                       vorn_micro::render::placeholder(asset, vorn_micro::render::Preference::Emoji)});
  // The values pass through controls::shown before they reach the grid; the labels are literals
  // from details and go in as they are.
  for (const auto& [label, value] : details(asset))
    grid->add_row_cells({vorn::Text::styled(label, "bold"), vorn::Text(controls::shown(value))});
  // A failed print returns here, so the explanation is not attempted after a broken grid.
  if (std::optional<Failure> failed = context.print(registry, std::move(grid))) return vorn::err(std::move(*failed));
  // The explanation may be absent, and then the grid alone is a complete, successful answer.
  if (std::optional<vorn_ext::cli_doc::precedence::Explanation> explanation = registry->explain(name))
    if (std::optional<Failure> failed = print_checked(cli_spec::console(context.no_color), *explanation))
      return vorn::err(std::move(*failed));
  return vorn::Unit{};
}

}  // namespace vorn_cli::micro
