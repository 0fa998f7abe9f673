// vorn_micro::package: the package and pack formats and their reader.
//
// A package is one asset: a folder or ZIP archive holding "manifest.json" and
// the image files it names. A pack is a named group of packages: a folder or
// ZIP archive holding "pack.json" and the packages, or the embedded files of
// the built-in packs. Every file is read through a source that keeps paths
// inside their package, bounds each read (nothing is read past its limit plus
// one byte) and screens archives before any entry is read. Images are sniffed,
// not decoded. Nothing here throws; every failure is a MicroError.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vorn_micro/builtin_data.h"
#include "vorn_micro/error.h"
#include "vorn_micro/model.h"

namespace vorn_micro::package {

// The bounds of all package reading.
struct PackageLimits {
  std::uint64_t max_archive_bytes = 8388608;         // one archive file
  std::uint64_t max_file_bytes = 2097152;            // one file, and any entry's declared size
  std::uint64_t max_manifest_bytes = 65536;          // "manifest.json", "pack.json"
  std::uint64_t max_entries = 512;                   // entries of one archive
  std::uint64_t max_archive_total_bytes = 16777216;  // decompressed from one opened archive
  std::uint64_t max_decoded_bytes = 33554432;        // decoded RGBA of one asset's images
  std::uint64_t max_packages = 1024;                 // entries of "packages"
  std::uint32_t max_side = 256;                      // pixels, each side of every image
  std::uint32_t max_frames = 240;                    // frames of an image / listed / in all

  bool operator==(const PackageLimits&) const = default;
};

struct Pack {
  std::string name;
  std::vector<MicroAsset> assets;  // in the order of "packages"
  // Each refused entry as written in "packages", with its error, in order.
  std::vector<std::pair<std::string, MicroError>> rejected;
  std::optional<std::string> version;
};

// What a path holds: one package or a pack.
using Loaded = std::variant<MicroAsset, Pack>;

// A folder or a file (any regular file is tried as a ZIP archive; a symbolic
// link is followed) holding "manifest.json" (a package; also when it holds
// "pack.json" too) or else "pack.json" (a pack).
MicroResult<Loaded> load(const std::string& path, Layer layer, const PackageLimits& limits);
// load, refusing a pack ("{} is a pack, not a package").
MicroResult<MicroAsset> load_package(const std::string& path, Layer layer,
                                     const PackageLimits& limits);
// load, refusing a package ("{} is a package, not a pack").
MicroResult<Pack> load_pack(const std::string& path, Layer layer, const PackageLimits& limits);
// The pack under `prefix` in the embedded files (the program's table unless given).
MicroResult<Pack> load_embedded_pack(std::string_view prefix, Layer layer,
                                     const PackageLimits& limits);
MicroResult<Pack> load_embedded_pack(std::span<const builtin::EmbeddedFile> files,
                                     std::string_view prefix, Layer layer,
                                     const PackageLimits& limits);

// Decodes every image of a loaded package as drawing it would. Reading a
// package checks only the images' headers; installing one also calls this,
// so that a damaged file is refused by name then, not drawn as nothing
// later: InvalidImage "{file}: the image cannot be decoded ({reason})" for
// the first image that fails.
MicroStatus decode_images(const MicroAsset& asset, const PackageLimits& limits);

// The bytes of the file `path` (relative to the package) of a loaded package,
// read again (an archive is screened again), at most max_file_bytes.
MicroResult<std::vector<std::uint8_t>> read_file(const PackageLocation& location,
                                                 std::string_view path,
                                                 const PackageLimits& limits);
MicroResult<std::vector<std::uint8_t>> read_file(std::span<const builtin::EmbeddedFile> files,
                                                 const PackageLocation& location,
                                                 std::string_view path,
                                                 const PackageLimits& limits);

// A relative "/"-separated path checked and normalised (one trailing "/"
// dropped): UnsafePath "unsafe path {}: {}" when empty, absolute, holding a
// backslash, colon, NUL or control character, or an empty, "." or ".." segment.
MicroResult<std::string> safe_relative(std::string_view path);

}  // namespace vorn_micro::package
