// A segment sink that writes the output text of a streamed print in pieces.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "pyvorn_native/console/internal.h"
#include "vorn/console.h"
#include "vorn/segment.h"

namespace pyvorn_native::console {

// The output text of the pieces handed over, written in pieces of about 64
// KiB as it is made (a piece ends between two characters), as the command
// line writes its output: each piece is held three times over while it is
// written (the text, the str made of it, the bytes the file encodes it to).
// After a failed write nothing more is encoded.
class PieceSink final : public vorn::SegmentSink {
 public:
  PieceSink(const vorn::Console& console, const PieceWriter& write) : encoder_(console), write_(write) {}
  void write(std::span<vorn::Segment> segments) override {
    if (stopped_) return;
    encoder_.append(text_, segments);
    spill(PIECE);
  }
  void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                  std::size_t) override {
    if (stopped_) return;
    encoder_.append_runs(text_, newline, text, runs);
    spill(PIECE);
  }
  // Writes what is left.
  void finish() { spill(1); }

 private:
  static constexpr std::size_t PIECE = 1u << 16;
  void spill(std::size_t at_least) {
    if (stopped_ || text_.size() < at_least) return;
    stopped_ = !write_(text_);
    text_.clear();
  }

  vorn::OutputEncoder encoder_;
  const PieceWriter& write_;
  std::string text_;
  bool stopped_ = false;
};

// `write_pieces` of what `draw` hands the sink it is given: written in pieces
// as it is made, and drawn again into segments when they are recorded.
template <typename Draw>
py::Result<py::Unit> write_drawn(PyConsole& console, const Snapshot& snap, const vorn::Console& engine, Draw draw) {
  return write_pieces(
      console, snap,
      [&](const PieceWriter& write) {
        PieceSink pieces(engine, write);
        draw(pieces);
        pieces.finish();
      },
      [&] {
        vorn::SegmentCollector collected;
        draw(collected);
        return collected.take();
      });
}

}  // namespace pyvorn_native::console
