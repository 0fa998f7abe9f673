// vorn_micro::builtin_data: the embedded files of the built-in packs.
//
// A fixed table of (path, bytes) pairs under a virtual root: for every pack
// "NAME/pack.json", and for every package "PACK/PACKAGE/manifest.json",
// "PACK/PACKAGE/static.png" and, for animated ones, "PACK/PACKAGE/animation.gif".
// builtin_data.cpp, which defines it, is written by tools/gen_micro_packs.py.
#pragma once

#include <span>
#include <string_view>

namespace vorn_micro::builtin {

struct EmbeddedFile {
  std::string_view path;
  std::span<const unsigned char> bytes;
};

// The program's table, in path order.
std::span<const EmbeddedFile> builtin_files();

}  // namespace vorn_micro::builtin
