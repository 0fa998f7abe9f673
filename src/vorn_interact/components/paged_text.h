#pragma once
// vorn_interact::components::pager: the text a pager shows, read as it is
// paged.
//
// AnsiLines gives the lines of a text whose colours are terminal escapes, each
// named by the byte offset where it starts, as `vorn::from_ansi` reads the
// whole text (the style in force carries from line to line, one final line
// feed starts no line). The bytes come from memory, from a file read where it
// is looked at (the end read back from the end), or from a stream read only
// as far as it is looked at and kept in an unnamed temporary file once it
// grows past a few megabytes. Nothing is decoded until a line is asked for.
//
// What it keeps besides the bytes is one entry for every 64 KiB: the line
// feeds before it and the style the lines after it start in. Counting them
// (the line numbers) goes on in steps, ahead of where the pager looks; a line
// past the counted part has no number yet. A line longer than 1 MiB is shown
// in pieces of about 1 MiB, each laid out as a line of its own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/ansi.h"
#include "vorn/segment.h"

namespace vorn {
class Console;
}

namespace vorn_interact::components::pager {

class AnsiLines {
 public:
  // What makes a line's bytes safe to decode (UTF-8 already made valid):
  // controls other than the escapes the decoder reads made inert. None keeps
  // the line as it is.
  using Shown = std::function<std::string(std::string_view)>;

  // The whole text, in memory.
  explicit AnsiLines(std::string text, Shown shown = nullptr);
  // A regular file, read where it is looked at; the descriptor is closed with
  // the lines.
  static AnsiLines file(int fd, Shown shown = nullptr);
  // A stream (a pipe, a terminal), read as far as it is looked at; the
  // descriptor is closed with the lines unless it is standard input.
  static AnsiLines stream(int fd, Shown shown = nullptr);

  AnsiLines(AnsiLines&& other) noexcept;
  AnsiLines& operator=(AnsiLines&&) = delete;
  AnsiLines(const AnsiLines&) = delete;
  ~AnsiLines();

  // The start of the line after the one at `at`; none when that one is the
  // last (so far, for a stream: what has arrived is read first, without
  // waiting for more).
  std::optional<std::uint64_t> next(std::uint64_t at);
  // The start of the line before the one at `at`; none for the first.
  std::optional<std::uint64_t> previous(std::uint64_t at);
  // Whether the line at `at` is whole: its end has arrived.
  bool whole(std::uint64_t at) { return !open() || line_end(at) < effective_end(); }
  // The start of the last line (of what has arrived, for a stream).
  std::uint64_t last();

  // The rows of the line at `at` at `width` cells (not yet sanitised).
  vorn::Lines layout(std::uint64_t at, const vorn::Console& console, std::size_t width);
  // The text of the line at `at` when it lays out at `width` as one row of
  // that text alone, unstyled; none when it may not.
  std::optional<std::string> single(std::uint64_t at, std::size_t width);
  // The line's text as the decoder gives it (styles dropped), with whether
  // it holds a control that sanitising would show as another character.
  std::string plain(std::uint64_t at, bool& controls);

  // The 0-based number of the line at `at`, once the lines before it are
  // counted (counting a little further first when it is near).
  std::optional<std::size_t> number(std::uint64_t at);
  // The lines counted so far.
  std::size_t counted() const { return newlines_.empty() ? 0 : static_cast<std::size_t>(newlines_.back()); }
  // The number of lines, once the input is all read and counted.
  std::optional<std::size_t> count();
  // Whether more may still arrive (a stream not at its end).
  bool open() const { return stream_ >= 0; }
  // Whether every line is counted and nothing more may arrive.
  bool settled() const { return !open() && scanned_blocks() >= blocks_of(effective_end()); }

  // Reads what has arrived on a stream, up to `bytes` more, waiting for it at
  // most `wait_ms`; gives whether anything arrived. With `keep_ms`, what goes
  // on arriving is taken too until that long after the call began: a pipe
  // holds little, and its writer fills it again while it is read.
  bool read_on(std::size_t bytes, int wait_ms, int keep_ms = 0);
  // Counts lines for up to `bytes`; gives whether any are left to count.
  bool count_on(std::size_t bytes);
  // Takes in what was written to the end of a regular file since it was
  // opened (or last grew): gives whether it grew. The lines before the old
  // last line are as they were; that line may run on, and is counted (with
  // what follows it) again.
  bool grow();
  // The bytes read so far.
  std::uint64_t size() const { return known_; }
  // How many lines were laid out so far (to count, search or show them).
  std::size_t layouts() const { return layouts_; }

  static constexpr std::size_t BLOCK = 64 * 1024;
  static constexpr std::size_t LONG_LINE = 1024 * 1024;

 private:
  AnsiLines(int fd, bool stream, Shown shown);

  // [at, at + n) of what is read, n clipped to it; the view lasts until the
  // next call.
  std::string_view bytes(std::uint64_t at, std::size_t n);
  // Where the text ends: the bytes read without one final line feed.
  std::uint64_t effective_end() const;
  std::size_t scanned_blocks() const { return newlines_.empty() ? 0 : newlines_.size() - 1; }
  static std::size_t blocks_of(std::uint64_t end) { return static_cast<std::size_t>(end / BLOCK); }
  // The end of the line at `at` (its line feed, the text's end, or where a
  // long line is cut).
  std::uint64_t line_end(std::uint64_t at);
  // The first line feed at or after `from`, before `to`; none.
  std::optional<std::uint64_t> find_forward(std::uint64_t from, std::uint64_t to);
  // The last line feed before `to`, at or after `from`; none.
  std::optional<std::uint64_t> find_back(std::uint64_t from, std::uint64_t to);
  // The line at `at`, ending at `end`, without the carriage return of a
  // "\r\n" line break (the text's final one included, which the text's end
  // leaves out); a carriage return before a cut, or at the text's end
  // without a line feed, is the line's own.
  std::string line_bytes(std::uint64_t at, std::uint64_t end);
  // The line's bytes as the decoder reads them.
  std::string shown_line(std::uint64_t at);
  // The style the line at `at` starts in.
  vorn::AnsiDecoder style_at(std::uint64_t at);
  // Takes into `decoder` the style left in force by each line that holds an
  // escape from `p` (the start of the block at `from`, a line start in it, or
  // its end) up to `until` and starts in [from, starts_before);
  // `carried(end)` is told the end of each line so taken.
  template <typename Carried>
  void carry_lines(vorn::AnsiDecoder& decoder, std::uint64_t from, std::uint64_t p, std::uint64_t until,
                   std::uint64_t starts_before, Carried&& carried);
  // Counts block `b` (the next one): its line feeds and the style after it.
  void scan_block();
  void append(std::string_view chunk);

  Shown shown_;
  // The bytes in memory: all of them, or a stream's before it is spilled.
  std::string memory_;
  bool in_memory_ = true;
  // A file (or the temporary file a stream is spilled to), read by offset.
  int fd_ = -1;
  // Whether fd_ is the regular file paged (which may grow as it is paged).
  bool regular_ = false;
  // The stream still being read; -1 once it ended (or for a file).
  int stream_ = -1;
  bool close_stream_ = false;
  std::uint64_t known_ = 0;
  // Whether the last byte read is a line feed.
  bool last_feed_ = false;
  // Room a stream is read into, made at its first read.
  std::unique_ptr<char[]> room_;
  // A window of the file's bytes.
  std::string window_;
  std::uint64_t window_at_ = 0;
  // Per 64 KiB block counted: the line feeds before it (one more entry than
  // blocks) and the index into styles_ of the style after the lines that
  // start before it.
  std::vector<std::uint64_t> newlines_{0};
  std::vector<std::uint32_t> style_of_{0};
  // Per block counted: whether it holds an escape (one without starts each
  // of its lines in the style it starts in).
  std::vector<bool> escapes_;
  std::vector<vorn::AnsiDecoder> styles_{vorn::AnsiDecoder()};
  std::size_t layouts_ = 0;
  // Styles at line starts of one block (style_at): some every so often, by
  // place, and the line asked for last; a line asked for is worked out from
  // the nearest before it.
  using Checkpoint = std::pair<std::uint64_t, vorn::AnsiDecoder>;
  void keep_checkpoint(std::uint64_t at, const vorn::AnsiDecoder& decoder);
  std::size_t checked_block_ = SIZE_MAX;
  std::vector<Checkpoint> checkpoints_;
  std::uint64_t last_asked_ = UINT64_MAX;
  vorn::AnsiDecoder last_style_;
};

}  // namespace vorn_interact::components::pager
