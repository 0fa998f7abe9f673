#pragma once
// A segment sink that passes everything on and notes whether the last
// segment written leaves a line open, so that a view streaming a table can
// tell whether a line break must come before what it writes next.

#include <span>
#include <string>
#include <string_view>

#include "vorn/segment.h"

namespace vorn_ext::detail {

class LineEndSink final : public vorn::SegmentSink {
 public:
  explicit LineEndSink(vorn::SegmentSink& out) : out_(out) {}
  void write(std::span<vorn::Segment> segments) override {
    if (!segments.empty()) {
      wrote_ = true;
      const std::string& last = segments.back().text;
      ended_ = !last.empty() && last.back() == '\n';
    }
    out_.write(segments);
  }
  void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                  std::size_t cells) override {
    if (newline || !runs.empty()) {
      wrote_ = true;
      ended_ = runs.empty();  // the newline segment, or a run (which holds no line feed)
    }
    out_.write_runs(newline, text, runs, cells);
  }
  // Something was written and its last segment does not end with a line feed.
  bool open_line() const { return wrote_ && !ended_; }

 private:
  vorn::SegmentSink& out_;
  bool wrote_ = false;
  bool ended_ = false;
};

}  // namespace vorn_ext::detail
