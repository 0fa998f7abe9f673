/*
 * Loads the built-in packs from a table of embedded files and answers path lookups by scanning
 * that table in order.
 */
#include "vorn_micro/builtin.h"

#include "vorn_micro/package.h"

namespace vorn_micro::builtin {

std::vector<MicroResult<package::Pack>> packs(Layer layer) { return packs(layer, builtin_files()); }

std::vector<MicroResult<package::Pack>> packs(Layer layer, std::span<const EmbeddedFile> files) {
  std::vector<MicroResult<package::Pack>> out;
  // A pack that fails to load keeps its place as an error result, so the others still load.
  for (const std::string_view name : PACK_NAMES)
    out.push_back(package::load_embedded_pack(files, name, layer, package::PackageLimits{}));
  return out;
}

bool is_dir(std::string_view path) { return is_dir(builtin_files(), path); }

bool is_dir(std::span<const EmbeddedFile> files, std::string_view path) {
  // The size test guards the index after it. "dev" matches "dev/x" but neither "device/x" nor a
  // file named "dev".
  for (const EmbeddedFile& file : files)
    if (file.path.size() > path.size() && file.path.starts_with(path) && file.path[path.size()] == '/')
      return true;
  return false;
}

const EmbeddedFile* find(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const EmbeddedFile& file : files)
    if (file.path == path) return &file;
  return nullptr;
}

}  // namespace vorn_micro::builtin
