/*
 * Checks how an asset package is described, written and read back. The helpers build a description
 * and a set of solid-colour frames; package_files turns these into named byte blobs held in
 * memory, while write_package puts them on disk as a folder or a single archive and loads the
 * result again before reporting success. Refusals are compared by error kind and message, and the
 * destination is inspected afterwards to show that a refused write leaves nothing behind. Tests
 * that touch the disk work in a TempDir of their own, so their results don't depend on each other.
 */
#include "vorn_micro/create.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "vorn/json.h"
#include "vorn_micro/micro_support.h"
#include "vorn_micro/package.h"
#include "vorn_micro/pipeline.h"
#include "vorn_micro/zip.h"

namespace vorn_micro::create_test {

using namespace vorn_micro::create;
using test::TempDir;
namespace graphics = vorn_art::graphics;

// Builds pipeline output without running the pipeline. A picture is cell_w * cols wide and one
// cell high, so the defaults give 16x16 pixels; rows play no part, which suits the one-row sizes
// used here. The red value is 40 * i, so neighbouring frames differ (0, 40, 80), and each frame
// lasts 100 ms.
pipeline::Processed processed(std::size_t frames, CellSize size = {2, 1}, std::uint32_t cell_w = 8,
                              std::uint32_t cell_h = 16) {
  pipeline::Processed out;
  out.size = size;
  out.cell = graphics::CellPixels{cell_w, cell_h};
  for (std::size_t i = 0; i < frames; ++i)
    out.frames.push_back({test::solid(cell_w * size.cols, cell_h, static_cast<std::uint8_t>(40 * i), 90, 200),
                          std::chrono::milliseconds(100)});
  return out;
}

// Fills in the optional fields. The alt text is padded with spaces on purpose: the manifest test
// expects it trimmed to "branching line".
PackageSpec full_spec() {
  PackageSpec spec("dev/branch", "  branching line  ");
  spec.aliases = {"dev/fork"};
  spec.emoji = "\xF0\x9F\x94\x80";
  spec.text = "Y";
  spec.version = "1.0.0";
  spec.license = "MIT";
  spec.author = "us";
  return spec;
}

TEST(PackageWriter, ManifestLayout) {
  // The order of the files matters, not just their presence: the manifest comes first, and the
  // archive test expects the same order for the entries.
  auto files = package_files(full_spec(), processed(2));
  ASSERT_TRUE(files.ok()) << files.error().message();
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0].first, "manifest.json");
  EXPECT_EQ((*files)[1].first, "static.png");
  EXPECT_EQ((*files)[2].first, "animation.gif");
  // The whole manifest is compared as one string, so key order, two-space indentation and the lack
  // of a final newline are all pinned. A new field or a reordered one has to be changed here too.
  const std::string manifest((*files)[0].second.begin(), (*files)[0].second.end());
  EXPECT_EQ(manifest, R"({
  "schema_version": 1,
  "name": "dev/branch",
  "alt": "branching line",
  "size": "2x1",
  "kind": "animated",
  "fallback": {
    "emoji": "🔀",
    "text": "Y"
  },
  "static": "static.png",
  "animation": "animation.gif",
  "aliases": [
    "dev/fork"
  ],
  "version": "1.0.0",
  "license": "MIT",
  "author": "us"
})");
  // With one frame and a bare description, absent values drop their keys altogether: no fallback
  // object, aliases, animation or version, rather than empty or null ones.
  auto still = package_files(PackageSpec("a", "x"), processed(1));
  ASSERT_TRUE(still.ok());
  ASSERT_EQ(still->size(), 2u);
  const std::string plain(still->front().second.begin(), still->front().second.end());
  EXPECT_EQ(plain, "{\n  \"schema_version\": 1,\n  \"name\": \"a\",\n  \"alt\": \"x\",\n  \"size\": \"2x1\",\n"
                   "  \"kind\": \"static\",\n  \"static\": \"static.png\"\n}");
}

TEST(PackageWriter, RefusedDescriptions) {
  // The emoji takes two cells, so it is refused for the 1x1 size given in its row; the other rows
  // use 2x1 so that the tested field is what fails.
  PackageSpec wide("a", "x");
  wide.emoji = "\xE2\x9C\x85";
  PackageSpec version("a", "x");
  version.version = "1\n2";
  PackageSpec alias("a", "x");
  alias.aliases = {"Bad"};
  const struct {
    PackageSpec spec;
    CellSize size;
    MicroError error;
  } cases[] = {
      {wide, {1, 1}, MicroError(MicroErrorKind::InvalidFallback,
                                "micro asset fallback \"\xE2\x9C\x85\" is 2 cells wide; it must fit 1 columns")},
      {version, {2, 1}, MicroError(MicroErrorKind::InvalidPackage, "the version holds control characters")},
      {alias, {2, 1}, MicroError(MicroErrorKind::InvalidName, "Bad")},
      {PackageSpec("A", "x"), {2, 1}, MicroError(MicroErrorKind::InvalidName, "A")},
      {PackageSpec("a", ""), {2, 1}, MicroError(MicroErrorKind::InvalidAlt, "micro asset alt text is required")},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case keeps "out" absent beforehand, so the last check proves that
    // this refused write created nothing.
    TempDir dir;
    auto written = write_package(dir / "out", c.spec, processed(1, c.size), false);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), c.error);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  }
}

TEST(PackageWriter, WrittenPackagesLoadBack) {
  for (const bool archive : {false, true}) {
    for (const std::size_t frames : {std::size_t(1), std::size_t(3)}) {
      TempDir dir;
      // The slash in the asset name becomes a dot, giving one path component: "dev/branch" maps to
      // "dev.branch", plus ".vornmicro" for an archive. The nested/layer folders don't exist yet,
      // so the write also depends on missing parents being made.
      const std::string destination = package_path(dir / "nested/layer", "dev/branch", archive);
      EXPECT_EQ(destination, dir / (archive ? "nested/layer/dev.branch.vornmicro" : "nested/layer/dev.branch"));
      auto written = write_package(destination, full_spec(), processed(frames), archive);
      ASSERT_TRUE(written.ok()) << written.error().message();
      EXPECT_EQ(written->name(), "dev/branch");
      EXPECT_EQ(written->kind(), frames > 1 ? AssetKind::Animated : AssetKind::Static);
      EXPECT_EQ(written->variants().animation.has_value(), frames > 1);
      EXPECT_EQ(written->origin().layer, Layer::User);
      EXPECT_EQ(written->origin().location,
                archive ? PackageLocation::archive(destination, "") : PackageLocation::dir(destination));
      // Loaded a second time under another layer, to show that the files on disk stand on their
      // own and that write_package's result didn't merely echo its input.
      auto again = package::load_package(destination, Layer::Project, package::PackageLimits{});
      ASSERT_TRUE(again.ok()) << again.error().message();
      EXPECT_EQ(again->aliases(), std::vector<std::string>{"dev/fork"});
      if (archive) {
        // Entries in file order, each dated 1980-01-01 00:00:00.
        const int fd = ::open(destination.c_str(), O_RDONLY);
        std::string error;
        auto reader = zip::Reader::open(fd, error);
        ASSERT_TRUE(reader) << error;
        ASSERT_EQ(reader->count(), frames > 1 ? 3u : 2u);
        const char* names[] = {"manifest.json", "static.png", "animation.gif"};
        for (std::uint64_t i = 0; i < reader->count(); ++i) {
          zip::Entry entry;
          ASSERT_TRUE(reader->entry(i, entry, error));
          EXPECT_EQ(entry.name, names[i]);
          std::tm tm{};
          // ZIP's classic timestamps carry no time zone, so the date is checked in local time.
          // tm_year counts from 1900 and tm_mon from 0, hence 80 and 0 for January 1980. A fixed
          // date keeps the time of writing out of the archive.
          localtime_r(&entry.mtime, &tm);
          EXPECT_EQ(tm.tm_year, 80);
          EXPECT_EQ(tm.tm_mon, 0);
          EXPECT_EQ(tm.tm_mday, 1);
          EXPECT_EQ(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec, 0);
        }
      }
    }
  }
}

TEST(PackageWriter, ExistingDestinationsAndFailedChecks) {
  TempDir dir;
  test::write_file(dir / "file", "keep");
  std::filesystem::create_directories(dir / "folder");
  // A link to a missing target looks absent to a check that follows links, yet the path is taken.
  // It must be refused like the others, and "nowhere" must not appear through it.
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  for (const char* name : {"file", "folder", "dangling"})
    for (const bool archive : {false, true}) {
      auto written = write_package(dir / name, PackageSpec("a", "x"), processed(1), archive);
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error(), MicroError(MicroErrorKind::Io, dir / name + " already exists"));
    }
  EXPECT_EQ(test::bytes_of("keep"), [&] {
    std::ifstream in(dir / "file", std::ios::binary);
    return test::Bytes(std::istreambuf_iterator<char>(in), {});
  }());
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  // A picture larger than the reader's side limit is written, refused on
  // loading back, and removed again.
  for (const bool archive : {false, true}) {
    // Four columns of 80 pixels make a picture 320 wide and 300 high, over the limit on both
    // sides. The second pass reuses the same path, so it gets TooLarge rather than "already
    // exists" because the first pass cleaned up.
    auto written = write_package(dir / "huge", PackageSpec("a", "x"), processed(1, {4, 1}, 80, 300), archive);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind, MicroErrorKind::TooLarge);
    EXPECT_EQ(written.error().message(),
              (archive ? dir / "huge!static.png" : dir / "huge/static.png") + " is 320x300 pixels; the limit is 256 on each side");
    // symlink_status looks at the path itself without following it, so a leftover link would be
    // noticed as well.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "huge")));
  }
  EXPECT_EQ(package_path(dir.path(), "a/b/c", true), dir / "a.b.c.vornmicro");
}

}  // namespace vorn_micro::create_test
