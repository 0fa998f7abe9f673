// `vorn micro show NAME`: one asset's facts, its picture and how its name
// resolved over the layers; and the facts themselves (details), which preview
// shows too.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <utility>
#include <vector>

#include "vorn_cli/micro/micro.h"
#include "vorn_micro/model.h"

namespace vorn_cli::micro {

std::vector<std::pair<std::string_view, std::string>> details(const vorn_micro::MicroAsset& asset) {
  auto or_dash = [](const std::optional<std::string>& s) { return s ? *s : std::string("-"); };
  std::vector<std::pair<std::string_view, std::string>> rows;
  rows.emplace_back("Name", asset.name());
  rows.emplace_back("Size", fmt::format("{} cells", asset.size().display()));
  rows.emplace_back("Kind", std::string(vorn_micro::kind_display(asset.kind())));
  rows.emplace_back("Alt text", asset.alt());
  rows.emplace_back("Fallback", fmt::format("emoji {} \u00b7 text {}", or_dash(asset.emoji()), or_dash(asset.text())));
  rows.emplace_back("Origin", asset.origin().display());
  if (!asset.aliases().empty()) rows.emplace_back("Aliases", fmt::format("{}", fmt::join(asset.aliases(), ", ")));
  if (asset.version()) rows.emplace_back("Version", *asset.version());
  if (asset.license()) rows.emplace_back("Licence", *asset.license());
  if (asset.author()) rows.emplace_back("Author", *asset.author());
  std::vector<std::string> files;
  for (const vorn_micro::ImageRef* file : asset.variants().iter())
    files.push_back(fmt::format("{} ({} {}x{}{})", file->path, vorn_micro::format_display(file->format), file->width,
                                file->height, file->frames >= 2 ? fmt::format(", {} frames", file->frames) : ""));
  if (!files.empty()) rows.emplace_back("Files", fmt::format("{}", fmt::join(files, "\n")));
  return rows;
}

}  // namespace vorn_cli::micro
