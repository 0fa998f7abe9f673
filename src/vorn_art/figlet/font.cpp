// Reading FIGfonts.
#include "vorn_art/figlet/font.h"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn/utf8_text.h"

namespace vorn_art::figlet {

namespace {

// The characters every FIGfont defines, in the order they are stored: ASCII
// 32-126, then Ä Ö Ü ä ö ü ß.
constexpr std::uint32_t GERMAN_CODES[] = {196, 214, 220, 228, 246, 252, 223};

// The words of `text` between runs of Unicode white space.
std::vector<std::string_view> words_of(std::string_view text) {
  // The words are views into `text`, so they are valid only as long as its storage is.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  char32_t c;
  while (i < text.size()) {
    std::size_t n = vorn::utf8::decode(text, i, c);
    if (vorn::utf8::is_unicode_space(c)) {
      i += n;
      continue;
    }
    // The character at `i` is known not to be a space, so no stored word is empty; parse_code_tag
    // relies on this when it reads tag[0].
    const std::size_t start = i;
    while (i < text.size()) {
      n = vorn::utf8::decode(text, i, c);
      if (vorn::utf8::is_unicode_space(c)) break;
      i += n;
    }
    words.push_back(text.substr(start, i - start));
  }
  return words;
}

// A signed 64-bit number in `base`: optional sign, then digits only.
std::optional<std::int64_t> read_number(std::string_view word, int base) {
  // from_chars takes a leading minus but no plus, so the plus is removed here. A second sign is
  // refused, or "+-5" would read as -5.
  if (!word.empty() && word[0] == '+') {
    word.remove_prefix(1);
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) return std::nullopt;
  }
  if (word.empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = word.data() + word.size();
  auto [ptr, ec] = std::from_chars(word.data(), end, value, base);
  // The whole word must be used up: "12a" stops early and is refused, as is a value too large for
  // 64 bits.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The code of a code-tag line (already trimmed), or nothing when the line is
// no usable tag.
std::optional<std::uint32_t> parse_code_tag(std::string_view line) {
  std::vector<std::string_view> words = words_of(line);
  if (words.empty()) return std::nullopt;
  std::string_view tag = words[0];
  // A negative tag is no usable code, so it ends the glyph section in parse.
  if (tag[0] == '-') return std::nullopt;
  std::optional<std::int64_t> value;
  // The prefix picks the base: "0x41", "0101" and "65" all give 65. A lone "0" is too short for
  // the octal branch and reads as decimal, while "08" fails because 8 is no octal digit.
  if (tag.size() >= 2 && tag[0] == '0' && (tag[1] == 'x' || tag[1] == 'X')) {
    value = read_number(tag.substr(2), 16);
  } else if (tag.size() >= 2 && tag[0] == '0') {
    value = read_number(tag.substr(1), 8);
  } else {
    value = read_number(tag, 10);
  }
  // The range check comes before the cast, so a code of 2^32 or more is refused rather than
  // wrapped onto another character.
  if (!value || *value < 0 || *value >= (std::int64_t{1} << 32)) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// One glyph of `height` lines from `cursor`, moving the cursor past it;
// nothing (the cursor left) when fewer lines remain.
std::optional<Glyph> read_char(const std::vector<std::string_view>& lines, std::size_t& cursor,
                               std::uint64_t height) {
  // Comparing the lines left, rather than adding `height` to the cursor, cannot overflow for a
  // huge height. It also bounds the reserve below by the lines really present.
  if (cursor > lines.size() || lines.size() - cursor < height) return std::nullopt;
  Glyph glyph;
  glyph.rows.reserve(height);
  for (std::uint64_t r = 0; r < height; ++r) {
    std::u32string row = vorn::utf8::decode_all(lines[cursor + r]);
    if (!row.empty()) {
      // The whole trailing run of the end mark goes (one, two or more).
      const char32_t mark = row.back();
      while (!row.empty() && row.back() == mark) row.pop_back();
    }
    // The width follows the longest row; shorter rows stay short and `at` supplies their padding.
    glyph.width = std::max(glyph.width, row.size());
    glyph.rows.push_back(std::move(row));
  }
  cursor += height;
  return glyph;
}

}  // namespace

std::string Glyph::row_text(std::size_t r) const {
  std::string out;
  for (std::size_t k = 0; k < width; ++k) vorn::utf8::append(out, at(r, k));
  return out;
}

std::string FontError::message() const {
  switch (kind_) {
    case Kind::BadSignature:
      return "not a FIGfont (missing `flf2a` signature)";
    case Kind::BadHeader:
      return fmt::format("malformed FIGfont header: {}", detail_);
    case Kind::Truncated:
      break;
  }
  return "FIGfont ended mid-character";
}

vorn::Result<FigletFont, FontError> FigletFont::parse(std::string_view text) {
  // Even an empty text gives one line, so lines[0] exists. The views point into `text`, and glyph
  // rows are decoded into their own strings, so the font does not depend on `text` afterwards.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  const std::string_view header = lines[0];
  if (header.size() < 5 || header.substr(0, 5) != "flf2a") return vorn::err(FontError::bad_signature());
  const std::vector<std::string_view> words = words_of(header);
  // Decoded to code points so that a hardblank of several UTF-8 bytes counts as one character, the
  // sixth of the signature.
  const std::u32string signature = vorn::utf8::decode_all(words[0]);
  if (signature.size() < 6) return vorn::err(FontError::bad_header("no hardblank character"));

  // Reads a header word by position, the signature being word 0. Only words 1, 4 and 5 are
  // required, but word 4 cannot exist without 2 and 3, whose contents are not checked.
  auto field = [&](std::size_t position, const char* name) -> vorn::Result<std::int64_t, FontError> {
    if (position >= words.size()) return vorn::err(FontError::bad_header(fmt::format("missing {}", name)));
    std::optional<std::int64_t> value = read_number(words[position], 10);
    if (!value) return vorn::err(FontError::bad_header(fmt::format("non-numeric {}", name)));
    return *value;
  };
  auto height = field(1, "height");
  if (!height) return vorn::err(std::move(height).error());
  auto old_layout = field(4, "old layout");
  if (!old_layout) return vorn::err(std::move(old_layout).error());
  auto comments = field(5, "comment line count");
  if (!comments) return vorn::err(std::move(comments).error());

  FigletFont font;
  font.hardblank_ = signature[5];
  // A readable full layout word wins. Otherwise the old one is translated: 0 becomes fitting, a
  // negative value becomes 0 (no overlap), and 15 becomes 15 | 128 = 143, smushing with four
  // rules.
  std::optional<std::int64_t> full_layout = words.size() > 7 ? read_number(words[7], 10) : std::nullopt;
  if (full_layout) {
    font.layout_ = *full_layout;
  } else if (*old_layout == 0) {
    font.layout_ = LAYOUT_FITTING;
  } else if (*old_layout < 0) {
    font.layout_ = 0;
  } else {
    font.layout_ = (*old_layout & 31) | LAYOUT_SMUSHING;
  }
  // With no rows, read_char would succeed without moving the cursor and fill the font with empty
  // glyphs.
  if (*height == 0) return vorn::err(FontError::bad_header("height of zero"));
  // A negative height or comment count describes no font.
  if (*height < 0) return vorn::err(FontError::bad_header("negative height"));
  if (*comments < 0) return vorn::err(FontError::bad_header("negative comment line count"));
  font.height_ = *height;

  const std::uint64_t rows = static_cast<std::uint64_t>(*height);
  // Skips the header and the comments: 11 comment lines put the cursor at 12. A count past the end
  // is clamped, so the first read fails cleanly instead of indexing outside `lines`.
  std::size_t cursor = static_cast<std::uint64_t>(*comments) >= lines.size()
                           ? lines.size()
                           : static_cast<std::size_t>(*comments) + 1;
  // Stores the next glyph under `code`, or returns false with the cursor unmoved when too few
  // lines remain.
  auto required = [&](std::uint32_t code) {
    std::optional<Glyph> g = read_char(lines, cursor, rows);
    if (!g) return false;
    font.glyphs_.insert_or_assign(code, std::move(*g));
    return true;
  };
  bool complete = true;
  for (std::uint32_t code = 32; code <= 126 && complete; ++code) complete = required(code);
  for (std::uint32_t code : GERMAN_CODES) {
    if (!complete) break;
    complete = required(code);
  }
  // If the required glyphs ended early, fewer than `rows` lines remain, so this loop cannot add a
  // glyph either. Blank lines are skipped only between glyphs; inside one they count as rows.
  while (cursor < lines.size()) {
    std::string_view line = vorn::utf8::trim_unicode_space(lines[cursor]);
    if (line.empty()) {
      ++cursor;
      continue;
    }
    std::optional<std::uint32_t> code = parse_code_tag(line);
    if (!code) break;
    ++cursor;
    std::optional<Glyph> g = read_char(lines, cursor, rows);
    if (!g) break;
    // A later tag replaces an earlier glyph of the same code, a required one included.
    font.glyphs_.insert_or_assign(*code, std::move(*g));
  }
  // Empty exactly when the first required glyph, the space, could not be read.
  if (font.glyphs_.empty()) return vorn::err(FontError::truncated());
  return font;
}

FigletFont FigletFont::standard() {
  auto font = parse(standard_font_text());
  return std::move(font).value();  // the stored font always reads
}

std::shared_ptr<const FigletFont> shared_standard_font() {
  // A function-local static is initialized once, even when several threads make the first call
  // together.
  static const std::shared_ptr<const FigletFont> font = std::make_shared<const FigletFont>(FigletFont::standard());
  return font;
}

// Counts rows as stored, without the padding `at` adds, and walks the whole font on each call.
std::size_t FigletFont::stored_size() const {
  std::size_t n = 0;
  for (const auto& [code, glyph] : glyphs_) {
    for (const std::u32string& row : glyph.rows) n += row.size();
  }
  return n;
}

const Glyph* FigletFont::glyph(std::uint32_t code) const {
  auto it = glyphs_.find(code);
  return it == glyphs_.end() ? nullptr : &it->second;
}

}  // namespace vorn_art::figlet
