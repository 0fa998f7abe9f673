// vorn_micro::builtin: the three built-in packs ("status", "dev", "fun").
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "vorn_micro/builtin_data.h"
#include "vorn_micro/error.h"
#include "vorn_micro/model.h"

namespace vorn_micro::package {
struct Pack;  // vorn_micro/package.h
}  // namespace vorn_micro::package

namespace vorn_micro::builtin {

// The built-in pack names in loading order.
inline constexpr std::string_view PACK_NAMES[] = {"status", "dev", "fun"};

// One result per built-in pack, in the order of PACK_NAMES, each read from
// `files` (the program's table unless given) under the default limits, its
// assets marked with `layer`.
std::vector<MicroResult<package::Pack>> packs(Layer layer);
std::vector<MicroResult<package::Pack>> packs(Layer layer, std::span<const EmbeddedFile> files);

// Whether some file of the table has a path beginning with `path` + "/".
bool is_dir(std::string_view path);
bool is_dir(std::span<const EmbeddedFile> files, std::string_view path);

// The file at exactly `path`, or null.
const EmbeddedFile* find(std::span<const EmbeddedFile> files, std::string_view path);

}  // namespace vorn_micro::builtin
