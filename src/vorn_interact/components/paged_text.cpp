#include "vorn_interact/components/paged_text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"

namespace vorn_interact::components::pager {

namespace {

// A stream's bytes stay in memory up to this much, then go to a file.
constexpr std::size_t SPILL = 8u << 20;
// A window of a file read at once, and how much of it lies before the
// request it is read for (when not reading backwards).
constexpr std::size_t WINDOW = 1u << 20;
constexpr std::size_t BEHIND = 128u << 10;
// How far past the counted lines a line number is worth counting to at once.
constexpr std::uint64_t NEAR = 8u << 20;
// How far apart the styles style_at keeps at line starts of a block lie at
// least, and how many it keeps at most.
constexpr std::uint64_t CHECKPOINT_EVERY = 2048;
constexpr std::size_t MOST_CHECKPOINTS = 128;
// A stream is read this much at a time, and a pipe is asked to hold as much
// (its writer then runs ahead by that much instead of 64 KiB, where the
// system allows it).
constexpr std::size_t READ = 1u << 20;

// An unnamed file to hold a stream's bytes; -1 when none can be made.
int temporary_file() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = folder + "/vorn-pager-XXXXXX";
  const int made = ::mkstemp(name.data());
  if (made < 0) return -1;
  ::unlink(name.c_str());
  ::fcntl(made, F_SETFD, FD_CLOEXEC);
  return made;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Takes the style a line leaves in force into `decoder`, its text not made.
void carry(vorn::AnsiDecoder& decoder, std::string_view line) {
  decoder.decode_line_pieces(line, [](std::string_view, const vorn::Style*) {});
}

}  // namespace

AnsiLines::AnsiLines(std::string text, Shown shown) : shown_(std::move(shown)), memory_(std::move(text)) {
  known_ = memory_.size();
  last_feed_ = !memory_.empty() && memory_.back() == '\n';
}

AnsiLines::AnsiLines(int fd, bool stream, Shown shown) : shown_(std::move(shown)) {
  if (stream) {
    stream_ = fd;
    close_stream_ = fd != 0;
#ifdef F_SETPIPE_SZ
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(READ));
#endif
    return;
  }
  in_memory_ = false;
  fd_ = fd;
  regular_ = true;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) known_ = static_cast<std::uint64_t>(info.st_size);
  char last = '\0';
  if (known_ > 0 && ::pread(fd, &last, 1, static_cast<off_t>(known_ - 1)) != 1) known_ = 0;
  last_feed_ = last == '\n';
}

AnsiLines AnsiLines::file(int fd, Shown shown) { return AnsiLines(fd, false, std::move(shown)); }

AnsiLines AnsiLines::stream(int fd, Shown shown) { return AnsiLines(fd, true, std::move(shown)); }

AnsiLines::AnsiLines(AnsiLines&& other) noexcept
    : shown_(std::move(other.shown_)), memory_(std::move(other.memory_)), in_memory_(other.in_memory_),
      fd_(std::exchange(other.fd_, -1)), regular_(other.regular_), stream_(std::exchange(other.stream_, -1)),
      close_stream_(other.close_stream_), known_(other.known_), last_feed_(other.last_feed_),
      room_(std::move(other.room_)), window_(std::move(other.window_)),
      window_at_(other.window_at_), newlines_(std::move(other.newlines_)), style_of_(std::move(other.style_of_)),
      escapes_(std::move(other.escapes_)),
      styles_(std::move(other.styles_)), layouts_(other.layouts_) {}

AnsiLines::~AnsiLines() {
  if (fd_ >= 0) ::close(fd_);
  if (stream_ >= 0 && close_stream_) ::close(stream_);
}

std::string_view AnsiLines::bytes(std::uint64_t at, std::size_t n) {
  if (at >= known_) return {};
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, known_ - at));
  if (in_memory_) return std::string_view(memory_).substr(static_cast<std::size_t>(at), n);
  if (at >= window_at_ && at + n <= window_at_ + window_.size())
    return std::string_view(window_).substr(static_cast<std::size_t>(at - window_at_), n);
  // Reading backwards (a request wholly below the window) places the window
  // to end at the request's end, so the next step back is in it too. Else it
  // starts a little before the request: the line or block before it is
  // looked back at while reading on (a request that begins a byte before
  // the window would otherwise read it all again, and the next one forward
  // again).
  std::uint64_t from = at > BEHIND ? at - BEHIND : 0;
  if (at < window_at_ && at + n <= window_at_ && !window_.empty()) {
    const std::size_t size = std::max(n, WINDOW);
    from = at + n > size ? at + n - size : 0;
  }
  const std::size_t size = std::max(static_cast<std::size_t>(at - from) + n, WINDOW);
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size, known_ - from));
  window_.resize(length);
  std::size_t got = 0;
  while (got < length) {
    const ssize_t r = ::pread(fd_, window_.data() + got, length - got, static_cast<off_t>(from + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  // A file cut short while paged reads as zeros past its new end.
  std::fill(window_.begin() + static_cast<std::ptrdiff_t>(got), window_.end(), '\0');
  window_at_ = from;
  return std::string_view(window_).substr(static_cast<std::size_t>(at - from), n);
}

void AnsiLines::append(std::string_view chunk) {
  if (chunk.empty()) return;
  if (in_memory_) {
    memory_.append(chunk);
    known_ += chunk.size();
    last_feed_ = chunk.back() == '\n';
    if (memory_.size() <= SPILL) return;
    const int fd = temporary_file();
    if (fd < 0) return;  // kept in memory, as it came
    if (!write_all(fd, memory_)) {
      ::close(fd);
      return;
    }
    fd_ = fd;
    in_memory_ = false;
    std::string().swap(memory_);
    window_.clear();
    return;
  }
  if (!write_all(fd_, chunk)) {
    // No room left for it: the stream ends with what is kept.
    if (close_stream_) ::close(stream_);
    stream_ = -1;
    return;
  }
  known_ += chunk.size();
  last_feed_ = chunk.back() == '\n';
}

bool AnsiLines::read_on(std::size_t budget, int wait_ms, int keep_ms) {
  if (stream_ < 0) return false;
  if (!room_) room_ = std::make_unique<char[]>(READ);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::max(keep_ms, 0));
  bool any = false;
  std::size_t taken = 0;
  while (stream_ >= 0 && taken < budget) {
    // Before anything came, up to `wait_ms`; after, up to the end of the
    // time kept for it (none left: only what is there already).
    int wait = wait_ms;
    if (any) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd p{stream_, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(stream_, room_.get(), std::min(READ, budget - taken));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // The end of the stream, or one that cannot be read: what came is all.
      if (close_stream_) ::close(stream_);
      stream_ = -1;
      any = true;
      break;
    }
    append(std::string_view(room_.get(), static_cast<std::size_t>(n)));
    taken += static_cast<std::size_t>(n);
    any = true;
  }
  return any;
}

std::uint64_t AnsiLines::effective_end() const { return last_feed_ ? known_ - 1 : known_; }

bool AnsiLines::grow() {
  if (!regular_ || fd_ < 0) return false;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) <= known_)
    return false;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  char end = '\0';
  if (::pread(fd_, &end, 1, static_cast<off_t>(size - 1)) != 1) return false;
  // The blocks from the one the old last line starts in are counted again:
  // that line, and the style it leaves, may run on past where it ended.
  const std::uint64_t tail = known_ > 0 ? last() : 0;
  const std::size_t kept = std::min(scanned_blocks(), static_cast<std::size_t>(tail / BLOCK));
  newlines_.resize(kept + 1);
  style_of_.resize(kept + 1);
  escapes_.resize(kept);
  checked_block_ = SIZE_MAX;
  checkpoints_.clear();
  last_asked_ = UINT64_MAX;
  window_.clear();
  window_at_ = 0;
  known_ = size;
  last_feed_ = end == '\n';
  return true;
}

std::optional<std::uint64_t> AnsiLines::find_forward(std::uint64_t from, std::uint64_t to) {
  while (from < to) {
    const std::string_view chunk = bytes(from, static_cast<std::size_t>(std::min<std::uint64_t>(to - from, BLOCK)));
    if (chunk.empty()) return std::nullopt;
    if (const void* hit = std::memchr(chunk.data(), '\n', chunk.size()))
      return from + static_cast<std::uint64_t>(static_cast<const char*>(hit) - chunk.data());
    from += chunk.size();
  }
  return std::nullopt;
}

std::optional<std::uint64_t> AnsiLines::find_back(std::uint64_t from, std::uint64_t to) {
  while (to > from) {
    const std::uint64_t start = to - std::min<std::uint64_t>(to - from, BLOCK);
    const std::string_view chunk = bytes(start, static_cast<std::size_t>(to - start));
    if (chunk.empty()) return std::nullopt;
    if (const void* hit = ::memrchr(chunk.data(), '\n', chunk.size()))
      return start + static_cast<std::uint64_t>(static_cast<const char*>(hit) - chunk.data());
    to = start;
  }
  return std::nullopt;
}

std::uint64_t AnsiLines::line_end(std::uint64_t at) {
  const std::uint64_t end = effective_end();
  const std::uint64_t limit = std::min(end, at + LONG_LINE);
  if (const std::optional<std::uint64_t> feed = find_forward(at, limit)) return *feed;
  if (limit == end) return end;
  // A long line is cut where a character starts.
  std::uint64_t cut = limit;
  for (int i = 0; i < 3 && cut > at; ++i) {
    const std::string_view b = bytes(cut, 1);
    if (b.empty() || (static_cast<unsigned char>(b[0]) & 0xC0) != 0x80) break;
    --cut;
  }
  return cut > at ? cut : limit;
}

std::optional<std::uint64_t> AnsiLines::next(std::uint64_t at) {
  std::uint64_t end = line_end(at);
  if (end >= effective_end() && open()) {
    read_on(LONG_LINE, 0);
    end = line_end(at);
  }
  if (end >= effective_end()) return std::nullopt;
  const std::string_view b = bytes(end, 1);
  return !b.empty() && b[0] == '\n' ? end + 1 : end;
}

std::optional<std::uint64_t> AnsiLines::previous(std::uint64_t at) {
  if (at == 0) return std::nullopt;
  const std::string_view b = bytes(at - 1, 1);
  const std::uint64_t to = !b.empty() && b[0] == '\n' ? at - 1 : at;
  const std::optional<std::uint64_t> feed = find_back(0, to);
  std::uint64_t piece = feed ? *feed + 1 : 0;
  // The pieces of a long line, to the one that ends where `at` starts.
  for (;;) {
    const std::uint64_t end = line_end(piece);
    if (end >= to || end <= piece) return piece;
    piece = end;
  }
}

std::uint64_t AnsiLines::last() {
  const std::uint64_t end = effective_end();
  if (end == 0) return 0;
  const std::optional<std::uint64_t> feed = find_back(0, end);
  std::uint64_t piece = feed ? *feed + 1 : 0;
  for (;;) {
    const std::uint64_t stop = line_end(piece);
    if (stop >= end || stop <= piece) return piece;
    piece = stop;
  }
}

std::string AnsiLines::line_bytes(std::uint64_t at, std::uint64_t end) {
  std::string line(bytes(at, static_cast<std::size_t>(end - at)));
  if (!line.empty() && line.back() == '\r') {
    const std::string_view after = bytes(end, 1);
    if (!after.empty() && after[0] == '\n') line.pop_back();
  }
  return line;
}

std::string AnsiLines::shown_line(std::uint64_t at) {
  std::string line = line_bytes(at, line_end(at));
  if (!vorn::utf8::is_valid(line)) line = vorn::utf8::lossy(line);
  if (shown_ && vorn::utf8::terminal_safe_prefix(line) != line.size()) line = shown_(line);
  return line;
}

template <typename Carried>
void AnsiLines::carry_lines(vorn::AnsiDecoder& decoder, std::uint64_t from, std::uint64_t p, std::uint64_t until,
                            std::uint64_t starts_before, Carried&& carried) {
  while (p < until) {
    const std::string_view chunk = bytes(p, static_cast<std::size_t>(std::min<std::uint64_t>(until - p, BLOCK)));
    if (chunk.empty()) break;
    const void* esc = std::memchr(chunk.data(), '\x1b', chunk.size());
    if (esc == nullptr) {
      p += chunk.size();
      continue;
    }
    const std::uint64_t e = p + static_cast<std::uint64_t>(static_cast<const char*>(esc) - chunk.data());
    const std::optional<std::uint64_t> feed = find_back(from > 0 ? from - 1 : 0, e);
    // A line begun before the block: the block's style holds it already.
    if (!feed && from > 0) {
      p = line_end(e) + 1;
      continue;
    }
    const std::uint64_t start = feed ? *feed + 1 : 0;
    const std::uint64_t end = line_end(start);
    if (start >= from && start < starts_before) {
      carry(decoder, shown_line(start));
      carried(end);
    }
    p = std::max(end + 1, e + 1);
  }
}

vorn::AnsiDecoder AnsiLines::style_at(std::uint64_t at) {
  std::size_t block = static_cast<std::size_t>(at / BLOCK);
  if (block > scanned_blocks() && at - scanned_blocks() * std::uint64_t{BLOCK} <= NEAR) {
    while (block > scanned_blocks() && count_on(BLOCK)) {
    }
  }
  // Past the counted lines the style is not known yet: none.
  if (block > scanned_blocks()) return vorn::AnsiDecoder();
  vorn::AnsiDecoder decoder = styles_[style_of_[block]];
  // No escape in the block: no line of it before `at` changes the style.
  if (block < escapes_.size() && !escapes_[block]) return decoder;
  const std::uint64_t from = std::uint64_t{block} * BLOCK;
  // The lines with escapes that start in the block before `at`: from the
  // nearest line start before it whose style is kept, the line asked for
  // last or one kept every so often on the way (lines are asked for in
  // order, and back again), else from the block's start.
  if (checked_block_ != block) {
    checkpoints_.clear();
    checked_block_ = block;
    last_asked_ = UINT64_MAX;
  }
  std::uint64_t p = from;
  const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), at,
                                      [](std::uint64_t place, const Checkpoint& c) { return place < c.first; });
  if (after != checkpoints_.begin()) {
    p = std::prev(after)->first;
    decoder = std::prev(after)->second;
  }
  if (last_asked_ != UINT64_MAX && last_asked_ <= at && last_asked_ > p) {
    p = last_asked_;
    decoder = last_style_;
  }
  std::uint64_t kept = p;
  carry_lines(decoder, from, p, at, at, [&](std::uint64_t end) {
    // The next line's start, every so often (a long line's piece ends where
    // no line starts).
    if (end + 1 < at && end + 1 - kept >= CHECKPOINT_EVERY && bytes(end, 1) == "\n") {
      keep_checkpoint(end + 1, decoder);
      kept = end + 1;
    }
  });
  // (`at` is kept where it starts a line: a piece of a long line starts none,
  // and the line it is of would be read again from there.)
  if (at == 0 || bytes(at - 1, 1) == "\n") {
    last_asked_ = at;
    last_style_ = decoder;
  }
  return decoder;
}

void AnsiLines::keep_checkpoint(std::uint64_t at, const vorn::AnsiDecoder& decoder) {
  const auto place = std::lower_bound(checkpoints_.begin(), checkpoints_.end(), at,
                                      [](const Checkpoint& c, std::uint64_t v) { return c.first < v; });
  if (place != checkpoints_.end() && place->first == at) return;
  if (checkpoints_.size() >= MOST_CHECKPOINTS) return;
  checkpoints_.emplace(place, at, decoder);
}

void AnsiLines::scan_block() {
  const std::size_t block = scanned_blocks();
  const std::uint64_t from = std::uint64_t{block} * BLOCK;
  const std::uint64_t to = from + BLOCK;
  std::uint64_t feeds = 0;
  bool escapes = false;
  {
    const std::string_view chunk = bytes(from, BLOCK);
    feeds = static_cast<std::uint64_t>(std::count(chunk.begin(), chunk.end(), '\n'));
    escapes = std::memchr(chunk.data(), '\x1b', chunk.size()) != nullptr;
  }
  std::uint32_t style = style_of_.back();
  // The last line that starts in the block may run on past it, its escapes
  // with it.
  const std::optional<std::uint64_t> feed = find_back(from > 0 ? from - 1 : 0, to - 1);
  const std::uint64_t last_start = feed ? *feed + 1 : 0;
  const std::uint64_t search_end = (feed || from == 0) && last_start >= from ? line_end(last_start) : to;
  // Where the block's own lines hold no escape and start in no style, only
  // that line's part past the block may change it.
  if (escapes || style != 0 || search_end > to) {
    // The style after every line that starts in the block.
    vorn::AnsiDecoder decoder = styles_[style];
    bool changed = false;
    carry_lines(decoder, from, escapes || style != 0 ? from : to, search_end, to,
                [&changed](std::uint64_t) { changed = true; });
    if (changed && !(decoder.style() == styles_[style].style())) {
      styles_.push_back(decoder);
      style = static_cast<std::uint32_t>(styles_.size() - 1);
    }
  }
  newlines_.push_back(newlines_.back() + feeds);
  style_of_.push_back(style);
  escapes_.push_back(escapes);
}

bool AnsiLines::count_on(std::size_t budget) {
  for (std::size_t done = 0; done < budget; done += BLOCK) {
    const std::size_t block = scanned_blocks();
    const std::uint64_t end = effective_end();
    if (block >= blocks_of(end)) return false;
    // A stream's block is counted once the line running past it has ended.
    if (open() && (std::uint64_t{block} + 1) * BLOCK + LONG_LINE > end &&
        !find_forward((std::uint64_t{block} + 1) * BLOCK, end))
      return false;
    scan_block();
  }
  return scanned_blocks() < blocks_of(effective_end());
}

std::optional<std::size_t> AnsiLines::number(std::uint64_t at) {
  const std::size_t block = static_cast<std::size_t>(at / BLOCK);
  if (block > scanned_blocks() && at - scanned_blocks() * std::uint64_t{BLOCK} <= NEAR) {
    while (block > scanned_blocks() && count_on(BLOCK)) {
    }
  }
  if (block > scanned_blocks()) return std::nullopt;
  const std::uint64_t from = std::uint64_t{block} * BLOCK;
  const std::string_view chunk = bytes(from, static_cast<std::size_t>(at - from));
  return static_cast<std::size_t>(newlines_[block] +
                                  static_cast<std::uint64_t>(std::count(chunk.begin(), chunk.end(), '\n')));
}

std::optional<std::size_t> AnsiLines::count() {
  if (open()) return std::nullopt;
  const std::uint64_t end = effective_end();
  if (scanned_blocks() < blocks_of(end)) return std::nullopt;
  const std::optional<std::size_t> feeds = number(end);
  if (!feeds) return std::nullopt;
  return *feeds + 1;
}

vorn::Lines AnsiLines::layout(std::uint64_t at, const vorn::Console& console, std::size_t width) {
  ++layouts_;
  vorn::AnsiDecoder decoder = style_at(at);
  vorn::Text text = decoder.decode_line(shown_line(at));
  // The whole text's tab size (from_ansi joins its lines in a text of 8).
  text.set_tab_size(8);
  const vorn::TextRenderable rendered(std::move(text));
  return console.render_lines(rendered, console.options().update_width(width == 0 ? 1 : width), false);
}

std::optional<std::string> AnsiLines::single(std::uint64_t at, std::size_t width) {
  const std::uint64_t end = line_end(at);
  if (end - at > width + 1) return std::nullopt;
  std::string line = line_bytes(at, end);
  // Printable ASCII: one cell a byte, nothing to decode or make visible; a
  // space at the end could be trimmed and is left to the layout.
  if (line.size() > width || (!line.empty() && line.back() == ' ') || !vorn::utf8::printable_ascii(line))
    return std::nullopt;
  return line;
}

std::string AnsiLines::plain(std::uint64_t at, bool& controls) {
  // The style does not change the text: the line is decoded on its own.
  vorn::AnsiDecoder decoder;
  std::string out = decoder.decode_line(shown_line(at)).plain();
  controls = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7f || (c == 0xC2 && i + 1 < out.size() &&
                                                  static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
                                                  static_cast<unsigned char>(out[i + 1]) <= 0x9F)) {
      controls = true;
      break;
    }
  }
  return out;
}

}  // namespace vorn_interact::components::pager
