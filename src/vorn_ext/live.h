#pragma once
// vorn_ext::live: several live regions and printed lines over one writer.
//
// A LiveCoordinator keeps the content of each region, lays all regions out as
// rows at the bottom of the output, remembers what it painted (one Row per
// line, each with its Frame) and on every refresh rewrites only what changed:
// unchanged rows are skipped and a changed row is patched span by span when
// that is shorter than rewriting it. Printed lines go above the regions. On a
// target that is not interactive nothing is painted in place; the regions'
// final state is written once by finish.
//
// Between operations the cursor rests at column 0 of the line below the last
// painted row. A coordinator is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"
#include "vorn/segment.h"
#include "vorn_ext/frame.h"
#include "vorn_ext/live/region.h"
#include "vorn_ext/target.h"

namespace vorn {
class Console;
}  // namespace vorn

namespace vorn_ext::frame::graphics {
class PlacementSource;
}  // namespace vorn_ext::frame::graphics

namespace vorn_ext::live {

// Where the coordinator's output goes. Errors are the writer's own texts.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual vorn::Result<vorn::Unit, std::string> write_all(std::string_view bytes) = 0;
  virtual vorn::Result<vorn::Unit, std::string> flush() = 0;
};

// Standard output (descriptor 1), written directly. Errors read as the
// system's text followed by " (os error N)".
class StdoutWriter final : public Writer {
 public:
  vorn::Result<vorn::Unit, std::string> write_all(std::string_view bytes) override;
  vorn::Result<vorn::Unit, std::string> flush() override;
};

class LiveError {
 public:
  enum class Kind : std::uint8_t { InvalidRegion, ExhaustedIds, UnsupportedControl, Closed, Io };

  explicit LiveError(Kind kind, std::string io = {}) : kind_(kind), io_(std::move(io)) {}
  Kind kind() const { return kind_; }
  // "live output: {}" with the writer's error for Io, else "live region error: {}"
  // with the kind's name ("live region error: UnsupportedControl").
  std::string message() const;

 private:
  Kind kind_;
  std::string io_;
};

template <typename T>
using LiveResult = vorn::Result<T, LiveError>;

// A region handle: the coordinator that made it and the region's number.
struct RegionId {
  std::shared_ptr<const region::OwnerToken> owner;
  std::uint64_t id = 0;
};

// One painted (or to-be-painted) line.
struct Row {
  // The line as the console writes it.
  std::string output;
  frame::Frame frame;
  // The line holds a character whose width terminals disagree on.
  bool uncertain = false;

  // Equal output bytes and equal placement lists (rectangles, frame indices and
  // graphic keys); runs are not compared.
  bool operator==(const Row& other) const;
};

// UnsupportedControl unless every segment is a non-control segment whose text
// holds only printable characters (tab and line feed allowed) and whose link,
// if any, holds only printable characters (tab and line feed refused).
LiveResult<vorn::Unit> validate(std::span<const vorn::Segment> segments);

// True when the text holds a character whose width terminals disagree on:
// variation selectors, zero width joiner, combining keycap, regional
// indicators, skin-tone modifiers, tag characters, or (from U+00A0 up, box
// drawing and block elements excepted) an East Asian ambiguous character.
bool uncertain(std::string_view text);

class LiveCoordinator {
 public:
  LiveCoordinator(target::RenderTarget target, std::unique_ptr<Writer> writer,
                  std::shared_ptr<frame::graphics::PlacementSource> source = nullptr);
  LiveCoordinator(const LiveCoordinator&) = delete;
  LiveCoordinator& operator=(const LiveCoordinator&) = delete;
  // Finishes an open coordinator, ignoring the result.
  ~LiveCoordinator();

  // A new region with `content`; nothing is painted.
  LiveResult<RegionId> add(std::vector<vorn::Segment> content);
  // Replaces a region's content; nothing is painted.
  LiveResult<vorn::Unit> update(const RegionId& id, std::vector<vorn::Segment> content);
  // Removes a region; the others keep their order. Nothing is painted.
  LiveResult<vorn::Unit> remove(const RegionId& id);
  // Brings the screen up to date.
  LiveResult<vorn::Unit> refresh();
  // Writes the segments as lines above the regions, then paints.
  LiveResult<vorn::Unit> print(std::span<const vorn::Segment> segments);
  // A new size; wipes and repaints.
  LiveResult<vorn::Unit> resize(std::size_t width, std::size_t height);
  // Ends live output: non-interactive targets get every region row once;
  // interactive ones are wiped and the cursor shown. Later calls do nothing.
  LiveResult<vorn::Unit> finish();

  // The regions laid out as rows at `width`, at most `maximum` of them.
  std::vector<Row> rows(std::size_t width, std::size_t maximum) const;
  // One prepared row of a line of segments.
  Row row(const vorn::Console& console, std::vector<vorn::Segment> line) const;
  // Brings the screen up to date (see refresh); writer errors are returned.
  vorn::Result<vorn::Unit, std::string> paint();
  // Wipes the painted rows.
  vorn::Result<vorn::Unit, std::string> clear();
  // The image output for a row, against the previous one when given.
  std::string graphics(const Row& row, const Row* previous, bool whole) const;

  bool finished() const { return finished_; }
  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  const std::vector<Row>& painted() const { return painted_; }
  Writer& writer() { return *writer_; }

 private:
  // The wipe of the painted rows (see clear), appended to `out`.
  void wipe_into(std::string& out) const;
  std::ptrdiff_t find(const RegionId& id) const;
  LiveError fail(std::string error);

  std::vector<region::Region> regions_;
  std::vector<Row> painted_;
  std::vector<frame::Placement> printed_placements_;
  target::RenderTarget target_;
  // The target's console, built once: the target never changes.
  std::unique_ptr<const vorn::Console> console_;
  std::shared_ptr<const region::OwnerToken> owner_;
  std::unique_ptr<Writer> writer_;
  std::uint64_t next_id_ = 0;
  std::size_t width_ = 0;
  std::size_t height_ = 0;
  std::shared_ptr<frame::graphics::PlacementSource> source_;
  bool cursor_hidden_ = false;
  bool finished_ = false;
};

}  // namespace vorn_ext::live
