#include "vorn_art/png_plain.h"

#include "vorn_art/imagediff_memory.h"

#include <emmintrin.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vorn_art::png_plain {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool letters(const std::uint8_t* name) {
  for (int i = 0; i < 4; ++i)
    if (!((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z'))) return false;
  return true;
}

// libpng's own bound on the width and height it reads (its user limits'
// default).
constexpr std::uint32_t SIDE_LIMIT = 1'000'000;

// Paeth's predictor of one byte.
std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// A pixel of 3 or 4 bytes from p, in 16-bit lanes.
inline __m128i pixel_lanes(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// The pixel whose filtered bytes are `d`, left `a`, above `b` and upper left
// `c` undone (16-bit lanes); its BPP bytes are stored at `to`.
template <std::size_t BPP>
inline __m128i unpaeth_pixel(__m128i a, __m128i b, __m128i c, __m128i d, std::uint8_t* to) {
  const __m128i pa = abs16(_mm_sub_epi16(b, c)), pb = abs16(_mm_sub_epi16(a, c));
  const __m128i pc = abs16(_mm_add_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(a, c)));
  // a where pa <= pb and pa <= pc, else b where pb <= pc, else c.
  const __m128i take_a = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)),
                                          _mm_set1_epi16(-1));
  const __m128i take_b = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
  const __m128i b_or_c = _mm_or_si128(_mm_and_si128(take_b, b), _mm_andnot_si128(take_b, c));
  const __m128i predicted = _mm_or_si128(_mm_and_si128(take_a, a), _mm_andnot_si128(take_a, b_or_c));
  const __m128i x = _mm_and_si128(_mm_add_epi16(d, predicted), _mm_set1_epi16(0xFF));
  const std::int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(x, _mm_setzero_si128()));
  std::memcpy(to, &out, BPP);
  return x;
}

// The Paeth filter undone for pixels of BPP (3 or 4) bytes, a pixel at a
// time in 16-bit lanes. `row` and `prev` hold 4 bytes past the row's end.
template <std::size_t BPP>
void unpaeth_pixels(std::uint8_t* row, const std::uint8_t* prev, std::size_t size) {
  constexpr std::size_t bpp = BPP;
  __m128i a = _mm_setzero_si128(), c = a;  // left and upper left of the first pixel
  for (std::size_t i = 0; i < size; i += bpp) {
    const __m128i b = pixel_lanes(prev + i);
    a = unpaeth_pixel<BPP>(a, b, c, pixel_lanes(row + i), row + i);
    c = b;
  }
}

// The Paeth filter undone for two rows at once, `first` (above `prev`) and
// `second` below it, the second a pixel behind: each pixel of the first is
// the one above the second's next, taken from the register it was made in.
// Two chains of pixels that do not wait for each other. The rows hold 4
// bytes past their end.
template <std::size_t BPP>
void unpaeth_two(std::uint8_t* first, std::uint8_t* second, const std::uint8_t* prev, std::size_t size) {
  constexpr std::size_t bpp = BPP;
  __m128i a0 = _mm_setzero_si128(), c0 = a0, a1 = a0, c1 = a0, above = a0;
  for (std::size_t i = 0; i < size; i += bpp) {
    const __m128i b0 = pixel_lanes(prev + i);
    const __m128i x0 = unpaeth_pixel<BPP>(a0, b0, c0, pixel_lanes(first + i), first + i);
    a0 = x0;
    c0 = b0;
    if (i > 0) {
      a1 = unpaeth_pixel<BPP>(a1, above, c1, pixel_lanes(second + i - bpp), second + i - bpp);
      c1 = above;
    }
    above = x0;
  }
  (void)unpaeth_pixel<BPP>(a1, above, c1, pixel_lanes(second + size - bpp), second + size - bpp);
}

// Undoes row filter `filter` of `row` (`size` bytes, pixels of `bpp`
// bytes) above `prev` (zeros above the first row). False for an unknown
// filter.
bool unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t size, std::size_t bpp) {
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (std::size_t i = bpp; i < size; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      for (std::size_t i = 0; i < size; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < bpp && i < size; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (prev[i] >> 1));
      for (std::size_t i = bpp; i < size; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - bpp] + prev[i]) >> 1));
      return true;
    case 4:
      if (bpp >= 3) {
        if (bpp == 3) unpaeth_pixels<3>(row, prev, size);
        else unpaeth_pixels<4>(row, prev, size);
        return true;
      }
      for (std::size_t i = 0; i < bpp && i < size; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
      for (std::size_t i = bpp; i < size; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
      return true;
    default:
      return false;
  }
}

// zlib's stream, ended however the read ends.
struct Inflater {
  z_stream z{};
  bool open = false;
  ~Inflater() {
    if (open) inflateEnd(&z);
  }
};

// Image data inflated in pieces of at least this many bytes (whole rows):
// a piece and the rows it holds stay in the second-level cache while they
// are unfiltered.
constexpr std::size_t PIECE = std::size_t{256} << 10;

}  // namespace

std::vector<Chunk> chunks(std::span<const std::uint8_t> bytes) {
  std::vector<Chunk> out;
  std::size_t pos = 8;
  while (pos <= bytes.size() && bytes.size() - pos >= 12) {
    const std::uint32_t length = be32(&bytes[pos]);
    if (length > bytes.size() - pos - 12) break;
    out.push_back({be32(&bytes[pos + 4]), bytes.subspan(pos + 8, length), bytes.subspan(pos, std::size_t{length} + 12)});
    pos += std::size_t{length} + 12;
    if (out.back().type == chunk_type("IEND")) break;
  }
  return out;
}

Outcome read(std::span<const std::uint8_t> bytes, std::uint64_t limit, bool (*stop)(std::uint64_t row),
             DecodedImage& out) {
  // The chunks: IHDR first, then the IDAT run, up to IEND; each checked
  // against its CRC. Ancillary chunks other than tRNS do not change the
  // pixels and are passed over.
  const std::vector<Chunk> all = chunks(bytes);
  if (all.empty() || all.back().type != chunk_type("IEND")) return Outcome::NotTaken;
  std::uint32_t width = 0, height = 0;
  std::size_t channels = 0;
  std::vector<std::span<const std::uint8_t>> data;
  bool header = false, data_ended = false;
  for (const Chunk& chunk : all) {
    const std::size_t length = chunk.data.size();
    const std::uint8_t* name = chunk.whole.data() + 4;
    const std::uint8_t* body = chunk.data.data();
    if (length > 0x7FFFFFFFu || !letters(name)) return Outcome::NotTaken;
    const auto crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), name, static_cast<uInt>(length + 4)));
    if (crc != be32(name + 4 + length)) return Outcome::NotTaken;
    const bool is_data = chunk.type == chunk_type("IDAT");
    if (!data.empty() && !is_data) data_ended = true;
    if (!header) {
      if (chunk.type != chunk_type("IHDR") || length != 13) return Outcome::NotTaken;
      width = be32(body);
      height = be32(body + 4);
      const std::uint8_t depth = body[8], colour = body[9];
      if (width == 0 || height == 0 || width > SIDE_LIMIT || height > SIDE_LIMIT || depth != 8 || body[10] != 0 ||
          body[11] != 0 || body[12] != 0)
        return Outcome::NotTaken;
      switch (colour) {
        case 0: channels = 1; break;
        case 4: channels = 2; break;
        case 2: channels = 3; break;
        case 6: channels = 4; break;
        default: return Outcome::NotTaken;
      }
      header = true;
    } else if (is_data) {
      if (data_ended) return Outcome::NotTaken;
      data.emplace_back(chunk.data);
    } else if (chunk.type == chunk_type("IEND")) {
      if (length != 0) return Outcome::NotTaken;
    } else if ((name[0] & 0x20) == 0 || chunk.type == chunk_type("tRNS")) {
      return Outcome::NotTaken;  // a critical chunk (a palette too), or transparency
    }
  }
  if (data.empty()) return Outcome::NotTaken;
  const std::size_t row_bytes = std::size_t{width} * channels;
  if (limit / height < row_bytes) return Outcome::NotTaken;

  Inflater inflater;
  if (inflateInit(&inflater.z) != Z_OK) return Outcome::NotTaken;
  inflater.open = true;
  std::size_t next_data = 0;
  bool stream_ended = false;
  // Inflates exactly `size` bytes into `into`: false where the stream ends
  // or fails first.
  auto inflate_into = [&](std::uint8_t* into, std::size_t size) {
    inflater.z.next_out = into;
    inflater.z.avail_out = static_cast<uInt>(size);
    while (inflater.z.avail_out > 0) {
      if (inflater.z.avail_in == 0) {
        if (next_data == data.size()) return false;
        inflater.z.next_in = const_cast<Bytef*>(data[next_data].data());
        inflater.z.avail_in = static_cast<uInt>(data[next_data].size());
        ++next_data;
        continue;
      }
      const int status = inflate(&inflater.z, Z_NO_FLUSH);
      if (status == Z_STREAM_END && inflater.z.avail_out == 0) stream_ended = true;
      else if (status != Z_OK) return false;  // an early end too
    }
    return true;
  };
  out.layout = channels == 1 ? PixelLayout::L8 : channels == 2 ? PixelLayout::La8
               : channels == 3 ? PixelLayout::Rgb8 : PixelLayout::Rgba8;
  out.width = width;
  out.height = height;
  // The stream is inflated in place: row y with its filter byte at
  // y (row_bytes + 1), unfiltered there and moved down to its place y
  // row_bytes, which ends before row y + 1's bytes begin. 4 bytes follow,
  // that a pixel's read may reach.
  const std::size_t stride = row_bytes + 1;
  large_pages::sized(out.pixels, stride * height + 4);
  std::uint8_t* const pixels = out.pixels.data();
  const std::vector<std::uint8_t> zeros(row_bytes + 4, 0);  // above the first row
  const std::size_t piece_rows = std::max<std::size_t>(1, PIECE / stride);
  for (std::uint32_t y0 = 0; y0 < height;) {
    const auto y1 = static_cast<std::uint32_t>(std::min<std::size_t>(height, y0 + piece_rows));
    for (std::uint32_t y = y0; y < y1; ++y)
      if (stop(y)) return Outcome::Interrupted;
    if (stream_ended || !inflate_into(pixels + stride * y0, stride * (y1 - y0))) return Outcome::NotTaken;
    for (std::uint32_t y = y0; y < y1; ++y) {
      std::uint8_t* raw = pixels + stride * y;
      const std::uint8_t* prev = y == 0 ? zeros.data() : pixels + row_bytes * (y - 1);
      if (raw[0] == 4 && channels >= 3 && y + 1 < y1 && raw[stride] == 4) {
        // Two Paeth rows together.
        if (channels == 3) unpaeth_two<3>(raw + 1, raw + stride + 1, prev, row_bytes);
        else unpaeth_two<4>(raw + 1, raw + stride + 1, prev, row_bytes);
        std::memmove(pixels + row_bytes * y, raw + 1, row_bytes);
        ++y;
      } else if (!unfilter(raw[0], raw + 1, prev, row_bytes, channels)) {
        return Outcome::NotTaken;
      }
      std::memmove(pixels + row_bytes * y, pixels + stride * y + 1, row_bytes);
    }
    y0 = y1;
  }
  out.pixels.resize(row_bytes * height);
  // The stream ends with the last row, and no data follows it.
  std::uint8_t extra = 0;
  inflater.z.next_out = &extra;
  inflater.z.avail_out = 1;
  while (!stream_ended) {
    if (inflater.z.avail_in == 0) {
      if (next_data == data.size()) return Outcome::NotTaken;
      inflater.z.next_in = const_cast<Bytef*>(data[next_data].data());
      inflater.z.avail_in = static_cast<uInt>(data[next_data].size());
      ++next_data;
      continue;
    }
    const int status = inflate(&inflater.z, Z_NO_FLUSH);
    if (status == Z_STREAM_END && inflater.z.avail_out == 1) stream_ended = true;
    else if (status != Z_OK || inflater.z.avail_out == 0) return Outcome::NotTaken;
  }
  if (inflater.z.avail_in != 0 || next_data != data.size()) return Outcome::NotTaken;
  return Outcome::Read;
}

}  // namespace vorn_art::png_plain
