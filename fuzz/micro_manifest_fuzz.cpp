// Manifests and pack descriptions, read through the embedded source: the
// input is "pack.json" when its first byte is odd, else the manifest of the
// pack's one package (which also holds a still PNG and a GIF). No crash; an
// accepted asset stays inside its package and the limits; refusals are inert.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "micro_fuzz_check.h"
#include "vorn_art/graphics.h"
#include "vorn_micro/builtin_data.h"
#include "vorn_micro/package.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& still_png() {
  static const Bytes bytes = *vorn_art::graphics::encode_png(vorn_art::DecodedImage::blank(4, 4));
  return bytes;
}

const Bytes& animation_gif() {
  static const Bytes bytes = [] {
    std::vector<vorn_art::graphics::AnimationFrame> frames(3);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      frames[i].image = vorn_art::DecodedImage::blank(4, 4);
      frames[i].image.pixels[i * 4] = 255;
      frames[i].image.pixels[i * 4 + 3] = 255;
      frames[i].delay = std::chrono::milliseconds(100);
    }
    return *vorn_art::graphics::encode_gif(frames);
  }();
  return bytes;
}

std::span<const unsigned char> view(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn_micro;
  if (size == 0) return 0;
  const bool is_pack = data[0] & 1;
  const std::span<const unsigned char> input(data + 1, size - 1);
  static const std::string default_pack = R"({"schema_version": 1, "name": "p", "packages": ["a", "a/", "b"]})";
  static const std::string default_manifest =
      R"({"schema_version": 1, "name": "p/a", "alt": "x", "static": "s.png", "animation": "g.gif"})";
  const builtin::EmbeddedFile files[] = {
      {"p/pack.json", is_pack ? input : view(default_pack)},
      {"p/a/manifest.json", is_pack ? view(default_manifest) : input},
      {"p/a/s.png", {still_png().data(), still_png().size()}},
      {"p/a/g.gif", {animation_gif().data(), animation_gif().size()}},
      {"p/a/sub/s.png", {still_png().data(), still_png().size()}},
  };
  const package::PackageLimits limits = fuzz::small_limits();
  auto pack = package::load_embedded_pack(files, "p", Layer::BuiltIn, limits);
  if (!pack) {
    fuzz::check_error(pack.error());
    return 0;
  }
  FUZZ_CHECK(pack->assets.size() + pack->rejected.size() <= limits.max_packages);
  for (const MicroAsset& asset : pack->assets) {
    fuzz::check_asset(asset, limits);
    FUZZ_CHECK(asset.origin().location && asset.origin().location->prefix == "p/a");
  }
  for (const auto& [entry, error] : pack->rejected) fuzz::check_error(error);
  return 0;
}
