/*
 * Loads the built-in packs into registries and checks what an application would look up there:
 * names, texts, sizes, images and origin. A fresh registry is filled first and its report must
 * show no rejects and no collisions; the shared built-in registry must then list the same names.
 * Resolved assets are followed back to their image bytes through the location in their origin.
 */
#include "vorn_micro/builtin.h"

#include <gtest/gtest.h>

#include "vorn_micro/image.h"
#include "vorn_micro/micro_support.h"
#include "vorn_micro/package.h"
#include "vorn_micro/registry.h"

namespace vorn_micro::builtin_test {

TEST(BuiltinPacks, LoadWhole) {
  EXPECT_EQ(builtin::builtin_files().size(), 32u);
  registry::MicroRegistry registry;
  registry::LoadReport report;
  registry.load_builtin_set(report);
  // Each reject becomes a failure with its own message, so one run shows all the reasons.
  for (const registry::Rejected& r : report.rejected) ADD_FAILURE() << r.display();
  EXPECT_TRUE(report.collisions.empty());
  // The full list is compared in order, so a new, renamed or missing picture must be reflected
  // here.
  const std::vector<std::string> names = {
      "dev/branch", "dev/bug", "dev/package", "dev/terminal", "fun/cat", "fun/coffee", "fun/heart",
      "fun/star", "status/error", "status/info", "status/loading", "status/success", "status/warning"};
  EXPECT_EQ(registry.names(), names);
  EXPECT_EQ(registry::MicroRegistry::builtin().names(), names);
  const struct {
    std::string name;
    std::string alt;
    std::string emoji;
    std::string text;
    std::uint32_t frames;  // of the animation; 0: still
  } table[] = {
      {"status/success", "green circle with a white check mark", "\xE2\x9C\x85", "OK", 0},
      {"status/loading", "ring of dots turning, for work in progress", "\xE2\x8F\xB3", "..", 8},
      {"fun/heart", "red heart, beating", "\xF0\x9F\x92\x96", "<3", 4},
      {"fun/coffee", "steaming cup of coffee", "\xE2\x98\x95", "c[", 3},
      {"dev/bug", "green bug with six legs", "\xF0\x9F\x90\x9B", "#!", 0},
  };
  for (const auto& row : table) {
    SharedAsset asset = registry.resolve(row.name);
    ASSERT_TRUE(asset) << row.name;
    EXPECT_EQ(asset->alt(), row.alt);
    EXPECT_EQ(asset->emoji(), row.emoji);
    EXPECT_EQ(asset->text(), row.text);
    // Two cells wide and one high: with cells of 8 by 16 pixels this is the 16 by 16 square of the
    // pictures.
    EXPECT_EQ(asset->size(), (CellSize{2, 1}));
    EXPECT_EQ(asset->version(), "1.0.0");
    EXPECT_EQ(asset->license(), "MIT");
    EXPECT_EQ(asset->origin().layer, Layer::BuiltIn);
    // Animated assets carry a still image too, so this holds for each row.
    ASSERT_TRUE(asset->variants().static_image);
    EXPECT_EQ(asset->variants().static_image->width, 16u);
    // A frame count of 0 reads as false and expects a still asset; fun/heart with 4 expects an
    // animated one.
    EXPECT_EQ(asset->kind(), row.frames ? AssetKind::Animated : AssetKind::Static);
    if (row.frames) {
      ASSERT_TRUE(asset->variants().animation);
      EXPECT_EQ(asset->variants().animation->format, SniffedFormat::Gif);
      EXPECT_EQ(asset->variants().animation->frames, row.frames);
    }
    // Its images are read again through their location.
    auto png = package::read_file(*asset->origin().location, "static.png", package::PackageLimits{});
    ASSERT_TRUE(png.ok()) << png.error().message();
    EXPECT_EQ(image::sniff(*png, 240)->height, 16u);
  }
  // The layer passed in ends up in the origin of the assets, so the same embedded files can be
  // presented as User ones.
  const auto packs = builtin::packs(Layer::User);
  ASSERT_EQ(packs.size(), 3u);
  // The packs are not in alphabetical order: status comes first, although dev and fun would sort
  // before it.
  EXPECT_EQ(packs[0]->name, "status");
  EXPECT_EQ(packs[0]->assets.front().origin().layer, Layer::User);
  EXPECT_EQ(packs[1]->assets.size(), 4u);
  EXPECT_TRUE(builtin::is_dir("fun/cat"));
  // "fun/ca" is the beginning of an embedded path but ends inside a folder name, so a bare prefix
  // match would be wrong.
  EXPECT_FALSE(builtin::is_dir("fun/ca"));
}

}  // namespace vorn_micro::builtin_test
