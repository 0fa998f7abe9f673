/*
 * Turns a stream of bytes into normalised text one piece at a time, and replays a string or an
 * open file through that path from its start. Bytes pass through the carry, which holds back a cut
 * character, then UTF-8 repair, the byte-order mark check, and line end and control character
 * handling. A decoder serves one pass: feeds in stream order, then one finish to release what is
 * held. Each file replay builds a new decoder, while the running hashes and the changed flag
 * outlive it and tie later replays to the first.
 */
#include "vorn_cli/text_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/output.h"
#include "vorn_ext/encoding.h"
#include "vorn_ext/sanitize.h"

namespace vorn_cli {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length a lead byte announces, 0 for a byte that leads no sequence.
std::size_t announced(unsigned char b) {
  // C0 and C1 could only begin overlong forms, and bytes above F4 would pass U+10FFFF, so they
  // announce nothing.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Printable ASCII, tabs and line feeds only: nothing to repair, normalise or
// sanitise. One pass the compiler can widen, instead of three.
bool plain(std::string_view text) {
  bool other = false;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // A carriage return counts as other, so text with CR LF line ends takes the full path.
    other |= (b < 0x20 && b != '\t' && b != '\n') || b >= 0x7F;
  }
  return !other;
}

}  // namespace

Utf8Carry::Pieces Utf8Carry::feed(std::string_view piece) {
  Pieces out;
  if (count_ > 0) {
    // Complete the held sequence, or learn that it stays malformed: the
    // bytes a reader of the whole stream would look at are the same.
    const std::size_t need = announced(static_cast<unsigned char>(held_[0]));
    // With E2 82 held, a piece AC 41 completes the three bytes and leaves "A" as the body; a piece
    // 41 adds nothing, and E2 82 goes out malformed.
    std::size_t used = 0;
    while (count_ < need && used < piece.size() && is_continuation(static_cast<unsigned char>(piece[used])))
      held_[count_++] = piece[used++];
    // The piece ran out before the sequence was settled, so everything stays held; an empty piece
    // ends here too.
    if (count_ < need && used == piece.size()) return out;
    // The view handed out needs its own buffer, because the tail of this same piece may overwrite
    // held_ below.
    std::memcpy(done_, held_, count_);
    out.held = std::string_view(done_, count_);
    count_ = 0;
    piece.remove_prefix(used);
  }
  // A lead byte among the last three whose sequence the piece cuts short.
  std::size_t cut = piece.size();
  // Three bytes back is enough, as a sequence has at most four. For a piece ending in E2 82, the
  // second step finds E2 announcing 3, more than the 2 present, and cuts before it; a complete C3
  // A9 is left whole.
  for (std::size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
    const auto b = static_cast<unsigned char>(piece[piece.size() - back]);
    if (is_continuation(b)) continue;
    if (announced(b) > back) cut = piece.size() - back;
    break;
  }
  out.body = piece.substr(0, cut);
  count_ = piece.size() - cut;
  std::memcpy(held_, piece.data() + cut, count_);
  return out;
}

std::string_view Utf8Carry::finish() {
  std::memcpy(done_, held_, count_);
  const std::string_view rest(done_, count_);
  count_ = 0;
  return rest;
}

void FileTextDecoder::feed(std::string_view bytes, std::string& out) {
  // Plain bytes may skip the stages only when none has something pending: an unchecked mark, a CR
  // whose LF may come first here, or a held sequence.
  if (mark_checked_ && !after_cr_ && !carry_.holding() && plain(bytes)) {
    out.append(bytes);
    return;
  }
  const Utf8Carry::Pieces pieces = carry_.feed(bytes);
  repaired(pieces.held, out);
  repaired(pieces.body, out);
}

void FileTextDecoder::finish(std::string& out) {
  repaired(carry_.finish(), out);
  if (!mark_checked_) {
    // Fewer than three bytes: no byte-order mark.
    mark_checked_ = true;
    emit(head_, out);
    head_.clear();
  }
}

void FileTextDecoder::repaired(std::string_view bytes, std::string& out) {
  if (bytes.empty()) return;
  if (vorn::utf8::is_valid(bytes)) unmarked(bytes, out);
  else unmarked(vorn::utf8::lossy(bytes), out);
}

void FileTextDecoder::unmarked(std::string_view text, std::string& out) {
  if (mark_checked_) return emit(text, out);
  // Text gathers here until three bytes can be compared with the mark, so a first piece of one
  // byte gives no output yet.
  head_.append(text);
  if (head_.size() < 3) return;
  mark_checked_ = true;
  std::string_view head = head_;
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  emit(head, out);
  head_.clear();
  head_.shrink_to_fit();
}

void FileTextDecoder::emit(std::string_view text, std::string& out) {
  if (text.empty()) return;
  // The CR that ended the previous text already gave a line feed, so "a\r" followed by "\nb"
  // yields "a\nb".
  if (after_cr_ && text.front() == '\n') text.remove_prefix(1);
  after_cr_ = false;
  if (text.empty()) return;
  // Line ends are normalised in the scratch buffer before sanitising, so the sanitiser sees no
  // carriage return, and text already in `out` is not processed again.
  std::string& lines = sanitize_ ? scratch_ : out;
  if (sanitize_) scratch_.clear();
  if (text.find('\r') == std::string_view::npos) {
    lines.append(text);
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r') {
        lines.push_back(text[i]);
        continue;
      }
      lines.push_back('\n');
      if (i + 1 == text.size()) after_cr_ = true;
      else if (text[i + 1] == '\n') ++i;
    }
  }
  if (!sanitize_) return;
  if (vorn_ext::sanitize::has_terminal_controls(scratch_)) out.append(vorn_ext::sanitize::sanitize_terminal_controls(scratch_));
  else out.append(scratch_);
}

std::optional<std::string> StringSource::replay(const TextPiece& piece) const {
  if (!text_.empty()) piece(text_);
  return std::nullopt;
}

namespace {

FileSource::Identity identity_of(const struct stat& st) {
  FileSource::Identity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modified_s = st.st_mtim.tv_sec;
  id.modified_ns = st.st_mtim.tv_nsec;
  id.changed_s = st.st_ctim.tv_sec;
  id.changed_ns = st.st_ctim.tv_nsec;
  return id;
}

}  // namespace

std::shared_ptr<FileSource> FileSource::open(const std::string& path, bool sanitize, std::size_t piece_size) {
  struct stat named {};
  // A NUL would cut the C string short and name another path. The type is checked before opening
  // because opening a FIFO can block.
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
    return nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  char first[4];
  ssize_t n = -1;
  // The path may have come to name another file between the two calls; then n stays -1 and the
  // shared exit below closes the descriptor.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == named.st_dev && st.st_ino == named.st_ino) {
    do n = ::pread(fd, first, sizeof first, 0);
    while (n < 0 && errno == EINTR);
  }
  if (n < 0 || vorn_ext::encoding::has_utf16_bom(std::string_view(first, static_cast<std::size_t>(n)))) {
    ::close(fd);
    return nullptr;
  }
  // A piece size of 0 would make the first read look like the end of the file, so it is raised to
  // 1. The object now owns the descriptor.
  return std::shared_ptr<FileSource>(new FileSource(fd, identity_of(st), sanitize, piece_size > 0 ? piece_size : 1));
}

FileSource::~FileSource() { ::close(fd_); }

bool FileSource::still_same() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && identity_of(st) == identity_;
}

namespace {

// Reads up to `size` bytes at `offset`, short only at the end of the file, so
// that every replay cuts the file into the same pieces. -1 on a failure.
ssize_t read_at(int fd, char* data, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

std::optional<std::string> FileSource::last_lines(std::size_t bytes) const {
  if (identity_.size <= bytes) return std::nullopt;
  std::string raw(bytes, '\0');
  const ssize_t n = read_at(fd_, raw.data(), bytes, identity_.size - bytes);
  if (n <= 0) return std::nullopt;
  raw.resize(static_cast<std::size_t>(n));
  // From the first line start: a line end is one byte of ASCII, so the text
  // after it starts on a character, as the whole file's does there.
  std::size_t end = raw.find_first_of("\n\r");
  if (end == std::string::npos) return std::nullopt;
  // For a window "lo\r\nabc" this moves `end` from 2 to 3, so the text starts at "abc" and not
  // with an empty line.
  if (raw[end] == '\r' && end + 1 < raw.size() && raw[end + 1] == '\n') ++end;
  FileTextDecoder decoder(sanitize_);
  std::string text;
  decoder.feed(std::string_view(raw).substr(end + 1), text);
  decoder.finish(text);
  return text;
}

std::optional<std::string> FileSource::replay(const TextPiece& piece) const {
  auto changed = [&] {
    changed_ = true;
    return std::optional<std::string>(TEXT_CHANGED);
  };
  if (changed_ || !still_same()) return changed();
  FileTextDecoder decoder(sanitize_);
  std::string bytes(piece_size_, '\0'), text;
  std::uint64_t at = 0, hash = 0;
  bool stopped = false;
  for (std::size_t index = 0; !stopped; ++index) {
    const ssize_t n = read_at(fd_, bytes.data(), piece_size_, at);
    // A read error does not set changed_, so a later replay may still succeed.
    if (n < 0) return os_error(errno);
    if (n == 0) break;
    const std::string_view read(bytes.data(), static_cast<std::size_t>(n));
    at += read.size();
    if (at > identity_.size) return changed();
    // Each hash folds in the one before it, so an entry stands for all bytes up to the end of its
    // piece.
    hash = (hash ^ std::hash<std::string_view>{}(read)) * 0x9E3779B97F4A7C15ull;
    // A replay that goes further than earlier ones extends the list: if the first stopped after
    // two pieces, the next checks entries 0 and 1 and records from 2 on.
    if (index == hashes_.size()) hashes_.push_back(hash);
    else if (hashes_[index] != hash) return changed();
    text.clear();
    decoder.feed(read, text);
    if (!text.empty() && !piece(text)) stopped = true;
  }
  if (!stopped) {
    // A file that ended early fails before the decoder's held text is released, since that text
    // may not be the real ending.
    if (at != identity_.size) return changed();
    text.clear();
    decoder.finish(text);
    if (!text.empty()) piece(text);
  }
  if (!still_same()) return changed();
  return std::nullopt;
}

}  // namespace vorn_cli
