#include "vorn_cli/resource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <fmt/format.h>

#include "vorn/prefault.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/args.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/interrupt.h"
#include "vorn_cli/missing.h"
#include "vorn_cli/mode.h"
#include "vorn_cli/output.h"

namespace vorn_cli {

namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Reads from `fd` to the end, or to at most `cap` bytes. A regular file's
// size is reserved up front, so a large file is not copied while it grows.
vorn::Result<std::string, std::string> read_fd(int fd, std::uint64_t cap) {
  std::string bytes;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && st.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size) + 1, cap)));
    // From 64 KiB one call costs less than the faults (about half, here).
    vorn::prefault(bytes.data(), bytes.capacity(), std::size_t(1) << 16);
  }
  // Read straight into the string's room, a piece at a time: each piece is
  // zeroed just before the read fills it (while it is in the cache), and a
  // read stays inside the room reserved, so the bytes are never moved.
  constexpr std::size_t CHUNK = 65536;
  std::size_t used = 0;
  while (used < cap) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, cap - used));
    if (bytes.capacity() > used) want = std::min(want, bytes.capacity() - used);
    bytes.resize(used + want);
    // A terminal or a pipe may keep the read waiting: Ctrl+C ends it.
    if (!regular) interrupt::await_input(fd);
    const ssize_t n = ::read(fd, bytes.data() + used, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return vorn::err(os_error(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

void strip_utf8_bom(std::string& text) {
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
}

// Bytes read without a named encoding, as a file is: invalid UTF-8 shown as
// U+FFFD (`valid` says whether it is all UTF-8), a UTF-8 BOM dropped, line
// ends normalised unless they are kept.
std::string lenient_text(std::string bytes, bool valid, LineEnds line_ends = LineEnds::Normalised) {
  std::string text = valid ? std::move(bytes) : vorn::utf8::lossy(bytes);
  strip_utf8_bom(text);
  return line_ends == LineEnds::Kept ? text : normalize_newlines(std::move(text));
}

std::string image_hint() {
  return "looks like an image; use `vorn --image <path>` to view it, or `vorn --diff <before> <after>` to compare two "
         "images";
}

// A file read without an encoding that starts with a UTF-16 BOM is read all
// the same, after a warning.
void warn_utf16_bom(const std::string& resource, std::string_view bytes) {
  if (vorn_ext::encoding::has_utf16_bom(bytes))
    write_stderr(fmt::format(
        "vorn: {} has a UTF-16 BOM; use --encoding utf-16 to decode it (default remains UTF-8 replacement)\n",
        controls::name(resource)));
}

// Decoding with a named encoding.
vorn::Result<std::string, std::string> decode_named(std::string_view bytes, vorn_ext::encoding::Encoding e) {
  return vorn_ext::encoding::decode(e, bytes);
}

}  // namespace

std::string resource_name(const std::optional<std::string>& resource) {
  if (!resource || *resource == "-") return "<stdin>";
  // A URL's user name and password never reach a message or a quoted source.
  return controls::name(is_url(*resource) ? shown_url(*resource) : *resource);
}

std::uint64_t stream_read_limit(const std::optional<std::string>& resource) {
  struct stat st {};
  if (resource && *resource != "-" && ::stat(resource->c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint64_t FLOOR = 256ull * 1024 * 1024;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return FLOOR;
  // (whole MiB, so that the message reads plainly)
  const std::uint64_t share = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 64;
  return std::max(FLOOR, share & ~((std::uint64_t{1} << 20) - 1));
}

std::string larger_than(std::uint64_t limit) {
  return fmt::format("larger than {}, the most this command reads", controls::size(limit));
}

bool is_url(std::string_view word) { return starts_with_ci(word, "http://") || starts_with_ci(word, "https://"); }

bool looks_like_image(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || !vorn::utf8::is_valid(ext)) return false;
  for (std::string_view known : {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "ico", "webp", "avif"})
    if (ext.size() == known.size() && starts_with_ci(ext, known)) return true;
  return false;
}

vorn::Result<std::string, std::string> decode_strict(std::string_view bytes, EncodingChoice encoding) {
  if (encoding) return decode_named(bytes, *encoding);
  if (vorn::utf8::is_valid(bytes)) return std::string(bytes);
  if (vorn_ext::encoding::has_utf16_bom(bytes))
    return vorn::err(std::string("input has a UTF-16 BOM; use --encoding utf-16"));
  return vorn::err(std::string(
      "input is not valid UTF-8 text; for known headerless UTF-16 select --encoding utf-16le or utf-16be"));
}

std::string normalize_newlines(std::string text) {
  std::size_t i = text.find('\r');
  if (i == std::string::npos) return text;
  // In place: each "\r\n" or lone "\r" becomes "\n", the stretches between
  // them moved up.
  char* d = text.data();
  const std::size_t n = text.size();
  std::size_t w = i;
  while (i < n) {
    d[w++] = '\n';
    ++i;
    if (i < n && d[i] == '\n') ++i;
    const void* next = i < n ? std::memchr(d + i, '\r', n - i) : nullptr;
    const std::size_t e = next ? static_cast<std::size_t>(static_cast<const char*>(next) - d) : n;
    std::memmove(d + w, d + i, e - i);
    w += e - i;
    i = e;
  }
  text.resize(w);
  return text;
}

// How much to read to tell whether the input is longer than `limit`: one byte
// more, except for the largest limit, which nothing can exceed.
std::uint64_t one_past(std::uint64_t limit) {
  return limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
}

int open_for_reading(const std::string& path, struct ::stat* status) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fd;
  // Only the open is kept from waiting: what is not a regular file (where the
  // flag means nothing) is read as blocking, each read after a wait for input.
  struct stat own {};
  struct stat& st = status ? *status : own;
  if (::fstat(fd, &st) != 0) st = {};
  else if (!S_ISREG(st.st_mode)) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

vorn::Result<std::string, std::string> read_file_bytes(const std::string& path, std::uint64_t limit) {
  // A path holding NUL cannot name a file; the system call would see a
  // shorter name.
  if (path.find('\0') != std::string::npos) return vorn::err(std::string("the path holds a NUL character"));
  struct stat st {};
  const int fd = open_for_reading(path, &st);
  if (fd < 0) return vorn::err(os_error(errno));
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return vorn::err(std::string("is a directory, not a file"));
  }
  vorn::Result<std::string, std::string> bytes = read_fd(fd, one_past(limit));
  ::close(fd);
  if (bytes && bytes->size() > limit) return vorn::err(larger_than(limit));
  return bytes;
}

vorn::Result<std::string, std::string> read_resource_limited(const std::optional<std::string>& resource,
                                                             EncodingChoice encoding, std::uint64_t limit,
                                                             StdinText stdin_text, bool* terminal_safe,
                                                             LineEnds line_ends) {
  if (terminal_safe) *terminal_safe = false;
  auto ends = [line_ends](std::string text) {
    return line_ends == LineEnds::Kept ? text : normalize_newlines(std::move(text));
  };
  if (!resource || *resource == "-") {
    if (::isatty(0)) write_stderr("vorn: reading stdin; finish input with Ctrl-D\n");
    vorn::Result<std::string, std::string> bytes = read_fd(0, one_past(limit));
    if (!bytes) return bytes;
    if (bytes->size() > limit) return vorn::err(larger_than(limit));
    const bool valid = !encoding && vorn::utf8::is_valid(*bytes);
    if (!encoding && stdin_text == StdinText::LikeFile && !vorn_ext::encoding::has_utf16_bom(*bytes))
      return lenient_text(std::move(bytes).value(), valid, line_ends);
    // Valid UTF-8 is the text itself; only other input is copied to decode it.
    vorn::Result<std::string, std::string> text = valid ? std::move(bytes) : decode_strict(*bytes, encoding);
    if (!text) return text;
    if (!encoding) strip_utf8_bom(*text);
    return ends(std::move(text).value());
  }
  vorn::Result<std::string, std::string> bytes = read_file_bytes(fs_path(*resource), limit);
  if (!bytes) return bytes;
  std::string text;
  if (encoding) {
    vorn::Result<std::string, std::string> decoded = decode_named(*bytes, *encoding);
    if (!decoded) return decoded;
    text = std::move(decoded).value();
  } else {
    // Text that is safe is valid UTF-8, and holds no carriage return to
    // normalise (nor a UTF-16 mark to warn of).
    if (terminal_safe && vorn::utf8::terminal_safe_prefix(*bytes) == bytes->size()) {
      *terminal_safe = true;
      text = std::move(bytes).value();
      strip_utf8_bom(text);
      return text;
    }
    warn_utf16_bom(*resource, *bytes);
    const bool valid = vorn::utf8::is_valid(*bytes);
    if (!valid && looks_like_image(*resource)) return vorn::err(image_hint());
    return lenient_text(std::move(bytes).value(), valid, line_ends);
  }
  return ends(std::move(text));
}

vorn::Result<std::string, std::string> read_resource_bytes(const std::optional<std::string>& resource,
                                                           std::uint64_t limit) {
  if (resource && *resource != "-") return read_file_bytes(fs_path(*resource), limit);
  if (::isatty(0)) write_stderr("vorn: reading stdin; finish input with Ctrl-D\n");
  vorn::Result<std::string, std::string> bytes = read_fd(0, one_past(limit));
  if (bytes && bytes->size() > limit) return vorn::err(larger_than(limit));
  return bytes;
}

vorn::Result<std::string, std::string> read_resource_as_written(const std::optional<std::string>& resource,
                                                                EncodingChoice encoding) {
  if (encoding)
    return read_resource_limited(resource, encoding, RESOURCE_LIMIT, StdinText::Strict, nullptr, LineEnds::Kept);
  vorn::Result<std::string, std::string> bytes = read_resource_bytes(resource);
  if (!bytes) return bytes;
  const bool stdin_input = !resource || *resource == "-";
  if (stdin_input) {
    if (vorn_ext::encoding::has_utf16_bom(*bytes))
      return vorn::err(std::string("input has a UTF-16 BOM; use --encoding utf-16"));
    return bytes;
  }
  warn_utf16_bom(*resource, *bytes);
  if (looks_like_image(*resource) && !vorn::utf8::is_valid(*bytes)) return vorn::err(image_hint());
  return bytes;
}

namespace {

// At most `limit` bytes of `bytes` from `offset` on, and whether more followed.
// The window of a read whose bytes start at the window's start: the bytes
// themselves, cut to the limit.
Window whole_window(std::string bytes, std::uint64_t limit) {
  Window w;
  w.more = bytes.size() > limit;
  if (w.more) bytes.resize(static_cast<std::size_t>(limit));
  w.bytes = std::move(bytes);
  return w;
}

Window cut_window(std::string_view bytes, std::uint64_t offset, std::uint64_t limit) {
  Window w;
  if (bytes.size() > offset) {
    bytes.remove_prefix(static_cast<std::size_t>(offset));
  } else {
    if (offset > 0) w.past_end = bytes.size();
    bytes = {};
  }
  w.more = bytes.size() > limit;
  w.bytes = std::string(bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(limit, bytes.size()))));
  return w;
}

// Reads and drops `count` bytes, counting them into `skipped`; false on a read
// failure (errno set).
bool skip_bytes(int fd, std::uint64_t count, std::uint64_t& skipped) {
  char buffer[65536];
  skipped = 0;
  while (count > 0) {
    // (Only what cannot seek is skipped so: a pipe, which may keep it waiting.)
    interrupt::await_input(fd);
    const ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, count)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    count -= static_cast<std::uint64_t>(n);
    skipped += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

FileRange::~FileRange() { ::close(fd_); }

std::size_t FileRange::read(std::uint64_t at, char* out, std::size_t count) const {
  if (error_ || at >= size_) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - at));
  for (;;) {
    const ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(start_ + at));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    error_ = os_error(errno);
    return 0;
  }
}

vorn::Result<Window, std::string> read_window(const std::optional<std::string>& resource, EncodingChoice encoding,
                                              std::uint64_t offset, std::uint64_t limit, std::uint64_t hold_at_most) {
  const bool stdin_input = !resource || *resource == "-";
  const std::string name = resource_name(resource);
  if (!stdin_input && is_url(*resource)) {
    vorn::Result<Fetched, std::string> fetched = fetch_url(*resource, encoding);
    if (!fetched) return vorn::err(std::move(fetched).error());
    warn_http_status(*resource, *fetched);
    return cut_window(fetched->body, offset, limit);
  }
  if (encoding) {
    vorn::Result<std::string, std::string> text = read_resource_limited(resource, encoding);
    if (!text) return vorn::err(fmt::format("cannot read {}: {}", name, text.error()));
    return cut_window(*text, offset, limit);
  }
  auto os_failure = [&](int e) { return vorn::err(fmt::format("cannot read {}: {}", name, os_error(e))); };
  // The byte viewers wait for a terminal's typing as the text readers do,
  // and say so as they do.
  if (stdin_input && ::isatty(0)) write_stderr("vorn: reading stdin; finish input with Ctrl-D\n");
  int fd = 0;
  struct stat opened {};
  if (!stdin_input) {
    const std::string path = fs_path(*resource);
    if (path.find('\0') != std::string::npos)
      return vorn::err(fmt::format("cannot read {}: the path holds a NUL character", name));
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return vorn::err(fmt::format("cannot read {}: it is a directory", name));
    fd = open_for_reading(path, &opened);
    if (fd < 0) return os_failure(errno);
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd > 0) ::close(fd);
    }
  } closer{stdin_input ? -1 : fd};
  limit = std::min(limit, RESOURCE_LIMIT);
  const struct stat& st = opened;
  const bool regular = !stdin_input && S_ISREG(st.st_mode);
  const auto file_size = regular ? static_cast<std::uint64_t>(st.st_size) : 0;
  // A long window of a regular file (one whose size says it holds more than
  // the offset: files of the system's own, which say 0, are read) stays in
  // the file.
  if (regular && file_size > offset && std::min(limit, file_size - offset) > hold_at_most &&
      offset <= static_cast<std::uint64_t>(INT64_MAX)) {
    Window window;
    window.more = file_size - offset > limit;
    window.range = std::make_shared<FileRange>(fd, offset, std::min(limit, file_size - offset));
    closer.fd = -1;
    return window;
  }
  // Where the offset lies at or past the end, the size is known: from the file's
  // status when it is a regular file, else from the bytes skipped to reach it.
  std::optional<std::uint64_t> past_end;
  if (offset > 0) {
    if (regular && file_size <= offset) past_end = file_size;
    // A regular file whose status says 0 bytes may be one of the system's own
    // (/proc), whose real size only reading tells: it is read up to the offset.
    const bool sized = !(regular && file_size == 0);
    const bool sought = !stdin_input && sized && offset <= static_cast<std::uint64_t>(INT64_MAX) &&
                        ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
    std::uint64_t skipped = 0;
    if (!sought) {
      if (!skip_bytes(fd, offset, skipped)) return os_failure(errno);
      if (skipped < offset) past_end = skipped;
    }
  }
  vorn::Result<std::string, std::string> bytes = read_fd(fd, one_past(limit));
  if (!bytes) return vorn::err(fmt::format("cannot read {}: {}", name, bytes.error()));
  Window window = whole_window(std::move(bytes).value(), limit);
  // A file that grew after its status was read is read as it is now.
  if (past_end && !window.bytes.empty()) past_end.reset();
  // A stream that ends exactly at the offset has nothing after it (a window of
  // no bytes with input after it is an empty window, not the end).
  if (!past_end && offset > 0 && window.bytes.empty() && !window.more) past_end = offset;
  window.past_end = past_end;
  return window;
}

}  // namespace vorn_cli
