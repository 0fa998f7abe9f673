// vorn_micro::create: writing a package to disk as a folder or a ZIP archive.
//
// write_package refuses to replace anything that exists, creates its output
// exclusively, and loads the written package back with the reader before it
// reports success; on any failure after its output was created it removes it
// again, so the destination ends as a complete package or does not exist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn_micro/error.h"
#include "vorn_micro/model.h"

namespace vorn::json {
class Node;  // vorn/json.h
}  // namespace vorn::json

namespace vorn_micro::pipeline {
struct Processed;  // vorn_micro/pipeline.h
}  // namespace vorn_micro::pipeline

namespace vorn_micro::create {

struct PackageSpec {
  std::string name;
  std::string alt;
  std::vector<std::string> aliases;
  std::optional<std::string> emoji;
  std::optional<std::string> text;
  std::optional<std::string> version;
  std::optional<std::string> license;
  std::optional<std::string> author;

  PackageSpec(std::string name_, std::string alt_) : name(std::move(name_)), alt(std::move(alt_)) {}

  // The manifest object, keys in writing order.
  vorn::json::Node manifest(const pipeline::Processed& processed) const;
};

using PackageFile = std::pair<std::string, std::vector<std::uint8_t>>;

// "manifest.json", "static.png" and, for two or more frames, "animation.gif",
// after checking the description as an asset would be checked.
MicroResult<std::vector<PackageFile>> package_files(const PackageSpec& spec,
                                                    const pipeline::Processed& processed);

// FOLDER/NAME with every "/" of the name read as ".", plus ".vornmicro" for
// an archive.
std::string package_path(const std::string& folder, std::string_view name, bool archive);

// Writes the package and returns its asset as loaded back (layer user).
MicroResult<MicroAsset> write_package(const std::string& destination, const PackageSpec& spec,
                                      const pipeline::Processed& processed, bool archive);

}  // namespace vorn_micro::create
