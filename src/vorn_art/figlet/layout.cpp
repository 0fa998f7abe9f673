// Laying a text out as a FIGlet banner.
#include "vorn_art/figlet/layout.h"

#include <algorithm>
#include <new>

#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_art/figlet/font.h"

namespace vorn_art::figlet {

namespace {

bool in_class(char32_t c, std::u32string_view cls) { return cls.find(c) != std::u32string_view::npos; }

// The underscore rule's pair, then the hierarchy rule's pairs, in the order
// they are tried.
struct ClassPair {
  std::u32string_view a, b;
};
constexpr ClassPair UNDERSCORE_PAIR{U"_", U"|/\\[]{}()<>"};
constexpr ClassPair HIERARCHY_PAIRS[] = {
    {U"|", U"/\\[]{}()<>"}, {U"\\/", U"[]{}()<>"}, {U"[]", U"{}()<>"}, {U"{}", U"()<>"}, {U"()", U"<>"},
};

std::optional<char32_t> by_pair(const ClassPair& pair, char32_t left, char32_t right) {
  if (in_class(left, pair.a) && in_class(right, pair.b)) return right;
  if (in_class(right, pair.a) && in_class(left, pair.b)) return left;
  return std::nullopt;
}

}  // namespace

Builder::Builder(const FigletFont& font, std::size_t width, Justification justification)
    : font_(font), width_(width), justification_(justification), height_(static_cast<std::size_t>(font.height())), layout_(font.layout()),
      hardblank_(font.hardblank()) {
  reset_rows();
}

std::optional<char32_t> Builder::smush_chars(std::optional<char32_t> left, std::optional<char32_t> right) const {
  if (left && *left == U' ') return right;
  if (!left) return std::nullopt;
  if (!right) return std::nullopt;
  const char32_t l = *left, r = *right;
  if (r == U' ') return l;
  if (previous_width_ < 2 || current_width_ < 2) return std::nullopt;
  if (!(layout_ & LAYOUT_SMUSHING)) return std::nullopt;
  if ((layout_ & 63) == 0) {
    // Universal smushing: the right character wins, over a hardblank too.
    if (l == hardblank_) return r;
    if (r == hardblank_) return l;
    return r;
  }
  if ((layout_ & SMUSH_HARDBLANK) && l == hardblank_ && r == hardblank_) return l;
  if (l == hardblank_ || r == hardblank_) return std::nullopt;
  if ((layout_ & SMUSH_EQUAL) && l == r) return l;
  if (layout_ & SMUSH_UNDERSCORE) {
    if (auto m = by_pair(UNDERSCORE_PAIR, l, r)) return m;
  }
  if (layout_ & SMUSH_HIERARCHY) {
    for (const ClassPair& pair : HIERARCHY_PAIRS) {
      if (auto m = by_pair(pair, l, r)) return m;
    }
  }
  if (layout_ & SMUSH_OPPOSITE_PAIR) {
    if ((l == U'[' && r == U']') || (l == U']' && r == U'[') || (l == U'{' && r == U'}') ||
        (l == U'}' && r == U'{') || (l == U'(' && r == U')') || (l == U')' && r == U'('))
      return U'|';
  }
  if (layout_ & SMUSH_BIG_X) {
    if (l == U'/' && r == U'\\') return U'|';
    if (l == U'\\' && r == U'/') return U'Y';
    if (l == U'>' && r == U'<') return U'X';
  }
  return std::nullopt;
}

std::size_t Builder::smush_amount(const Glyph& glyph) const {
  if (!(layout_ & (LAYOUT_FITTING | LAYOUT_SMUSHING))) return 0;
  std::int64_t best = static_cast<std::int64_t>(current_width_);
  const std::size_t count = std::min(glyph.rows.size(), rows_.size());
  for (std::size_t r = 0; r < count; ++r) {
    const std::u32string& line = rows_[r];
    const std::int64_t n = static_cast<std::int64_t>(line.size());
    const std::int64_t linebd = last_[r] < 0 ? 0 : last_[r];
    std::optional<char32_t> ch1;
    if (!line.empty()) ch1 = line[static_cast<std::size_t>(linebd)];
    const std::u32string& stored = glyph.rows[r];
    std::size_t charbd = 0;
    while (charbd < stored.size() && stored[charbd] == U' ') ++charbd;
    if (charbd == stored.size()) charbd = glyph.width;  // all blank, padding included
    std::optional<char32_t> ch2;
    if (charbd < glyph.width) ch2 = glyph.at(r, charbd);
    std::int64_t a = static_cast<std::int64_t>(charbd) + n - 1 - linebd;
    if (!ch1 || *ch1 == U' ') {
      ++a;
    } else if (ch2 && smush_chars(ch1, ch2)) {
      ++a;
    }
    best = std::min(best, std::max<std::int64_t>(a, 0));
  }
  return static_cast<std::size_t>(best);
}

void Builder::add_glyph(const Glyph& glyph, std::size_t overlap) {
  const std::size_t count = std::min(glyph.rows.size(), rows_.size());
  for (std::size_t r = 0; r < count; ++r) {
    std::u32string& line = rows_[r];
    const std::size_t len = line.size();
    for (std::size_t k = 0; k < overlap; ++k) {
      if (len + k < overlap) continue;  // before the start of the row
      const std::size_t p = len - overlap + k;
      if (k >= glyph.width) continue;
      std::optional<char32_t> merged = smush_chars(line[p], glyph.at(r, k));
      if (!merged || *merged == line[p]) continue;
      if (saved_ && p < saved_->length) undo_.push_back({r, p, line[p]});
      line[p] = *merged;
      if (*merged != U' ' && static_cast<std::ptrdiff_t>(p) > last_[r]) last_[r] = static_cast<std::ptrdiff_t>(p);
    }
    for (std::size_t k = overlap; k < glyph.width; ++k) {
      const char32_t c = glyph.at(r, k);
      if (c != U' ') last_[r] = static_cast<std::ptrdiff_t>(line.size());
      line.push_back(c);
    }
  }
}

void Builder::reset_rows() {
  // The rows keep their storage from one banner line to the next.
  rows_.resize(height_);
  for (std::u32string& row : rows_) row.clear();
  last_.assign(height_, -1);
}

void Builder::commit_current() {
  for (const std::u32string& row : rows_) {
    const std::size_t m = row.size();
    std::size_t pad = 0;
    if (justification_ == Justification::Center && m <= width_) pad = (width_ - m) / 2;
    if (justification_ == Justification::Right && m + 1 <= width_) pad = width_ - m - 1;
    // A justification width far beyond memory fails as an allocation does,
    // before the spaces are written.
    if (pad > out_.max_size() - out_.size() - 4 * m - 1) throw std::bad_alloc();
    out_.append(pad, ' ');
    for (char32_t c : row) vorn::utf8::append(out_, c == hardblank_ ? U' ' : c);
    out_.push_back('\n');
  }
  reset_rows();
}

void Builder::save(std::size_t position) {
  saved_ = Saved{rows_.empty() ? 0 : rows_[0].size(), position, word_on_line_};
  undo_.clear();
}

void Builder::handle_new_line(std::size_t& position, bool line_feed) {
  // Spaces with no word before them on the line are no place to break:
  // breaking there would commit a banner line of blanks, or none at all.
  if (saved_ && (line_feed || saved_->after_word)) {
    // Back to the rows as they were when the entry was saved.
    for (std::u32string& row : rows_) row.resize(saved_->length);
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) rows_[it->row][it->column] = it->previous;
    position = saved_->position;
  } else if (position > 0) {
    --position;
  }
  commit_current();
  saved_.reset();
  undo_.clear();
  word_on_line_ = false;
  // Spaces where a banner line broke are dropped, those that would start the
  // next one too.
  dropping_spaces_ = !line_feed;
  previous_width_ = 0;
}

std::string Builder::lay_out(const std::u32string& codes) {
  for (std::size_t position = 0; position < codes.size(); ++position) {
    const char32_t code = codes[position];
    if (code == U'\n') {
      save(position);
      handle_new_line(position, true);
      continue;
    }
    if (code == U' ' && dropping_spaces_) continue;
    const Glyph* glyph = font_.glyph(static_cast<std::uint32_t>(code));
    if (!glyph) continue;
    current_width_ = glyph->width;
    const std::size_t overlap = smush_amount(*glyph);
    const std::size_t n = rows_.empty() ? 0 : rows_[0].size();
    if (code == U' ') save(position);
    if (n + current_width_ - overlap < width_ || n == 0) {
      // A glyph wider than the line even alone takes a banner line of its
      // own rather than being left out.
      add_glyph(*glyph, overlap);
      if (code != U' ') {
        word_on_line_ = true;
        dropping_spaces_ = false;
      }
    } else {
      handle_new_line(position);
    }
    previous_width_ = current_width_;
  }
  if (!rows_.empty() && !rows_[0].empty()) commit_current();
  return std::move(out_);
}

std::string render(std::string_view text, const FigletFont& font, std::size_t width,
                   Justification justification) {
  return Builder(font, width, justification).lay_out(vorn::utf8::decode_all(text));
}

}  // namespace vorn_art::figlet
