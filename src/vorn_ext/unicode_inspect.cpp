/*
 * Cuts a string into grapheme clusters and draws them as a table with a summary line. Building a
 * view stores the bytes once, notes where each cluster starts and adds up the counts, while a
 * cluster's fields are worked out again at every read from its slice of the bytes. The table's
 * rows share that storage and read clusters by index. Drawing first picks the full or compact
 * layout, then streams the table, then writes the lines that follow it.
 */
#include "vorn_ext/unicode_inspect.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/unicode_graphemes.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_ext/detail/line_end_sink.h"
#include "vorn_ext/detail/themed.h"
#include "vorn_ext/detail/utf8_subpart.h"

namespace vorn_ext::unicode_inspect {

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_combining(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Calls is_valid nowhere: the class's callers pass the text of a cluster, which is set for valid
// pieces and absent for invalid ones.
std::u32string code_points_of(std::string_view text) {
  std::u32string out;
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    out.push_back(c);
  }
  return out;
}

std::string hex_escape(char32_t c) { return fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c)); }

// Adds a bare "s" unless n is 1, so 0 gives "0 cells"; a noun with another plural form would not
// fit.
std::string plural(std::size_t n, std::string_view noun) { return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s"); }


}  // namespace

std::string_view label(Kind kind) {
  static constexpr std::array<std::string_view, 11> LABELS = {
      "control", "whitespace", "combining", "zero-width", "variation selector", "emoji",
      "wide",    "ascii",      "other",     "invalid",    "bidi"};
  // The enumerator's value is the index, so the array must keep the order of Kind: Bidi, declared
  // last, is 10 and finds "bidi". A new kind needs its label at the same position.
  return LABELS[static_cast<std::size_t>(kind)];
}

bool is_bidi(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::optional<std::string> control_picture(char32_t c, bool ascii) {
  std::string out;
  if (c < 0x20) {
    if (ascii) {
      // Caret notation adds 64 to the control: a tab, 0x09, becomes 0x49, giving "^I".
      out = {'^', static_cast<char>(c + 64)};
    } else {
      // The pictures for 0x00 to 0x1F lie in code point order from U+2400, so a line feed, 0x0A,
      // gives U+240A. DEL falls outside that run and has its own case below.
      vorn::utf8::append(out, 0x2400 + c);
    }
    return out;
  }
  if (c == 0x7F) {
    if (ascii) return std::string("^?");
    vorn::utf8::append(out, 0x2421);
    return out;
  }
  if (c >= 0x80 && c <= 0x9F) return hex_escape(c);
  return std::nullopt;
}

// The first test that matches wins, so their order is part of the result: a cluster often fits
// several kinds. The width is used only near the end, to tell Wide from the rest.
Kind classify(std::string_view text, std::size_t width) {
  const std::u32string cps = code_points_of(text);
  if (cps.empty()) return Kind::Other;
  // Running before the whitespace test, this makes a tab or a line feed Control. It asks for all
  // code points to be controls, which lets the two of CR LF through together. The empty text has
  // to be gone by now, since all_of is true for an empty range.
  if (std::all_of(cps.begin(), cps.end(), is_control)) return Kind::Control;  // one control, or CR LF
  if (cps.size() == 1 && is_bidi(cps[0])) return Kind::Bidi;
  auto any = [&](auto pred) {
    for (char32_t c : cps)
      if (pred(c)) return true;
    return false;
  };
  // Looks for an emoji anywhere in the cluster, ahead of the tests for marks, selectors and
  // joiners. U+2764 U+FE0F is therefore Emoji and not VariationSelector, and a sequence joined
  // with U+200D is not ZeroWidth.
  if (any([](char32_t c) {
        return (c >= 0x2600 && c <= 0x26FF) || (c >= 0x2700 && c <= 0x27BF) || (c >= 0x1F000 && c <= 0x1F64F) ||
               (c >= 0x1F680 && c <= 0x1F6FF) || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x1FA70 && c <= 0x1FAFF);
      }))
    return Kind::Emoji;
  // One mark is enough: "e" followed by U+0301 is Combining, although it starts with a letter.
  if (any(is_combining)) return Kind::Combining;
  if (any([](char32_t c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF); }))
    return Kind::VariationSelector;
  if (any([](char32_t c) { return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF; }))
    return Kind::ZeroWidth;
  // Tested before the width, so a space that takes two cells is Whitespace and not Wide. Only a
  // lone code point qualifies.
  if (cps.size() == 1 &&
      ((cps[0] >= 0x09 && cps[0] <= 0x0D) || cps[0] == 0x20 || (cps[0] >= 0x85 && vorn::utf8::is_unicode_space(cps[0]))))
    return Kind::Whitespace;
  if (width == 2) return Kind::Wide;
  // In UTF-8 each byte of a non-ASCII character is 0x80 or above, so the bytes can be checked
  // without decoding.
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return Kind::Other;
  return Kind::Ascii;
}

// Sets the text without a check, so the range must hold valid UTF-8. The offset is the position in
// the text plus base: start 3 with base 10 gives 13. The width is measured first because classify
// needs it.
Cluster cluster(std::string_view text, std::size_t start, std::size_t end, std::size_t base) {
  Cluster c;
  const std::string_view piece = text.substr(start, end - start);
  c.bytes = std::string(piece);
  c.text = std::string(piece);
  c.offset = start + base;
  c.width = vorn::cells::cell_len(piece);
  c.kind = classify(piece, c.width);
  return c;
}

std::string Cluster::code_points() const {
  if (!text) return "-";
  std::string out;
  for (char32_t c : code_points_of(*text)) {
    if (!out.empty()) out.push_back(' ');
    // Pads to at least four digits and lets longer values grow: U+0041, but U+1F600.
    out += fmt::format("U+{:04X}", static_cast<unsigned>(c));
  }
  return out;
}

std::string Cluster::hex() const {
  std::string out;
  for (char b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out += fmt::format("{:02x}", static_cast<unsigned char>(b));
  }
  return out;
}

std::string Cluster::escape() const {
  std::string out;
  if (!text) {
    for (char b : bytes) out += fmt::format("\\x{:02x}", static_cast<unsigned char>(b));
    return out;
  }
  for (char32_t c : code_points_of(*text)) {
    if (c == '\\') out += "\\\\";
    else if (c >= 0x20 && c <= 0x7E) out.push_back(static_cast<char>(c));
    else out += hex_escape(c);
  }
  return out;
}

std::string Cluster::display(bool ascii) const {
  // An invalid cluster has no text to show, so the replacement character U+FFFD stands in for it,
  // or "?" in ASCII mode.
  if (!text) return ascii ? "?" : "\xef\xbf\xbd";
  const std::u32string cps = code_points_of(*text);
  if (kind == Kind::Control) {
    std::string out;  // each control's picture (CR LF shows as two)
    for (char32_t c : cps) out += control_picture(c, ascii).value_or("");
    return out;
  }
  // Written as an escape, since the raw character could reorder the text around it in the drawn
  // row.
  if (kind == Kind::Bidi && !cps.empty()) return hex_escape(cps[0]);
  if (ascii) {
    // A single non-ASCII byte turns the whole cluster into one dot: "e" with U+0301 shows as "."
    // and not as "e.".
    for (char ch : *text)
      if (static_cast<unsigned char>(ch) >= 0x80) return ".";
    return *text;
  }
  // Something with no width would be unseen or would attach to what precedes it. A leading
  // combining mark gets a dotted circle as its base; others, such as U+200B, give an empty cell
  // and are told by the remaining columns.
  if (width == 0) {
    if (!cps.empty() && is_combining(cps[0])) return "\u25cc" + *text;
    return "";
  }
  return *text;
}

std::string Summary::line() const {
  return fmt::format("{}, {}, {}, {}, {}", plural(bytes, "byte"), plural(code_points, "code point"),
                     plural(graphemes, "grapheme"), plural(cells, "cell"), plural(invalid, "invalid sequence"));
}

// ---- Clusters ----

struct UnicodeView::Source {
  // Has to be filled before the first push, which chooses the offset size from its length.
  std::string bytes;
  // Where each cluster starts: 32-bit offsets for any text under 4 GiB.
  std::vector<std::uint32_t> starts;
  // Takes the place of starts when the bytes number more than UINT32_MAX. Only one of the two
  // vectors is ever filled, which is what lets size() add them and start() choose by emptiness.
  std::vector<std::uint64_t> wide_starts;

  std::size_t size() const { return starts.size() + wide_starts.size(); }
  std::size_t start(std::size_t i) const { return wide_starts.empty() ? starts[i] : wide_starts[i]; }
  // Ends are not stored: a cluster runs to the next one's start, and the last to the end of the
  // bytes. Starts must therefore be pushed in ascending order with no gap between clusters. For
  // the bytes 61 ff 62 the starts are 0, 1 and 2, and cluster 1 covers [1, 2).
  std::size_t end(std::size_t i) const { return i + 1 < size() ? start(i + 1) : bytes.size(); }
  void push(std::size_t at) {
    if (bytes.size() > UINT32_MAX) wide_starts.push_back(at);
    else starts.push_back(static_cast<std::uint32_t>(at));
  }
  // A valid run's extended grapheme clusters: controls and the
  // bidirectional formatting characters (Control in the break rules) come
  // out on their own, but for CR LF, which is one cluster.
  void push_run(std::size_t from, std::size_t to, Summary& summary) {
    // Boundaries are found relative to the run, so from is added back when a start is stored. An
    // empty run adds no starts and leaves the counts as they were.
    const std::string_view run = std::string_view(bytes).substr(from, to - from);
    summary.code_points += vorn::utf8::char_count(run);
    for (std::size_t at = 0; at < run.size();) {
      const std::size_t next = vorn::unicode_graphemes::next_boundary(run, at);
      push(from + at);
      summary.graphemes += 1;
      summary.cells += vorn::cells::cell_len(run.substr(at, next - at));
      at = next;
    }
  }
  // The index must be below size(); it is not checked. Invalid pieces are not flagged in storage
  // but recognised by testing the bytes again, which works because from_bytes gives each invalid
  // sequence a start of its own. The base is 0 as the starts already count from the beginning of
  // the bytes.
  Cluster cluster(std::size_t i) const {
    const std::size_t from = start(i), to = end(i);
    const std::string_view piece = std::string_view(bytes).substr(from, to - from);
    // A valid run's clusters are valid text; an invalid sequence never is.
    if (vorn::utf8::is_valid(piece)) return unicode_inspect::cluster(bytes, from, to, 0);
    Cluster bad;
    bad.bytes = std::string(piece);
    bad.offset = from;
    bad.kind = Kind::Invalid;
    return bad;
  }
};

// Starts with an empty source in place of a null pointer, so size() is 0 and a default view can be
// drawn like any other.
UnicodeView::UnicodeView() : source_(std::make_shared<const Source>()) {}

// Treats the whole text as one valid run, so it is meant for valid UTF-8: no scan is made and
// summary.invalid stays 0. Bytes that may be malformed belong in from_bytes.
UnicodeView UnicodeView::from_str(std::string_view text) {
  auto source = std::make_shared<Source>();
  source->bytes = std::string(text);
  UnicodeView v;
  v.summary.bytes = text.size();
  source->push_run(0, text.size(), v.summary);
  v.source_ = std::move(source);
  return v;
}

// Alternates between the longest valid run and one invalid sequence until the bytes run out. For
// 61 ff 62 it pushes the run [0, 1), the invalid start 1, then the run [2, 3), so the summary has
// 3 bytes, 2 code points, 2 graphemes and 1 invalid sequence.
UnicodeView UnicodeView::from_bytes(std::string_view bytes) {
  auto source = std::make_shared<Source>();
  source->bytes = std::string(bytes);
  UnicodeView v;
  v.summary.bytes = bytes.size();
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t valid = pos;
    char32_t c;
    while (valid < bytes.size()) {
      const std::size_t n = vorn::utf8::scan(bytes, valid, c);
      if (n == 0) break;
      valid += n;
    }
    // The run is empty when the input starts with an invalid sequence or two of them are adjacent.
    source->push_run(pos, valid, v.summary);
    // Without this stop, a text that ends in a valid run would get an extra invalid cluster past
    // its end.
    if (valid == bytes.size()) break;
    source->push(valid);
    v.summary.invalid += 1;
    // Skips the whole maximal subpart, so a cut-off character such as e2 82 counts as one invalid
    // sequence and not two. Scanning resumes right after it.
    pos = valid + detail::maximal_subpart(bytes, valid);
  }
  v.source_ = std::move(source);
  return v;
}

std::size_t UnicodeView::size() const { return source_->size(); }

Cluster UnicodeView::cluster(std::size_t index) const { return source_->cluster(index); }

// Builds every cluster with its own strings, giving up the saving of the stored offsets; for a
// long text, reading by index is cheaper.
std::vector<Cluster> UnicodeView::clusters() const {
  std::vector<Cluster> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.push_back(cluster(i));
  return out;
}

// ---- View ----

namespace {

// Resolved from the console at construction and held by value, so the table's rows can be made
// later without going back to the console.
struct Styles {
  vorn::Style offset, kind, error, summary;
  explicit Styles(const vorn::Console& console)
      : offset(detail::themed_style(console, "unicode.offset", "cyan")),
        kind(detail::themed_style(console, "unicode.kind", "magenta")),
        error(detail::themed_style(console, "unicode.error", "bold red")),
        summary(detail::themed_style(console, "unicode.summary", "dim")) {}
};

vorn::Text styled(std::string_view text, const vorn::Style& style) {
  vorn::Text t;
  if (style.is_null()) t.append(text);
  else t.append(text, vorn::StyleType(style));
  return t;
}

void add_column(vorn::Table& table, std::string_view header, vorn::Justify justify,
                std::optional<std::size_t> max_width = std::nullopt) {
  vorn::ColumnOptions o;
  o.overflow = vorn::Overflow::Fold;
  o.justify = justify;
  o.max_width = max_width;
  table.add_column_with(vorn::Cell(vorn::Text(std::string(header))), o);
}

// Appends `text` on a new line.
void append_line(std::vector<vorn::Segment>& out, bool line_open, vorn::Text text, const vorn::Console& console,
                 const vorn::ConsoleOptions& options) {
  // Once something is in out, its last segment tells whether a line is still open; before that,
  // only the caller knows, from what has already gone to the sink. A break is added just when
  // needed, which avoids a blank line after a table that ended its own.
  const bool open = out.empty() ? line_open : out.back().text.empty() || out.back().text.back() != '\n';
  if (open) out.push_back(vorn::Segment::line());
  for (vorn::Segment& s : vorn::text_render::render(text, console, options)) out.push_back(std::move(s));
}

}  // namespace

// One row per cluster shown, made from the cluster when the table reads it.
class UnicodeView::Rows final : public vorn::TableRowSource {
 public:
  // Copies what it needs from the console and shares the source, so the rows stay readable after
  // the view itself is gone.
  Rows(std::shared_ptr<const Source> source, std::size_t count, const vorn::Console& console, bool compact)
      : source_(std::move(source)), count_(count), styles_(console), ascii_(console.ascii_only()), compact_(compact) {}
  std::size_t size() const override { return count_; }
  vorn::Row row(std::size_t index) const override {
    const Cluster c = source_->cluster(index);
    const Styles& st = styles_;
    const bool bad = !c.text;
    vorn::Row row;
    std::vector<vorn::Cell>& cells = row.cells;
    cells.emplace_back(styled(std::to_string(c.offset), st.offset));
    const vorn::Style plain;
    // A reference to one of two named styles; plain has to be a local that lives as long as the
    // cells are being built.
    const vorn::Style& cell_style = bad ? st.error : plain;
    cells.emplace_back(styled(c.display(ascii_), cell_style));
    // The cells must match the columns table() adds for the same layout, in number and order. Here
    // the last cell stacks the details: "A" gives "ascii, 1 cell", "U+0041", "41" and "A" on four
    // lines, while an invalid cluster leaves out the width and code points.
    if (compact_) {
      vorn::Text details = styled(label(c.kind), bad ? st.error : st.kind);
      if (!bad) {
        details.append(fmt::format(", {} cell{}", c.width, c.width == 1 ? "" : "s"));
        details.append("\n" + c.code_points());
      }
      details.append(fmt::format("\n{}\n{}", c.hex(), c.escape()));
      cells.emplace_back(std::move(details));
    } else {
      cells.emplace_back(styled(c.code_points(), cell_style));
      cells.emplace_back(styled(c.hex(), cell_style));
      cells.emplace_back(styled(bad ? std::string("-") : std::to_string(c.width), cell_style));
      cells.emplace_back(styled(c.escape(), cell_style));
      cells.emplace_back(styled(label(c.kind), bad ? st.error : st.kind));
    }
    return row;
  }

 private:
  std::shared_ptr<const Source> source_;
  std::size_t count_;
  Styles styles_;
  bool ascii_;
  bool compact_;
};

vorn::Table UnicodeView::table(const vorn::Console& console, bool compact) const {
  vorn::Table t;
  using J = vorn::Justify;
  if (compact) {
    add_column(t, "Offset", J::Right);
    add_column(t, "Char", J::Left);
    add_column(t, "Details", J::Left);
  } else {
    add_column(t, "Offset", J::Right);
    add_column(t, "Char", J::Left);
    add_column(t, "Code points", J::Left, 14);
    // Eleven cells hold four bytes in hex, 4 * 2 digits and 3 spaces.
    add_column(t, "UTF-8", J::Left, 11);
    add_column(t, "Width", J::Right);
    add_column(t, "Escape", J::Left, 12);
    add_column(t, "Kind", J::Left);
  }
  // A limit of 0 is a real limit and gives no rows; an unset one, or one not below the size, shows
  // all.
  const std::size_t rows = limit && *limit < size() ? *limit : size();
  t.row_source = std::make_shared<const Rows>(source_, rows, console, compact);
  return t;
}

std::vector<vorn::Segment> UnicodeView::vorn_render(const vorn::Console& console,
                                                    const vorn::ConsoleOptions& options) const {
  // Collects the streamed output, so both ways of drawing give the same segments.
  vorn::SegmentCollector collected;
  vorn_render_stream(console, options, collected);
  return collected.take();
}

void UnicodeView::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                     vorn::SegmentSink& sink) const {
  const Styles st(console);
  const std::size_t w = options.max_width;
  // The full layout when its columns fit the width: every line the table
  // draws is as wide as its columns and borders.
  bool compact = true;
  // Below 80 cells the compact layout is taken without measuring. Otherwise the full table is
  // measured: with w 80, 22 cells of extra width and columns adding up to 60, it would draw 82 and
  // compact is used. The subtraction is guarded because the sizes are unsigned and would wrap.
  if (w >= 80) {
    const vorn::Table full = table(console, false);
    const std::size_t extra = full.extra_width();
    std::size_t drawn = extra;
    for (std::size_t cw : full.column_widths(console, options, w > extra ? w - extra : 0)) drawn += cw;
    compact = drawn > w;
  }
  // The table has to be drawn through this wrapper, as it is later asked whether the table left
  // its last line open.
  detail::LineEndSink tracked(sink);
  table(console, compact).vorn_render_stream(console, options, tracked);
  std::vector<vorn::Segment> out;
  // With 10 clusters and a limit of 3 the line says "7 more". The summary after it still counts
  // the whole text.
  if (limit && size() > *limit) {
    const std::string more = fmt::format("{} {} more", console.ascii_only() ? "..." : "\u2026", size() - *limit);
    append_line(out, tracked.open_line(), styled(more, st.summary), console, options);
  }
  append_line(out, tracked.open_line(), styled(summary.line(), st.summary), console, options);
  while (!out.empty() && out.back().text == "\n") out.pop_back();
  // Trailing line breaks have been removed by now, so the summary line is left open for the caller
  // to end.
  sink.write(out);
}

}  // namespace vorn_ext::unicode_inspect
