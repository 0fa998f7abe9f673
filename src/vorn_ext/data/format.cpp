/*
 * Recognises document formats by name, words the error the data readers report, and turns byte
 * offsets into lines and columns. For a diagnostic, `DataError` goes over the source twice: first
 * to turn its line and column into a byte span, then to make a displayable copy while carrying
 * that span over. `LineIndex` notes positions at regular steps when built, and each query counts
 * on from the nearest usable one.
 */
#include "vorn_ext/data/format.h"

#include "vorn_ext/diagnostic/diagnostic.h"

#include <algorithm>

#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::data {

namespace {


// UTF-8 bytes of the form 10xxxxxx continue a character, so counting the other bytes counts
// characters: "é" is C3 A9 and adds one.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string_view Format::name() const {
  // Indexed by the value of Kind, so the order must follow the enum; the same holds for the table
  // in `fmt`.
  static constexpr std::string_view names[] = {"json", "yaml", "toml", "xml", "ini", "dotenv"};
  return names[kind_];
}

std::string_view Format::fmt() const {
  static constexpr std::string_view names[] = {"JSON", "YAML", "TOML", "XML", "INI", "dotenv"};
  return names[kind_];
}

std::optional<Format> Format::from_name(std::string_view name) {
  static constexpr std::pair<std::string_view, Kind> table[] = {
      {"json", Json}, {"yaml", Yaml}, {"yml", Yaml},   {"toml", Toml},
      {"xml", Xml},   {"ini", Ini},   {"env", Dotenv}, {"dotenv", Dotenv}};
  for (const auto& [word, kind] : table) {
    if (vorn::utf8::equals_ascii_lower(name, word)) return Format(kind);
  }
  return std::nullopt;
}

std::optional<Format> Format::from_extension(std::string_view extension) {
  // Only one dot goes: ".json" matches, "..json" does not.
  if (!extension.empty() && extension[0] == '.') extension.remove_prefix(1);
  static constexpr std::pair<std::string_view, Kind> table[] = {
      {"json", Json}, {"yaml", Yaml}, {"yml", Yaml}, {"toml", Toml},
      {"xml", Xml},   {"ini", Ini},   {"cfg", Ini},  {"env", Dotenv}};
  for (const auto& [word, kind] : table) {
    if (vorn::utf8::equals_ascii_lower(extension, word)) return Format(kind);
  }
  return std::nullopt;
}

std::optional<Format> Format::from_file_name(std::string_view name) {
  const std::size_t sep = name.find_last_of("/\\");
  const std::string_view base = sep == std::string_view::npos ? name : name.substr(sep + 1);
  // Tested before the extension, as ".env.local" would otherwise be looked up as "local" and give
  // nothing.
  if (base == ".env" || base.starts_with(".env.")) return Format(Dotenv);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return from_extension(base.substr(dot + 1));
}

// ---------------------------------------------------------------------------
// DataError

DataError::DataError(Format format, std::string_view message, std::optional<Position> position)
    : format_(format), message_(escape_controls(message)), position_(position) {}

std::string DataError::fmt() const {
  const std::string message = escape_controls(message_);
  if (position_) {
    return fmt::format("invalid {} at line {}, column {}: {}", format_.fmt(), position_->line,
                       position_->column, message);
  }
  return fmt::format("invalid {}: {}", format_.fmt(), message);
}

diagnostic::Diagnostic DataError::to_diagnostic(std::string_view source, std::string_view name,
                                                std::size_t first_line) const {
  diagnostic::Diagnostic d = diagnostic::Diagnostic(fmt::format("invalid {}: {}", format_.fmt(), message_))
                                 .level(diagnostic::Level::Error)
                                 .view(diagnostic::View::Expanded)
                                 .overflow(diagnostic::OverflowPolicy::Fold);
  if (!position_) return d;
  const std::size_t line = position_->line;
  const std::size_t column = position_->column;
  d = std::move(d).location(diagnostic::Location{std::string(name), line, column});

  // The byte span: the character at (line, column), stepping no further than
  // the end of the line.
  std::size_t start = 0;
  bool found_line = true;
  for (std::size_t l = first_line; l < line; ++l) {
    const std::size_t nl = source.find('\n', start);
    if (nl == std::string_view::npos) {
      found_line = false;
      break;
    }
    start = nl + 1;
  }
  std::size_t end = start;
  // The source has too few lines for the position, so the span is empty and sits at the end.
  if (!found_line) {
    start = end = source.size();
  } else {
    char32_t c;
    // Columns count characters from 1, so column 3 steps over two; a column past the end stops at
    // the newline instead of running into the next line.
    for (std::size_t k = 1; k < column && start < source.size() && source[start] != '\n'; ++k) {
      start += vorn::utf8::decode(source, start, c);
    }
    end = start;
    // At a line end or the end of the text there is no character to mark, and the span stays
    // empty.
    if (start < source.size() && source[start] != '\n' && source[start] != '\r') {
      end = start + vorn::utf8::decode(source, start, c);
    }
  }

  // The display copy, with the span carried over.
  std::string copy;
  copy.reserve(source.size());
  std::size_t copy_start = 0;
  std::size_t copy_end = 0;
  // Runs once more at `source.size()`, so that a span ending there is still recorded. Offsets
  // shift because a picture takes three bytes: for byte 01 followed by "b" with the error at
  // column 2, the span 1 to 2 becomes 3 to 4.
  for (std::size_t i = 0; i <= source.size();) {
    if (i == start) copy_start = copy.size();
    if (i == end) copy_end = copy.size();
    if (i == source.size()) break;
    char32_t c;
    const std::size_t n = vorn::utf8::decode(source, i, c);
    if (c == '\t' || c == '\n') {
      copy.push_back(static_cast<char>(c));
    } else if (c == '\r') {
      // A "\r" that ends a line or the text is kept as it is; one inside a line becomes a visible
      // picture.
      if (i + 1 == source.size() || source[i + 1] == '\n') {
        copy.push_back('\r');
      } else {
        vorn::utf8::append(copy, 0x240D);
      }
    } else if (c < 0x20) {
      // The control pictures follow the order of the codes, so 1B becomes U+241B; DEL lies outside
      // that run and has its own case.
      vorn::utf8::append(copy, 0x2400 + c);
    } else if (c == 0x7F) {
      vorn::utf8::append(copy, 0x2421);
    } else if (c >= 0x80 && c <= 0x9F) {
      vorn::utf8::append(copy, vorn::utf8::REPLACEMENT);
    } else if (sanitize::is_bidi_control(c)) {
      // Written as its escape, so that it cannot reorder the quoted line.
      copy += sanitize::escape_bidi_controls(source.substr(i, n));
    } else if (n == 1 && c == vorn::utf8::REPLACEMENT) {
      // A single byte that decodes to U+FFFD is malformed. A genuine U+FFFD takes three bytes and
      // is copied by the branch below.
      vorn::utf8::append(copy, c);
    } else {
      copy.append(source.substr(i, n));
    }
    i += n;
  }
  diagnostic::SourceSnippet snippet;
  snippet.name = std::string(name);
  snippet.source = std::move(copy);
  snippet.context_lines = 1;
  snippet.first_line = first_line;
  // The offsets are into the copy, which is what the snippet holds, not into `source`.
  snippet.spans.push_back(diagnostic::SpanLabel{message_, copy_start, copy_end, true});
  return std::move(d).snippet(std::move(snippet));
}

// ---------------------------------------------------------------------------
// LineIndex

LineIndex::LineIndex(std::string_view text) : text_(text) {
  marks_.reserve(text.size() / STEP + 1);
  Position at{1, 1};
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Taken before byte i is counted, so the mark is the position of that byte itself.
    if (i % STEP == 0) marks_.push_back(at);
    if (text[i] == '\n') {
      ++at.line;
      at.column = 1;
    } else {
      at.column += !is_continuation(text[i]);
    }
  }
  // The loop stops short of the end offset, which needs its own mark when it falls on a step: 512
  // bytes get a third mark, and an empty text gets its only one.
  if (text.size() % STEP == 0) marks_.push_back(at);
}

Position LineIndex::position(std::size_t offset) {
  // Clamping and moving back come before a mark is chosen: if byte 256 is inside a character that
  // starts at 255, the count must begin from mark 0.
  offset = std::min(offset, text_.size());
  while (offset > 0 && offset < text_.size() && is_continuation(text_[offset])) --offset;
  std::size_t from = offset / STEP * STEP;
  Position at = marks_[offset / STEP];
  // The cache helps only if it is not past the offset and is nearer than the mark. For offset 700
  // the mark is at 512: a cache at 600 is used, one at 300 or 710 is not.
  if (cache_offset_ <= offset && cache_offset_ > from) {
    from = cache_offset_;
    at = cache_;
  }
  for (std::size_t i = from; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++at.line;
      at.column = 1;
    } else {
      at.column += !is_continuation(text_[i]);
    }
  }
  cache_offset_ = offset;
  cache_ = at;
  return at;
}

}  // namespace vorn_ext::data
