/*
 * Lays out bytes as hex dump rows with an optional character panel, and parses and finds the byte
 * sequence to highlight in them. Both render paths pick their styles, build the highlight mask in
 * a first pass over the bytes, and then let build_rows walk the same bytes again, so a highlighted
 * source is read twice. each_window supplies the bytes in windows that must hold whole rows, since
 * row starts are counted from each window's beginning. build_rows refills one Row and passes it to
 * a sink, which has to use or copy it before returning; its style numbers index the table in
 * HexView::Styles.
 */
#include "vorn_ext/hex.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>

#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_ext/detail/themed.h"
#include "vorn_ext/sanitize.h"
#include "vorn/hex_digit.h"

namespace vorn_ext::hex {

namespace {

constexpr std::uint64_t MAX64 = std::numeric_limits<std::uint64_t>::max();

// Compares before adding, so the sum sticks at the maximum instead of wrapping. An offset near the
// top of the range then shows as ffffffffffffffff, not as a small number.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > MAX64 - b ? MAX64 : a + b; }
std::size_t add_cells(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}
std::size_t mul_sat(std::size_t a, std::size_t b) {
  // The division detects an overflow without causing one, and the test for 0 has to come first to
  // keep it from dividing by zero.
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) return std::numeric_limits<std::size_t>::max();
  return a * b;
}

// The values are indexes: byte_class's names and the first five styles are listed in this order,
// and the highlighted styles follow five places later. Reordering one means reordering all.
enum Class : std::uint8_t { Null, Whitespace, Control, High, Printable };

Class class_of(std::uint8_t b) {
  if (b == 0) return Null;
  // Has to precede the control test, which would otherwise claim 9 to 13. So 0x0a is whitespace,
  // 0x1b is control and 0x80 is high.
  if ((b >= 9 && b <= 13) || b == 32) return Whitespace;
  if (b < 32 || b == 127) return Control;
  if (b >= 128) return High;
  return Printable;
}

using detail::themed_style;

constexpr char HEX[] = "0123456789abcdef";

// Each byte's two digits, and its character in the ASCII panel.
constexpr auto DIGIT_PAIRS = [] {
  // Byte v has its digits at 2v and 2v + 1: 0x4f is 79, so '4' sits at 158 and 'f' at 159.
  std::array<char, 512> t{};
  for (std::size_t v = 0; v < 256; ++v) {
    t[2 * v] = HEX[v >> 4];
    t[2 * v + 1] = HEX[v & 15];
  }
  return t;
}();
constexpr auto PANEL_CHARS = [] {
  std::array<char, 256> t{};
  for (std::size_t v = 0; v < 256; ++v) t[v] = v >= 32 && v <= 126 ? static_cast<char>(v) : '.';
  return t;
}();

// Writes `at` as at least `digits` lower-case hex digits.
void append_offset(std::string& out, std::uint64_t at, std::size_t digits) {
  // Counting starts at 1 so that offset 0 still has a digit. `digits` is a minimum, not a limit:
  // 0x1a2 with 8 becomes "000001a2", while a longer number widens the field. The digits are then
  // written from the right.
  std::size_t n = 1;
  for (std::uint64_t v = at >> 4; v != 0; v >>= 4) ++n;
  const std::size_t width = std::max(digits, n);
  const std::size_t from = out.size();
  out.resize(from + width);
  char* to = out.data() + from + width;
  for (std::size_t k = 0; k < width; ++k, at >>= 4) *--to = HEX[at & 15];
}

// A row as its text and runs of it with a style index (NONE for plain). A row
// built without runs is one plain run (plain output writes the text alone).
struct Row {
  static constexpr std::uint8_t NONE = 0xFF;
  std::string text;
  // With keep_runs on, the lengths must add up to the size of the text, because styled() cuts the
  // text by them. Code that writes to `text` directly therefore has to call mark() for the same
  // number of bytes.
  std::vector<std::pair<std::size_t, std::uint8_t>> runs;  // (length, style)
  bool keep_runs = true;
  // Bytes of the text beyond its cells (every character but the border's is
  // one byte and one cell).
  std::size_t extra_bytes = 0;
  void clear() {
    text.clear();
    runs.clear();
    extra_bytes = 0;
  }
  void mark(std::size_t length, std::uint8_t style) {
    if (!keep_runs) return;
    // Neighbours of the same style are merged, so a stretch of equal bytes in the panel becomes
    // one run and not one for each character.
    if (!runs.empty() && runs.back().second == style) runs.back().first += length;
    else runs.emplace_back(length, style);
  }
  void add(std::string_view piece, std::uint8_t style) {
    text.append(piece);
    mark(piece.size(), style);
  }
  void add(char c, std::uint8_t style) {
    text.push_back(c);
    mark(1, style);
  }
  // Ends the row: a row without runs becomes one plain run.
  void finish() {
    // Without keep_runs, mark() recorded nothing, and a sink walking the runs would see an empty
    // row. It must be called after the last piece, as the length is taken here.
    if (!keep_runs) runs.assign(1, {text.size(), NONE});
  }
  // The text as a Text with the runs' styles.
  template <class Styles>
  vorn::Text styled(const Styles& styles) const {
    vorn::Text t;
    std::size_t at = 0;
    for (const auto& [len, s] : runs) {
      const std::string_view piece = std::string_view(text).substr(at, len);
      if (s != NONE && styles[s]) t.append(piece, vorn::StyleType(*styles[s]));
      else t.append(piece);
      at += len;
    }
    return t;
  }
};

}  // namespace

// Styles 0-4: the classes; 5-9: the classes under hex.match; 10: offset; 11: border.
struct HexView::Styles {
  std::array<std::optional<vorn::Style>, 12> styles;
  explicit Styles(const vorn::Console& console) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> CLASSES = {{
        {"hex.null", "dim"}, {"hex.whitespace", "green"}, {"hex.control", "yellow"},
        {"hex.high", "magenta"}, {"hex.printable", ""}}};
    const vorn::Style match = themed_style(console, "hex.match", "reverse");
    // A null style is stored as none, which the sinks treat like Row::NONE, so such text is
    // written without any style.
    auto keep = [](vorn::Style s) { return s.is_null() ? std::nullopt : std::optional<vorn::Style>(std::move(s)); };
    for (std::size_t i = 0; i < 5; ++i) {
      const vorn::Style cls = themed_style(console, CLASSES[i].first, CLASSES[i].second);
      styles[i] = keep(cls);
      // The match style is combined with the class style, so a highlighted byte has its own entry
      // for each class and style_at need only add 5.
      styles[5 + i] = keep(vorn::Style::combine(cls, match));
    }
    styles[10] = keep(themed_style(console, "hex.offset", "cyan"));
    styles[11] = keep(themed_style(console, "hex.border", "dim"));
  }
};

std::string_view byte_class(std::uint8_t b) {
  static constexpr std::array<std::string_view, 5> NAMES = {"null", "whitespace", "control", "high", "printable"};
  return NAMES[class_of(b)];
}

HexView& HexView::bytes_per_line(std::optional<std::size_t> count) {
  // A count of 0 becomes 1 and 10000 becomes 4096; passing none returns to choosing by the
  // available width.
  bytes_per_line_ = count ? std::optional<std::size_t>(std::clamp<std::size_t>(*count, 1, 4096)) : std::nullopt;
  return *this;
}

std::uint64_t HexView::end_offset() const { return add_sat(offset_, size_); }

// Sized by the end offset, the largest one printed, so that the rows line up. An end of
// 0x100000000 needs 9 digits, and the first row then gets 9 as well.
std::size_t HexView::offset_digits() const {
  const std::uint64_t end = end_offset();
  if (end == 0) return 8;
  std::size_t digits = 0;
  for (std::uint64_t v = end; v != 0; v >>= 4) ++digits;
  return std::max<std::size_t>(8, digits);
}

std::size_t HexView::line_width(std::size_t n) const {
  // Taking 0 as 1 keeps the subtractions below from going under zero.
  if (n == 0) n = 1;
  std::size_t w = offset_digits() + 2;
  // With 8 offset digits, 16 bytes in groups of 8 and the panel on: 8 + 2 for the offset, 47 for
  // the digits and single spaces, 1 for the extra space between groups, and 16 + 4 for the panel
  // with its gap and two borders, 78 in all.
  w = add_cells(w, mul_sat(3, n) - 1);
  w = add_cells(w, n / group_ + (n % group_ != 0) - 1);
  if (ascii_panel_) w = add_cells(w, add_cells(n, 4));
  return w;
}

std::size_t HexView::resolved_bytes_per_line(std::size_t width) const {
  if (bytes_per_line_) return *bytes_per_line_;
  std::vector<std::size_t> candidates;
  // Candidates are the multiples of the group size from 8 to 32, for instance 8, 16, 24 and 32 for
  // groups of 8. The inner minimum keeps the quotient at 1 or more for groups above 32, which then
  // yield no candidate.
  for (std::size_t k = 1; k <= 32 / std::min<std::size_t>(group_, 32); ++k) {
    const std::size_t c = k * group_;
    if (c >= 8 && c <= 32) candidates.push_back(c);
  }
  auto fits = [&](std::size_t n) { return line_width(n) <= width; };
  // Sixteen is preferred even where more would fit. In groups of 8 with the panel and 8 offset
  // digits it needs 78 columns; at a width of 60 the next loop settles on 8 bytes, which need 45.
  if (std::find(candidates.begin(), candidates.end(), 16) != candidates.end() && fits(16)) return 16;
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
    if (*it <= 16 && fits(*it)) return *it;
  // Succeeds only when every candidate is above 16, as with groups of 20, because a longer row
  // cannot fit where a shorter one did not.
  for (std::size_t c : candidates)
    if (c > 16 && fits(c)) return c;
  for (std::size_t n = 7; n >= 2; --n)
    if (fits(n)) return n;
  // One byte is the floor even if that row is too wide; vorn_render_stream folds it.
  return 1;
}

namespace {

// A source's bytes are read this much at a time (rounded to whole rows).
constexpr std::size_t WINDOW = 128 * 1024;

// Calls `use` with the bytes a window at a time: the data whole, or the
// source's bytes read `per` at a time into one buffer, every window full but
// the last. A source that ends early (or fails) ends the windows there.
template <class Use>
void each_window(std::string_view data, const HexSource* source, std::uint64_t size, std::size_t per, Use&& use) {
  // In-memory data goes over in one call, even when it is empty, and its view stays valid. The
  // views handed out below last only for the call, since the buffer is refilled for the next
  // window.
  if (!source) {
    use(data);
    return;
  }
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(per, size)), '\0');
  for (std::uint64_t at = 0; at < size;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
    std::size_t got = 0;
    // A source may return fewer bytes than asked for. Reading on until the window is full keeps
    // the row boundaries right, as a short window in the middle would shift all rows after it.
    while (got < want) {
      const std::size_t n = source->read(at + got, buffer.data() + got, want - got);
      if (n == 0) break;
      got += n;
    }
    if (got == 0) return;
    use(std::string_view(buffer.data(), got));
    at += got;
    // The short window has been delivered by now; stopping here keeps the source from being asked
    // again after it reported its end.
    if (got < want) return;
  }
}

}  // namespace

std::vector<bool> HexView::highlight_mask() const {
  std::vector<bool> mask;
  // An empty mask stands for "nothing highlighted", and build_rows tests for that before indexing.
  // Otherwise there is one bit for each of the size_ bytes.
  if (highlight_.empty() || highlight_.size() > size_) return mask;
  mask.assign(static_cast<std::size_t>(size_), false);
  // Occurrences may overlap: mark each byte once, from the furthest mark on.
  std::uint64_t marked = 0;
  // One search object serves all windows, so an occurrence that straddles two of them is still
  // found.
  NeedleSearch search(highlight_);
  each_window(data_, source_.get(), size_, WINDOW, [&](std::string_view window) {
    search.feed(window, [&](std::uint64_t at) {
      // For the needle "aaa" in "aaaa" the hits are at 0 and 1: the first marks bytes 0 to 2, the
      // second starts at 3. Without `marked`, a long repetitive needle would mark the same bytes
      // again for each hit.
      for (std::uint64_t i = std::max(at, marked); i < at + highlight_.size() && i < size_; ++i)
        mask[static_cast<std::size_t>(i)] = true;
      marked = std::max<std::uint64_t>(marked, at + highlight_.size());
    });
  });
  return mask;
}

namespace {

// The rows of a dump of `size` bytes as style-indexed runs; `star` rows hold
// only "*". With `runs` off each row is one plain run. `windows(use)` hands
// the bytes over in windows of whole rows (the last may be short).
template <class Windows, class Sink>
void build_rows(std::uint64_t size, Windows&& windows, std::uint64_t first, std::size_t digits, std::size_t b,
                std::size_t group, bool panel, bool collapse, const std::vector<bool>& mask,
                std::string_view border, bool runs, Sink&& sink) {
  // The width the hex column is padded to. A dump shorter than a row does not push its panel far
  // to the right: 5 bytes at 32 a row are padded as if the row held 16, and at 8 a row as if it
  // held 8.
  const auto w = static_cast<std::size_t>(std::min<std::uint64_t>(b, std::max<std::uint64_t>(16, size)));
  const std::size_t hex_width = (3 * w - 1) + (w / group + (w % group != 0) - 1);
  std::string_view last;  // the row compared against
  std::string held;       // its bytes once its window is gone
  bool in_run = false;
  Row row;
  row.keep_runs = runs;
  row.text.reserve(digits + 4 + hex_width + 2 * border.size() +
                   static_cast<std::size_t>(std::min<std::uint64_t>(b, size)));
  std::uint64_t done = 0;  // bytes of the windows before this one
  windows([&](std::string_view data) {
    for (std::size_t start = 0; start < data.size(); start += b) {
      const std::string_view bytes = data.substr(start, b);
      const std::uint64_t at = done + start;
      const bool full = bytes.size() == b;
      bool lit = false;
      if (!mask.empty())
        for (std::size_t i = 0; i < bytes.size() && !lit; ++i) lit = mask[static_cast<std::size_t>(at + i)];
      // A row is dropped only if it is full, free of highlights and equal to the last row shown.
      // Four rows of zeros give the first row, one "*" and then the closing offset. `last` stays
      // unchanged during the run, so all repeats are compared with the same row.
      if (collapse && full && !lit && !last.empty() && bytes == last) {
        if (!in_run) {
          row.clear();
          row.add("*", Row::NONE);
          row.finish();
          sink(row);
          in_run = true;
        }
        continue;
      }
      in_run = false;
      // A highlighted or short row clears the comparison, so the row after it is printed in full
      // even if its bytes are the same.
      last = full && !lit ? bytes : std::string_view();
      row.clear();
      append_offset(row.text, add_sat(first, at), digits);
      // append_offset writes to the text without recording a run, so the mark follows here. The
      // whole text is the offset at this point, as the row was just cleared.
      row.mark(row.text.size(), 10);
      row.add("  ", Row::NONE);
      const std::size_t hex_start = row.text.size();
      auto style_at = [&](std::size_t i) {
        const auto c = static_cast<std::uint8_t>(class_of(static_cast<std::uint8_t>(bytes[i])));
        // Adding 5 moves from the plain class styles to their highlighted counterparts.
        return static_cast<std::uint8_t>(!mask.empty() && mask[static_cast<std::size_t>(at + i)] ? c + 5 : c);
      };
      if (runs) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
          if (i > 0) row.add(i % group == 0 ? std::string_view("  ") : std::string_view(" "), Row::NONE);
          const auto v = static_cast<std::uint8_t>(bytes[i]);
          const char digits2[2] = {HEX[v >> 4], HEX[v & 15]};
          row.add(std::string_view(digits2, 2), style_at(i));
        }
      } else if (!bytes.empty()) {
        // Written in place: two digits and a space a byte, one more space
        // between groups, and the space after the last byte taken off.
        const std::size_t n = bytes.size();
        // Counts one space too many, removed again by pop_back: 16 bytes in groups of 8 take 48 +
        // 1 = 49, and 48 remain. That must equal what the styled branch writes, because the
        // padding is worked out from it.
        row.text.resize(hex_start + 3 * n + (n - 1) / group);
        char* to = row.text.data() + hex_start;
        for (std::size_t i = 0; i < n;) {
          for (const std::size_t end = std::min(n, i + group); i < end; ++i, to += 3) {
            std::memcpy(to, &DIGIT_PAIRS[2 * static_cast<std::uint8_t>(bytes[i])], 2);
            to[2] = ' ';
          }
          if (i < n) *to++ = ' ';
        }
        row.text.pop_back();
      }
      const std::size_t used = row.text.size() - hex_start;
      if (panel) {
        // A short last row is filled up so its panel stands under the others. Five bytes use 14
        // columns; with a column of 48 the padding is 48 - 14 + 2 = 36.
        const std::size_t pad = hex_width > used ? hex_width - used + 2 : 2;
        row.text.append(pad, ' ');
        row.mark(pad, Row::NONE);
        row.add(border, 11);
        // The box-drawing border takes three bytes for one cell, so the two of them add 4 bytes
        // beyond the cells; "|" adds none. The width test in vorn_render_stream relies on this.
        row.extra_bytes += 2 * (border.size() - 1);
        if (runs) {
          for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto v = static_cast<std::uint8_t>(bytes[i]);
            row.add(v >= 32 && v <= 126 ? static_cast<char>(v) : '.', style_at(i));
          }
        } else {
          const std::size_t from = row.text.size();
          row.text.resize(from + bytes.size());
          char* to = row.text.data() + from;
          for (const char c : bytes) *to++ = PANEL_CHARS[static_cast<std::uint8_t>(c)];
        }
        row.add(border, 11);
      }
      row.finish();
      sink(row);
    }
    done += data.size();
    // The next window reuses the buffer: the row compared against is kept.
    if (!last.empty() && last.data() != held.data()) {
      // When the entire window was collapsed, `last` already points into `held`, and the test
      // above skips the copy. Otherwise the bytes are copied while the window is still valid.
      held.assign(last);
      last = held;
    }
  });
  row.clear();
  // Uses the number of bytes delivered, not `size`, so the closing offset of a source that ended
  // early tells where it stopped.
  append_offset(row.text, add_sat(first, done), digits);
  row.mark(row.text.size(), 10);
  row.finish();
  sink(row);
}

}  // namespace

std::vector<vorn::Text> HexView::lines(const vorn::Console& console, std::size_t b) const {
  const Styles styles(console);
  std::vector<vorn::Text> out;
  const std::string_view border = console.ascii_only() ? "|" : "\u2502";
  // Raised to 1 because the window size below divides by it.
  b = std::max<std::size_t>(b, 1);
  // The largest multiple of the row length within the window size, at least one row: 24 bytes a
  // row give 5461 rows, or 131064 bytes.
  const std::size_t per = std::max<std::size_t>(1, WINDOW / b) * b;
  auto windows = [&](auto&& use) { each_window(data_, source_.get(), size_, per, use); };
  build_rows(size_, windows, offset_, offset_digits(), b, group_, ascii_panel_, collapse_, highlight_mask(), border, true,
             [&](const Row& row) {
               // The row is reused for the next one, so its content has to be copied into a Text
               // of its own here.
               vorn::Text t = row.styled(styles.styles);
               out.push_back(std::move(t));
             });
  return out;
}

namespace {

// Collects a streamed render into segments.
class Collect final : public vorn::SegmentSink {
 public:
  std::vector<vorn::Segment> segments;
  void write(std::span<vorn::Segment> pieces) override {
    for (vorn::Segment& s : pieces) segments.push_back(std::move(s));
  }
};

}  // namespace

std::vector<vorn::Segment> HexView::vorn_render(const vorn::Console& console,
                                                const vorn::ConsoleOptions& options) const {
  Collect collect;
  // Collecting the streamed output keeps the two render forms identical.
  vorn_render_stream(console, options, collect);
  return std::move(collect.segments);
}

void HexView::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                 vorn::SegmentSink& sink) const {
  const std::size_t b = resolved_bytes_per_line(options.max_width);
  const Styles styles(console);
  const std::string_view border = console.ascii_only() ? "|" : "\u2502";
  bool first = true;
  std::vector<vorn::StyledRun> runs;
  // Plain output writes a row's text alone, so its runs are not worked out.
  const bool styled = console.color_system().has_value();
  // Rows are joined by line breaks; none follows the last.
  const std::size_t per = std::max<std::size_t>(1, WINDOW / b) * b;
  auto windows = [&](auto&& use) { each_window(data_, source_.get(), size_, per, use); };
  build_rows(size_, windows, offset_, offset_digits(), b, group_, ascii_panel_, collapse_, highlight_mask(), border, styled,
             [&](const Row& row) {
               runs.clear();
               // The pointers refer to `styles`, which outlives the sink calls; a null pointer
               // marks a run without style.
               for (const auto& [len, st] : row.runs)
                 runs.push_back({len, st == Row::NONE || !styles.styles[st] ? nullptr : &*styles.styles[st]});
               const std::size_t cells = row.text.size() - row.extra_bytes;
               if (cells <= options.max_width) {
                 // Rows are single-width text: one that fits is one line of runs.
                 sink.write_runs(!first, row.text, runs, cells);
               } else {
                 vorn::Text t = row.styled(styles.styles);
                 // A row that is too wide is wrapped rather than cut, so no bytes disappear from
                 // the dump.
                 t.set_overflow(vorn::Overflow::Fold);
                 std::vector<vorn::Segment> segs;
                 // The break goes in front of each row but the first, and trailing breaks from the
                 // renderer are removed, so folded and fitting rows are joined alike.
                 if (!first) segs.push_back(vorn::Segment::line());
                 for (vorn::Segment& seg : vorn::text_render::render(t, console, options)) segs.push_back(std::move(seg));
                 while (!segs.empty() && segs.back().text == "\n" && !segs.back().control) segs.pop_back();
                 sink.write(segs);
               }
               first = false;
             });
}

vorn::Measurement HexView::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  // With a fixed row length both ends are the same. Otherwise the range runs from 1 byte to 16,
  // the preferred length, even if the group size leads to another choice when rendering.
  const std::size_t lo = bytes_per_line_ ? line_width(*bytes_per_line_) : line_width(1);
  const std::size_t hi = bytes_per_line_ ? line_width(*bytes_per_line_) : line_width(16);
  return vorn::Measurement{lo, hi}.clamp(std::nullopt, options.max_width);
}

// Knuth-Morris-Pratt: linear whatever the needle repeats.
NeedleSearch::NeedleSearch(std::string_view needle) : needle_(needle), fail_(needle.size(), 0) {
  // fail_[i] is the length of the longest proper prefix that also ends at i; "abab" gives 0, 0, 1,
  // 2. After a mismatch the search falls back to that length instead of rereading input.
  for (std::size_t i = 1, k = 0; i < needle_.size(); ++i) {
    while (k > 0 && needle_[i] != needle_[k]) k = fail_[k - 1];
    if (needle_[i] == needle_[k]) ++k;
    fail_[i] = k;
  }
}

std::vector<std::size_t> find_all(std::string_view haystack, std::string_view needle) {
  std::vector<std::size_t> hits;
  if (needle.empty() || needle.size() > haystack.size()) return hits;
  NeedleSearch(needle).feed(haystack, [&](std::uint64_t at) { hits.push_back(static_cast<std::size_t>(at)); });
  return hits;
}

namespace {

std::u32string code_points(std::string_view text) {
  std::u32string out;
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    // decode returns the number of bytes it used, which moves the loop on. Working in whole
    // characters lets the error messages quote a non-ASCII character intact.
    i += vorn::utf8::decode(text, i, c);
    out.push_back(c);
  }
  return out;
}

std::string utf8(std::u32string_view cps) {
  std::string out;
  for (char32_t c : cps) vorn::utf8::append(out, c);
  return out;
}

vorn::Result<std::string, std::string> parse_quoted(std::u32string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char32_t c = body[i];
    if (c != '\\') {
      vorn::utf8::append(out, c);
      continue;
    }
    if (i + 1 >= body.size()) return vorn::err(std::string("trailing backslash"));
    const char32_t e = body[++i];
    switch (e) {
      case '\\': out.push_back('\\'); break;
      case '"': out.push_back('"'); break;
      case '\'': out.push_back('\''); break;
      case '0': out.push_back('\0'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'x': {
        // `i` is at the 'x' and inside the body, so i + 1 is at most its size and substr cannot
        // throw; it may return fewer than two characters, which the next test catches.
        const std::u32string_view after = body.substr(i + 1, 2);
        if (after.size() < 2 || vorn::hex_digit(after[0]) < 0 || vorn::hex_digit(after[1]) < 0)
          return vorn::err(fmt::format("\\x{} is not a two-digit hex escape", utf8(after)));
        // Appends the raw byte, not a character encoded as UTF-8: \xff gives the single byte 0xff,
        // while the same character typed directly gives two.
        out.push_back(static_cast<char>(vorn::hex_digit(after[0]) * 16 + vorn::hex_digit(after[1])));
        i += 2;
        break;
      }
      default: return vorn::err(fmt::format("unknown escape \\{}", utf8(std::u32string_view(&e, 1))));
    }
  }
  if (out.empty()) return vorn::err(std::string("empty needle"));
  return out;
}

}  // namespace

vorn::Result<std::string, std::string> parse_needle(std::string_view text) {
  const std::u32string cps = code_points(vorn::utf8::trim_unicode_space(text));
  if (cps.empty()) return vorn::err(std::string("empty needle"));
  // The length test keeps a lone quote from serving as both its opening and its closing mark; it
  // goes on to be refused as a non-hex digit.
  if (cps.size() >= 2 && (cps.front() == '"' || cps.front() == '\'') && cps.back() == cps.front())
    return parse_quoted(std::u32string_view(cps).substr(1, cps.size() - 2));
  std::string out;
  std::size_t i = 0;
  // Each round takes one piece between separators. "4d5a", "4d 5a", "4d:5a" and "0x4d,0x5a" all
  // give the same two bytes.
  while (i < cps.size()) {
    auto separator = [](char32_t c) { return vorn::utf8::is_unicode_space(c) || c == ',' || c == ':'; };
    while (i < cps.size() && separator(cps[i])) ++i;
    const std::size_t start = i;
    while (i < cps.size() && !separator(cps[i])) ++i;
    // Reached when only separators were left, as after a trailing comma.
    if (i == start) break;
    const std::u32string_view piece = std::u32string_view(cps).substr(start, i - start);
    std::u32string_view digits = piece;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    const std::string typed = utf8(piece);
    if (digits.empty()) return vorn::err(fmt::format("{} has no hex digits", sanitize::quote_debug(typed)));
    // Runs before the length test, so a word typed without quotes is told about its first wrong
    // character and not about an odd count.
    for (char32_t c : digits) {
      if (vorn::hex_digit(c) < 0) {
        return vorn::err(fmt::format("'{}' is not a hex digit (quote text to search for it, e.g. \"\\\"{}\\\"\")",
                                     utf8(std::u32string_view(&c, 1)), typed));
      }
    }
    // Checked for each piece, since digits do not pair up across separators: "4 d" is an error and
    // does not become 4d.
    if (digits.size() % 2 != 0)
      return vorn::err(fmt::format("{} has an odd number of hex digits", sanitize::quote_debug(typed)));
    for (std::size_t k = 0; k < digits.size(); k += 2)
      out.push_back(static_cast<char>(vorn::hex_digit(digits[k]) * 16 + vorn::hex_digit(digits[k + 1])));
  }
  // Text made up of separators alone, such as ",", passes the first emptiness test and is caught
  // here.
  if (out.empty()) return vorn::err(std::string("empty needle"));
  return out;
}

}  // namespace vorn_ext::hex
