#include "vorn_art/codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <zlib.h>

#include <fmt/format.h>

#include "vorn/interrupt.h"
#include "vorn_art/png_plain.h"
#include "vorn_art/quantize.h"

namespace vorn_art::codec {
namespace {

using Bytes = std::span<const std::uint8_t>;

CodecError decoding(std::string message) { return {CodecErrorKind::Decoding, std::move(message)}; }

// Product of the factors, or nothing when it overflows 64 bits.
bool product_within(std::initializer_list<std::uint64_t> factors, std::uint64_t limit) {
  unsigned __int128 total = 1;
  for (std::uint64_t f : factors) {
    total *= f;
    if (total > limit) return false;
  }
  return true;
}

// Whether the stop check installed on this thread (vorn/interrupt.h) asks to
// stop, asked every 256 rows of a decode; the decoder then cleans up and its
// caller throws Interrupted (never through the codec libraries' frames).
bool stop_at_row(std::uint64_t row) { return row % 256 == 0 && vorn::interrupt::requested(); }

std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t read_be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// ---- Reduction while decoding ----

// Sums the samples of decoded rows into blocks of `factor` x `factor` pixels
// (smaller at the right and bottom edges) and writes each block's mean, in the
// decoder's own layout (8- or 16-bit samples). Rows that come in order hold one
// band of sums; rows that come in any order (an interlaced PNG) hold every band.
class Reducer {
 public:
  Reducer(std::uint32_t width, std::uint32_t height, std::uint32_t factor, PixelLayout layout, bool any_order)
      : width_(width), height_(height), factor_(factor), channels_(channel_count(layout)),
        wide_(channel_bytes(layout) == 2), any_order_(any_order) {
    const std::uint32_t w = (width + factor - 1) / factor, h = (height + factor - 1) / factor;
    out_ = DecodedImage::blank(w, h, layout);
    sums_.assign(std::size_t{w} * channels_ * (any_order ? h : 1), 0);
  }

  // Adds `count` pixels of row y of the image: the i-th at column first + i * step.
  void add(const std::uint8_t* row, std::uint32_t y, std::uint32_t first, std::uint32_t step, std::uint32_t count) {
    const std::uint32_t band = y / factor_;
    if (!any_order_ && band != band_) {
      flush(band_);
      std::fill(sums_.begin(), sums_.end(), 0);
      band_ = band;
    }
    std::uint64_t* sums = sums_.data() + (any_order_ ? std::size_t{band} * out_.width * channels_ : 0);
    if (step == 1 && first == 0 && !wide_) {
      // A whole row of 8-bit samples (the common case): block by block.
      switch (channels_) {
        case 1: return add_row<1>(row, count, sums);
        case 2: return add_row<2>(row, count, sums);
        case 3: return add_row<3>(row, count, sums);
        default: return add_row<4>(row, count, sums);
      }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint64_t* block = sums + std::size_t{(first + i * step) / factor_} * channels_;
      const std::uint8_t* p = row + std::size_t{i} * channels_ * (wide_ ? 2 : 1);
      for (std::size_t c = 0; c < channels_; ++c) block[c] += sample(p, c);
    }
  }

  // One row's part of each block is summed on its own, then joins the band's sums.
  template <std::size_t C>
  void add_row(const std::uint8_t* row, std::uint32_t count, std::uint64_t* sums) const {
    for (std::uint32_t x0 = 0; x0 < count; x0 += factor_, sums += C) {
      const std::uint32_t x1 = std::min<std::uint64_t>(std::uint64_t{x0} + factor_, count);
      std::uint64_t block[C] = {};
      for (const std::uint8_t* p = row + std::size_t{x0} * C; p != row + std::size_t{x1} * C; p += C)
        for (std::size_t c = 0; c < C; ++c) block[c] += p[c];
      for (std::size_t c = 0; c < C; ++c) sums[c] += block[c];
    }
  }

  DecodedImage finish() {
    if (any_order_) {
      for (std::uint32_t band = 0; band < out_.height; ++band) flush(band);
    } else if (out_.height > 0) {
      flush(band_);
    }
    return std::move(out_);
  }

 private:
  std::uint32_t sample(const std::uint8_t* p, std::size_t c) const {
    if (!wide_) return p[c];
    std::uint16_t v;
    std::memcpy(&v, p + 2 * c, 2);
    return v;
  }

  void flush(std::uint32_t band) {
    const std::uint64_t tall = std::min<std::uint64_t>(factor_, height_ - std::uint64_t{band} * factor_);
    const std::uint64_t* sums = sums_.data() + (any_order_ ? std::size_t{band} * out_.width * channels_ : 0);
    const std::size_t bytes = wide_ ? 2 : 1;
    std::uint8_t* out = out_.pixels.data() + std::size_t{band} * out_.width * channels_ * bytes;
    for (std::uint32_t x = 0; x < out_.width; ++x) {
      const std::uint64_t count = tall * std::min<std::uint64_t>(factor_, width_ - std::uint64_t{x} * factor_);
      for (std::size_t c = 0; c < channels_; ++c) {
        const std::size_t i = std::size_t{x} * channels_ + c;
        const std::uint64_t mean = (sums[i] + count / 2) / count;
        if (wide_) {
          const auto v = static_cast<std::uint16_t>(mean);
          std::memcpy(out + 2 * i, &v, 2);
        } else {
          out[i] = static_cast<std::uint8_t>(mean);
        }
      }
    }
  }

  std::uint32_t width_, height_, factor_;
  std::size_t channels_;
  bool wide_, any_order_;
  std::uint32_t band_ = 0;
  std::vector<std::uint64_t> sums_;
  DecodedImage out_;
};

// ---- PNG reading (libpng reports errors by longjmp: no object with a
// destructor lives in the frames it jumps over) ----

struct PngRead {
  Bytes input;
  std::size_t pos = 0;
  std::uint64_t limit = 0;
  bool over_limit = false;
  bool interrupted = false;
  char message[200] = {};
  char first_warning[200] = {};
  DecodedImage* out = nullptr;
  std::vector<png_bytep>* rows = nullptr;
  // Above 1, the image is reduced row by row (see Reducer) into `reducer`,
  // through the one full row `row`.
  std::uint32_t factor = 1;
  std::optional<Reducer>* reducer = nullptr;
  std::vector<std::uint8_t>* row = nullptr;
};

void png_fail(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<PngRead*>(png_get_error_ptr(png));
  // libpng names what is wrong with a header in a warning, then fails with
  // "Invalid IHDR data" alone: the warning is the reason given.
  if (message && std::strcmp(message, "Invalid IHDR data") == 0 && ctx->first_warning[0]) message = ctx->first_warning;
  std::snprintf(ctx->message, sizeof ctx->message, "%s", message ? message : "PNG error");
  png_longjmp(png, 1);
}
void png_quiet(png_structp, png_const_charp) {}
void png_note(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<PngRead*>(png_get_error_ptr(png));
  if (message && !ctx->first_warning[0]) std::snprintf(ctx->first_warning, sizeof ctx->first_warning, "%s", message);
}

void png_read_memory(png_structp png, png_bytep data, png_size_t length) {
  auto* ctx = static_cast<PngRead*>(png_get_io_ptr(png));
  if (length > ctx->input.size() - ctx->pos) png_error(png, "unexpected end of PNG data");
  std::memcpy(data, ctx->input.data() + ctx->pos, length);
  ctx->pos += length;
}

bool png_decode_into(PngRead* ctx) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, ctx, png_fail, png_note);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, ctx, png_read_memory);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int color_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_swap(png);
  // Reduced, the rows of each interlace pass are taken as they come.
  const int passes = ctx->factor > 1 && png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7 ? 7 : 1;
  const int handled_passes = ctx->factor == 1 ? png_set_interlace_handling(png) : 1;
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  const int out_depth = png_get_bit_depth(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  if (!product_within({row_bytes, height}, ctx->limit)) {
    ctx->over_limit = true;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  static constexpr PixelLayout layouts8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8,
                                             PixelLayout::Rgba8};
  static constexpr PixelLayout layouts16[] = {PixelLayout::L16, PixelLayout::La16,
                                              PixelLayout::Rgb16, PixelLayout::Rgba16};
  if (channels < 1 || channels > 4 || (out_depth != 8 && out_depth != 16)) {
    png_error(png, "unsupported PNG pixel format");
  }
  const PixelLayout layout = out_depth == 16 ? layouts16[channels - 1] : layouts8[channels - 1];
  if (ctx->factor > 1) {
    ctx->reducer->emplace(width, height, ctx->factor, layout, passes > 1);
    ctx->row->resize(row_bytes);
    for (int pass = 0; pass < passes; ++pass) {
      const png_uint_32 rows = passes > 1 ? PNG_PASS_ROWS(height, pass) : height;
      const png_uint_32 columns = passes > 1 ? PNG_PASS_COLS(width, pass) : width;
      if (rows == 0 || columns == 0) continue;  // libpng skips empty passes
      const std::uint32_t first = passes > 1 ? PNG_PASS_START_COL(pass) : 0;
      const std::uint32_t step = passes > 1 ? 1u << PNG_PASS_COL_SHIFT(pass) : 1;
      for (png_uint_32 r = 0; r < rows; ++r) {
        if (stop_at_row(r)) {
          ctx->interrupted = true;
          png_destroy_read_struct(&png, &info, nullptr);
          return false;
        }
        png_read_row(png, ctx->row->data(), nullptr);
        const std::uint32_t y = passes > 1 ? PNG_ROW_FROM_PASS_ROW(r, pass) : r;
        (*ctx->reducer)->add(ctx->row->data(), y, first, step, columns);
      }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *ctx->out = (*ctx->reducer)->finish();
    return true;
  }
  ctx->out->layout = layout;
  ctx->out->width = width;
  ctx->out->height = height;
  ctx->out->pixels.assign(row_bytes * height, 0);
  ctx->rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y) (*ctx->rows)[y] = ctx->out->pixels.data() + row_bytes * y;
  // png_read_image's own loop, asking the stop check on the way.
  for (int pass = 0; pass < handled_passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) {
      if (stop_at_row(y)) {
        ctx->interrupted = true;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
      }
      png_read_row(png, (*ctx->rows)[y], nullptr);
    }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- PNG writing ----

struct PngWrite {
  std::vector<std::uint8_t>* out = nullptr;
  const DecodedImage* image = nullptr;
  std::vector<png_bytep>* rows = nullptr;
  char message[200] = {};
};

void png_write_fail(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<PngWrite*>(png_get_error_ptr(png));
  std::snprintf(ctx->message, sizeof ctx->message, "%s", message ? message : "PNG error");
  png_longjmp(png, 1);
}
void png_write_memory(png_structp png, png_bytep data, png_size_t length) {
  auto* ctx = static_cast<PngWrite*>(png_get_io_ptr(png));
  ctx->out->insert(ctx->out->end(), data, data + length);
}
void png_flush_memory(png_structp) {}

bool png_encode_into(PngWrite* ctx) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, ctx, png_write_fail, png_quiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  const DecodedImage& image = *ctx->image;
  static constexpr int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                  PNG_COLOR_TYPE_RGB_ALPHA};
  const std::size_t channels = channel_count(image.layout);
  const int depth = channel_bytes(image.layout) == 2 ? 16 : 8;
  png_set_write_fn(png, ctx, png_write_memory, png_flush_memory);
  png_set_IHDR(png, info, image.width, image.height, depth, types[channels - 1], PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (depth == 16) png_set_swap(png);
  const std::size_t row_bytes = std::size_t{image.width} * channels * (depth / 8);
  ctx->rows->resize(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    (*ctx->rows)[y] = const_cast<png_bytep>(image.pixels.data() + row_bytes * y);
  }
  png_write_image(png, ctx->rows->data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---- JPEG ----

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  bool data_ended = false;  // the data ran out (libjpeg then feeds an end marker)
  bool over_memory = false;  // libjpeg's working memory would pass the budget
};

void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  // Beyond max_memory_to_use libjpeg would spill to a backing store, which
  // it is built without (a progressive picture keeps every coefficient).
  const int code = cinfo->err->msg_code;
  err->over_memory = code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY;
  // Once the data has run out, what libjpeg then trips over (the end marker
  // it feeds read as a table, a missing scan) is the file being cut short.
  if (err->data_ended && !err->over_memory) cinfo->err->msg_code = JWRN_JPEG_EOF;
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
void jpeg_quiet(j_common_ptr) {}

// Warnings pass quietly, but for a picture whose data comes up short:
// libjpeg would fill the rest with grey and call the picture read. The data
// running out is not enough (a file that lacks only its end marker holds the
// whole picture); the picture's data then coming up short is, whether the
// file was cut there or its scan ends (at a marker) before the blocks its
// frame announces. A Huffman decoder says so when it needs bits past the end
// of its scan; an arithmetic decoder takes zeros past any marker without a
// word (its writer may leave trailing zeros out), so there the data running
// out before the scan's last row of blocks is the sign.
void jpeg_warn(j_common_ptr cinfo, int level) {
  if (level != -1) return;
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
    err->data_ended = true;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (cinfo->is_decompressor && d->arith_code && d->input_iMCU_row + 1 < d->total_iMCU_rows) jpeg_fail(cinfo);
  } else if (cinfo->err->msg_code == JWRN_HIT_MARKER) {
    jpeg_fail(cinfo);  // "Premature end of JPEG file" once the data has run out
  }
}

// Progressive files with very many scans cost time without adding detail.
constexpr int JPEG_MAX_SCANS = 1000;
void jpeg_progress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > JPEG_MAX_SCANS) {
      auto* err = reinterpret_cast<JpegError*>(cinfo->err);
      std::snprintf(err->message, sizeof err->message, "JPEG has more than %d scans", JPEG_MAX_SCANS);
      std::longjmp(err->jump, 1);
    }
  }
}

struct JpegRead {
  Bytes input;
  std::uint64_t limit = 0;
  bool over_limit = false;
  bool interrupted = false;
  JpegError error;
  jpeg_progress_mgr progress{};
  jpeg_decompress_struct cinfo{};
  DecodedImage* out = nullptr;
  std::vector<std::uint8_t>* row = nullptr;
  // Above 1, the image is reduced row by row (see Reducer) into `reducer`.
  std::uint32_t factor = 1;
  std::optional<Reducer>* reducer = nullptr;
};

// Whether every coefficient of every component of a progressive picture has
// come to its full precision (libjpeg's coef_bits: -1 for none yet, else the
// shift of its latest scan).
bool jpeg_coefficients_whole(const jpeg_decompress_struct& cinfo) {
  for (int c = 0; c < cinfo.num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (cinfo.coef_bits[c][k] != 0) return false;
  return true;
}

bool jpeg_decode_into(JpegRead* ctx) {
  jpeg_decompress_struct& cinfo = ctx->cinfo;
  cinfo.err = jpeg_std_error(&ctx->error.manager);
  ctx->error.manager.error_exit = jpeg_fail;
  ctx->error.manager.output_message = jpeg_quiet;
  ctx->error.manager.emit_message = jpeg_warn;
  if (setjmp(ctx->error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(ctx->limit, 1ull << 40));
  ctx->progress.progress_monitor = jpeg_progress;
  cinfo.progress = &ctx->progress;
  jpeg_mem_src(&cinfo, ctx->input.data(), static_cast<unsigned long>(ctx->input.size()));
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  cinfo.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  const std::uint64_t out_channels = grey ? 1 : 3;
  if (!product_within({cinfo.image_width, cinfo.image_height, out_channels}, ctx->limit)) {
    ctx->over_limit = true;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  // A progressive picture is read whole by now. Cut between its scans (or
  // where a scan needs no more bits) libjpeg finds no fault and shows the
  // coarser picture the scans so far give; once the data has run out, a
  // coefficient whose scans have not all come is the file cut short.
  if (cinfo.progressive_mode && ctx->error.data_ended && cinfo.coef_bits && !jpeg_coefficients_whole(cinfo)) {
    cinfo.err->msg_code = JWRN_JPEG_EOF;
    jpeg_fail(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  const std::size_t width = cinfo.output_width;
  const PixelLayout layout = grey ? PixelLayout::L8 : PixelLayout::Rgb8;
  const bool reduced = ctx->factor > 1;
  if (reduced) {
    ctx->reducer->emplace(cinfo.output_width, cinfo.output_height, ctx->factor, layout, false);
    ctx->out->pixels.assign(width * out_channels, 0);  // one converted row
  } else {
    ctx->out->layout = layout;
    ctx->out->width = cinfo.output_width;
    ctx->out->height = cinfo.output_height;
    ctx->out->pixels.assign(width * cinfo.output_height * out_channels, 0);
  }
  ctx->row->resize(width * static_cast<std::size_t>(cinfo.output_components));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = ctx->row->data();
    const std::size_t y = cinfo.output_scanline;
    if (stop_at_row(y)) {
      ctx->interrupted = true;
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    std::uint8_t* dst = ctx->out->pixels.data() + (reduced ? 0 : y * width * out_channels);
    if (cmyk) {
      // Adobe writes CMYK inverted: each channel times K gives RGB.
      for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t* p = row + x * 4;
        for (int c = 0; c < 3; ++c) dst[x * 3 + c] = static_cast<std::uint8_t>((p[c] * p[3] + 127) / 255);
      }
    } else {
      std::memcpy(dst, row, width * out_channels);
    }
    if (reduced) (*ctx->reducer)->add(dst, static_cast<std::uint32_t>(y), 0, 1, static_cast<std::uint32_t>(width));
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (reduced) *ctx->out = (*ctx->reducer)->finish();
  return true;
}

struct JpegWrite {
  JpegError error;
  jpeg_compress_struct cinfo{};
  const DecodedImage* image = nullptr;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

bool jpeg_encode_into(JpegWrite* ctx) {
  jpeg_compress_struct& cinfo = ctx->cinfo;
  cinfo.err = jpeg_std_error(&ctx->error.manager);
  ctx->error.manager.error_exit = jpeg_fail;
  ctx->error.manager.output_message = jpeg_quiet;
  if (setjmp(ctx->error.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &ctx->buffer, &ctx->size);
  const DecodedImage& image = *ctx->image;
  const bool grey = image.layout == PixelLayout::L8;
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = std::size_t{image.width} * (grey ? 1 : 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + stride * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// ---- GIF ----

// The most pixels one byte of GIF image data can stand for (see gif_frames).
constexpr std::uint64_t GIF_PIXELS_PER_BYTE = 4096 * 8 / 12 + 1;

struct GifInput {
  Bytes bytes;
  std::size_t pos = 0;
};

int gif_read_memory(GifFileType* gif, GifByteType* data, int length) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)),
                                              in->bytes.size() - in->pos);
  if (n > 0) std::memcpy(data, in->bytes.data() + in->pos, n);  // (no data: no pointer to copy from)
  in->pos += n;
  return static_cast<int>(n);
}

std::string gif_message(int code) {
  const char* text = GifErrorString(code);
  return text ? std::string(text) : fmt::format("GIF error {}", code);
}

// A reading error's message. The reader is the data in memory, so a failed
// read, or a failure once all of it is read, is data that ended early: giflib
// says "Failed to read from given file", or gives no reason (error 0) when
// the data ends inside an image descriptor.
std::string gif_read_message(int code, std::size_t size, bool exhausted) {
  if (size == 0) return "the data is empty";
  if (code == D_GIF_ERR_READ_FAILED || exhausted) return "the file is cut short";
  return gif_message(code);
}

struct GifCloser {
  GifFileType* gif = nullptr;
  ~GifCloser() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

// A GIF open for reading from memory; the reader points into `input`, so
// the whole stays where it was made.
struct OpenGif {
  OpenGif() = default;
  OpenGif(const OpenGif&) = delete;
  OpenGif& operator=(const OpenGif&) = delete;
  GifInput input;
  GifCloser closer;
  std::uint32_t width = 0, height = 0;  // the logical screen
};

// Opens the GIF of `bytes`, its screen (in RGBA) checked against `limit`.
CodecResult<vorn::Unit> open_gif(Bytes bytes, std::uint64_t limit, OpenGif& out) {
  out.input = GifInput{bytes, 0};
  int error = 0;
  out.closer.gif = DGifOpen(&out.input, gif_read_memory, &error);
  if (!out.closer.gif) {
    const bool exhausted = out.input.pos >= bytes.size();
    return vorn::err(decoding(fmt::format("GIF: {}", gif_read_message(error, bytes.size(), exhausted))));
  }
  out.width = static_cast<std::uint32_t>(std::max(out.closer.gif->SWidth, 0));
  out.height = static_cast<std::uint32_t>(std::max(out.closer.gif->SHeight, 0));
  if (!product_within({out.width, out.height, 4}, limit)) return vorn::err(CodecError::limits());
  return vorn::Unit{};
}

CodecResult<vorn::Unit> gif_failed(const GifFileType* gif) {
  const auto* input = static_cast<const GifInput*>(gif->UserData);
  const bool exhausted = input->pos >= input->bytes.size();
  return vorn::err(decoding(fmt::format("GIF: {}", gif_read_message(gif->Error, input->bytes.size(), exhausted))));
}

// Reads the records up to the next image descriptor (read too), keeping the
// graphics control block met on the way in `gcb`; false at the end of the file.
// Data that ends where a record would begin ends the file as its trailer
// would: many writers leave the trailer out, and every frame before it is whole.
CodecResult<bool> next_gif_image(GifFileType* gif, GraphicsControlBlock& gcb, bool& have_gcb) {
  const auto* input = static_cast<const GifInput*>(gif->UserData);
  for (;;) {
    if (input->pos >= input->bytes.size()) return false;
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return vorn::err(std::move(gif_failed(gif).error()));
    if (record == TERMINATE_RECORD_TYPE) return false;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return vorn::err(std::move(gif_failed(gif).error()));
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        have_gcb = DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK;
      }
      while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return vorn::err(std::move(gif_failed(gif).error()));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return vorn::err(std::move(gif_failed(gif).error()));
    return true;
  }
}

// Skips what is left of the image data of the image being read: its data
// sub-blocks, up to and including the empty one that ends them.
CodecResult<vorn::Unit> skip_gif_image_data(GifFileType* gif) {
  GifByteType* block = nullptr;
  do {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return gif_failed(gif);
  } while (block);
  return vorn::Unit{};
}

// How many of the rows of the image just described land on a screen `width`
// x `height`: its rows from the first, up to the screen's bottom; none when the
// image lies wholly off the screen.
std::uint32_t visible_gif_rows(const GifImageDesc& desc, std::uint32_t width, std::uint32_t height) {
  const auto fw = static_cast<std::uint32_t>(std::max(desc.Width, 0));
  const auto fh = static_cast<std::uint32_t>(std::max(desc.Height, 0));
  const std::uint64_t left = std::uint64_t(std::max(desc.Left, 0)), top = std::uint64_t(std::max(desc.Top, 0));
  if (fw == 0 || left >= width || top >= height) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(fh, height - top));
}

// Decodes the rows of the image just described, in the file's order (pass by
// pass when interlaced): `line(row)` says where each row's colour indexes go,
// then `done(row, indexes)` is called, for the first `visible` rows only (those
// on the screen). Once the last of them is read the rest of the image data is
// skipped undecoded, so an image reaching far past the screen costs the rows
// that show. The frame is checked against `limit` and against the data left
// first.
template <typename Line, typename Done>
CodecResult<vorn::Unit> read_gif_rows(GifFileType* gif, const GifInput& input, std::uint64_t limit,
                                      std::uint32_t visible, const Line& line, const Done& done) {
  const GifImageDesc& desc = gif->Image;
  const auto fw = static_cast<std::uint32_t>(std::max(desc.Width, 0));
  const auto fh = static_cast<std::uint32_t>(std::max(desc.Height, 0));
  if (!product_within({fw, fh}, limit)) return vorn::err(CodecError::limits());
  // The data left must be able to hold the frame's pixels: an LZW code of
  // b bits stands for at most 2^b pixels, so a byte of compressed data for
  // at most 4096 * 8 / 12 of them.
  if (!product_within({fw, fh}, std::uint64_t(input.bytes.size() - input.pos) * GIF_PIXELS_PER_BYTE))
    return vorn::err(decoding("GIF: the file ends before the image data it announces"));
  visible = std::min(visible, fh);
  if (fw == 0 || fh == 0) return vorn::Unit{};  // no pixels to read
  if (visible == 0) return skip_gif_image_data(gif);
  // Where the rows off the screen are decoded, to be dropped.
  std::vector<GifPixelType> scratch;
  static constexpr std::uint32_t pass_start[] = {0, 4, 2, 1};
  static constexpr std::uint32_t pass_step[] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  // The rows still to read that show, and all rows still to read.
  std::uint64_t showing = visible, left = fh;
  for (int pass = 0; pass < passes && showing > 0; ++pass) {
    const std::uint32_t start = desc.Interlace ? pass_start[pass] : 0;
    const std::uint32_t step = desc.Interlace ? pass_step[pass] : 1;
    for (std::uint32_t row = start; row < fh && showing > 0; row += step) {
      if (stop_at_row(row - start)) throw vorn::interrupt::Interrupted();  // giflib jumps nowhere
      const bool shown = row < visible;
      GifPixelType* indexes;
      if (shown) {
        indexes = line(row);
      } else {
        if (scratch.empty()) scratch.resize(fw);
        indexes = scratch.data();
      }
      if (DGifGetLine(gif, indexes, static_cast<int>(fw)) == GIF_ERROR) return gif_failed(gif);
      --left;
      if (shown) {
        done(row, indexes);
        --showing;
      }
    }
  }
  // giflib reads the end of the data itself after the image's last pixel.
  if (left > 0) return skip_gif_image_data(gif);
  return vorn::Unit{};
}

// Paints one row of the colour indexes of the image just described onto a
// row of a screen `width` pixels wide (RGBA); transparent and out-of-map
// indexes leave the screen as it is.
void paint_gif_row(const GifFileType* gif, const GifPixelType* line, std::uint32_t width, int transparent,
                   std::uint8_t* screen_row) {
  const GifImageDesc& desc = gif->Image;
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  const auto fw = static_cast<std::uint32_t>(std::max(desc.Width, 0));
  for (std::uint32_t col = 0; col < fw; ++col) {
    const std::uint64_t cx = std::uint64_t(std::max(desc.Left, 0)) + col;
    if (cx >= width) break;
    const int index = line[col];
    if (index == transparent || !map || index >= map->ColorCount) continue;
    const GifColorType& c = map->Colors[index];
    std::uint8_t* p = screen_row + cx * 4;
    p[0] = c.Red;
    p[1] = c.Green;
    p[2] = c.Blue;
    p[3] = 255;
  }
}

}  // namespace

ImageFormat sniff(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), PNG_SIGNATURE, 8) == 0) return ImageFormat::Png;
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return ImageFormat::Jpeg;
  if (bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 ||
                            std::memcmp(bytes.data(), "GIF89a", 6) == 0)) {
    return ImageFormat::Gif;
  }
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
      std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
    return ImageFormat::WebP;
  }
  return ImageFormat::Unknown;
}

namespace {

CodecResult<DecodedImage> read_png(Bytes bytes, std::uint64_t limit, std::uint32_t factor) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), PNG_SIGNATURE, 8) != 0) {
    return vorn::err(decoding("invalid PNG signature"));
  }
  DecodedImage image;
  if (factor == 1) {
    // The common picture without libpng's row filters; anything else is
    // libpng's, as is any fault (which it then reports).
    switch (png_plain::read(bytes, limit, stop_at_row, image)) {
      case png_plain::Outcome::Read: return image;
      case png_plain::Outcome::Interrupted: throw vorn::interrupt::Interrupted();
      case png_plain::Outcome::NotTaken: break;
    }
    image = DecodedImage{};
  }
  std::vector<png_bytep> rows;
  std::vector<std::uint8_t> row;
  std::optional<Reducer> reducer;
  PngRead ctx;
  ctx.input = bytes;
  ctx.limit = limit;
  ctx.out = &image;
  ctx.rows = &rows;
  ctx.factor = factor;
  ctx.reducer = &reducer;
  ctx.row = &row;
  if (!png_decode_into(&ctx)) {
    if (ctx.interrupted) throw vorn::interrupt::Interrupted();
    if (ctx.over_limit) return vorn::err(CodecError::limits());
    return vorn::err(decoding(fmt::format("PNG: {}", ctx.message[0] ? ctx.message : "cannot read")));
  }
  return image;
}

CodecResult<DecodedImage> decode_jpeg(Bytes bytes, std::uint64_t limit, std::uint32_t factor) {
  DecodedImage image;
  std::vector<std::uint8_t> row;
  std::optional<Reducer> reducer;
  auto ctx = std::make_unique<JpegRead>();
  ctx->input = bytes;
  ctx->limit = limit;
  ctx->out = &image;
  ctx->row = &row;
  ctx->factor = factor;
  ctx->reducer = &reducer;
  if (!jpeg_decode_into(ctx.get())) {
    if (ctx->interrupted) throw vorn::interrupt::Interrupted();
    if (ctx->over_limit || ctx->error.over_memory) return vorn::err(CodecError::limits());
    return vorn::err(decoding(fmt::format("JPEG: {}", ctx->error.message)));
  }
  return image;
}


// The first frame of a GIF on its blank screen, reduced by `factor` as its
// rows are decoded: one row of the screen's width is held (and, for an
// interlaced frame, a sum per reduced pixel), never the whole screen.
CodecResult<DecodedImage> first_gif_frame(Bytes bytes, std::uint32_t factor, std::uint64_t limit) {
  if (factor == 1) {
    std::optional<DecodedImage> first;
    auto done = gif_frames(bytes, [&](RawFrame&& frame) {
      first = std::move(frame.image);
      return false;
    }, limit);
    if (!done.ok()) return vorn::err(std::move(done.error()));
    if (!first) return vorn::err(decoding("GIF: no image in the file"));
    return std::move(*first);
  }
  OpenGif file;
  if (auto opened = open_gif(bytes, limit, file); !opened) return vorn::err(std::move(opened.error()));
  GifFileType* gif = file.closer.gif;
  const GifInput& input = file.input;
  const std::uint32_t width = file.width, height = file.height;
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  bool have_gcb = false;
  CodecResult<bool> image = next_gif_image(gif, gcb, have_gcb);
  if (!image) return vorn::err(std::move(image.error()));
  if (!*image) return vorn::err(decoding("GIF: no image in the file"));
  const GifImageDesc& desc = gif->Image;
  const auto fw = static_cast<std::uint32_t>(std::max(desc.Width, 0));
  const int transparent = have_gcb ? gcb.TransparentColor : NO_TRANSPARENT_COLOR;
  // The screen's rows outside the frame are blank and add nothing to the
  // sums; each of the frame's rows is painted onto a blank row and added.
  std::vector<GifPixelType> indexes(fw);
  std::vector<std::uint8_t> screen_row(std::size_t{width} * 4);
  Reducer reducer(width, height, factor, PixelLayout::Rgba8, desc.Interlace);
  const std::uint64_t left = std::min<std::uint64_t>(std::max(desc.Left, 0), width);
  const std::uint64_t right = std::min<std::uint64_t>(left + fw, width);
  auto rows = read_gif_rows(
      gif, input, limit, visible_gif_rows(desc, width, height), [&](std::uint32_t) { return indexes.data(); },
      [&](std::uint32_t row, const GifPixelType* line) {
        const std::uint64_t y = std::uint64_t(std::max(desc.Top, 0)) + row;
        if (y >= height) return;
        std::fill(screen_row.begin() + left * 4, screen_row.begin() + right * 4, 0);
        paint_gif_row(gif, line, width, transparent, screen_row.data());
        reducer.add(screen_row.data(), static_cast<std::uint32_t>(y), 0, 1, width);
      });
  if (!rows) return vorn::err(std::move(rows.error()));
  return reducer.finish();
}

}  // namespace

CodecResult<DecodedImage> decode_png(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
  return read_png(bytes, limit, 1);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> header_size(std::span<const std::uint8_t> bytes) {
  const auto big16 = [&](std::size_t at) { return std::uint32_t{bytes[at]} << 8 | bytes[at + 1]; };
  switch (sniff(bytes)) {
    case ImageFormat::Png:
      // The signature, then the IHDR chunk: length, type, width, height.
      if (bytes.size() < 24) return std::nullopt;
      return std::make_pair(big16(16) << 16 | big16(18), big16(20) << 16 | big16(22));
    case ImageFormat::Gif:
      if (bytes.size() < 10) return std::nullopt;
      return std::make_pair(std::uint32_t{bytes[6]} | std::uint32_t{bytes[7]} << 8,
                            std::uint32_t{bytes[8]} | std::uint32_t{bytes[9]} << 8);
    case ImageFormat::Jpeg: {
      // Marker segments after SOI up to the first start of frame (SOF0-15
      // but DHT, JPG and DAC): precision, height, width.
      std::size_t at = 2;
      while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {
          ++at;
          continue;
        }
        const std::size_t length = big16(at + 2);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
          if (at + 9 > bytes.size()) return std::nullopt;
          return std::make_pair(big16(at + 7), big16(at + 5));
        }
        if (marker == 0xD9 || marker == 0xDA || length < 2) return std::nullopt;
        at += 2 + length;
      }
      return std::nullopt;
    }
    case ImageFormat::WebP:
    case ImageFormat::Unknown: break;
  }
  return std::nullopt;
}

CodecResult<DecodedImage> decode(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
  return decode_reduced(bytes, 1, limit);
}

CodecResult<DecodedImage> decode_reduced(std::span<const std::uint8_t> bytes, std::uint32_t factor,
                                         std::uint64_t limit) {
  factor = std::max<std::uint32_t>(factor, 1);
  switch (sniff(bytes)) {
    case ImageFormat::Png: return read_png(bytes, limit, factor);
    case ImageFormat::Jpeg: return decode_jpeg(bytes, limit, factor);
    case ImageFormat::Gif: return first_gif_frame(bytes, factor, limit);
    case ImageFormat::WebP:
      return vorn::err(CodecError{CodecErrorKind::Unsupported, "WebP images are not supported"});
    case ImageFormat::Unknown: break;
  }
  return vorn::err(CodecError{CodecErrorKind::Unsupported,
                              "the image format could not be determined (PNG, JPEG and GIF are read)"});
}

namespace {

// The part of the screen a frame covers: columns x0..x1, rows y0..y1.
struct ScreenRect {
  std::uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// A GIF screen reduced by `factor` (as Reducer reduces it), kept up to date
// as its pixels change: each block keeps the sums of its samples, a change
// to a part of the screen takes that part's old pixels out of the sums and
// puts its new ones in, and only the blocks it touches get new means. A
// frame then costs the pixels it covers, not the whole screen.
class ReducedScreen {
 public:
  ReducedScreen(std::uint32_t width, std::uint32_t height, std::uint32_t factor)
      : width_(width), height_(height), factor_(factor),
        out_(DecodedImage::blank((width + factor - 1) / factor, (height + factor - 1) / factor)) {
    sums_.assign(out_.pixels.size(), 0);
  }

  // The screen's pixels in `r` leave (before a change) or join (after it)
  // the sums; when they join, the blocks they touch get their new means.
  // Blank pixels join with nothing to add.
  void leave(const DecodedImage& screen, ScreenRect r) {
    if (r.x0 == 0 && r.y0 == 0 && r.x1 == width_ && r.y1 == height_) std::fill(sums_.begin(), sums_.end(), 0);
    else add(screen, r, false);
  }
  void join(const DecodedImage& screen, ScreenRect r, bool blank = false) {
    if (!blank) add(screen, r, true);
    if (r.empty()) return;
    const std::uint32_t bx0 = r.x0 / factor_, bx1 = (r.x1 - 1) / factor_ + 1;
    for (std::uint32_t by = r.y0 / factor_; by <= (r.y1 - 1) / factor_; ++by) {
      const std::uint64_t tall = std::min<std::uint64_t>(factor_, height_ - std::uint64_t{by} * factor_);
      for (std::uint32_t bx = bx0; bx < bx1; ++bx) {
        const std::uint64_t count = tall * std::min<std::uint64_t>(factor_, width_ - std::uint64_t{bx} * factor_);
        const std::size_t i = (std::size_t{by} * out_.width + bx) * 4;
        for (std::size_t c = 0; c < 4; ++c)
          out_.pixels[i + c] = static_cast<std::uint8_t>((sums_[i + c] + count / 2) / count);
      }
    }
  }

  const DecodedImage& image() const { return out_; }

 private:
  void add(const DecodedImage& screen, ScreenRect r, bool join) {
    if (r.empty()) return;
    for (std::uint32_t y = r.y0; y < r.y1; ++y) {
      const std::uint8_t* row = screen.pixels.data() + std::size_t{y} * width_ * 4;
      std::uint64_t* sums = sums_.data() + std::size_t{y / factor_} * out_.width * 4;
      for (std::uint32_t x = r.x0; x < r.x1;) {
        const std::uint32_t block = x / factor_;
        const std::uint32_t end = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(r.x1, (std::uint64_t{block} + 1) * factor_));
        std::uint64_t part[4] = {};
        for (const std::uint8_t* p = row + std::size_t{x} * 4; p != row + std::size_t{end} * 4; p += 4)
          for (std::size_t c = 0; c < 4; ++c) part[c] += p[c];
        x = end;
        for (std::size_t c = 0; c < 4; ++c) {
          if (join) sums[std::size_t{block} * 4 + c] += part[c];
          else sums[std::size_t{block} * 4 + c] -= part[c];
        }
      }
    }
  }

  std::uint32_t width_, height_, factor_;
  std::vector<std::uint64_t> sums_;
  DecodedImage out_;
};

}  // namespace

CodecResult<vorn::Unit> gif_frames(std::span<const std::uint8_t> bytes, const FrameSink& sink,
                                   std::uint64_t limit, std::uint32_t factor) {
  factor = std::max<std::uint32_t>(factor, 1);
  OpenGif file;
  if (auto opened = open_gif(bytes, limit, file); !opened) return opened;
  GifFileType* gif = file.closer.gif;
  const GifInput& input = file.input;
  const std::uint32_t width = file.width, height = file.height;
  // The screen is allocated once a first frame has decoded, so that a file
  // cut short costs no more than the data it holds. Each frame changes the
  // part of it the frame covers, and its disposal that part again; the work
  // per frame is that part's, but for the copy of the screen (or of its
  // reduction) each frame hands on.
  DecodedImage canvas;
  std::optional<ReducedScreen> reduced;
  bool have_canvas = false;
  std::vector<std::uint8_t> saved;  // the covered part, for a frame disposed to the previous screen
  std::vector<GifPixelType> indexes;
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  bool have_gcb = false;
  for (;;) {
    CodecResult<bool> image = next_gif_image(gif, gcb, have_gcb);
    if (!image) return vorn::err(std::move(image.error()));
    if (!*image) break;
    const GifImageDesc& desc = gif->Image;
    const auto fw = static_cast<std::uint32_t>(std::max(desc.Width, 0));
    // Only the rows that land on the screen are kept.
    const std::uint32_t visible = visible_gif_rows(desc, width, height);
    auto rows = read_gif_rows(
        gif, input, limit, visible,
        [&](std::uint32_t row) {
          if (indexes.size() != std::size_t{fw} * visible) indexes.resize(std::size_t{fw} * visible);
          return indexes.data() + std::size_t{row} * fw;
        },
        [](std::uint32_t, const GifPixelType*) {});
    if (!rows) return rows;
    if (!have_canvas) {
      canvas = DecodedImage::blank(width, height);
      if (factor > 1) reduced.emplace(width, height, factor);
      have_canvas = true;
    }
    ScreenRect covered;
    if (visible > 0) {
      covered.x0 = static_cast<std::uint32_t>(std::max(desc.Left, 0));
      covered.x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{covered.x0} + fw, width));
      covered.y0 = static_cast<std::uint32_t>(std::max(desc.Top, 0));
      covered.y1 = covered.y0 + visible;
    }
    const std::size_t covered_bytes = covered.empty() ? 0 : std::size_t{covered.x1 - covered.x0} * 4;
    auto covered_row = [&](std::uint32_t y) { return canvas.pixels.data() + (std::size_t{y} * width + covered.x0) * 4; };
    const int disposal = have_gcb ? gcb.DisposalMode : DISPOSAL_UNSPECIFIED;
    const int transparent = have_gcb ? gcb.TransparentColor : NO_TRANSPARENT_COLOR;
    if (disposal == DISPOSE_PREVIOUS) {
      saved.resize(covered_bytes * (covered.y1 - covered.y0));
      for (std::uint32_t y = covered.y0; y < covered.y1; ++y)
        std::memcpy(saved.data() + (y - covered.y0) * covered_bytes, covered_row(y), covered_bytes);
    }
    if (reduced) reduced->leave(canvas, covered);
    for (std::uint32_t row = 0; row < visible; ++row) {
      paint_gif_row(gif, indexes.data() + std::size_t{row} * fw, width, transparent,
                    canvas.pixels.data() + (std::uint64_t{covered.y0} + row) * width * 4);
    }
    if (reduced) reduced->join(canvas, covered);
    RawFrame frame;
    frame.image = reduced ? reduced->image() : canvas;
    frame.delay_numerator = have_gcb ? std::uint64_t(std::max(gcb.DelayTime, 0)) * 10 : 0;
    frame.delay_denominator = 1;
    have_gcb = false;
    gcb = GraphicsControlBlock{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    if (!sink(std::move(frame))) return vorn::Unit{};
    if (disposal != DISPOSE_BACKGROUND && disposal != DISPOSE_PREVIOUS) continue;
    if (reduced) reduced->leave(canvas, covered);
    for (std::uint32_t y = covered.y0; y < covered.y1; ++y) {
      if (disposal == DISPOSE_BACKGROUND) std::memset(covered_row(y), 0, covered_bytes);
      else std::memcpy(covered_row(y), saved.data() + (y - covered.y0) * covered_bytes, covered_bytes);
    }
    if (reduced) reduced->join(canvas, covered, disposal == DISPOSE_BACKGROUND);
  }
  return vorn::Unit{};
}

namespace {

using PngChunk = png_plain::Chunk;
using png_plain::chunk_type;

void put_chunk(std::vector<std::uint8_t>& out, std::uint32_t type, Bytes data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  put_be32(out, type);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put_be32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

bool png_is_animated(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), PNG_SIGNATURE, 8) != 0) return false;
  for (const PngChunk& chunk : png_plain::chunks(bytes)) {
    if (chunk.type == chunk_type("acTL")) return true;
    if (chunk.type == chunk_type("IDAT")) return false;
  }
  return false;
}

CodecResult<vorn::Unit> apng_frames(std::span<const std::uint8_t> bytes, const FrameSink& sink,
                                    std::uint64_t limit) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), PNG_SIGNATURE, 8) != 0) {
    return vorn::err(decoding("invalid PNG signature"));
  }
  const std::vector<PngChunk> chunks = png_plain::chunks(bytes);
  if (chunks.empty() || chunks[0].type != chunk_type("IHDR") || chunks[0].data.size() != 13) {
    return vorn::err(decoding("PNG: IHDR chunk missing"));
  }
  const Bytes ihdr = chunks[0].data;
  const std::uint32_t width = read_be32(&ihdr[0]);
  const std::uint32_t height = read_be32(&ihdr[4]);
  if (!product_within({width, height, 4}, limit)) return vorn::err(CodecError::limits());

  struct FrameControl {
    std::uint32_t width, height, x, y;
    std::uint16_t delay_num, delay_den;
    std::uint8_t dispose, blend;
    std::vector<Bytes> data;
  };
  std::vector<FrameControl> frames;
  std::vector<Bytes> shared;  // chunks every frame's stand-alone PNG carries (PLTE, tRNS, ...)
  bool seen_data = false;
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    const PngChunk& c = chunks[i];
    if (c.type == chunk_type("fcTL")) {
      if (c.data.size() != 26) return vorn::err(decoding("APNG: malformed fcTL chunk"));
      const std::uint8_t* d = c.data.data();
      frames.push_back({read_be32(d + 4), read_be32(d + 8), read_be32(d + 12), read_be32(d + 16),
                        read_be16(d + 20), read_be16(d + 22), d[24], d[25], {}});
    } else if (c.type == chunk_type("IDAT")) {
      seen_data = true;
      // Image data after the first frame control belongs to the first frame;
      // without one the default image is not part of the animation.
      if (frames.size() == 1) frames[0].data.push_back(c.data);
    } else if (c.type == chunk_type("fdAT")) {
      if (c.data.size() < 4) return vorn::err(decoding("APNG: malformed fdAT chunk"));
      if (frames.empty()) return vorn::err(decoding("APNG: frame data before its fcTL chunk"));
      frames.back().data.push_back(c.data.subspan(4));
    } else if (c.type == chunk_type("IEND")) {
      break;
    } else if (c.type != chunk_type("acTL") && !seen_data) {
      shared.push_back(c.whole);
    }
  }
  if (frames.empty()) return vorn::err(decoding("APNG: no frame control chunk"));
  DecodedImage canvas = DecodedImage::blank(width, height);
  DecodedImage saved;
  for (std::size_t index = 0; index < frames.size(); ++index) {
    const FrameControl& f = frames[index];
    if (f.width == 0 || f.height == 0 || f.x > width || f.y > height || f.width > width - f.x ||
        f.height > height - f.y) {
      return vorn::err(decoding("APNG: frame outside the image"));
    }
    if (f.data.empty()) return vorn::err(decoding("APNG: frame without image data"));
    std::vector<std::uint8_t> png(PNG_SIGNATURE, PNG_SIGNATURE + 8);
    std::uint8_t header[13];
    std::memcpy(header, ihdr.data(), 13);
    for (int k = 0; k < 4; ++k) {
      header[k] = static_cast<std::uint8_t>(f.width >> (24 - 8 * k));
      header[4 + k] = static_cast<std::uint8_t>(f.height >> (24 - 8 * k));
    }
    put_chunk(png, chunk_type("IHDR"), Bytes(header, 13));
    for (Bytes whole : shared) png.insert(png.end(), whole.begin(), whole.end());
    for (Bytes data : f.data) put_chunk(png, chunk_type("IDAT"), data);
    put_chunk(png, chunk_type("IEND"), {});
    auto decoded = decode_png(png, limit);
    if (!decoded.ok()) return vorn::err(std::move(decoded.error()));
    const DecodedImage part = pixels::to_rgba(decoded.value());
    const std::uint8_t dispose = (index == 0 && f.dispose == 2) ? 1 : f.dispose;
    if (dispose == 2) saved = canvas;
    if (f.blend == 1) {
      pixels::overlay(canvas, part, f.x, f.y);
    } else {
      for (std::uint32_t row = 0; row < f.height; ++row) {
        std::memcpy(&canvas.pixels[((std::size_t{f.y} + row) * width + f.x) * 4],
                    &part.pixels[std::size_t{row} * f.width * 4], std::size_t{f.width} * 4);
      }
    }
    RawFrame frame;
    frame.image = canvas;
    frame.delay_numerator = std::uint64_t{f.delay_num} * 1000;
    frame.delay_denominator = f.delay_den == 0 ? 100 : f.delay_den;
    if (!sink(std::move(frame))) return vorn::Unit{};
    if (dispose == 1) {
      for (std::uint32_t row = 0; row < f.height; ++row) {
        std::fill_n(&canvas.pixels[((std::size_t{f.y} + row) * width + f.x) * 4], std::size_t{f.width} * 4, 0);
      }
    } else if (dispose == 2) {
      canvas = std::move(saved);
    }
  }
  return vorn::Unit{};
}

CodecResult<std::vector<std::uint8_t>> encode_png(const DecodedImage& source) {
  DecodedImage converted;
  const DecodedImage* image = &source;
  if (source.layout == PixelLayout::Rgb32F || source.layout == PixelLayout::Rgba32F) {
    converted = source.layout == PixelLayout::Rgb32F ? pixels::to_rgb(source) : pixels::to_rgba(source);
    image = &converted;
  }
  const std::size_t expected =
      image->pixel_count() * channel_count(image->layout) * channel_bytes(image->layout);
  if (image->empty()) return vorn::err(CodecError{CodecErrorKind::Encoding, "PNG: the image has no pixels"});
  if (image->pixels.size() != expected) {
    return vorn::err(CodecError{CodecErrorKind::Encoding, "PNG: the pixel buffer does not match the size"});
  }
  std::vector<std::uint8_t> out;
  std::vector<png_bytep> rows;
  PngWrite ctx;
  ctx.out = &out;
  ctx.image = image;
  ctx.rows = &rows;
  if (!png_encode_into(&ctx)) {
    return vorn::err(CodecError{CodecErrorKind::Encoding, fmt::format("PNG: {}", ctx.message)});
  }
  return out;
}

CodecResult<std::vector<std::uint8_t>> encode_jpeg(const DecodedImage& source) {
  if (source.empty()) return vorn::err(CodecError{CodecErrorKind::Encoding, "JPEG: the image has no pixels"});
  if (source.width > 65500 || source.height > 65500) {
    return vorn::err(CodecError{CodecErrorKind::Encoding, "JPEG: the image is too large for JPEG"});
  }
  DecodedImage image = source.layout == PixelLayout::L8 ? source : pixels::to_rgb(source);
  auto ctx = std::make_unique<JpegWrite>();
  ctx->image = &image;
  const bool ok = jpeg_encode_into(ctx.get());
  std::vector<std::uint8_t> out;
  if (ok && ctx->buffer) out.assign(ctx->buffer, ctx->buffer + ctx->size);
  std::free(ctx->buffer);
  if (!ok) return vorn::err(CodecError{CodecErrorKind::Encoding, fmt::format("JPEG: {}", ctx->error.message)});
  return out;
}

namespace {

int gif_write_memory(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

struct GifWriteCloser {
  GifFileType* gif = nullptr;
  ~GifWriteCloser() {
    int error = 0;
    if (gif) EGifCloseFile(gif, &error);
  }
};

}  // namespace

CodecResult<std::vector<std::uint8_t>> encode_gif(std::span<const GifFrameIn> frames) {
  auto fail = [](std::string message) {
    return vorn::err(CodecError{CodecErrorKind::Encoding, "GIF: " + std::move(message)});
  };
  if (frames.empty() || !frames[0].image) return fail("no frames");
  const std::uint32_t width = frames[0].image->width, height = frames[0].image->height;
  if (width == 0 || height == 0 || width > 65535 || height > 65535) return fail("frame size out of range");
  std::vector<std::uint8_t> out;
  int error = 0;
  GifWriteCloser closer{EGifOpen(&out, gif_write_memory, &error)};
  GifFileType* gif = closer.gif;
  if (!gif) return fail(gif_message(error));
  EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 8, 0, nullptr) == GIF_ERROR) {
    return fail(gif_message(gif->Error));
  }
  static const GifByteType netscape[] = "NETSCAPE2.0";
  static const GifByteType loop[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, 11, netscape) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR) {
    return fail(gif_message(gif->Error));
  }
  std::vector<GifPixelType> row(width);
  for (const GifFrameIn& in : frames) {
    if (!in.image || in.image->width != width || in.image->height != height) {
      return fail("frames differ in size");
    }
    const DecodedImage rgba = pixels::to_rgba(*in.image);
    const auto palette = quantize::wu_palette(rgba.pixels.data(), rgba.pixel_count(), 255, quantize::Space::Rgb);
    const auto indices = quantize::map_pixels(rgba.pixels.data(), width, height, palette,
                                              quantize::Space::Rgb, 0.0f, 255);
    bool has_clear = false;
    for (std::uint16_t i : indices) has_clear |= i == 255;
    GifColorType colors[256] = {};
    for (std::size_t i = 0; i < palette.size(); ++i) colors[i] = {palette[i][0], palette[i][1], palette[i][2]};
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_BACKGROUND;
    gcb.UserInputFlag = false;
    gcb.DelayTime = in.delay_centiseconds;
    gcb.TransparentColor = has_clear ? 255 : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&gcb, extension);
    ColorMapObject* map = GifMakeMapObject(256, colors);
    if (!map) return fail("out of memory");
    const bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_ERROR &&
                    EGifPutImageDesc(gif, 0, 0, static_cast<int>(width), static_cast<int>(height), false, map) != GIF_ERROR;
    GifFreeMapObject(map);
    if (!ok) return fail(gif_message(gif->Error));
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) row[x] = static_cast<GifPixelType>(indices[std::size_t{y} * width + x]);
      if (EGifPutLine(gif, row.data(), static_cast<int>(width)) == GIF_ERROR) return fail(gif_message(gif->Error));
    }
  }
  GifFileType* done = closer.gif;
  closer.gif = nullptr;
  if (EGifCloseFile(done, &error) == GIF_ERROR) return fail(gif_message(error));
  return out;
}

}  // namespace vorn_art::codec
