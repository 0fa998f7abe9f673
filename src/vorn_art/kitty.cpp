/*
 * Builds the escape sequences as strings for the caller to write. Both upload functions end in
 * command, which encodes and splits the payload: transmit formats the keys for one PNG, and
 * transmit_animation calls transmit for frame 0 and then appends further frames and playback
 * controls. The image shows once cells from placeholder_cell or placeholder_row are printed in the
 * colour id_color gives for the same id. Failures come back as an empty optional, not as partial
 * text.
 */
#include "vorn_art/kitty.h"

#include <algorithm>

#include <fmt/format.h>

#include "vorn/utf8.h"

namespace vorn_art::kitty {

// The kitty protocol's row/column diacritics: the combining characters of
// Unicode 6.0 with combining class 230 that take part in no canonical
// decomposition, in code point order.
const char32_t ROW_COLUMN_DIACRITICS[DIACRITIC_COUNT] = {
    0x305, 0x30D, 0x30E, 0x310, 0x312, 0x33D, 0x33E, 0x33F, 0x346, 0x34A, 0x34B, 0x34C, 0x350,
    0x351, 0x352, 0x357, 0x35B, 0x363, 0x364, 0x365, 0x366, 0x367, 0x368, 0x369, 0x36A, 0x36B,
    0x36C, 0x36D, 0x36E, 0x36F, 0x483, 0x484, 0x485, 0x486, 0x487, 0x592, 0x593, 0x594, 0x595,
    0x597, 0x598, 0x599, 0x59C, 0x59D, 0x59E, 0x59F, 0x5A0, 0x5A1, 0x5A8, 0x5A9, 0x5AB, 0x5AC,
    0x5AF, 0x5C4, 0x610, 0x611, 0x612, 0x613, 0x614, 0x615, 0x616, 0x617, 0x657, 0x658, 0x659,
    0x65A, 0x65B, 0x65D, 0x65E, 0x6D6, 0x6D7, 0x6D8, 0x6D9, 0x6DA, 0x6DB, 0x6DC, 0x6DF, 0x6E0,
    0x6E1, 0x6E2, 0x6E4, 0x6E7, 0x6E8, 0x6EB, 0x6EC, 0x730, 0x732, 0x733, 0x735, 0x736, 0x73A,
    0x73D, 0x73F, 0x740, 0x741, 0x743, 0x745, 0x747, 0x749, 0x74A, 0x7EB, 0x7EC, 0x7ED, 0x7EE,
    0x7EF, 0x7F0, 0x7F1, 0x7F3, 0x816, 0x817, 0x818, 0x819, 0x81B, 0x81C, 0x81D, 0x81E, 0x81F,
    0x820, 0x821, 0x822, 0x823, 0x825, 0x826, 0x827, 0x829, 0x82A, 0x82B, 0x82C, 0x82D, 0x951,
    0x953, 0x954, 0xF82, 0xF83, 0xF86, 0xF87, 0x135D, 0x135E, 0x135F, 0x17DD, 0x193A, 0x1A17,
    0x1A75, 0x1A76, 0x1A77, 0x1A78, 0x1A79, 0x1A7A, 0x1A7B, 0x1A7C, 0x1B6B, 0x1B6D, 0x1B6E, 0x1B6F,
    0x1B70, 0x1B71, 0x1B72, 0x1B73, 0x1CD0, 0x1CD1, 0x1CD2, 0x1CDA, 0x1CDB, 0x1CE0, 0x1DC0, 0x1DC1,
    0x1DC3, 0x1DC4, 0x1DC5, 0x1DC6, 0x1DC7, 0x1DC8, 0x1DC9, 0x1DCB, 0x1DCC, 0x1DD1, 0x1DD2, 0x1DD3,
    0x1DD4, 0x1DD5, 0x1DD6, 0x1DD7, 0x1DD8, 0x1DD9, 0x1DDA, 0x1DDB, 0x1DDC, 0x1DDD, 0x1DDE, 0x1DDF,
    0x1DE0, 0x1DE1, 0x1DE2, 0x1DE3, 0x1DE4, 0x1DE5, 0x1DE6, 0x1DFE, 0x20D0, 0x20D1, 0x20D4, 0x20D5,
    0x20D6, 0x20D7, 0x20DB, 0x20DC, 0x20E1, 0x20E7, 0x20E9, 0x20F0, 0x2CEF, 0x2CF0, 0x2CF1, 0x2DE0,
    0x2DE1, 0x2DE2, 0x2DE3, 0x2DE4, 0x2DE5, 0x2DE6, 0x2DE7, 0x2DE8, 0x2DE9, 0x2DEA, 0x2DEB, 0x2DEC,
    0x2DED, 0x2DEE, 0x2DEF, 0x2DF0, 0x2DF1, 0x2DF2, 0x2DF3, 0x2DF4, 0x2DF5, 0x2DF6, 0x2DF7, 0x2DF8,
    0x2DF9, 0x2DFA, 0x2DFB, 0x2DFC, 0x2DFD, 0x2DFE, 0x2DFF, 0xA66F, 0xA67C, 0xA67D, 0xA6F0, 0xA6F1,
    0xA8E0, 0xA8E1, 0xA8E2, 0xA8E3, 0xA8E4, 0xA8E5, 0xA8E6, 0xA8E7, 0xA8E8, 0xA8E9, 0xA8EA, 0xA8EB,
    0xA8EC, 0xA8ED, 0xA8EE, 0xA8EF, 0xA8F0, 0xA8F1, 0xAAB0, 0xAAB2, 0xAAB3, 0xAAB7, 0xAAB8, 0xAABE,
    0xAABF, 0xAAC1, 0xFE20, 0xFE21, 0xFE22, 0xFE23, 0xFE24, 0xFE25, 0xFE26, 0x10A0F, 0x10A38,
    0x1D185, 0x1D186, 0x1D187, 0x1D188, 0x1D189, 0x1D1AA, 0x1D1AB, 0x1D1AC, 0x1D1AD, 0x1D242,
    0x1D243, 0x1D244
};

namespace {

// Whole milliseconds, rounded down and held to 1..4294967295: 40,000,000 ns gives 40, while
// 999,999 ns would give 0 and is raised to 1. The protocol ignores a gap of 0, so z must not fall
// that low.
std::uint64_t gap_ms(graphics::Duration delay) {
  // Negative delays are caught before the cast, which would otherwise wrap them to a huge count
  // and so to the longest gap.
  const auto ns = delay.count() < 0 ? 0 : static_cast<std::uint64_t>(delay.count());
  return std::clamp<std::uint64_t>(ns / 1000000, 1, 4294967295ull);
}

}  // namespace

std::string command(std::string_view keys, std::span<const std::uint8_t> payload) {
  // An empty payload would make zero chunks below, and the loop would then drop the keys
  // altogether.
  if (payload.empty()) return fmt::format("\x1b_G{}\x1b\\", keys);
  const std::string encoded = graphics::base64(payload);
  // Rounds up: 3072 payload bytes encode to 4096 characters and one chunk, 3073 bytes to 4100
  // characters and two.
  const std::size_t chunks = (encoded.size() + CHUNK_SIZE - 1) / CHUNK_SIZE;
  std::string out;
  // The framing takes at most 10 characters a chunk, so 16 leaves room and the string does not
  // grow in the loop.
  out.reserve(encoded.size() + chunks * 16 + keys.size());
  for (std::size_t k = 0; k < chunks; ++k) {
    // substr shortens the last chunk by itself. CHUNK_SIZE is a multiple of 4, so no base64 group
    // is split between chunks; keep that if the size changes.
    const std::string_view chunk = std::string_view(encoded).substr(k * CHUNK_SIZE, CHUNK_SIZE);
    const int more = k + 1 < chunks ? 1 : 0;
    if (k == 0) {
      fmt::format_to(std::back_inserter(out), "\x1b_G{},m={};{}\x1b\\", keys, more, chunk);
    } else {
      fmt::format_to(std::back_inserter(out), "\x1b_Gm={};{}\x1b\\", more, chunk);
    }
  }
  return out;
}

std::string transmit(std::uint32_t id, std::span<const std::uint8_t> png, std::size_t columns, std::size_t rows) {
  // U=1 makes the placement virtual, so nothing is drawn until placeholder cells appear. f=100
  // declares PNG data, which the caller must already have encoded.
  return command(fmt::format("a=T,U=1,f=100,t=d,i={},c={},r={},q=2", id, columns, rows), png);
}

std::optional<std::string> transmit_animation(std::uint32_t id, const std::vector<graphics::AnimationFrame>& frames,
                                              std::size_t columns, std::size_t rows) {
  if (frames.empty()) return std::nullopt;
  auto first = graphics::encode_png(frames[0].image);
  if (!first) return std::nullopt;
  // The image has to exist under this id before the a=f commands below can add frames to it.
  std::string out = transmit(id, *first, columns, rows);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    auto png = graphics::encode_png(frames[i].image);
    // One bad frame discards the text built so far, so the caller never gets an upload that stops
    // halfway.
    if (!png) return std::nullopt;
    out += command(fmt::format("a=f,f=100,t=d,i={},z={},q=2", id, gap_ms(frames[i].delay)), *png);
  }
  if (frames.size() > 1) {
    // transmit sends no gap, so the first frame's is set afterwards. Protocol frames count from 1:
    // r=1 is frames[0].
    fmt::format_to(std::back_inserter(out), "\x1b_Ga=a,i={},r=1,z={},q=2\x1b\\", id, gap_ms(frames[0].delay));
    // s=3 runs the animation and v=1 makes it loop without end. It comes last, when the frames and
    // gaps are all in place.
    fmt::format_to(std::back_inserter(out), "\x1b_Ga=a,i={},s=3,v=1,q=2\x1b\\", id);
  }
  return out;
}

std::string delete_image(std::uint32_t id) { return fmt::format("\x1b_Ga=d,d=I,i={},q=2\x1b\\", id); }

std::optional<vorn::Color> id_color(std::uint32_t id, bool truecolor) {
  if (id == 0 || id > 0xFFFFFF) return std::nullopt;
  if (truecolor) {
    // The casts keep the low byte of each shift, so id 0x010203 becomes red 1, green 2, blue 3.
    return vorn::Color::from_rgb(static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 8),
                                 static_cast<std::uint8_t>(id));
  }
  if (id >= 16 && id <= 255) return vorn::Color::from_ansi(static_cast<std::uint8_t>(id));
  return std::nullopt;
}

std::optional<std::string> placeholder_cell(std::size_t row, std::size_t column) {
  // Both are zero-based table indexes, so 296 is the last one accepted.
  if (row >= DIACRITIC_COUNT || column >= DIACRITIC_COUNT) return std::nullopt;
  std::string out;
  vorn::utf8::append(out, PLACEHOLDER);
  vorn::utf8::append(out, ROW_COLUMN_DIACRITICS[row]);
  vorn::utf8::append(out, ROW_COLUMN_DIACRITICS[column]);
  return out;
}

std::optional<std::string> placeholder_row(std::size_t row, std::size_t columns) {
  // columns is a count, not an index, so 297 is still allowed: its last cell uses index 296. Zero
  // columns give an empty string, not an empty optional.
  if (row >= DIACRITIC_COUNT || columns > DIACRITIC_COUNT) return std::nullopt;
  std::string out;
  // The check above keeps row and c in range, so the optional dereferenced here always holds a
  // value.
  for (std::size_t c = 0; c < columns; ++c) out += *placeholder_cell(row, c);
  return out;
}

}  // namespace vorn_art::kitty
