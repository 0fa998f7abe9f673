/*
 * Tests the cache that turns an asset's images into frames scaled for a cell size, first in memory
 * and then with a folder on disk. A prepare call is answered from memory, from the disk folder or
 * by decoding the package image, and the tests tell these apart by comparing shared pointers or
 * the red value of the first pixel. Tests without the fixture pass no folder and stay in memory.
 * The disk tests create a new ImageCache whenever the folder is to be consulted, since an older
 * one would answer from memory.
 */
#include "vorn_micro/cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "draw_support.h"
#include "vorn_art/graphics.h"

namespace vorn_micro::cache_test {

using namespace cache;

namespace fs = std::filesystem;
namespace gfx = vorn_art::graphics;
using package::PackageLimits;

// This is 32 MiB, far more than these small pictures need, so nothing is evicted unless a test
// sets its own budget.
constexpr std::uint64_t CACHE_TEST_BUDGET = 33554432;

// A single opaque colour makes the first pixel enough to tell which file a result came from.
vorn_art::DecodedImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                             std::uint8_t b) {
  vorn_art::DecodedImage image = vorn_art::DecodedImage::blank(w, h);
  // Pixels are four bytes each in the order red, green, blue, alpha.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = r;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = b;
    image.pixels[i + 3] = 255;
  }
  return image;
}

// An existing file is emptied first, which lets the tests swap the content of a cache file under
// its old name.
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives each test a temporary folder of its own, with pkg for the package images and disk for the
// cache. SetUp creates only pkg, so the cache under test has to create the other.
class MicroCacheDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test programs running at once, and the counter separates the tests
    // within one.
    root_ = fs::temp_directory_path() / fmt::format("micro_cache_{}_{}", ::getpid(), counter_++);
    fs::remove_all(root_);
    fs::create_directories(root_ / "pkg");
  }
  void TearDown() override {
    std::error_code ignored;
    // A test may have changed the mode of the cache folder, so the owner's rights are restored
    // before deletion. The error is ignored because many runs may not have that folder at all.
    fs::permissions(root_ / "disk", fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }

  // An asset of a folder package holding `files` (name, image, format, frames).
  MicroAsset package_asset(std::string name, std::optional<ImageRef> still, std::optional<ImageRef> animation) {
    MicroAsset asset = testing::make_asset(name, "test picture", 2);
    Variants variants;
    variants.static_image = std::move(still);
    variants.animation = std::move(animation);
    Origin origin;
    origin.layer = Layer::User;
    // Image names are relative to this folder, so the files from write_png and write_gif are found
    // by their bare names.
    origin.location = PackageLocation::dir((root_ / "pkg").string());
    return std::move(asset).with_variants(std::move(variants)).with_origin(std::move(origin));
  }

  // The returned reference takes its size from the image just written, so the description and the
  // file agree.
  ImageRef write_png(const std::string& file, const vorn_art::DecodedImage& image) {
    write_bytes(root_ / "pkg" / file, *gfx::encode_png(image));
    return ImageRef{file, SniffedFormat::Png, image.width, image.height, 1, 0};
  }

  // Each frame lasts 100 ms. The size comes from the first image, so the list must not be empty
  // and its images should share one size.
  ImageRef write_gif(const std::string& file, const std::vector<vorn_art::DecodedImage>& images) {
    std::vector<gfx::AnimationFrame> frames;
    for (const auto& image : images) frames.push_back({image, std::chrono::milliseconds(100)});
    write_bytes(root_ / "pkg" / file, *gfx::encode_gif(frames));
    return ImageRef{file, SniffedFormat::Gif, images[0].width, images[0].height,
                    static_cast<std::uint32_t>(images.size()), 0};
  }

  // This only builds the path and does not create the folder.
  std::string disk() const { return (root_ / "disk").string(); }

  fs::path root_;
  static inline int counter_ = 0;
};

TEST(MicroCache, SharedPerCellSizeAndAnimationChoice) {
  ImageCache cache(CACHE_TEST_BUDGET, std::nullopt);
  const SharedAsset bug = testing::builtin("dev/bug");
  const SharedPrepared a = cache.prepare(*bug, 8, 16, true, PackageLimits{});
  ASSERT_TRUE(a);
  // Comparing pointers proves that the second call returned the stored result and did not prepare
  // an equal one.
  EXPECT_EQ(cache.prepare(*bug, 8, 16, true, PackageLimits{}), a);
  // The same asset at another cell size is a separate entry: 2 by 1 cells give 16 by 16 pixels at
  // 8 by 16, but a width of 20 at 10 by 20.
  const SharedPrepared b = cache.prepare(*bug, 10, 20, true, PackageLimits{});
  ASSERT_TRUE(b);
  EXPECT_NE(a, b);
  EXPECT_EQ(cache.size(), 2u);
  ASSERT_EQ(a->frames().size(), 1u);
  EXPECT_EQ(a->frames()[0].image.width, 16u);
  EXPECT_EQ(a->frames()[0].image.height, 16u);
  EXPECT_EQ(a->frames()[0].delay, gfx::STILL_FRAME_DELAY);
  EXPECT_EQ(b->frames()[0].image.width, 20u);
  EXPECT_NE(a->key(), b->key());

  const SharedAsset heart = testing::builtin("fun/heart");
  // The animation choice is part of what identifies an entry, so asking for the still first must
  // not spoil the moving request after it.
  const SharedPrepared still = cache.prepare(*heart, 8, 16, false, PackageLimits{});
  const SharedPrepared moving = cache.prepare(*heart, 8, 16, true, PackageLimits{});
  ASSERT_TRUE(still && moving);
  EXPECT_EQ(still->frames().size(), 1u);
  ASSERT_EQ(moving->frames().size(), 4u);
  // The four delays, 500, 180, 160 and 160 ms, make one round of a second.
  EXPECT_EQ(moving->duration(), std::chrono::milliseconds(1000));
  EXPECT_EQ(moving->frames()[0].delay, std::chrono::milliseconds(500));
}

TEST(MicroCache, FrameAt) {
  using std::chrono::milliseconds;
  std::vector<gfx::AnimationFrame> frames;
  // The frames end at 100, 300 and 600 ms, and the round then starts again.
  for (int ms : {100, 200, 300}) frames.push_back({solid(16, 16, 0, 0, 0), milliseconds(ms)});
  const Prepared prepared(frames, 1, 2, 1, 8, 16);
  struct Case {
    int at;
    FrameAt expected;
  };
  // Each result is a frame index and the time left on it. At 250 ms frame 1 runs until 300, so 50
  // remain; 650 wraps to 50, which is halfway through frame 0.
  const Case cases[] = {
      {0, {0, milliseconds(100)}},
      {250, {1, milliseconds(50)}},
      {650, {0, milliseconds(50)}},
      {599, {2, milliseconds(1)}},
  };
  for (const Case& c : cases) EXPECT_EQ(prepared.frame_at(milliseconds(c.at)), c.expected) << c.at;
  // A single frame has nothing to change to, so any time gives the default result, however late it
  // is.
  const Prepared single({{solid(16, 16, 0, 0, 0), milliseconds(100)}}, 1, 2, 1, 8, 16);
  EXPECT_EQ(single.frame_at(milliseconds(12345)), FrameAt{});
  // Delays that add up to zero leave no round to wrap the time into, so this case also gives the
  // default.
  const Prepared timeless({{solid(16, 16, 0, 0, 0), milliseconds(0)}, {solid(16, 16, 0, 0, 0), milliseconds(0)}},
                          1, 2, 1, 8, 16);
  EXPECT_EQ(timeless.frame_at(milliseconds(5)), FrameAt{});
}

TEST(MicroCache, UserCacheDir) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> variables;
    std::optional<std::string> expected;
  };
  // The first variable that is set and not empty wins. Only VORN_CACHE_DIR gets "micro" directly
  // below it; the general cache folders get "vorn" in between. With nothing set there is no
  // folder.
  const Case cases[] = {
      {{{"VORN_CACHE_DIR", "/v"}, {"XDG_CACHE_HOME", "/x"}, {"HOME", "/h"}}, "/v/micro"},
      {{{"VORN_CACHE_DIR", ""}, {"XDG_CACHE_HOME", "/tmp/c"}}, "/tmp/c/vorn/micro"},
      {{{"XDG_CACHE_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.cache/vorn/micro"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The lookup stands in for the environment, so the result does not depend on the machine
    // running the test.
    auto lookup = [&](const char* name) -> std::optional<std::string> {
      for (const auto& [key, value] : c.variables)
        if (key == name) return value;
      return std::nullopt;
    };
    EXPECT_EQ(user_cache_dir(lookup), c.expected);
  }
}

TEST(MicroCache, BudgetKeepsTheNewest) {
  // One prepared picture takes 16 x 16 x 4 = 1024 bytes. The first budget holds exactly one, the
  // second not even that, yet the newest entry must stay in both cases.
  for (std::uint64_t budget : {std::uint64_t{1024}, std::uint64_t{0}}) {
    ImageCache cache(budget, std::nullopt);
    SharedPrepared last;
    for (const char* name : {"dev/bug", "dev/branch", "fun/star"})
      last = cache.prepare(*testing::builtin(name), 8, 16, false, PackageLimits{});
    ASSERT_TRUE(last);
    EXPECT_EQ(cache.size(), 1u) << budget;
    EXPECT_EQ(cache.bytes(), 1024u);
    // Getting the same pointer back shows that the surviving entry is the last one prepared.
    EXPECT_EQ(cache.prepare(*testing::builtin("fun/star"), 8, 16, false, PackageLimits{}), last);
  }
}

TEST(MicroCache, UnusableAssetsGiveNothing) {
  ImageCache cache(CACHE_TEST_BUDGET, std::nullopt);
  // Added by code, without a package: fails once and is remembered.
  MicroAsset loose = testing::make_asset("t/loose", "no package");
  Variants variants;
  // The reference looks complete, but the asset has no package location to read the file from.
  variants.static_image = ImageRef{"static.png", SniffedFormat::Png, 16, 16, 1, 10};
  loose = std::move(loose).with_variants(variants);
  EXPECT_FALSE(cache.prepare(loose, 8, 16, false, PackageLimits{}));
  // The identity repeats the request in full: name, origin, file, 2 by 1 cells, cells of 8 by 16
  // pixels and no animation. A change to any of them would name another entry.
  EXPECT_TRUE(cache.failed(Identity{"t/loose", loose.origin().display(), "static.png", 2, 1, 8, 16, false}));
  EXPECT_FALSE(cache.prepare(loose, 8, 16, false, PackageLimits{}));

  // Only WebP: nothing, and nothing remembered.
  MicroAsset webp = testing::make_asset("t/webp", "webp only");
  Variants webp_variants;
  webp_variants.static_image = ImageRef{"a.webp", SniffedFormat::Webp, 16, 16, 1, 10};
  webp = std::move(webp).with_variants(webp_variants);
  EXPECT_FALSE(cache.prepare(webp, 8, 16, false, PackageLimits{}));
  EXPECT_FALSE(cache.failed(Identity{"t/webp", webp.origin().display(), "a.webp", 2, 1, 8, 16, false}));
}

TEST_F(MicroCacheDisk, AnimationFallbacks) {
  ImageCache cache(CACHE_TEST_BUDGET, std::nullopt);
  // No static image: the animation's first frame when animation is off.
  const ImageRef gif = write_gif("animation.gif", {solid(16, 16, 255, 0, 0), solid(16, 16, 0, 0, 255)});
  const MicroAsset only_animation = package_asset("t/anim", std::nullopt, gif);
  const SharedPrepared first = cache.prepare(only_animation, 8, 16, false, PackageLimits{});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->frames().size(), 1u);
  EXPECT_EQ(first->frames()[0].image.pixels[0], 255);  // red
  const SharedPrepared both = cache.prepare(only_animation, 8, 16, true, PackageLimits{});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->frames().size(), 2u);

  // A one-frame animation is prepared as a still image even with animation on.
  const ImageRef one = write_gif("one.gif", {solid(16, 16, 0, 255, 0)});
  const ImageRef still = write_png("static.png", solid(16, 16, 9, 9, 9));
  const SharedPrepared single =
      cache.prepare(package_asset("t/one", still, one), 8, 16, true, PackageLimits{});
  ASSERT_TRUE(single);
  EXPECT_EQ(single->frames().size(), 1u);
  // The green GIF has a red value of 0 and the PNG has 9, so this shows that the static file was
  // used.
  EXPECT_EQ(single->frames()[0].image.pixels[0], 9);
}

TEST_F(MicroCacheDisk, WritesPrivatelyAndReadsBack) {
  const ImageRef still = write_png("static.png", solid(16, 16, 10, 20, 30));
  const MicroAsset asset = package_asset("t/disk", still, std::nullopt);
  ImageCache cache(CACHE_TEST_BUDGET, disk());
  ASSERT_TRUE(cache.prepare(asset, 8, 16, false, PackageLimits{}));

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(disk())) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);  // no temporary file left behind
  EXPECT_EQ(files[0].extension(), ".png");
  // The name is a stem of 64 characters plus the four of ".png".
  EXPECT_EQ(files[0].filename().string().size(), 68u);
  struct stat st;
  ASSERT_EQ(::stat(disk().c_str(), &st), 0);
  // The mask removes the file type bits. The folder and the file must be open to their owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A later cache reads the disk file: replace it with another picture of the
  // right size to see that it is what comes back.
  write_bytes(files[0], *gfx::encode_png(solid(16, 16, 200, 0, 0)));
  // A new cache starts with empty memory, so it has to look at the disk; the first one would
  // return its stored picture with 10.
  ImageCache later(CACHE_TEST_BUDGET, disk());
  const SharedPrepared from_disk = later.prepare(asset, 8, 16, false, PackageLimits{});
  ASSERT_TRUE(from_disk);
  EXPECT_EQ(from_disk->frames()[0].image.pixels[0], 200);

  // A file of another size is ignored, and not rewritten since it exists.
  write_bytes(files[0], *gfx::encode_png(solid(8, 8, 200, 0, 0)));
  ImageCache third(CACHE_TEST_BUDGET, disk());
  const SharedPrepared decoded = third.prepare(asset, 8, 16, false, PackageLimits{});
  ASSERT_TRUE(decoded);
  // The 8 by 8 file does not fit the 16 by 16 request, so the value 10 comes from the package
  // image again.
  EXPECT_EQ(decoded->frames()[0].image.pixels[0], 10);
  // The size still equals that of the small picture, so the file was left as it was.
  EXPECT_EQ(fs::file_size(files[0]), gfx::encode_png(solid(8, 8, 200, 0, 0))->size());
}

TEST_F(MicroCacheDisk, RefusesFoldersOthersCanWriteAndHostileFiles) {
  const ImageRef still = write_png("static.png", solid(16, 16, 10, 20, 30));
  const MicroAsset asset = package_asset("t/disk", still, std::nullopt);
  fs::create_directories(disk());
  // The mode is set explicitly because the one given at creation depends on the umask.
  ASSERT_EQ(::chmod(disk().c_str(), 0777), 0);
  ImageCache open_folder(CACHE_TEST_BUDGET, disk());
  // A refused folder does not stop the picture from being prepared; it only means that nothing is
  // written there.
  ASSERT_TRUE(open_folder.prepare(asset, 8, 16, false, PackageLimits{}));
  EXPECT_TRUE(fs::is_empty(disk()));
  EXPECT_FALSE(usable_cache_folder(disk(), false));
  ASSERT_EQ(::chmod(disk().c_str(), 0700), 0);
  EXPECT_TRUE(usable_cache_folder(disk(), false));
  // A folder of another user (only a privileged test run can make one).
  if (::geteuid() == 0 && ::chown(disk().c_str(), 65534, 65534) == 0) {
    ImageCache foreign(CACHE_TEST_BUDGET, disk());
    ASSERT_TRUE(foreign.prepare(asset, 8, 16, false, PackageLimits{}));
    EXPECT_TRUE(fs::is_empty(disk()));
    EXPECT_FALSE(usable_cache_folder(disk(), false));
    // The owner is put back because the caches below must be able to use this folder.
    ASSERT_EQ(::chown(disk().c_str(), 0, 0), 0);
  }

  // A disk file whose header claims a huge size, and a link in its place, are
  // never decoded: the package image is.
  ImageCache first(CACHE_TEST_BUDGET, disk());
  ASSERT_TRUE(first.prepare(asset, 8, 16, false, PackageLimits{}));
  // The folder was empty before this prepare call, so the first entry is the file just written.
  const fs::path file = fs::directory_iterator(disk())->path();
  std::vector<std::uint8_t> huge = *gfx::encode_png(solid(16, 16, 1, 2, 3));
  // In a PNG the width is a big-endian number at bytes 16 to 19. Overwriting the upper two turns
  // 16 into more than two billion.
  huge[16] = huge[17] = 0x7F;  // width far beyond max_side
  write_bytes(file, huge);
  ImageCache second(CACHE_TEST_BUDGET, disk());
  const SharedPrepared decoded = second.prepare(asset, 8, 16, false, PackageLimits{});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->frames()[0].image.pixels[0], 10);

  // The old file has to go first, since a link cannot be created over an existing name.
  fs::remove(file);
  // The target is a proper picture of the requested size, so its content gives no cause to reject
  // it. A result of 10 and not 99 shows that the link itself was refused.
  write_bytes(root_ / "elsewhere.png", *gfx::encode_png(solid(16, 16, 99, 0, 0)));
  fs::create_symlink(root_ / "elsewhere.png", file);
  ImageCache third(CACHE_TEST_BUDGET, disk());
  const SharedPrepared linked = third.prepare(asset, 8, 16, false, PackageLimits{});
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->frames()[0].image.pixels[0], 10);
}

}  // namespace vorn_micro::cache_test
