// vorn_micro::cache: an asset's pixels, ready to draw.
//
// ImageCache::prepare picks one of the asset's image files, reads it again
// through the package reader, decodes it and fits every frame into the asset's
// cells at the terminal's cell size. The result, a Prepared, is shared by all
// who draw that asset at that size. The cache keeps results in memory under a
// byte budget (oldest first out, the newest always kept), remembers failures so
// they are not tried again, and keeps still images on disk as PNG files named
// by a content digest, so a later run skips decoding and scaling.
//
// The disk cache is used only in a folder that belongs to the user and that
// nobody else may write to (folders it creates are 0700); its files are
// written to a fresh temporary file (0600, never through a link) and renamed
// into place, and read back under the package limits. An unusable disk cache
// only costs the speed-up; nothing here reports an error.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/once.h"
#include "vorn/segment.h"
#include "vorn_art/graphics.h"
#include "vorn_micro/model.h"
#include "vorn_micro/package.h"

namespace vorn_micro::cache {

using Duration = std::chrono::nanoseconds;

inline constexpr std::string_view DIGEST_PREFIX = "pyvorn-micro variant v2";
inline constexpr Duration MIN_FRAME_DELAY = std::chrono::milliseconds(40);

// What a prepared result is filed under.
struct Identity {
  std::string name;
  std::string origin;  // the origin's display text
  std::string file;    // the chosen image's path
  std::size_t cols = 0;
  std::size_t rows = 0;
  std::uint32_t cell_width = 0;
  std::uint32_t cell_height = 0;
  bool animated = false;

  bool operator==(const Identity&) const = default;
};

struct IdentityHash {
  std::size_t operator()(const Identity& identity) const;
};

// Which frame to show and, for a moving image, how long until the next.
struct FrameAt {
  std::size_t index = 0;
  std::optional<Duration> left;

  bool operator==(const FrameAt&) const = default;
};

// The images of one asset at one cell size. Never changed after it is made,
// apart from its two slots, each filled at most once on first use.
class Prepared {
 public:
  Prepared(std::vector<vorn_art::graphics::AnimationFrame> frames, std::uint64_t key,
           std::size_t cols, std::size_t rows, std::uint32_t cell_width, std::uint32_t cell_height);

  // At least one; each exactly cols x cell_width by rows x cell_height pixels.
  const std::vector<vorn_art::graphics::AnimationFrame>& frames() const { return frames_; }
  // The first 8 bytes of the digest, little-endian.
  std::uint64_t key() const { return key_; }
  std::size_t cols() const { return cols_; }
  std::size_t rows() const { return rows_; }
  std::uint32_t cell_width() const { return cell_width_; }
  std::uint32_t cell_height() const { return cell_height_; }
  // RGBA bytes of all frames.
  std::uint64_t pixel_bytes() const;

  // The sum of the frames' delays.
  Duration duration() const;
  // The frame shown `elapsed` after the start (looping forever); a still image
  // (one frame or no play time) is frame 0 with no time left.
  FrameAt frame_at(Duration elapsed) const;

  // The encoded terminal images, built by `build` on the first call only.
  const std::vector<std::string>& escapes(
      const std::function<std::vector<std::string>(const Prepared&)>& build) const;
  // One block-character line per frame, built by `build` on the first call only.
  const std::vector<std::vector<vorn::Segment>>& block_cells(
      const std::function<std::vector<std::vector<vorn::Segment>>(const Prepared&)>& build) const;

 private:
  std::vector<vorn_art::graphics::AnimationFrame> frames_;
  std::uint64_t key_;
  std::size_t cols_;
  std::size_t rows_;
  std::uint32_t cell_width_;
  std::uint32_t cell_height_;
  mutable vorn::OnceFlag escapes_once_;
  mutable std::vector<std::string> escapes_;
  mutable vorn::OnceFlag blocks_once_;
  mutable std::vector<std::vector<vorn::Segment>> block_cells_;
};

using SharedPrepared = std::shared_ptr<const Prepared>;

using Digest = std::array<std::uint8_t, 32>;

// The digest of one request: SHA-256 of DIGEST_PREFIX, the file's bytes, cols
// and rows (u64 little-endian), the cell width and height (u32 little-endian)
// and one byte for animated.
Digest digest(std::span<const std::uint8_t> file, std::size_t cols, std::size_t rows,
              std::uint32_t cell_width, std::uint32_t cell_height, bool animated);

// Not synchronised: its owner serialises access.
class ImageCache {
 public:
  ImageCache(std::uint64_t budget, std::optional<std::string> disk);

  // The asset's images at that cell size, or none when it has no usable image
  // (WebP is never prepared; nothing is remembered then) or when reading,
  // decoding or fitting failed (remembered: never tried again).
  SharedPrepared prepare(const MicroAsset& asset, std::uint32_t cell_width,
                         std::uint32_t cell_height, bool animate,
                         const package::PackageLimits& limits);

  // DISK/<64 hex digits>.png, or none without a disk directory.
  std::optional<std::string> disk_path(const Digest& digest) const;

  const std::optional<std::string>& disk() const { return disk_; }
  std::uint64_t budget() const { return budget_; }
  std::uint64_t bytes() const { return bytes_; }
  std::size_t size() const { return entries_.size(); }
  bool failed(const Identity& identity) const { return failed_.contains(identity); }

 private:
  std::deque<Identity> order_;
  std::optional<std::string> disk_;
  std::unordered_map<Identity, SharedPrepared, IdentityHash> entries_;
  std::unordered_set<Identity, IdentityHash> failed_;
  std::uint64_t bytes_ = 0;
  std::uint64_t budget_;
};

// Reads an environment variable: its value, or none when unset.
using VariableLookup = std::function<std::optional<std::string>(const char*)>;

// $VORN_CACHE_DIR/micro, else $XDG_CACHE_HOME/vorn/micro, else
// $HOME/.cache/vorn/micro (the first variable set and not empty); none when
// none is. Nothing is created here.
std::optional<std::string> user_cache_dir();
std::optional<std::string> user_cache_dir(const VariableLookup& lookup);

// Whether `folder` may hold the disk cache: a directory (not a link) owned by
// this user and writable by nobody else. Missing folders are created first,
// each 0700.
bool usable_cache_folder(const std::string& folder, bool create);

}  // namespace vorn_micro::cache
