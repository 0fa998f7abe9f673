// Helpers of the micro-asset tests: a scratch folder, images made in code,
// manifests, and ZIP archives written either through libzip (ordinary ones) or
// byte by byte (archives no well-behaved writer makes: wrong declared sizes,
// encryption flags, link modes).
#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn_art/graphics.h"
#include "vorn_art/image.h"

#include "vorn_micro/error.h"

namespace vorn_micro {
// Failures show the kind and the message.
inline void PrintTo(const MicroError& error, std::ostream* out) {
  *out << kind_name(error.kind) << ": " << error.message();
}
}  // namespace vorn_micro

namespace vorn_micro::test {

using Bytes = std::vector<std::uint8_t>;

// Owns a new folder for as long as the object lives and removes it with everything in it, so tests
// do not see each other's files.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place with a unique suffix, which is why the
    // pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn_micro_XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    // A test may have taken away access to the folder, and removal needs it back. The error_code
    // overloads keep filesystem errors from being thrown out of a destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would hold the same path, and the first of the two destroyed would delete the folder
  // under the other.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const Bytes& bytes) {
  // Creates missing parents first, so a test can write a nested path such as a/b/c.png in one
  // call. An existing file is replaced.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const std::string& path, std::string_view text) {
  write_file(path, Bytes(text.begin(), text.end()));
}

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline vorn_art::DecodedImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r = 200, std::uint8_t g = 40,
                                    std::uint8_t b = 40, std::uint8_t a = 255) {
  vorn_art::DecodedImage image = vorn_art::DecodedImage::blank(w, h);
  // Pixels are RGBA, four bytes each: a 16x16 image has 1024 bytes and takes 256 steps.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = r;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = b;
    image.pixels[i + 3] = a;
  }
  return image;
}

inline Bytes png(std::uint32_t w = 16, std::uint32_t h = 16) {
  return *vorn_art::graphics::encode_png(solid(w, h));
}

// An animated GIF of `frames` frames, each a different colour.
inline Bytes gif(std::size_t frames, std::uint32_t w = 16, std::uint32_t h = 16) {
  std::vector<vorn_art::graphics::AnimationFrame> list;
  // The casts keep the low byte. Red steps by 37, an odd number, so its value repeats only after
  // 256 frames; frame 7 gives 259, stored as 3.
  for (std::size_t i = 0; i < frames; ++i)
    list.push_back({solid(w, h, static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(255 - i * 11), 90),
                    std::chrono::milliseconds(100)});
  return *vorn_art::graphics::encode_gif(list);
}

// A GIF of `frames` tiny images on a w x h screen, written block by block:
// what the reader sniffs, at no encoding cost (the pixels are not decoded).
inline Bytes gif_blocks(std::size_t frames, std::uint32_t w, std::uint32_t h) {
  // Each size goes into two bytes, low byte first, so w and h must stay below 65536. They set the
  // screen alone; the images are 1x1. A frame adds 23 bytes, so three frames make 13 + 69 + 1 =
  // 83.
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', std::uint8_t(w & 0xFF), std::uint8_t(w >> 8), std::uint8_t(h & 0xFF),
             std::uint8_t(h >> 8), 0, 0, 0};
  for (std::size_t i = 0; i < frames; ++i)
    b.insert(b.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0});
  b.push_back(0x3B);
  return b;
}

// A manifest with the required keys and `extra` members (JSON text, each
// with its trailing comma left out).
inline std::string manifest(std::string_view name, std::string_view extra = "",
                            std::string_view still = "static.png") {
  // The name and file name are pasted in without JSON escaping, so a quote or backslash in them
  // changes the JSON itself.
  std::string out = "{\"schema_version\": 1, \"name\": \"" + std::string(name) +
                    "\", \"alt\": \"a picture\", \"static\": \"" + std::string(still) + "\"";
  if (!extra.empty()) out += ", " + std::string(extra);
  return out + "}";
}

// A package folder: manifest.json and a 16x16 static.png.
inline void package_dir(const std::string& folder, std::string_view name, std::string_view extra = "") {
  // Writing the manifest also creates the folder. Its default "static" value matches the file
  // written next.
  write_file(folder + "/manifest.json", manifest(name, extra));
  write_file(folder + "/static.png", png());
}

// A ZIP archive through libzip, one entry per (name, bytes), Deflate.
inline Bytes zip_of(const std::vector<std::pair<std::string, Bytes>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  // An empty buffer that libzip grows by itself; the archive is written into it when it is closed.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  // Closing the archive gives up libzip's reference to the buffer. This extra one keeps the
  // finished bytes readable until the last zip_source_free.
  zip_source_keep(buffer);
  for (const auto& [name, bytes] : entries) {
    // The source points at the caller's bytes without copying or owning them, so entries must stay
    // alive until zip_close, which is when they are read and compressed.
    zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    zip_int64_t index = name.ends_with('/') ? zip_dir_add(archive, name.substr(0, name.size() - 1).c_str(), 0)
                                            : zip_file_add(archive, name.c_str(), data, 0);
    // Adding a file hands the data source over to the archive; adding a folder does not use it, so
    // it has to be freed here.
    if (name.ends_with('/')) zip_source_free(data);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  }
  // The archive is produced at this point, so its size and bytes can be read only afterwards.
  zip_close(archive);
  zip_source_open(buffer);
  zip_stat_t st;
  zip_source_stat(buffer, &st);
  Bytes out(st.size);
  zip_source_read(buffer, out.data(), st.size);
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

// One entry of an archive written byte by byte.
struct RawEntry {
  std::string name;
  Bytes data;
  bool deflate = false;
  std::uint16_t flags = 0;              // bit 0: encrypted
  // For example, a symbolic link with mode 0120777 is 0xA1FF0000 here.
  std::uint32_t external = 0;           // external attributes (Unix mode << 16)
  std::optional<std::uint32_t> declared;  // uncompressed size written, when not the real one

  RawEntry(std::string name_, Bytes data_, bool deflate_ = false, std::uint16_t flags_ = 0,
           std::uint32_t external_ = 0, std::optional<std::uint32_t> declared_ = std::nullopt)
      : name(std::move(name_)), data(std::move(data_)), deflate(deflate_), flags(flags_), external(external_),
        declared(declared_) {}
};

// Local headers and data go straight to out while the matching directory records gather in
// central, which is appended after the last entry, followed by the end record. Nothing is
// validated, so flags, modes and sizes are written as the entry gives them.
inline Bytes raw_zip(const std::vector<RawEntry>& entries) {
  Bytes out;
  Bytes central;
  const auto u16 = [](Bytes& b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
  };
  const auto u32 = [&](Bytes& b, std::uint32_t v) {
    u16(b, v & 0xFFFF);
    u16(b, v >> 16);
  };
  for (const RawEntry& e : entries) {
    Bytes stored = e.data;
    if (e.deflate) {
      z_stream z{};
      // Negative window bits give a raw Deflate stream without the zlib header and checksum, which
      // is the form ZIP stores.
      deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      // Room for the worst case, so a single deflate call with Z_FINISH can complete; the buffer
      // is cut to the real length afterwards.
      stored.resize(deflateBound(&z, e.data.size()));
      z.next_in = const_cast<Bytef*>(e.data.data());
      z.avail_in = static_cast<uInt>(e.data.size());
      z.next_out = stored.data();
      z.avail_out = static_cast<uInt>(stored.size());
      deflate(&z, Z_FINISH);
      stored.resize(z.total_out);
      deflateEnd(&z);
    }
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
    // The declared size replaces the uncompressed size in both headers, while the CRC and
    // compressed size stay true. With 100 bytes declared as 10, a reader finds out only by
    // unpacking.
    const std::uint32_t usize = e.declared.value_or(static_cast<std::uint32_t>(e.data.size()));
    // Taken before the header is written, because the directory record must point at its first
    // byte. After a stored 5-byte entry named "a", the next offset is 30 + 1 + 5 = 36.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint16_t method = e.deflate ? 8 : 0;
    u32(out, 0x04034b50);
    u16(out, 20);
    u16(out, e.flags);
    u16(out, method);
    u16(out, 0);
    // The DOS date for 1 January 1980, fixed so that equal entries give equal bytes.
    u16(out, 0x21);
    u32(out, crc);
    u32(out, static_cast<std::uint32_t>(stored.size()));
    u32(out, usize);
    u16(out, static_cast<std::uint32_t>(e.name.size()));
    u16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), stored.begin(), stored.end());
    u32(central, 0x02014b50);
    // The high byte 3 names Unix as the creating system, which tells readers to look for a file
    // mode in the upper half of the external attributes.
    u16(central, (3 << 8) | 20);
    u16(central, 20);
    u16(central, e.flags);
    u16(central, method);
    u16(central, 0);
    u16(central, 0x21);
    u32(central, crc);
    u32(central, static_cast<std::uint32_t>(stored.size()));
    u32(central, usize);
    u16(central, static_cast<std::uint32_t>(e.name.size()));
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u32(central, e.external);
    u32(central, offset);
    central.insert(central.end(), e.name.begin(), e.name.end());
  }
  const std::uint32_t central_offset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  // The entry count appears twice: for this disk and for the whole archive.
  u16(out, static_cast<std::uint32_t>(entries.size()));
  u16(out, static_cast<std::uint32_t>(entries.size()));
  u32(out, static_cast<std::uint32_t>(central.size()));
  u32(out, central_offset);
  u16(out, 0);
  return out;
}

}  // namespace vorn_micro::test
