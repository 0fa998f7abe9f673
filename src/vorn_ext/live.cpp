/*
 * Stores region content on add, update and remove, and draws it in paint, which refresh, print and
 * resize call. There the regions become fresh rows, are compared with painted_, and the needed
 * escape sequences are collected in one string for a single write. Cursor moves are relative, so
 * the code depends on painted_ matching the screen and on the cursor resting just below the block.
 * A write error met by refresh, print or resize goes through fail, which closes the coordinator by
 * way of finish.
 */
#include "vorn_ext/live.h"

#include <unistd.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/utf8.h"
#include "vorn_ext/frame/graphics.h"
#include "vorn_ext/layout/overflow.h"

namespace vorn_ext::live {
namespace {

using layout::overflow::fit_segments;
using layout::overflow::OverflowPolicy;
using vorn::Unit;
using WriteResult = vorn::Result<Unit, std::string>;

constexpr std::size_t U32_MAX = 0xFFFFFFFFu;

// Refuses the C0 controls, DEL and the C1 range 0x7F to 0x9F. ESC is 0x1B, so content cannot carry
// escape sequences that would move the cursor behind paint's back.
bool printable(char32_t c, bool allow_tab_and_newline) {
  if (c < 0x20) return allow_tab_and_newline && (c == '\t' || c == '\n');
  return c < 0x7F || c > 0x9F;
}

bool all_printable(std::string_view text, bool allow_tab_and_newline) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    if (!printable(c, allow_tab_and_newline)) return false;
  }
  return true;
}

bool uncertain_char(char32_t c) {
  if (c == 0xFE0E || c == 0xFE0F || c == 0x200D || c == 0x20E3) return true;
  if ((c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
      (c >= 0xE0020 && c <= 0xE007F)) {
    return true;
  }
  // Box drawing and block elements must leave before the lookup below, which would report many of
  // them as ambiguous and cost their rows the span patches in paint.
  if (c < 0xA0 || (c >= 0x2500 && c <= 0x259F)) return false;
  // Ambiguous characters are one cell here and two where they count as wide.
  return vorn::cells::char_cell_width(c) == 1 &&
         u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH) == U_EA_AMBIGUOUS;
}

void cursor_up(std::string& out, std::size_t n) { fmt::format_to(std::back_inserter(out), "\x1b[{}A", n); }
void cursor_down(std::string& out, std::size_t n) { fmt::format_to(std::back_inserter(out), "\x1b[{}B", n); }
// Takes a column counted from 0, while the terminal counts from 1: column 0 is sent as "\x1b[1G".
void move_to_column(std::string& out, std::size_t c) {
  fmt::format_to(std::back_inserter(out), "\x1b[{}G", c + 1);
}

std::string os_error(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

bool same_placements(const std::vector<frame::Placement>& a, const std::vector<frame::Placement>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a[i].same_as(b[i])) return false;
  }
  return true;
}

}  // namespace

// ---- Writers, errors, rows ----

WriteResult StdoutWriter::write_all(std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(1, data, left);
    if (n < 0) {
      // A signal that interrupts the call before any byte is written is no failure, so the same
      // bytes are tried again. A short write only advances data and the loop sends the rest.
      if (errno == EINTR) continue;
      return vorn::err(os_error(errno));
    }
    // Without this exit a write that accepts nothing would loop forever.
    if (n == 0) return vorn::err(std::string("failed to write whole buffer"));
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return Unit{};
}

WriteResult StdoutWriter::flush() { return Unit{}; }

std::string LiveError::message() const {
  switch (kind_) {
    case Kind::InvalidRegion: return "live region error: InvalidRegion";
    case Kind::ExhaustedIds: return "live region error: ExhaustedIds";
    case Kind::UnsupportedControl: return "live region error: UnsupportedControl";
    case Kind::Closed: return "live region error: Closed";
    case Kind::Io: return fmt::format("live output: {}", io_);
  }
  return "live region error: Closed";
}

bool Row::operator==(const Row& other) const {
  return output == other.output && same_placements(frame.placements(), other.frame.placements());
}

LiveResult<Unit> validate(std::span<const vorn::Segment> segments) {
  for (const vorn::Segment& s : segments) {
    bool ok = !s.control && all_printable(s.text, true);
    if (ok && s.style && s.style->link()) ok = all_printable(*s.style->link(), false);
    if (!ok) return vorn::err(LiveError(LiveError::Kind::UnsupportedControl));
  }
  return Unit{};
}

bool uncertain(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    if (uncertain_char(c)) return true;
  }
  return false;
}

// ---- Coordinator ----

LiveCoordinator::LiveCoordinator(target::RenderTarget target, std::unique_ptr<Writer> writer,
                                 std::shared_ptr<frame::graphics::PlacementSource> source)
    : target_(std::move(target)),
      console_(std::make_unique<const vorn::Console>(target_.console())),
      owner_(std::make_shared<const region::OwnerToken>()),
      writer_(std::move(writer)),
      width_(target_.width),
      height_(target_.height),
      source_(std::move(source)) {}

LiveCoordinator::~LiveCoordinator() { (void)finish(); }

// Finishes first, so the block is wiped and the coordinator closed before the caller sees the
// error. An error from finish itself is dropped in favour of the one that led here.
LiveError LiveCoordinator::fail(std::string error) {
  (void)finish();
  return LiveError(LiveError::Kind::Io, std::move(error));
}

std::ptrdiff_t LiveCoordinator::find(const RegionId& id) const {
  // Every coordinator numbers its regions from 0, so the number alone could match a region of
  // another one; the shared owner pointer tells them apart.
  if (id.owner != owner_) return -1;
  for (std::size_t i = 0; i < regions_.size(); ++i) {
    if (regions_[i].id == id.id) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

LiveResult<RegionId> LiveCoordinator::add(std::vector<vorn::Segment> content) {
  if (finished_) return vorn::err(LiveError(LiveError::Kind::Closed));
  if (auto v = validate(content); !v) return vorn::err(std::move(v).error());
  // Numbers are never reused, so the handle of a removed region stays invalid. Stopping at the
  // maximum keeps the increment from wrapping back to 0.
  if (next_id_ == UINT64_MAX) return vorn::err(LiveError(LiveError::Kind::ExhaustedIds));
  const std::uint64_t id = next_id_++;
  regions_.push_back(region::Region{std::move(content), owner_, id});
  return RegionId{owner_, id};
}

LiveResult<Unit> LiveCoordinator::update(const RegionId& id, std::vector<vorn::Segment> content) {
  if (finished_) return vorn::err(LiveError(LiveError::Kind::Closed));
  // Content is checked before the handle, so bad content for an unknown region reports
  // UnsupportedControl, and the stored content is untouched on either error.
  if (auto v = validate(content); !v) return v;
  const std::ptrdiff_t at = find(id);
  if (at < 0) return vorn::err(LiveError(LiveError::Kind::InvalidRegion));
  regions_[static_cast<std::size_t>(at)].content = std::move(content);
  return Unit{};
}

LiveResult<Unit> LiveCoordinator::remove(const RegionId& id) {
  if (finished_) return vorn::err(LiveError(LiveError::Kind::Closed));
  const std::ptrdiff_t at = find(id);
  if (at < 0) return vorn::err(LiveError(LiveError::Kind::InvalidRegion));
  regions_.erase(regions_.begin() + at);
  return Unit{};
}

std::vector<Row> LiveCoordinator::rows(std::size_t width, std::size_t maximum) const {
  std::vector<Row> out;
  // The loop tests the limit only after adding a row, so a limit of 0 has to be handled here.
  if (maximum == 0) return out;
  for (const region::Region& r : regions_) {
    for (vorn::Line& line : fit_segments(r.content, width, OverflowPolicy::Crop)) {
      out.push_back(row(*console_, std::move(line)));
      if (out.size() >= maximum) return out;
    }
  }
  return out;
}

Row LiveCoordinator::row(const vorn::Console& console, std::vector<vorn::Segment> line) const {
  const bool images = source_ && target_.interactive;
  if (images) {
    line = source_->prepare(std::move(line));
    if (!validate(line)) {
      line.erase(std::remove_if(line.begin(), line.end(),
                                [](const vorn::Segment& s) { return s.control; }),
                 line.end());
    }
  }
  // Links are removed before both the output string and the frame are built; otherwise a span
  // patched from the frame could bring back a link that the full line lacks.
  if (!target_.hyperlinks) {
    for (vorn::Segment& s : line) {
      if (s.style && s.style->link()) s.style = s.style->update_link(std::nullopt);
    }
  }
  Row r;
  r.output = console.segments_to_string(line);
  r.frame = frame::Frame::from_segments(line);
  if (images) {
    std::vector<frame::Placement> kept;
    for (frame::Placement& p : source_->placements(r.frame)) {
      // Rows are skipped, patched and rewritten one at a time, so a placement is kept only when it
      // lies within this single line.
      if (p.row == 0 && p.height == 1) kept.push_back(std::move(p));
    }
    r.frame.set_placements(std::move(kept));
  }
  r.uncertain = std::any_of(line.begin(), line.end(),
                            [](const vorn::Segment& s) { return uncertain(s.text); });
  return r;
}

// Expects the cursor on the line below the block and leaves it on the block's first line, at
// column 0. With 3 painted rows it goes up 3, erases and steps down 3 times, then goes up 3 again.
void LiveCoordinator::wipe_into(std::string& out) const {
  std::size_t n = painted_.size();
  // Rows scrolled off the top cannot be reached by moving up, so a height of 24 allows at most 23
  // rows; a height of 0 wipes nothing.
  n = std::min(n, height_ == 0 ? 0 : height_ - 1);
  n = std::min(n, U32_MAX);
  if (n > 0) {
    out += '\r';
    cursor_up(out, n);
    for (std::size_t i = 0; i < n; ++i) out += "\x1b[2K\n\r";
    cursor_up(out, n);
  }
}

vorn::Result<Unit, std::string> LiveCoordinator::clear() {
  std::string out;
  wipe_into(out);
  painted_.clear();
  if (out.empty()) return Unit{};
  return writer_->write_all(out);
}

std::string LiveCoordinator::graphics(const Row& row, const Row* previous, bool whole) const {
  std::string out;
  if (!source_ || !target_.interactive) return out;
  const std::size_t row_width = row.frame.height() > 0 ? row.frame.row_width(0) : 0;
  std::size_t w = row_width;
  if (previous && previous->frame.height() > 0) w = std::max(w, previous->frame.row_width(0));
  std::vector<frame::Change> changes;
  if (previous && !whole) {
    changes = row.frame.diff(previous->frame);
  } else {
    // Without an earlier row, or after a full rewrite, the whole line counts as changed. The span
    // covers the wider of both rows and is at least 1, so that an empty row still gives a
    // non-empty change.
    changes.push_back(frame::Change{0, 0, std::max<std::size_t>(w, 1)});
  }
  const std::vector<frame::Placement> none;
  const frame::graphics::GraphicsPlan plan = frame::graphics::plan(
      previous ? previous->frame.placements() : none, row.frame.placements(), changes);
  const auto color_system = target_.color_system;
  const bool no_color = !color_system.has_value();
  // Clearing rewrites the row's own text over the span, cut at the row's end: columns 4 to 10 of a
  // row 8 wide rewrite columns 4 to 7. Draws come afterwards, so this text does not overwrite a
  // new image.
  for (const frame::graphics::Clear& c : plan.clears) {
    move_to_column(out, c.start);
    const std::size_t stop = std::min(c.end, row_width);
    if (row.frame.height() > 0 && c.start < stop) {
      out += row.frame.encode_span(0, c.start, stop, color_system, no_color);
    }
  }
  for (const frame::Placement& p : plan.draws) {
    move_to_column(out, p.column);
    if (p.graphic) out += p.graphic->draw(p.frame_index);
  }
  return out;
}

vorn::Result<Unit, std::string> LiveCoordinator::paint() {
  if (!target_.interactive || width_ < 2 || height_ < 2) return Unit{};
  // One column stays free so that a full row does not reach the right margin, and one line stays
  // free for the resting cursor: 80 by 24 gives rows of 79 cells, at most 23 of them.
  std::vector<Row> fresh = rows(width_ - 1, std::min(height_ - 1, U32_MAX));
  if (fresh == painted_) return Unit{};

  const auto color_system = target_.color_system;
  const bool no_color = !color_system.has_value();
  const bool was_hidden = cursor_hidden_;
  std::string out;
  if (!cursor_hidden_ && !fresh.empty()) {
    out += "\x1b[?25l";
    cursor_hidden_ = true;
  }
  // A different row count shifts the block's edges, so everything is wiped and rewritten from the
  // top. The wipe reads the old painted_, which is why it is replaced only after the write.
  if (fresh.size() != painted_.size()) {
    wipe_into(out);
    for (const Row& r : fresh) {
      out += "\r\x1b[2K";
      out += r.output;
      out += graphics(r, nullptr, true);
      out += "\n\r";
    }
  } else {
    const std::size_t n = fresh.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Row& now = fresh[i];
      const Row& old = painted_[i];
      if (now == old) continue;
      std::string patch;
      // A patch addresses columns, and these are unreliable once a character's width is in doubt;
      // such rows leave patch empty and are rewritten in full.
      if (now.frame.height() > 0 && old.frame.height() > 0 && !now.uncertain && !old.uncertain) {
        const std::size_t w = now.frame.row_width(0);
        for (const frame::Change& c : now.frame.diff(old.frame)) {
          move_to_column(patch, c.start);
          if (c.start < w) {
            patch += now.frame.encode_span(0, c.start, std::min(c.end, w), color_system, no_color);
          }
          // The old row reached further than the new one. For a change from 5 to 12 in a row now 8
          // wide, columns 5 to 7 are written and the rest of the line is erased.
          if (w < c.end) patch += "\x1b[0K";
        }
      }
      std::string full = "\x1b[2K" + now.output;
      std::string_view text;
      bool whole = false;
      // Equal output means that only the placements differ: no text is sent, but the graphics call
      // below still runs.
      if (now.output == old.output) {
        text = {};
      } else if (patch.empty() || full.size() <= patch.size()) {
        text = full;
        whole = true;
      } else {
        text = patch;
      }
      // Each row is reached from the resting line and left back to it, so skipped rows do not
      // disturb the count. With 3 rows, row 0 moves up 3 and down 3, row 2 moves up 1 and down 1.
      const std::size_t up = n - i;
      out += '\r';
      cursor_up(out, up);
      out += text;
      out += graphics(now, &old, whole);
      out += '\r';
      cursor_down(out, up);
    }
  }
  if (fresh.empty() && cursor_hidden_) {
    out += "\x1b[?25h";
    cursor_hidden_ = false;
  }
  if (auto w = writer_->write_all(out); !w) {
    cursor_hidden_ = was_hidden;  // the painted rows stay what they were
    return w;
  }
  painted_ = std::move(fresh);
  return writer_->flush();
}

LiveResult<Unit> LiveCoordinator::refresh() {
  if (finished_) return vorn::err(LiveError(LiveError::Kind::Closed));
  if (auto r = paint(); !r) return vorn::err(fail(std::move(r).error()));
  return Unit{};
}

LiveResult<Unit> LiveCoordinator::print(std::span<const vorn::Segment> segments) {
  if (finished_) return vorn::err(LiveError(LiveError::Kind::Closed));
  if (auto v = validate(segments); !v) return v;
  std::string out;
  // The printed lines start where the block stood. Clearing painted_ then makes the paint at the
  // end draw all rows anew below them.
  wipe_into(out);
  painted_.clear();
  std::size_t width = target_.interactive && width_ > 0 ? width_ - 1 : width_;
  // At width 0 fit_segments returns no lines and the printed text would be lost, so at least one
  // cell is used.
  width = std::max<std::size_t>(width, 1);
  for (vorn::Line& line : fit_segments(
           std::vector<vorn::Segment>(segments.begin(), segments.end()), width,
           OverflowPolicy::Fold)) {
    const Row r = row(*console_, std::move(line));
    out += r.output;
    out += graphics(r, nullptr, true);
    const auto& placed = r.frame.placements();
    // Printed rows are not part of painted_, so their placements are collected here for finish to
    // pass to the source's release.
    printed_placements_.insert(printed_placements_.end(), placed.begin(), placed.end());
    out += target_.interactive ? "\n\r" : "\n";
  }
  if (!out.empty()) {
    if (auto w = writer_->write_all(out); !w) return vorn::err(fail(std::move(w).error()));
  }
  if (auto r = paint(); !r) return vorn::err(fail(std::move(r).error()));
  return Unit{};
}

LiveResult<Unit> LiveCoordinator::resize(std::size_t width, std::size_t height) {
  if (finished_) return vorn::err(LiveError(LiveError::Kind::Closed));
  width_ = width;
  // The size is stored before the wipe, which is therefore capped by the new height: shrinking to
  // 10 lines wipes at most 9 rows.
  height_ = height;
  if (width > 1 && height > 1 && target_.interactive) {
    if (auto r = clear(); !r) return vorn::err(fail(std::move(r).error()));
    if (auto r = paint(); !r) return vorn::err(fail(std::move(r).error()));
    return Unit{};
  }
  // With no room to paint, or no interactive target, the old rows are forgotten without being
  // erased and the cursor is shown again.
  painted_.clear();
  if (cursor_hidden_) {
    cursor_hidden_ = false;
    if (auto r = writer_->write_all("\x1b[?25h"); !r) return vorn::err(fail(std::move(r).error()));
  }
  if (auto r = writer_->flush(); !r) return vorn::err(fail(std::move(r).error()));
  return Unit{};
}

LiveResult<Unit> LiveCoordinator::finish() {
  if (finished_) return Unit{};
  // Set before any output, so a second call, including the destructor's, returns at once even when
  // a write below fails.
  finished_ = true;
  std::optional<std::string> first;
  // Keeps the first error and lets the later steps run, so a failed wipe does not prevent the
  // attempt to show the cursor again.
  const auto note = [&](vorn::Result<Unit, std::string> r) {
    if (!r && !first) first = std::move(r).error();
    return r.ok();
  };
  if (!target_.interactive) {
    // Nothing is painted in place on such a target, so the height sets no limit and every row is
    // written. The first failed write ends the loop.
    for (const Row& r : rows(width_, SIZE_MAX)) {
      if (!note(writer_->write_all(r.output + "\n"))) break;
    }
  } else {
    note(clear());
    if (source_) {
      const std::string released = source_->release(printed_placements_);
      if (!released.empty()) note(writer_->write_all(released));
    }
  }
  if (cursor_hidden_) {
    cursor_hidden_ = false;
    note(writer_->write_all("\x1b[?25h"));
  }
  note(writer_->flush());
  if (first) return vorn::err(LiveError(LiveError::Kind::Io, std::move(*first)));
  return Unit{};
}

}  // namespace vorn_ext::live
