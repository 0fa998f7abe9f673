/*
 * Turns an asset's chosen image file into frames that exactly fill its cell canvas, answering
 * repeats from memory and stills from disk where it can. A request is looked up by Identity, in
 * entries_ and then in failed_; after a miss the file is read, and its digest gives both the PNG's
 * name on disk and the key of the Prepared. The members entries_, order_ and bytes_ change
 * together, so an eviction takes off exactly the bytes that were added. The disk helpers report
 * trouble as an empty or false result or not at all, and the source image is then decoded instead.
 */
#include "vorn_micro/cache.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "vorn/once.h"
#include "vorn_art/codec.h"
#include "vorn_micro/image.h"
#include "vorn_micro/sha256.h"

namespace vorn_micro::cache {

namespace gfx = vorn_art::graphics;

namespace {

// Folds one more value into the seed. The shifted copies of the seed make the result depend on the
// order of the calls, so cols 2, rows 3 and cols 3, rows 2 normally hash apart.
void mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::string hex(const Digest& digest) {
  std::string out;
  out.reserve(64);
  for (std::uint8_t b : digest) out += fmt::format("{:02x}", b);
  return out;
}

std::uint64_t frames_bytes(const std::vector<gfx::AnimationFrame>& frames) {
  std::uint64_t total = 0;
  // The first factor is widened so that the product is computed in 64 bits. Two frames of 16 x 32
  // pixels count 2 * 16 * 32 * 4 = 4096 bytes.
  for (const auto& frame : frames) total += std::uint64_t{frame.image.width} * frame.image.height * 4;
  return total;
}

// The width and height in a PNG's IHDR, or none.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The 24 bytes are the signature (8), the chunk length (4), the chunk type (4), then width and
  // height. The size test comes first because the comparisons and be() read that far.
  if (b.size() < 24 || std::memcmp(b.data(), SIGNATURE, 8) != 0 ||
      std::memcmp(b.data() + 12, "IHDR", 4) != 0)
    return std::nullopt;
  auto be = [&](std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
  };
  return std::pair{be(16), be(20)};
}

// At most `limit` + 1 bytes of a regular file, opened without following a
// final link; none on any problem or when the file is larger than `limit`.
std::optional<std::vector<std::uint8_t>> read_cache_file(const std::string& path,
                                                         std::uint64_t limit) {
  // O_NONBLOCK keeps the open from hanging when the path is a FIFO. The type is then checked on
  // the open descriptor, so the file tested is the file read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> result;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= limit) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[16384];
    bool ok = true;
    // The size from fstat is not enough by itself: a file that grows while it is read ends the
    // loop once it passes the limit and is then dropped.
    while (bytes.size() <= limit) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (ok && bytes.size() <= limit) result = std::move(bytes);
  }
  ::close(fd);
  return result;
}

// A decoded disk file of exactly the canvas size, checked against the limits
// from its header before anything is decoded.
std::optional<vorn_art::DecodedImage> load_disk_image(const std::string& path, std::uint32_t width,
                                            std::uint32_t height,
                                            const package::PackageLimits& limits) {
  std::optional<std::vector<std::uint8_t>> bytes = read_cache_file(path, limits.max_file_bytes);
  if (!bytes) return std::nullopt;
  const auto size = png_size(*bytes);
  if (!size || size->first > limits.max_side || size->second > limits.max_side ||
      size->first != width || size->second != height)
    return std::nullopt;
  auto decoded = vorn_art::codec::decode_png(*bytes, limits.max_decoded_bytes);
  if (!decoded || decoded.value().width != width || decoded.value().height != height)
    return std::nullopt;
  return vorn_art::pixels::to_rgba(decoded.value());
}

std::string random_suffix() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    // Still unpredictable enough for a name opened with O_EXCL: the clock and
    // the address of a local.
    value = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            reinterpret_cast<std::uintptr_t>(&value);
  }
  return fmt::format("{:016x}", value);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the still image to `target` through a fresh temporary file; every
// failure is silent.
void write_disk_image(const std::string& folder, const std::string& target,
                      const vorn_art::DecodedImage& image) {
  std::optional<std::vector<std::uint8_t>> png = gfx::encode_png(image);
  if (!png) return;
  if (!usable_cache_folder(folder, true)) return;
  const std::string file = target.substr(target.find_last_of('/') + 1);
  // The temporary file sits in the cache folder itself because rename cannot cross file systems.
  // The process id and the suffix keep concurrent writers apart.
  const std::string temporary =
      fmt::format("{}/.{}.{}.{}.tmp", folder, file, ::getpid(), random_suffix());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = write_all(fd, *png);
  const bool closed = ::close(fd) == 0;
  // The tests short-circuit: rename runs after a complete write and a successful close, so a
  // reader finds the whole PNG under the final name or none of it. Whichever step fails, the
  // temporary file is removed.
  if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0)
    ::unlink(temporary.c_str());
}

bool exists_no_follow(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Covers the same fields as Identity's operator==. A field added to Identity is compared by
// default, but has to be mixed in here to influence the hash.
std::size_t IdentityHash::operator()(const Identity& identity) const {
  std::size_t seed = std::hash<std::string>{}(identity.name);
  mix(seed, std::hash<std::string>{}(identity.origin));
  mix(seed, std::hash<std::string>{}(identity.file));
  mix(seed, identity.cols);
  mix(seed, identity.rows);
  mix(seed, identity.cell_width);
  mix(seed, identity.cell_height);
  mix(seed, identity.animated);
  return seed;
}

Prepared::Prepared(std::vector<gfx::AnimationFrame> frames, std::uint64_t key, std::size_t cols,
                   std::size_t rows, std::uint32_t cell_width, std::uint32_t cell_height)
    : frames_(std::move(frames)),
      key_(key),
      cols_(cols),
      rows_(rows),
      cell_width_(cell_width),
      cell_height_(cell_height) {}

std::uint64_t Prepared::pixel_bytes() const { return frames_bytes(frames_); }

Duration Prepared::duration() const {
  Duration total{0};
  for (const auto& frame : frames_) total += frame.delay;
  return total;
}

// Reduces the time to one loop, then walks the delays. With delays of 100 ms and 50 ms and 260 ms
// elapsed, t is 260 % 150 = 110; frame 0 takes off 100, and frame 1 is returned with 50 - 10 = 40
// ms left.
FrameAt Prepared::frame_at(Duration elapsed) const {
  if (frames_.size() <= 1) return {};
  const Duration total = duration();
  // Keeps a zero total away from the remainder below, where it would be undefined behaviour.
  if (total <= Duration{0}) return {};
  // The remainder keeps the sign of its left side, so a negative time would give frame 0 more time
  // left than its whole delay.
  if (elapsed < Duration{0}) elapsed = Duration{0};
  Duration t = elapsed % total;
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    if (t < frames_[i].delay) return FrameAt{i, frames_[i].delay - t};
    t -= frames_[i].delay;
  }
  return FrameAt{0, frames_[0].delay};
}

const std::vector<std::string>& Prepared::escapes(
    const std::function<std::vector<std::string>(const Prepared&)>& build) const {
  // The slot is filled by the first caller's `build`, and a later caller gets that result whatever
  // it passes, so all who share this object must pass builders that agree. The reference is valid
  // as long as this Prepared lives.
  vorn::call_once(escapes_once_, [&] { escapes_ = build(*this); });
  return escapes_;
}

const std::vector<std::vector<vorn::Segment>>& Prepared::block_cells(
    const std::function<std::vector<std::vector<vorn::Segment>>(const Prepared&)>& build) const {
  vorn::call_once(blocks_once_, [&] { block_cells_ = build(*this); });
  return block_cells_;
}

Digest digest(std::span<const std::uint8_t> file, std::size_t cols, std::size_t rows,
              std::uint32_t cell_width, std::uint32_t cell_height, bool animated) {
  // Each field has a fixed width, giving a tail of 8 + 8 + 4 + 4 + 1 = 25 bytes, so it stays clear
  // where the file's bytes end. Changing the order, the widths or the prefix renames the disk
  // files and leaves the old ones unused.
  std::vector<std::uint8_t> tail;
  append_le(tail, cols, 8);
  append_le(tail, rows, 8);
  append_le(tail, cell_width, 4);
  append_le(tail, cell_height, 4);
  tail.push_back(animated ? 1 : 0);
  return Sha256()
      .update({reinterpret_cast<const std::uint8_t*>(DIGEST_PREFIX.data()), DIGEST_PREFIX.size()})
      .update(file)
      .update(tail)
      .finish();
}

ImageCache::ImageCache(std::uint64_t budget, std::optional<std::string> disk)
    : disk_(std::move(disk)), budget_(budget) {}

std::optional<std::string> ImageCache::disk_path(const Digest& digest) const {
  if (!disk_) return std::nullopt;
  return fmt::format("{}/{}.png", *disk_, hex(digest));
}

SharedPrepared ImageCache::prepare(const MicroAsset& asset, std::uint32_t cell_width,
                                   std::uint32_t cell_height, bool animate,
                                   const package::PackageLimits& limits) {
  const Variants& variants = asset.variants();
  const ImageRef* chosen = nullptr;
  bool animated = false;
  auto usable = [](const std::optional<ImageRef>& image) {
    return image && image->format != SniffedFormat::Webp;
  };
  if (animate && usable(variants.animation) && variants.animation->frames >= 2) {
    chosen = &*variants.animation;
    animated = true;
  } else if (usable(variants.static_image)) {
    chosen = &*variants.static_image;
  } else if (usable(variants.animation)) {
    chosen = &*variants.animation;
  } else {
    for (const ImageRef& frame : variants.frames) {
      if (frame.format != SniffedFormat::Webp) {
        chosen = &frame;
        break;
      }
    }
  }
  if (!chosen) return nullptr;

  const std::size_t cols = asset.size().cols;
  const std::size_t rows = asset.size().rows;
  // `animated` records what was chosen, not what was asked: asking for animation on an asset with
  // just a static image shares the entry of the plain request. The limits are no part of the
  // identity, so a hit or a remembered failure answers whichever limits are passed.
  Identity identity{asset.name(),  asset.origin().display(), chosen->path, cols, rows,
                    cell_width,    cell_height,              animated};
  if (auto hit = entries_.find(identity); hit != entries_.end()) return hit->second;
  if (failed_.contains(identity)) return nullptr;

  // Moves `identity` away, so it is to be called just once, as the return value.
  auto fail = [&]() -> SharedPrepared {
    failed_.insert(std::move(identity));
    return nullptr;
  };
  if (!asset.origin().location) return fail();
  auto file = package::read_file(*asset.origin().location, chosen->path, limits);
  if (!file) return fail();
  const std::vector<std::uint8_t>& bytes = file.value();
  const Digest sum = digest(bytes, cols, rows, cell_width, cell_height, animated);
  std::uint64_t key = 0;
  // Byte 7 goes in first and ends up highest, byte 0 lowest: a digest starting 01 02 followed by
  // six zero bytes gives 0x0201.
  for (int i = 7; i >= 0; --i) key = key << 8 | sum[static_cast<std::size_t>(i)];

  const auto [canvas_width, canvas_height] = gfx::CellPixels{cell_width, cell_height}.span(cols, rows);
  std::vector<gfx::AnimationFrame> frames;
  const std::optional<std::string> target = animated ? std::nullopt : disk_path(sum);
  if (target && usable_cache_folder(*disk_, false)) {
    if (auto image = load_disk_image(*target, canvas_width, canvas_height, limits))
      frames.push_back(gfx::AnimationFrame{std::move(*image), gfx::STILL_FRAME_DELAY});
  }
  if (frames.empty()) {
    // The file may have changed since the package was read: its header is
    // checked against the limits again before anything is decoded.
    auto sniffed = image::sniff(bytes, limits.max_frames);
    if (!sniffed || sniffed.value().width > limits.max_side ||
        sniffed.value().height > limits.max_side || sniffed.value().frames > limits.max_frames)
      return fail();
    gfx::DecodeLimits decode_limits;
    decode_limits.max_bytes = limits.max_decoded_bytes;
    decode_limits.max_frames = limits.max_frames;
    auto decoded = gfx::decode_animation(bytes, decode_limits);
    if (!decoded || decoded.value().empty()) return fail();
    if (animated) {
      frames = gfx::resample(decoded.value(), canvas_width, canvas_height, MIN_FRAME_DELAY);
      if (frames.empty()) return fail();
    } else {
      vorn_art::DecodedImage fitted = gfx::fit_to_cells(decoded.value().front().image, cols, rows,
                                              gfx::CellPixels{cell_width, cell_height});
      // Has to run before `fitted` is moved into the frames. A name already taken on disk is left
      // as it is.
      if (target && !exists_no_follow(*target)) write_disk_image(*disk_, *target, fitted);
      frames.push_back(gfx::AnimationFrame{std::move(fitted), gfx::STILL_FRAME_DELAY});
    }
  }

  auto prepared =
      std::make_shared<const Prepared>(std::move(frames), key, cols, rows, cell_width, cell_height);
  bytes_ += prepared->pixel_bytes();
  // The queue takes a copy first, as the next line moves `identity` into the map. It cannot be
  // queued twice, because a hit has returned earlier.
  order_.push_back(identity);
  entries_.emplace(std::move(identity), prepared);
  // With a budget of 100 and entries of 60, 30 and 40 bytes, the total of 130 is over: the 60 goes
  // and 70 stays. The size test keeps the newest entry even when it alone exceeds the budget. An
  // evicted Prepared lives on while a caller still holds it.
  while (bytes_ > budget_ && order_.size() >= 2) {
    Identity oldest = std::move(order_.front());
    order_.pop_front();
    if (auto it = entries_.find(oldest); it != entries_.end()) {
      bytes_ -= it->second->pixel_bytes();
      entries_.erase(it);
    }
  }
  return prepared;
}

std::optional<std::string> user_cache_dir() {
  return user_cache_dir([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

std::optional<std::string> user_cache_dir(const VariableLookup& lookup) {
  // An empty variable counts as unset; otherwise an empty HOME would place the cache at
  // "/.cache/vorn/micro".
  auto set = [&](const char* name) -> std::optional<std::string> {
    std::optional<std::string> value = lookup(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
  };
  if (auto dir = set("VORN_CACHE_DIR")) return *dir + "/micro";
  if (auto dir = set("XDG_CACHE_HOME")) return *dir + "/vorn/micro";
  if (auto dir = set("HOME")) return *dir + "/.cache/vorn/micro";
  return std::nullopt;
}

bool usable_cache_folder(const std::string& folder, bool create) {
  if (folder.empty()) return false;
  if (create) {
    // Each missing folder on the way, 0700.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
      const std::string part = folder.substr(0, slash);
      // For "/a/b" the parts are "/a" and "/a/b", as the search starts at index 1 to skip the
      // leading slash. EEXIST is accepted whatever stands there, because the lstat below judges
      // the final folder.
      if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
      if (slash == std::string::npos) break;
    }
  }
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return false;
  // 022 holds the write bits of group and others: mode 0755 passes, while 0775 leaves 020 and is
  // refused.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

}  // namespace vorn_micro::cache
