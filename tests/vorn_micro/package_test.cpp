/*
 * Feeds packages and packs to the reader from folders, zip archives and an in-memory table, and
 * pins what loads and how a refusal is worded. Most tests lay out their input in a TempDir, call
 * load, load_package or load_pack on it, then compare the asset, its origin or the error. Two
 * tests go below that level: one to the path normaliser, one to the descriptor-based open. An
 * origin that came from a load is also handed back to read_file, which must return the same bytes.
 * Messages that name a file on disk hold the temporary path, so their expected text is put
 * together at run time.
 */
#include "vorn_micro/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "vorn_micro/beneath.h"
#include "vorn_micro/micro_support.h"

namespace vorn_micro::package_test {

using namespace vorn_micro::package;

using test::Bytes;
using test::TempDir;

// Default bounds shared by the tests. The expected messages spell out their values (240 frames,
// 512 entries, 2097152 bytes a file), so changing a default means changing those texts too. A test
// that needs another bound builds its own PackageLimits and sets one field.
const PackageLimits LIMITS;

// The manifest and static.png are written before the extra files, so a manifest can name
// static.png without the caller passing it. The returned asset's location points into dir, which
// stays with the caller so that images can be read again later.
MicroResult<MicroAsset> load_dir_package(const TempDir& dir, std::string_view manifest_text,
                                         const std::vector<std::pair<std::string, Bytes>>& files = {}) {
  test::write_file(dir / "pkg/manifest.json", manifest_text);
  test::write_file(dir / "pkg/static.png", test::png());
  for (const auto& [name, bytes] : files) test::write_file(dir / ("pkg/" + name), bytes);
  return load_package(dir / "pkg", Layer::User, LIMITS);
}

// The manifest gives no kind, so Animated has to come from the presence of an animation. The alt
// text loses its outer blanks, and the alias equal to the package's own name is dropped, which
// leaves one of the two.
TEST(PackageReader, FolderPackage) {
  TempDir dir;
  auto asset = load_dir_package(
      dir,
      R"({"schema_version": 1, "name": "dev/bug", "alt": " green bug ", "size": "1x1", "static": "static.png",
          "animation": "anim.gif", "fallback": {"emoji": "#", "text": "b"}, "aliases": ["dev/insect", "dev/bug"],
          "version": "1.0", "license": "MIT", "author": "us"})",
      {{"anim.gif", test::gif(3)}});
  ASSERT_TRUE(asset.ok()) << asset.error().message();
  EXPECT_EQ(asset->name(), "dev/bug");
  EXPECT_EQ(asset->alt(), "green bug");
  EXPECT_EQ(asset->size(), (CellSize{1, 1}));
  EXPECT_EQ(asset->kind(), AssetKind::Animated);
  EXPECT_EQ(asset->emoji(), "#");
  EXPECT_EQ(asset->aliases(), std::vector<std::string>{"dev/insect"});
  EXPECT_EQ(asset->version(), "1.0");
  ASSERT_TRUE(asset->variants().static_image.has_value());
  // The manifest states none of these numbers; they are read from the file: 16 x 16 pixels, one
  // frame and the byte length of the PNG. The "1x1" in the manifest counts terminal cells, not
  // pixels.
  EXPECT_EQ(*asset->variants().static_image, (ImageRef{"static.png", SniffedFormat::Png, 16, 16, 1, test::png().size()}));
  ASSERT_TRUE(asset->variants().animation.has_value());
  EXPECT_EQ(asset->variants().animation->frames, 3u);
  // The empty first field means the package was loaded by itself. A package reached through a pack
  // carries the pack's name there, as the Packs test shows.
  EXPECT_EQ(asset->origin(), (Origin{std::nullopt, PackageLocation::dir(dir / "pkg"), Layer::User}));
  // The image is read again through its location.
  auto bytes = read_file(asset->origin().location.value(), "static.png", LIMITS);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, test::png());
}

TEST(PackageReader, ManifestFields) {
  // 241 entries are one over the limit of 240. They repeat a single file, so the limit must count
  // list entries and not distinct files. The test on i leaves out the comma before the first
  // entry.
  const std::string big_gif_frames = [] {
    std::string list = "[";
    for (int i = 0; i < 241; ++i) list += std::string(i ? "," : "") + "\"static.png\"";
    return list + "]";
  }();
  // schema_version 1.0 is refused although it equals 1, because the value has to be written as an
  // integer. Unknown keys are refused at the top level and in fallback, but ignored inside size. A
  // size without rows gets one row, which is why cols 9 is reported as 9x1. An explicit null for
  // fallback, aliases or kind loads as if the field were absent.
  const struct {
    std::string manifest;
    // In a case that loads, this is value-initialised and not compared, since the loop moves on
    // before the check.
    MicroErrorKind kind;
    std::string message;  // after "LABEL: " when it starts with ':' ; empty: loads
  } cases[] = {
      {test::manifest("a", R"("fallback": null, "aliases": null, "kind": null)"), {}, ""},
      {test::manifest("a", R"("size": {"cols": 2})"), {}, ""},
      {test::manifest("a", R"("size": {"cols": 3, "rows": 1, "other": true})"), {}, ""},
      {R"({"schema_version": 1.0, "name": "a", "alt": "x", "static": "static.png"})", MicroErrorKind::InvalidPackage,
       ": unsupported schema_version 1.0; this release reads 1"},
      {R"({"schema_version": "1", "name": "a", "alt": "x", "static": "static.png"})", MicroErrorKind::InvalidPackage,
       ": unsupported schema_version \"1\"; this release reads 1"},
      {R"({"schema_version": null, "name": "a", "alt": "x", "static": "static.png"})", MicroErrorKind::InvalidPackage,
       ": unsupported schema_version null; this release reads 1"},
      {R"({"name": "a", "alt": "x", "static": "static.png"})", MicroErrorKind::InvalidPackage,
       ": missing schema_version"},
      {test::manifest("a", R"("emoji": "x")"), MicroErrorKind::InvalidPackage, ": unknown field \"emoji\""},
      {test::manifest("a", R"("size": {"cols": 2.0})"), MicroErrorKind::InvalidSize, ": size.cols is out of range"},
      {test::manifest("a", R"("size": {"cols": -1})"), MicroErrorKind::InvalidSize, ": size.cols is out of range"},
      {test::manifest("a", R"("size": {"cols": 65536})"), MicroErrorKind::InvalidSize, ": size.cols is out of range"},
      {test::manifest("a", R"("size": {"rows": 1})"), MicroErrorKind::InvalidSize, ": size.cols must be a number"},
      {test::manifest("a", R"("size": {"cols": 2, "rows": "1"})"), MicroErrorKind::InvalidSize,
       ": size.rows must be a number"},
      {test::manifest("a", R"("size": {"cols": 9})"), MicroErrorKind::InvalidSize,
       ": micro asset size 9x1: at most 4 columns"},
      {test::manifest("a", R"("size": "2 x 1")"), MicroErrorKind::InvalidSize,
       ": micro asset size \"2 x 1\": write columns x rows, like \"2x1\""},
      {test::manifest("a", R"("size": 2)"), MicroErrorKind::InvalidSize,
       ": size must be \"COLSxROWS\" or {\"cols\": …, \"rows\": …}"},
      {R"({"schema_version": 1, "alt": "x", "static": "static.png"})", MicroErrorKind::InvalidPackage,
       ": missing \"name\""},
      {R"({"schema_version": 1, "name": 5, "alt": "x", "static": "static.png"})", MicroErrorKind::InvalidPackage,
       ": \"name\" must be a string"},
      {R"({"schema_version": 1, "name": "a", "alt": "x"})", MicroErrorKind::InvalidPackage, ": missing \"static\""},
      {R"({"schema_version": 1, "name": "Bad", "alt": "x", "static": "static.png"})", MicroErrorKind::InvalidName, "Bad"},
      {R"({"schema_version": 1, "name": "a", "alt": " ", "static": "static.png"})", MicroErrorKind::InvalidPackage,
       ": micro asset alt text is required"},
      {test::manifest("a", R"("version": "1\u001b[2J")"), MicroErrorKind::InvalidPackage,
       ": \"version\" holds control characters"},
      {test::manifest("a", R"("fallback": "x")"), MicroErrorKind::InvalidPackage,
       ": fallback must be an object with \"emoji\" and/or \"text\""},
      {test::manifest("a", R"("fallback": {"emoji": "x", "tone": "y"})"), MicroErrorKind::InvalidPackage,
       ": fallback: unknown field \"tone\""},
      {test::manifest("a", R"("fallback": {"text": "wide"})"), MicroErrorKind::InvalidPackage,
       ": micro asset fallback \"wide\" is 4 cells wide; it must fit 2 columns"},
      {test::manifest("a", R"("aliases": [1])"), MicroErrorKind::InvalidPackage,
       ": \"aliases\" must be a list of strings"},
      {test::manifest("a", R"("aliases": ["Up"])"), MicroErrorKind::InvalidName, "Up"},
      {test::manifest("a", R"("kind": "moving")"), MicroErrorKind::InvalidPackage,
       ": unknown kind \"moving\": use \"static\" or \"animated\""},
      {test::manifest("a", R"("kind": "animated")"), MicroErrorKind::InvalidPackage,
       ": micro asset \"a\" is animated but has no animation or frames"},
      {test::manifest("a", R"("animation": "static.png")"), MicroErrorKind::InvalidImage,
       "static.png is a still PNG; an animation is a GIF, APNG or WebP"},
      {test::manifest("a", "", "anim.gif"), MicroErrorKind::InvalidImage,
       "anim.gif is animated; the static image and frames must be still images"},
      {test::manifest("a", "", "photo.jpg"), MicroErrorKind::InvalidImage,
       "photo.jpg: not a PNG, APNG, GIF or WebP image"},
      {test::manifest("a", "", "../up.png"), MicroErrorKind::UnsafePath,
       "unsafe path \"../up.png\": `..` leads out of the package"},
      {test::manifest("a", "", "missing.png"), MicroErrorKind::Io, "missing.png: No such file or directory (os error 2)"},
      {test::manifest("a", R"("frames": )" + big_gif_frames), MicroErrorKind::TooLarge, ": more than 240 frames"},
      {test::manifest("a", "", "wide.png"), MicroErrorKind::TooLarge,
       "wide.png is 257x16 pixels; the limit is 256 on each side"},
      {"{\"schema_version\": 1,", MicroErrorKind::InvalidPackage, ": invalid JSON: "},
      {"[1]", MicroErrorKind::InvalidPackage, ": not a JSON object"},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps the files of one case from affecting the next.
    TempDir dir;
    // The extra files are written for every case, whichever of them the manifest names. photo.jpg
    // holds just the six opening bytes of a JPEG, so it is the format that gets refused, and
    // wide.png is one pixel over the limit on one side.
    auto asset = load_dir_package(dir, c.manifest,
                                  {{"anim.gif", test::gif(2)}, {"photo.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}},
                                   {"wide.png", test::png(257, 16)}});
    if (c.message.empty()) {
      // GoogleTest evaluates the streamed text only when the check fails, so error() is not called
      // here on an asset that loaded.
      EXPECT_TRUE(asset.ok()) << c.manifest << ": " << asset.error().message();
      continue;
    }
    ASSERT_FALSE(asset.ok()) << c.manifest;
    EXPECT_EQ(asset.error().kind, c.kind) << c.manifest << ": " << asset.error().message();
    std::string expected = c.message;
    // The path is joined before the text is added, because / binds tighter than +. The entry ":
    // size.cols is out of range" thus becomes the full path of pkg/manifest.json followed by that
    // text. Image, size and I/O errors without a leading colon start with the image's own name and
    // get only the folder in front. Unsafe path and name errors stay as written in the table.
    if (expected.starts_with(':')) expected = dir / "pkg/manifest.json" + expected;
    else if (c.kind == MicroErrorKind::InvalidImage || c.kind == MicroErrorKind::TooLarge || c.kind == MicroErrorKind::Io)
      expected = dir / "pkg/" + expected;
    // For a bad name the table holds the name alone, so it is compared with the error's text field
    // and not with the full message.
    if (c.kind == MicroErrorKind::InvalidName) {
      EXPECT_EQ(asset.error().text, expected);
    } else if (expected.ends_with(": ")) {
      // Only the broken JSON case ends in a colon and a blank. What follows is detail the table
      // does not spell out, so just the prefix is pinned.
      EXPECT_TRUE(asset.error().message().starts_with(expected)) << asset.error().message();
    } else {
      EXPECT_EQ(asset.error().message(), expected);
    }
  }
}

TEST(PackageReader, FrameAndDecodedTotals) {
  TempDir dir;
  // The animation alone reaches 240 frames and the package still loads, so the static image does
  // not count towards the frame limit.
  auto fits = load_dir_package(dir, test::manifest("a", R"("animation": "anim.gif")"), {{"anim.gif", test::gif_blocks(240, 2, 2)}});
  EXPECT_TRUE(fits.ok()) << fits.error().message();
  TempDir more;
  // One still listed under frames raises the sum to 241. Neither source is over the limit by
  // itself, so the refusal has to come from adding them, and "in all" tells it apart from a single
  // list that is too long.
  auto over = load_dir_package(more, test::manifest("a", R"("animation": "anim.gif", "frames": ["static.png"])"),
                               {{"anim.gif", test::gif_blocks(240, 2, 2)}});
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message(), more / "pkg/manifest.json: more than 240 frames in all");
  // 256 x 256 x 4 bytes a frame: 128 frames in all fit in 32 MiB, 129 do not.
  for (const std::size_t frames : {127u, 128u}) {
    TempDir big;
    test::write_file(big / "pkg/anim.gif", test::gif_blocks(frames, 256, 256));
    test::write_file(big / "pkg/manifest.json",
                     R"({"schema_version": 1, "name": "a", "alt": "x", "static": "big.png", "animation": "anim.gif"})");
    // The static image has the same dimensions as an animation frame, so it costs as much as one
    // more frame once decoded.
    test::write_file(big / "pkg/big.png", test::png(256, 256));
    auto loaded = load_package(big / "pkg", Layer::User, LIMITS);
    // Unlike in the frame limit, the static image counts here: (127 + 1) x 262144 = 33554432
    // bytes, which is exactly the limit and allowed. With 128 animation frames the sum is 129 x
    // 262144 = 33816576, the figure in the message.
    if (frames == 127) {
      EXPECT_TRUE(loaded.ok()) << loaded.error().message();
    } else {
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error().message(),
                big / "pkg/manifest.json: its images take 33816576 bytes decoded; the limit is 33554432");
    }
  }
}

TEST(PackageReader, PackageOrPack) {
  TempDir dir;
  test::package_dir(dir / "both", "a");
  test::write_file(dir / "both/pack.json", R"({"schema_version": 1, "name": "p"})");
  // A folder that holds both files is read as a package: manifest.json takes precedence over
  // pack.json.
  auto both = load(dir / "both", Layer::User, LIMITS);
  ASSERT_TRUE(both.ok());
  EXPECT_TRUE(std::holds_alternative<MicroAsset>(*both));
  std::filesystem::create_directories(dir / "none");
  EXPECT_EQ(load(dir / "none", Layer::User, LIMITS).error(),
            MicroError(MicroErrorKind::InvalidPackage, dir / "none: no manifest.json or pack.json"));
  // The manifest sits one folder down. Only the root of the archive is searched, so a zip that
  // wraps the package in an enclosing folder is refused.
  test::write_file(dir / "nested.zip", test::zip_of({{"top/manifest.json", test::bytes_of(test::manifest("a"))},
                                                     {"top/static.png", test::png()}}));
  EXPECT_EQ(load(dir / "nested.zip", Layer::User, LIMITS).error(),
            MicroError(MicroErrorKind::InvalidPackage, dir / "nested.zip: no manifest.json or pack.json"));
  // load_pack and load_package first work out what the path holds, so asking for the wrong sort
  // yields a message that says what was found, not one about a missing file.
  EXPECT_EQ(load_pack(dir / "both", Layer::User, LIMITS).error().message(), dir / "both is a package, not a pack");
  test::write_file(dir / "pk/pack.json", R"({"schema_version": 1, "name": "p"})");
  EXPECT_EQ(load_package(dir / "pk", Layer::User, LIMITS).error().message(), dir / "pk is a pack, not a package");
  EXPECT_EQ(load(dir / "gone", Layer::User, LIMITS).error().message(),
            dir / "gone: No such file or directory (os error 2)");
  // A plain open of a FIFO for reading blocks until a writer appears. The reader has to recognise
  // the file type without such a wait, or this test would hang.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(load(dir / "fifo", Layer::User, LIMITS).error().message(),
            dir / "fifo is not a regular file or a directory");
  // Paths in messages are made inert.
  std::filesystem::create_directories(dir / "evil\x1b[31m");
  // A terminal that printed the raw escape byte would act on it. The message shows the visible
  // symbol U+241B in its place, and the rest of the sequence, [31m, stays as ordinary text.
  EXPECT_EQ(load(dir / "evil\x1b[31m", Layer::User, LIMITS).error().message(),
            dir / "evil\xE2\x90\x9B[31m: no manifest.json or pack.json");
}

TEST(PackageReader, Packs) {
  TempDir dir;
  // Listed packages succeed or fail one by one. Of these six, two load and four land in rejected,
  // and both lists keep the order given here.
  test::write_file(dir / "pk/pack.json", R"({"schema_version": 1, "name": "tools", "version": "2", "description": "d",
      "packages": ["good", "bad", "zipped.vornmicro", "missing", "../out", "escape.zip"]})");
  test::package_dir(dir / "pk/good", "tools/good");
  test::package_dir(dir / "pk/bad", "Tools/Bad");
  // A listed package may be an archive as well as a folder, here with the suffix .vornmicro. Its
  // manifest sits at the root of the archive.
  test::write_file(dir / "pk/zipped.vornmicro", test::zip_of({{"manifest.json", test::bytes_of(test::manifest("tools/zip"))},
                                                               {"static.png", test::png()}}));
  // This archive would load if it lay inside the pack, so the link that leads out to it is the
  // only reason for its refusal.
  test::write_file(dir / "outside.zip", test::zip_of({{"manifest.json", test::bytes_of(test::manifest("tools/out"))},
                                                       {"static.png", test::png()}}));
  std::filesystem::create_symlink(dir / "outside.zip", dir / "pk/escape.zip");
  auto pack = load_pack(dir / "pk", Layer::Project, LIMITS);
  ASSERT_TRUE(pack.ok()) << pack.error().message();
  EXPECT_EQ(pack->name, "tools");
  EXPECT_EQ(pack->version, "2");
  ASSERT_EQ(pack->assets.size(), 2u);
  EXPECT_EQ(pack->assets[0].name(), "tools/good");
  // The first field is the name from pack.json, and the layer passed to load_pack is handed down
  // to the packages it loads.
  EXPECT_EQ(pack->assets[0].origin(), (Origin{"tools", PackageLocation::dir(dir / "pk/good"), Layer::Project}));
  EXPECT_EQ(pack->assets[1].name(), "tools/zip");
  EXPECT_EQ(pack->assets[1].origin().location->kind, PackageLocation::Kind::Archive);
  ASSERT_EQ(pack->rejected.size(), 4u);
  // The first member is the entry as listed in pack.json, "bad", and not the name in that
  // package's manifest, "Tools/Bad". An entry such as "missing" has no manifest to take a name
  // from.
  EXPECT_EQ(pack->rejected[0].first, "bad");
  EXPECT_EQ(pack->rejected[0].second.kind, MicroErrorKind::InvalidName);
  EXPECT_EQ(pack->rejected[1].second.message(), dir / "pk/missing: no such package");
  EXPECT_EQ(pack->rejected[2].second.message(), "unsafe path \"../out\": `..` leads out of the package");
  EXPECT_EQ(pack->rejected[3].second.message(), dir / "pk/escape.zip links out of the pack");

  // A fault in pack.json itself fails the whole load, in contrast to a faulty listed package,
  // which only adds to rejected.
  const struct {
    std::string pack_json;
    std::string message;
  } refused[] = {
      {R"({"schema_version": 1, "name": "p", "extra": 1})", ": unknown field \"extra\""},
      {R"({"schema_version": 2, "name": "p"})", ": unsupported schema_version 2; this release reads 1"},
      {R"({"schema_version": 1, "name": "p", "author": "a\u0007"})", ": \"author\" holds control characters"},
      {R"({"schema_version": 1, "name": "p", "packages": "a"})", ": \"packages\" must be a list of strings"},
  };
  for (const auto& c : refused) {
    TempDir d;
    test::write_file(d / "p/pack.json", c.pack_json);
    EXPECT_EQ(load_pack(d / "p", Layer::User, LIMITS).error().message(), d / "p/pack.json" + c.message);
  }
  // The pack lists six packages. With a limit of one it is refused as a whole; the list is not cut
  // down to its first entry.
  PackageLimits few;
  few.max_packages = 1;
  EXPECT_EQ(load_pack(dir / "pk", Layer::User, few).error().message(), dir / "pk/pack.json: more than 1 packages");
  TempDir bad_name;
  test::write_file(bad_name / "p/pack.json", R"({"schema_version": 1, "name": "P Q"})");
  // An invalid pack name gives an error that carries the bare name, without the path of pack.json
  // in front.
  EXPECT_EQ(load_pack(bad_name / "p", Layer::User, LIMITS).error(), MicroError(MicroErrorKind::InvalidName, "P Q"));
}

TEST(PackageReader, SafeRelative) {
  // Where two rules are broken, one decides the message: "c:\x01" has a colon and a control
  // character and is refused for the colon. A single trailing slash is dropped, so "a/" becomes
  // "a", but "a//" still has an empty segment. The NUL case passes its length, since a string
  // built from the bare literal would end after the "a".
  const struct {
    std::string path;
    std::string result;  // normalised, or the reason
    bool ok;
  } cases[] = {
      {"a/b.png", "a/b.png", true},
      {"a/", "a", true},
      {"", "empty", false},
      {"/etc/passwd", "absolute", false},
      {"a\\b", "backslashes, colons and NULs are not allowed", false},
      {"c:\x01", "backslashes, colons and NULs are not allowed", false},
      {std::string("a\0b", 3), "backslashes, colons and NULs are not allowed", false},
      {"a\x1b", "control characters are not allowed", false},
      {"../a", "`..` leads out of the package", false},
      {"a/../../b", "`..` leads out of the package", false},
      {"./a", "empty or `.` segment", false},
      {"a//b", "empty or `.` segment", false},
      {"a//", "empty or `.` segment", false},
  };
  for (const auto& c : cases) {
    auto got = safe_relative(c.path);
    // The fatal check matters: on a mismatch the lines below would read the value of a failed
    // result or the error of a good one.
    ASSERT_EQ(got.ok(), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(*got, c.result);
    } else {
      // The expected text is built with quoted_form, so this loop pins the reason and leaves the
      // quoting of odd bytes to that function.
      EXPECT_EQ(got.error(), MicroError(MicroErrorKind::UnsafePath,
                                        "unsafe path " + quoted_form(c.path) + ": " + c.result));
    }
  }
}

TEST(PackageReader, FolderLinksAndSpecialFiles) {
  TempDir dir;
  // The file outside the package is a valid PNG, so its place on disk is the only thing that can
  // make the load fail.
  test::write_file(dir / "secret.png", test::png());
  test::write_file(dir / "pkg/inner/real.png", test::png());
  test::write_file(dir / "pkg/manifest.json", test::manifest("a", "", "out.png"));
  std::filesystem::create_symlink(dir / "secret.png", dir / "pkg/out.png");
  // A relative target is resolved from the folder that holds the link, so this one ends at
  // pkg/inner/real.png. Links are accepted as long as they stay within the package.
  std::filesystem::create_symlink("inner/real.png", dir / "pkg/in.png");
  auto out = load_package(dir / "pkg", Layer::User, LIMITS);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), MicroError(MicroErrorKind::UnsafePath, dir / "pkg/out.png links out of the package"));
  // Rewriting the manifest is enough to switch cases. The link out.png is still in the folder and
  // still leads outside, but files the manifest does not name do not stop the load.
  test::write_file(dir / "pkg/manifest.json", test::manifest("a", "", "in.png"));
  EXPECT_TRUE(load_package(dir / "pkg", Layer::User, LIMITS).ok());
  // A FIFO is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "pkg/pipe.png").c_str(), 0600), 0);
  test::write_file(dir / "pkg/manifest.json", test::manifest("a", "", "pipe.png"));
  EXPECT_EQ(load_package(dir / "pkg", Layer::User, LIMITS).error(),
            MicroError(MicroErrorKind::Io, dir / "pkg/pipe.png is not a file"));
  test::write_file(dir / "pkg/manifest.json", test::manifest("a", "", "inner"));
  EXPECT_EQ(load_package(dir / "pkg", Layer::User, LIMITS).error().message(), dir / "pkg/inner is not a file");
  PackageLimits small;
  // The manifest is longer than 10 bytes and is still read, so this bound applies to the image and
  // not to manifest.json. The manifest has a bound of its own, which shows as 65536 bytes in the
  // archive tests.
  small.max_file_bytes = 10;
  test::write_file(dir / "pkg/manifest.json", test::manifest("a"));
  test::write_file(dir / "pkg/static.png", test::png());
  EXPECT_EQ(load_package(dir / "pkg", Layer::User, small).error(),
            MicroError(MicroErrorKind::TooLarge, dir / "pkg/static.png is larger than 10 bytes"));
}

// A link put in place after the path was checked still cannot lead out: the
// open itself stays beneath the package folder.
TEST(PackageReader, OpenBeneathRefusesSwappedLinks) {
  TempDir dir;
  test::write_file(dir / "outside.txt", "secret");
  test::write_file(dir / "root/inside.txt", "fine");
  std::filesystem::create_symlink(dir / "outside.txt", dir / "root/swapped");
  std::filesystem::create_directories(dir / "root/sub");
  std::filesystem::create_symlink("../../outside.txt", dir / "root/sub/up");
  // The temporary path may itself run through links. Resolving it makes root the real path of the
  // folder that root_fd stands for, and open_beneath is given both.
  const std::string root = std::filesystem::canonical(dir / "root").string();
  // O_PATH gives a descriptor that only marks a place in the tree and cannot be read from, which
  // is enough as the base for opening other paths.
  const int root_fd = ::open(root.c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(root_fd, 0);
  for (const char* path : {"swapped", "sub/up", "../outside.txt"}) {
    // Starts as the opposite of the expected value, as it also does for inside.txt below, so the
    // check fails if open_beneath leaves it untouched.
    bool escaped = false;
    const int fd = detail::open_beneath(root_fd, root, path, escaped);
    // A fatal ASSERT would return from the test at once and leave root_fd open, and fd too if the
    // open had succeeded.
    EXPECT_LT(fd, 0) << path;
    EXPECT_TRUE(escaped) << path;
    if (fd >= 0) ::close(fd);
  }
  bool escaped = true;
  const int fd = detail::open_beneath(root_fd, root, "inside.txt", escaped);
  EXPECT_GE(fd, 0);
  EXPECT_FALSE(escaped);
  if (fd >= 0) ::close(fd);
  ::close(root_fd);
}

TEST(PackageReader, ArchiveRefusals) {
  const Bytes manifest = test::bytes_of(test::manifest("a"));
  std::vector<test::RawEntry> many;
  for (int i = 0; i < 513; ++i) many.push_back({"f" + std::to_string(i), test::bytes_of("x")});
  // Some of these archives have no manifest.json, yet the error is about an entry, so the entry
  // list is checked before a package is looked for. big.png holds one byte but declares 2097153,
  // one over the limit, and the declared size is enough to refuse it. "a/" and "a" clash because
  // they are one name without the trailing slash. The link case puts the Unix mode of a symbolic
  // link, octal 120777, in the upper 16 bits, where zip keeps it.
  const struct {
    const char* what;
    Bytes archive;
    MicroErrorKind kind;
    std::string message;  // after "ARCHIVE"
  } cases[] = {
      {"513 entries", test::raw_zip(many), MicroErrorKind::TooLarge, " has more than 512 entries"},
      {"traversal", test::raw_zip({{"manifest.json", manifest}, {"../evil", test::bytes_of("x")}}),
       MicroErrorKind::UnsafePath, ": unsafe path \"../evil\": `..` leads out of the package"},
      {"absolute", test::raw_zip({{"/etc/x", test::bytes_of("x")}}), MicroErrorKind::UnsafePath,
       ": unsafe path \"/etc/x\": absolute"},
      {"symbolic link", test::raw_zip({{"manifest.json", manifest}, {"link", test::bytes_of("/etc/passwd"), false, 0, 0120777u << 16}}),
       MicroErrorKind::UnsafePath, ": \"link\" is a symbolic link"},
      {"encrypted", test::raw_zip({{"manifest.json", manifest, false, 1}}), MicroErrorKind::InvalidPackage,
       ": \"manifest.json\" is encrypted"},
      {"declared too large", test::raw_zip({{"manifest.json", manifest}, {"big.png", test::bytes_of("x"), false, 0, 0, 2097153}}),
       MicroErrorKind::TooLarge, ": \"big.png\" is larger than 2097152 bytes"},
      {"folder and file of one name", test::raw_zip({{"a/", {}}, {"a", test::bytes_of("x")}}),
       MicroErrorKind::InvalidPackage, ": \"a\" appears twice"},
      {"not a zip", test::bytes_of("just text, no archive"), MicroErrorKind::Io, ": Not a zip archive"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    test::write_file(dir / "a.zip", c.archive);
    auto got = load(dir / "a.zip", Layer::User, LIMITS);
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error(), MicroError(c.kind, dir / "a.zip" + c.message)) << c.what;
  }
  // An archive over 8 MiB is refused by its size alone.
  TempDir dir;
  // One byte over 8 x 1024 x 1024. Zero bytes are no zip, so getting TooLarge instead of "Not a
  // zip archive" shows that the size is checked before the content.
  test::write_file(dir / "huge.zip", Bytes(8388609, 0));
  EXPECT_EQ(load(dir / "huge.zip", Layer::User, LIMITS).error(),
            MicroError(MicroErrorKind::TooLarge, dir / "huge.zip is larger than 8388608 bytes"));
}

TEST(PackageReader, ArchiveReadsStopAtTheirAllowance) {
  const Bytes manifest = test::bytes_of(test::manifest("a"));
  // Declared sizes that lie: the reads stop one byte past the limit.
  Bytes padded = test::png();
  // The zeros follow a complete PNG and bring it to 3145728 bytes, over the file limit of 2097152.
  // As the entry declares only 100 bytes, the check on declared sizes lets it through and the read
  // itself has to stop.
  padded.resize(3 * 1024 * 1024, 0);
  const struct {
    const char* what;
    std::vector<test::RawEntry> entries;
    std::string message;
  } cases[] = {
      {"image larger than declared",
       {{"manifest.json", manifest, true}, {"static.png", padded, true, 0, 0, 100}},
       "!static.png is larger than 2097152 bytes"},
      {"manifest larger than declared",
       {{"manifest.json", Bytes(70000, ' '), true, 0, 0, 10}},
       "!manifest.json is larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    test::write_file(dir / "a.zip", test::raw_zip(c.entries));
    auto got = load(dir / "a.zip", Layer::User, LIMITS);
    ASSERT_FALSE(got.ok()) << c.what;
    // The form with "!" names an entry that was being read. Refusals made from the entry list
    // quote the entry after a colon instead, so the text shows which of the two checks fired.
    EXPECT_EQ(got.error(), MicroError(MicroErrorKind::TooLarge, dir / "a.zip" + c.message)) << c.what;
  }
  // A damaged entry is an I/O error naming the entry, also when the budget
  // left is smaller than the file limit.
  Bytes png = test::png();
  test::RawEntry damaged{"static.png", png};
  Bytes archive = test::raw_zip({{"manifest.json", manifest}, damaged});
  // Break the stored CRC of the image's local and central headers.
  for (std::size_t i = 0; i + 4 <= archive.size(); ++i)
    if ((archive[i] == 0x50 && archive[i + 1] == 0x4b && archive[i + 2] == 0x03 && archive[i + 3] == 0x04) ||
        (archive[i] == 0x50 && archive[i + 1] == 0x4b && archive[i + 2] == 0x01 && archive[i + 3] == 0x02)) {
      // Zip keeps the CRC at offset 14 of a local header and 16 of a central one; the name length
      // is at 26 or 28 and the name at 30 or 46. The third signature byte tells the two headers
      // apart.
      const std::size_t crc_at = archive[i + 2] == 0x03 ? i + 14 : i + 16;
      const std::size_t name_len_at = archive[i + 2] == 0x03 ? i + 26 : i + 28;
      const std::size_t name_at = archive[i + 2] == 0x03 ? i + 30 : i + 46;
      // Zip stores numbers low byte first: the ten letters of static.png are stored as 0A 00,
      // which gives 10 | (0 << 8) = 10.
      const std::size_t name_len = archive[name_len_at] | (archive[name_len_at + 1] << 8);
      // Only the image's headers are changed, so the manifest still reads well and the load gets
      // as far as the image. Flipping the same byte in both headers keeps them in agreement with
      // each other but not with the data.
      if (std::string(archive.begin() + name_at, archive.begin() + name_at + name_len) == "static.png")
        archive[crc_at] ^= 0xFF;
    }
  // The second budget covers both files with 10 bytes to spare, so when the image is read the
  // budget left is far below the file limit. The damage must still be reported as an I/O error and
  // not as an archive that is too large.
  for (const std::uint64_t budget : {std::uint64_t(16777216), std::uint64_t(manifest.size() + png.size() + 10)}) {
    TempDir dir;
    test::write_file(dir / "a.zip", archive);
    PackageLimits limits;
    limits.max_archive_total_bytes = budget;
    auto got = load(dir / "a.zip", Layer::User, limits);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().kind, MicroErrorKind::Io) << got.error().message();
    EXPECT_TRUE(got.error().message().starts_with(dir / "a.zip!static.png: ")) << got.error().message();
  }
}

TEST(PackageReader, SharedArchiveBudget) {
  // Nine packages of 1.9 MiB each decompress to more than 16 MiB: the ninth
  // is refused by the budget, a smaller tenth still fits.
  std::vector<std::pair<std::string, Bytes>> entries;
  std::string packages;
  Bytes heavy = test::png();
  // 1945600 bytes, which is under the file limit of 2097152, so no single image is refused for its
  // own size. Eight of them take 15564800 bytes, and a ninth would bring the sum to 17510400, over
  // 16777216.
  heavy.resize(1900 * 1024, 0);
  for (int i = 0; i < 10; ++i) {
    const std::string name = "p" + std::to_string(i);
    entries.push_back({name + "/manifest.json", test::bytes_of(test::manifest("big/" + name))});
    entries.push_back({name + "/static.png", i < 9 ? heavy : test::png()});
    packages += std::string(i ? "," : "") + "\"" + name + "\"";
  }
  // pack.json is added last although it has to be read first, so the order of entries in the
  // archive does not matter.
  entries.push_back({"pack.json", test::bytes_of(R"({"schema_version": 1, "name": "big", "packages": [)" + packages + "]}")});
  TempDir dir;
  test::write_file(dir / "big.zip", test::zip_of(entries));
  auto pack = load_pack(dir / "big.zip", Layer::User, LIMITS);
  ASSERT_TRUE(pack.ok()) << pack.error().message();
  ASSERT_EQ(pack->rejected.size(), 1u);
  // Counting starts at p0, so p8 is the ninth package. That p9 still loads shows that a refused
  // read does not use up what is left of the budget.
  EXPECT_EQ(pack->rejected[0].first, "p8");
  EXPECT_EQ(pack->rejected[0].second,
            MicroError(MicroErrorKind::TooLarge,
                       dir / "big.zip!p8/static.png: the archive holds more than 16777216 bytes uncompressed"));
  ASSERT_EQ(pack->assets.size(), 9u);
  EXPECT_EQ(pack->assets.back().name(), "big/p9");
  // A location inside an archive is the archive's path plus the folder within it. That is all
  // read_file needs to find the image again.
  EXPECT_EQ(pack->assets.back().origin().location, PackageLocation::archive(dir / "big.zip", "p9"));
  auto again = read_file(*pack->assets.back().origin().location, "static.png", LIMITS);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, test::png());
}

TEST(PackageReader, EmbeddedFiles) {
  static const unsigned char pack_json[] = R"({"schema_version": 1, "name": "mini", "packages": ["one", "gone"]})";
  static const std::string one_manifest = test::manifest("mini/one");
  static const Bytes one_png = test::png();
  // Paths in the table start with the pack's name. The size of pack_json leaves out the literal's
  // closing NUL, which would otherwise count as part of the JSON. No entry lies under mini/gone,
  // so that listed package ends up in rejected.
  const builtin::EmbeddedFile files[] = {
      {"mini/pack.json", {pack_json, sizeof pack_json - 1}},
      {"mini/one/manifest.json", {reinterpret_cast<const unsigned char*>(one_manifest.data()), one_manifest.size()}},
      {"mini/one/static.png", {one_png.data(), one_png.size()}},
  };
  auto pack = load_embedded_pack(files, "mini", Layer::BuiltIn, LIMITS);
  ASSERT_TRUE(pack.ok()) << pack.error().message();
  ASSERT_EQ(pack->assets.size(), 1u);
  EXPECT_EQ(pack->assets[0].origin(), (Origin{"mini", PackageLocation::builtin("mini/one"), Layer::BuiltIn}));
  ASSERT_EQ(pack->rejected.size(), 1u);
  EXPECT_EQ(pack->rejected[0].second.message(), "builtin:mini/gone: no such package");
  // A built-in location names no place on disk, so this overload of read_file is given the table
  // to search. Its messages use the prefix "builtin:" where the others have a path.
  auto png = read_file(files, PackageLocation::builtin("mini/one"), "static.png", LIMITS);
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(*png, one_png);
  EXPECT_EQ(read_file(files, PackageLocation::builtin("mini/one"), "nope.png", LIMITS).error(),
            MicroError(MicroErrorKind::Io, "builtin:mini/one/nope.png: no such file"));
  // Without a pack.json there is no pack to collect rejections in, so the call itself fails.
  EXPECT_EQ(load_embedded_pack(files, "absent", Layer::BuiltIn, LIMITS).error().message(),
            "builtin:absent/pack.json: no such file");
}

}  // namespace vorn_micro::package_test
