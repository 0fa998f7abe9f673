// vorn_micro::model: the value types of micro assets.
//
// A MicroAsset is built from a name and an alt text (MicroAsset::make) and then
// completed through setters; the checked ones take the asset by value and give
// it back, or an error (the asset is gone then, so a builder stops at the first
// failure). Once built an asset is not changed again and is shared as a
// SharedAsset between the registry, the cache and renderables, also across
// threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_micro/error.h"

namespace vorn_micro {

inline constexpr std::size_t MAX_ALT_CHARS = 200;
inline constexpr std::uint16_t MAX_COLUMNS = 4;

// Terminal cells an asset occupies: 1 to 4 columns, exactly 1 row.
struct CellSize {
  std::uint16_t cols = 2;
  std::uint16_t rows = 1;

  // InvalidSize when rows >= 2, either is 0, or cols > 4 (tested in that order).
  static MicroResult<CellSize> make(std::uint32_t cols, std::uint32_t rows);
  // "COLSxROWS" (or "X"), each side 1 to 3 ASCII digits, then make().
  static MicroResult<CellSize> from_str(std::string_view text);
  // "2x1".
  std::string display() const;

  bool operator==(const CellSize&) const = default;
};

enum class AssetKind : std::uint8_t { Static = 0, Animated = 1 };
// Exactly "static" or "animated"; InvalidPackage otherwise.
MicroResult<AssetKind> asset_kind_from_str(std::string_view text);
// "static", "animated".
std::string_view kind_display(AssetKind kind);

// Registry layers in rising precedence.
enum class Layer : std::uint8_t { BuiltIn = 0, User = 1, Project = 2, Inline = 3 };
inline constexpr std::size_t LAYER_COUNT = 4;
// "built-in", "user", "project", "inline".
std::string_view layer_display(Layer layer);

// Where the files of a loaded package are, so its images can be read again
// (package::read_file).
struct PackageLocation {
  enum class Kind : std::uint8_t { Dir, Archive, Builtin };
  Kind kind = Kind::Dir;
  // Dir: the package folder; Archive: the archive file; Builtin: unused.
  std::string path;
  // Archive: the package's folder inside the archive (empty at its root);
  // Builtin: the embedded folder, such as "dev/branch"; Dir: unused.
  std::string prefix;

  static PackageLocation dir(std::string folder) { return {Kind::Dir, std::move(folder), {}}; }
  static PackageLocation archive(std::string file, std::string prefix_) {
    return {Kind::Archive, std::move(file), std::move(prefix_)};
  }
  static PackageLocation builtin(std::string prefix_) { return {Kind::Builtin, {}, std::move(prefix_)}; }

  bool operator==(const PackageLocation&) const = default;
};

struct Origin {
  std::optional<std::string> pack;
  std::optional<PackageLocation> location;
  Layer layer = Layer::Inline;

  // The layer's name, " pack NAME" when from a pack, then the location in
  // parentheses: " (builtin:PREFIX)", " (FOLDER)", " (ARCHIVE!PREFIX)" or
  // " (ARCHIVE)" for an empty prefix. Paths and names are shown inert.
  std::string display() const;

  bool operator==(const Origin&) const = default;
};

// The sniffed container of an image file (vorn_micro::image::sniff).
enum class SniffedFormat : std::uint8_t { Png = 0, Apng = 1, Gif = 2, Webp = 3 };
// "png", "apng", "gif", "webp".
std::string_view format_display(SniffedFormat format);

// One image file of an asset, as the package reader found it.
struct ImageRef {
  std::string path;  // relative to the package folder, normalised
  SniffedFormat format = SniffedFormat::Png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frames = 1;
  std::uint64_t bytes = 0;

  bool operator==(const ImageRef&) const = default;
};

struct Variants {
  std::vector<ImageRef> frames;
  std::optional<ImageRef> static_image;
  std::optional<ImageRef> animation;

  // The static image, then the animation, then the frames; absent ones skipped.
  std::vector<const ImageRef*> iter() const;

  bool operator==(const Variants&) const = default;
};

// Checks an emoji or text fallback for an asset of `cols` columns: not empty,
// no white space, control character or token sentinel (U+100000..U+10FFFD),
// 1 to `cols` cells wide. InvalidFallback otherwise.
MicroStatus check_fallback(std::string_view text, std::uint16_t cols);

class MicroAsset {
 public:
  // InvalidName for a name outside the grammar; the alt text is trimmed of
  // Unicode white space and must be 1 to 200 characters without control
  // characters (InvalidAlt). Size 2x1, static, no images, origin inline.
  static MicroResult<MicroAsset> make(std::string_view name, std::string_view alt);

  // Checked setters.
  MicroResult<MicroAsset> with_size(CellSize size) &&;
  MicroResult<MicroAsset> with_emoji(std::string_view emoji) &&;
  MicroResult<MicroAsset> with_text(std::string_view text) &&;
  // InvalidName for a bad alias; the asset's own name or a repeat is ignored.
  MicroResult<MicroAsset> with_alias(std::string_view alias) &&;
  // Unchecked setters.
  MicroAsset with_kind(AssetKind kind) &&;
  MicroAsset with_version(std::string version) &&;
  MicroAsset with_license(std::string license) &&;
  MicroAsset with_author(std::string author) &&;
  MicroAsset with_origin(Origin origin) &&;
  MicroAsset with_variants(Variants variants) &&;

  // InvalidPackage when animated with neither an animation nor frames.
  MicroStatus validate() const;

  const std::string& name() const { return name_; }
  const std::string& alt() const { return alt_; }
  CellSize size() const { return size_; }
  AssetKind kind() const { return kind_; }
  const std::optional<std::string>& emoji() const { return emoji_; }
  const std::optional<std::string>& text() const { return text_; }
  const Variants& variants() const { return variants_; }
  const std::vector<std::string>& aliases() const { return aliases_; }
  const std::optional<std::string>& version() const { return version_; }
  const std::optional<std::string>& license() const { return license_; }
  const std::optional<std::string>& author() const { return author_; }
  const Origin& origin() const { return origin_; }

  bool operator==(const MicroAsset&) const = default;

 private:
  MicroAsset() = default;

  std::string name_;
  std::string alt_;
  CellSize size_;
  AssetKind kind_ = AssetKind::Static;
  std::optional<std::string> emoji_;
  std::optional<std::string> text_;
  Variants variants_;
  std::vector<std::string> aliases_;
  std::optional<std::string> version_;
  std::optional<std::string> license_;
  std::optional<std::string> author_;
  Origin origin_;
};

using SharedAsset = std::shared_ptr<const MicroAsset>;

}  // namespace vorn_micro
