#pragma once
// vorn_ext::hex: a hex dump of bytes as a renderable (offsets, bytes in
// groups, an ASCII panel, every byte coloured by its class, a needle's
// occurrences highlighted, repeated lines collapsed into "*"), and the search
// helpers find_all and parse_needle.
//
// Styles are looked up by name in the console's theme ("hex.null",
// "hex.whitespace", "hex.control", "hex.high", "hex.printable", "hex.offset",
// "hex.border", "hex.match"), else their built-in definitions are used.
// Rendering never fails; offset and width arithmetic saturates.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"

namespace vorn {
class Text;
}

namespace vorn_ext::hex {

// "null", "whitespace", "control", "high" or "printable".
std::string_view byte_class(std::uint8_t b);

// Bytes a hex view reads a window at a time instead of holding them whole
// (a large file, read by position, so that a view may be drawn more than once
// and a window's memory is reused).
class HexSource {
 public:
  virtual ~HexSource() = default;
  // How many bytes the view shows.
  virtual std::uint64_t size() const = 0;
  // Reads at most `count` bytes from `at` bytes into the source: how many were
  // read, 0 at the end or on a failure (which the source keeps for its owner;
  // the dump then ends where the bytes did).
  virtual std::size_t read(std::uint64_t at, char* out, std::size_t count) const = 0;
};

class HexView final : public vorn::Renderable {
 public:
  explicit HexView(std::string data) : data_(std::move(data)), size_(data_.size()) {}
  // A dump of the source's bytes, read in windows of whole rows.
  explicit HexView(std::shared_ptr<const HexSource> source)
      : source_(std::move(source)), size_(source_ ? source_->size() : 0) {}

  // Builder steps. A fixed count is clamped to 1 through 4096; a group of 0 is 1.
  HexView& offset(std::uint64_t first) { offset_ = first; return *this; }
  HexView& bytes_per_line(std::optional<std::size_t> count);
  HexView& group(std::size_t bytes) { group_ = bytes == 0 ? 1 : bytes; return *this; }
  HexView& highlight(std::string needle) { highlight_ = std::move(needle); return *this; }
  HexView& ascii_panel(bool on) { ascii_panel_ = on; return *this; }
  HexView& collapse(bool on) { collapse_ = on; return *this; }

  std::optional<std::size_t> fixed_bytes_per_line() const { return bytes_per_line_; }
  std::size_t group_size() const { return group_; }

  // Hex digits of the offset column: 8, or more from 2^32 upward.
  std::size_t offset_digits() const;
  // Cells a line of n bytes takes (n read as 1 when 0).
  std::size_t line_width(std::size_t n) const;
  // Bytes per line at a console width (the fixed count, when set).
  std::size_t resolved_bytes_per_line(std::size_t width) const;
  // The rows of the dump at `bytes_per_line`, the end offset last.
  std::vector<vorn::Text> lines(const vorn::Console& console, std::size_t bytes_per_line) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
  // The rows one at a time: a row that fits as one line of styled runs.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;

 private:
  struct Styles;
  std::uint64_t end_offset() const;
  std::vector<bool> highlight_mask() const;

  std::string data_;
  std::shared_ptr<const HexSource> source_;
  std::uint64_t size_ = 0;  // of the data or the source
  std::uint64_t offset_ = 0;
  std::optional<std::size_t> bytes_per_line_;
  std::size_t group_ = 8;
  std::string highlight_;
  bool ascii_panel_ = true;
  bool collapse_ = true;
};

// Every offset at which `needle` occurs (overlaps included), ascending; none
// for an empty needle or one longer than the haystack. Linear.
std::vector<std::size_t> find_all(std::string_view haystack, std::string_view needle);

// The same search fed a piece at a time: `feed` calls `hit(at)` with the
// offset of each occurrence counted from the first byte fed, occurrences that
// straddle pieces included.
class NeedleSearch {
 public:
  explicit NeedleSearch(std::string_view needle);
  template <class Hit>
  void feed(std::string_view piece, Hit&& hit) {
    const std::size_t m = needle_.size();
    if (m == 0) return;
    for (const char c : piece) {
      while (k_ > 0 && c != needle_[k_]) k_ = fail_[k_ - 1];
      if (c == needle_[k_]) ++k_;
      ++fed_;
      if (k_ == m) {
        hit(fed_ - m);
        k_ = fail_[k_ - 1];
      }
    }
  }

 private:
  std::string needle_;
  std::vector<std::size_t> fail_;
  std::size_t k_ = 0;
  std::uint64_t fed_ = 0;
};

// A search needle typed by a user: hex bytes ("de ad", "0xDEAD", "de:ad,be")
// or quoted text with escapes ("\"hi\\n\"", "'\\x00'"); an error message
// otherwise.
vorn::Result<std::string, std::string> parse_needle(std::string_view text);

}  // namespace vorn_ext::hex
