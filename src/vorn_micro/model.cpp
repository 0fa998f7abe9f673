/*
 * Implements the value types of a micro asset: parsing and showing sizes, kinds and origins, and
 * building a MicroAsset whose checked fields hold valid values. MicroAsset::make settles the name
 * and alt text, then the rvalue setters pass the asset along from call to call. Fallback texts
 * depend on the size, so the size setter and the two fallback setters share check_fallback and can
 * be called in either order. The kind and the variants are stored unchecked; validate compares
 * them and belongs after the last setter.
 */
#include "vorn_micro/model.h"

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/utf8.h"
#include "vorn_micro/name.h"

namespace vorn_micro {

namespace {

// Covers U+0000 to U+001F, DEL and U+0080 to U+009F. The space, 0x20, passes.
bool is_control_char(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Tests decoded code points rather than bytes: U+0085 is stored as C2 85, and a byte like 85 can
// also be part of a printable character.
bool holds_control(std::string_view text) {
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    if (is_control_char(c)) return true;
  }
  return false;
}

// The limit of three digits keeps each side at 999 or less, so the sums in from_str cannot
// overflow. An empty part is refused here because the loop alone would accept it.
bool is_digits(std::string_view part) {
  if (part.empty() || part.size() > 3) return false;
  for (const char c : part)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// The order of the tests picks the message: 0x2 is reported as multi-row, 0x1 as having too few
// columns, 5x1 as too wide.
MicroResult<CellSize> CellSize::make(std::uint32_t cols, std::uint32_t rows) {
  if (rows >= 2)
    return vorn::err(MicroError(
        MicroErrorKind::InvalidSize,
        fmt::format("micro asset size {}x{}: multi-row sizes are not supported yet; rows must be 1",
                    cols, rows)));
  if (cols == 0 || rows == 0)
    return vorn::err(MicroError(
        MicroErrorKind::InvalidSize,
        fmt::format("micro asset size {}x{}: columns and rows must be at least 1", cols, rows)));
  if (cols > MAX_COLUMNS)
    return vorn::err(MicroError(MicroErrorKind::InvalidSize,
                                fmt::format("micro asset size {}x{}: at most {} columns", cols,
                                            rows, MAX_COLUMNS)));
  // Here rows is exactly 1 and cols is 1 to 4, so narrowing to 16 bits loses nothing.
  return CellSize{static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows)};
}

MicroResult<CellSize> CellSize::from_str(std::string_view text) {
  // Splitting at the first x is enough: "2x1x1" leaves "1x1" on the right, which is_digits
  // refuses.
  const std::size_t x = text.find_first_of("xX");
  if (x != std::string_view::npos) {
    const std::string_view before = text.substr(0, x);
    const std::string_view after = text.substr(x + 1);
    if (is_digits(before) && is_digits(after)) {
      std::uint32_t cols = 0;
      std::uint32_t rows = 0;
      // For "12x1" cols goes 0, 1, 12; make then refuses it as wider than MAX_COLUMNS, so the
      // caller hears about the range and not about the spelling.
      for (const char c : before) cols = cols * 10 + std::uint32_t(c - '0');
      for (const char c : after) rows = rows * 10 + std::uint32_t(c - '0');
      return make(cols, rows);
    }
  }
  return vorn::err(MicroError(
      MicroErrorKind::InvalidSize,
      fmt::format("micro asset size {}: write columns x rows, like \"2x1\"", quoted_form(text))));
}

std::string CellSize::display() const { return fmt::format("{}x{}", cols, rows); }

MicroResult<AssetKind> asset_kind_from_str(std::string_view text) {
  if (text == "static") return AssetKind::Static;
  if (text == "animated") return AssetKind::Animated;
  return vorn::err(MicroError(
      MicroErrorKind::InvalidPackage,
      fmt::format("unknown kind {}: use \"static\" or \"animated\"", quoted_form(text))));
}

std::string_view kind_display(AssetKind kind) {
  return kind == AssetKind::Animated ? "animated" : "static";
}

std::string_view layer_display(Layer layer) {
  switch (layer) {
    case Layer::BuiltIn: return "built-in";
    case Layer::User: return "user";
    case Layer::Project: return "project";
    case Layer::Inline: return "inline";
  }
  // Reached only by a value outside the enumerators. Without a default case a compiler can warn
  // when a new Layer has no text here.
  return "inline";
}

// The parts that come from outside go through shown, the punctuation is added around them. A user
// asset of pack "tools" in an archive reads "user pack tools (/p/t.zip!dev/branch)".
std::string Origin::display() const {
  std::string out(layer_display(layer));
  if (pack) {
    out += " pack ";
    out += shown(*pack);
  }
  if (location) {
    switch (location->kind) {
      case PackageLocation::Kind::Builtin:
        out += fmt::format(" (builtin:{})", shown(location->prefix));
        break;
      case PackageLocation::Kind::Dir:
        out += fmt::format(" ({})", shown(location->path));
        break;
      case PackageLocation::Kind::Archive:
        if (location->prefix.empty())
          out += fmt::format(" ({})", shown(location->path));
        else
          out += fmt::format(" ({}!{})", shown(location->path), shown(location->prefix));
        break;
    }
  }
  return out;
}

std::string_view format_display(SniffedFormat format) {
  switch (format) {
    case SniffedFormat::Png: return "png";
    case SniffedFormat::Apng: return "apng";
    case SniffedFormat::Gif: return "gif";
    case SniffedFormat::Webp: return "webp";
  }
  return "png";
}

// The pointers lead into this object, so they hold only while it lives and its members are not
// changed. read_package relies on the order only in that every image is visited once.
std::vector<const ImageRef*> Variants::iter() const {
  std::vector<const ImageRef*> out;
  out.reserve(frames.size() + 2);
  if (static_image) out.push_back(&*static_image);
  if (animation) out.push_back(&*animation);
  for (const ImageRef& frame : frames) out.push_back(&frame);
  return out;
}

MicroStatus check_fallback(std::string_view text, std::uint16_t cols) {
  if (text.empty())
    return vorn::err(MicroError(MicroErrorKind::InvalidFallback, "micro asset fallback is empty"));
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    // All characters are tested before the width is measured, so an unwanted character is named as
    // such and not reported as a wrong width.
    if (vorn::utf8::is_unicode_space(c) || is_control_char(c) || (c >= 0x100000 && c <= 0x10FFFD))
      return vorn::err(MicroError(
          MicroErrorKind::InvalidFallback,
          fmt::format("micro asset fallback {} holds whitespace or control characters",
                      quoted_form(text))));
  }
  // The width is counted in terminal cells, not bytes or characters. Text that is not empty can
  // still measure 0 cells, hence the lower bound.
  const std::size_t width = vorn::cells::cell_len(text);
  if (width < 1 || width > cols)
    return vorn::err(MicroError(
        MicroErrorKind::InvalidFallback,
        fmt::format("micro asset fallback {} is {} cells wide; it must fit {} columns",
                    quoted_form(text), width, cols)));
  return vorn::Unit{};
}

MicroResult<MicroAsset> MicroAsset::make(std::string_view name, std::string_view alt) {
  if (!is_valid_name(name)) return vorn::err(MicroError(MicroErrorKind::InvalidName, std::string(name)));
  // Trimming comes first, so "Branch\n" is accepted as "Branch", while a line break in the middle
  // fails the control character test below.
  const std::string_view trimmed = vorn::utf8::trim_unicode_space(alt);
  if (trimmed.empty())
    return vorn::err(MicroError(MicroErrorKind::InvalidAlt, "micro asset alt text is required"));
  if (holds_control(trimmed))
    return vorn::err(MicroError(
        MicroErrorKind::InvalidAlt,
        fmt::format("micro asset alt text {} holds control characters", quoted_form(trimmed))));
  // The limit counts characters: 200 letters of two bytes each pass although they take 400 bytes.
  if (vorn::utf8::char_count(trimmed) > MAX_ALT_CHARS)
    return vorn::err(MicroError(
        MicroErrorKind::InvalidAlt,
        fmt::format("micro asset alt text is longer than {} characters", MAX_ALT_CHARS)));
  MicroAsset asset;
  asset.name_ = std::string(name);
  asset.alt_ = std::string(trimmed);
  return asset;
}

// Fallbacks set earlier were checked against the old width, so they are checked again: an emoji
// two cells wide makes a change to 1x1 fail. The size itself is not range-checked here;
// CellSize::make does that.
MicroResult<MicroAsset> MicroAsset::with_size(CellSize size) && {
  if (emoji_)
    if (auto checked = check_fallback(*emoji_, size.cols); !checked) return vorn::err(std::move(checked).error());
  if (text_)
    if (auto checked = check_fallback(*text_, size.cols); !checked) return vorn::err(std::move(checked).error());
  size_ = size;
  return std::move(*this);
}

// Measured against the current size, which is 2 columns until with_size is called. A fallback of 3
// cells therefore needs the wider size set first.
MicroResult<MicroAsset> MicroAsset::with_emoji(std::string_view emoji) && {
  if (auto checked = check_fallback(emoji, size_.cols); !checked) return vorn::err(std::move(checked).error());
  emoji_ = std::string(emoji);
  return std::move(*this);
}

MicroResult<MicroAsset> MicroAsset::with_text(std::string_view text) && {
  if (auto checked = check_fallback(text, size_.cols); !checked) return vorn::err(std::move(checked).error());
  text_ = std::string(text);
  return std::move(*this);
}

// Aliases keep the order in which they were added, and none equals the name or another alias. A
// repeat returns the asset unchanged and is not an error.
MicroResult<MicroAsset> MicroAsset::with_alias(std::string_view alias) && {
  if (!is_valid_name(alias)) return vorn::err(MicroError(MicroErrorKind::InvalidName, std::string(alias)));
  if (alias == name_) return std::move(*this);
  for (const std::string& existing : aliases_)
    if (existing == alias) return std::move(*this);
  aliases_.emplace_back(alias);
  return std::move(*this);
}

// Takes the kind without looking at the variants, because they may be set later; validate makes
// the comparison.
MicroAsset MicroAsset::with_kind(AssetKind kind) && {
  kind_ = kind;
  return std::move(*this);
}
MicroAsset MicroAsset::with_version(std::string version) && {
  version_ = std::move(version);
  return std::move(*this);
}
MicroAsset MicroAsset::with_license(std::string license) && {
  license_ = std::move(license);
  return std::move(*this);
}
MicroAsset MicroAsset::with_author(std::string author) && {
  author_ = std::move(author);
  return std::move(*this);
}
MicroAsset MicroAsset::with_origin(Origin origin) && {
  origin_ = std::move(origin);
  return std::move(*this);
}
MicroAsset MicroAsset::with_variants(Variants variants) && {
  variants_ = std::move(variants);
  return std::move(*this);
}

// The rule works in one direction: an animated asset needs something to animate, but a static one
// may carry an animation or frames.
MicroStatus MicroAsset::validate() const {
  if (kind_ == AssetKind::Animated && !variants_.animation && variants_.frames.empty())
    return vorn::err(MicroError(
        MicroErrorKind::InvalidPackage,
        fmt::format("micro asset {} is animated but has no animation or frames", quoted_form(name_))));
  return vorn::Unit{};
}

}  // namespace vorn_micro
