#pragma once
// Reading the resource of a run: a file, standard input or a URL, as UTF-8
// text with line ends normalised to line feeds.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/result.h"
#include "vorn_ext/encoding.h"

struct stat;

namespace vorn_cli {

// The most read of a file, device or standard input (and of a
// configuration file) held whole: a read that finds more fails with "larger
// than 64 MiB, the most this command reads" instead of growing without end
// (a device such as /dev/zero never ends).
inline constexpr std::uint64_t RESOURCE_LIMIT = 64ull * 1024 * 1024;

// The most the modes that read a resource of any size take from a stream
// that may never end (standard input, a device, a pipe): a regular file is
// read whatever its size, but such a stream is cut off before it can take the
// machine's memory, at a 64th of the physical memory and never below 256 MiB.
std::uint64_t stream_read_limit(const std::optional<std::string>& resource);

// What --encoding chose; none reads UTF-8 leniently (files) or strictly
// (standard input).
using EncodingChoice = std::optional<vorn_ext::encoding::Encoding>;

struct Fetched {
  std::string body;
  std::optional<std::string> content_type;
  // The HTTP status of the last response (0 when unknown) and the reason
  // phrase it gave, when that was printable ASCII.
  long status = 0;
  std::string reason;
};

// True when the word begins with "http://" or "https://", ASCII case ignored.
bool is_url(std::string_view word);
// True for the extensions of pictures (png, jpg, jpeg, gif, bmp, tif, tiff,
// ico, webp, avif), ASCII case ignored.
bool looks_like_image(std::string_view path);

// Reads a file (a word other than "-") or standard input (none or "-"). More
// than `limit` bytes fail ("larger than {}, the most this command reads"); no
// more than one byte past it is read. Errors carry the message alone; the
// caller names the resource.
//
// Standard input is decoded strictly unless `stdin_text` is LikeFile: then,
// with no encoding given, it reads as a file does (bytes that are not UTF-8
// shown as U+FFFD), except that a UTF-16 BOM keeps the strict reading's advice.
enum class StdinText { Strict, LikeFile };
//
// With `terminal_safe`, a named file read without an encoding is first looked
// at for terminal_safe_prefix (which takes in the validity check): it is set
// to whether the text is well-formed UTF-8 without terminal controls.
//
// Line ends are normalised ("\r\n" and a lone "\r" become "\n") unless
// `line_ends` is Kept: a patch is read with them as they are, since a carriage
// return inside one of its lines is part of that line.
enum class LineEnds { Normalised, Kept };
vorn::Result<std::string, std::string> read_resource_limited(const std::optional<std::string>& resource,
                                                             EncodingChoice encoding,
                                                             std::uint64_t limit = RESOURCE_LIMIT,
                                                             StdinText stdin_text = StdinText::Strict,
                                                             bool* terminal_safe = nullptr,
                                                             LineEnds line_ends = LineEnds::Normalised);
// Reads a file or standard input as read_resource_limited does, without
// decoding it or touching its line ends: for readers that decode the bytes
// themselves.
vorn::Result<std::string, std::string> read_resource_bytes(const std::optional<std::string>& resource,
                                                           std::uint64_t limit = RESOURCE_LIMIT);
// Reads a file or standard input for a reader of terminal output, which
// takes the bytes as they were written: no encoding given, the bytes
// themselves (a UTF-8 BOM, carriage returns and bytes that are not UTF-8
// kept, so offsets are those of the resource); with one, its decoded text
// with the line ends it holds. A file with a UTF-16 BOM is warned of as
// read_resource_limited warns of it and standard input with one is refused
// as it refuses it; bytes that are not UTF-8 in a file named like an image
// get the image hint.
vorn::Result<std::string, std::string> read_resource_as_written(const std::optional<std::string>& resource,
                                                                EncodingChoice encoding);
// A resource as messages and headers name it: "<stdin>" for none or "-",
// else the word on one line with every control visible (controls::name).
std::string resource_name(const std::optional<std::string>& resource);
// "larger than {}, the most this command reads", the limit as a size.
std::string larger_than(std::uint64_t limit);
// Opens `path` read-only, as ::open does (-1 and errno on a failure). A named
// pipe is opened without waiting for a writer, which Ctrl+C could not end:
// the wait moves into the reads, each of which waits for input where Ctrl+C
// reaches it (interrupt::await_input) before it reads. `status`, when
// given, receives the opened file's status (zeroed when it cannot be read).
int open_for_reading(const std::string& path, struct ::stat* status = nullptr);

// Reads a whole file of at most `limit` bytes, with the limit's failure as
// read_resource_limited gives it and the system's error text otherwise
// (directories fail with "is a directory, not a file"). No decoding.
vorn::Result<std::string, std::string> read_file_bytes(const std::string& path, std::uint64_t limit = RESOURCE_LIMIT);
// A window of a regular file left in the file and read by position when
// wanted, so that a large window is never held whole. The file stays open
// while the range lives.
class FileRange {
 public:
  FileRange(int fd, std::uint64_t start, std::uint64_t size) : fd_(fd), start_(start), size_(size) {}
  FileRange(const FileRange&) = delete;
  FileRange& operator=(const FileRange&) = delete;
  ~FileRange();
  // The bytes of the window (the file's size when it was opened, cut to it).
  std::uint64_t size() const { return size_; }
  // Reads at most `count` bytes from `at` bytes into the window: how many were
  // read, 0 at the end or on a failure, whose message error() then holds.
  std::size_t read(std::uint64_t at, char* out, std::size_t count) const;
  const std::optional<std::string>& error() const { return error_; }

 private:
  int fd_;
  std::uint64_t start_;
  std::uint64_t size_;
  mutable std::optional<std::string> error_;
};

// A byte window of a resource: at most `limit` bytes from `offset` on, and
// whether more bytes followed.
struct Window {
  std::string bytes;
  bool more = false;
  // The resource's size in bytes when a nonzero offset lies at or past its end
  // (the window then holds nothing).
  std::optional<std::uint64_t> past_end;
  // For a window longer than the caller holds: the file range to read it from
  // (`bytes` is then empty).
  std::shared_ptr<const FileRange> range;
};
// Reads a window of standard input (none or "-"), a file (positioned by
// seeking, never read past the window and one byte more) or a URL's body.
// With an encoding the whole resource is decoded first and the window cut
// from the UTF-8 text. Failures are "cannot read {}: it is a directory",
// "cannot read {}: {}" and the fetch errors. A window holds at most
// RESOURCE_LIMIT bytes, whatever `limit` asks. A regular file's window of
// more than `hold_at_most` bytes (by the file's size, read without an
// encoding) is not read but given as its range.
vorn::Result<Window, std::string> read_window(const std::optional<std::string>& resource, EncodingChoice encoding,
                                              std::uint64_t offset, std::uint64_t limit,
                                              std::uint64_t hold_at_most = RESOURCE_LIMIT);

// The most read from a URL.
inline constexpr std::uint64_t URL_LIMIT = 16ull * 1024 * 1024;

// How a URL is fetched: the whole call's time-out, the body limit and an
// extra certificate authority file to trust (tests serve their own).
struct FetchSettings {
  long timeout_ms = 30000;
  std::uint64_t limit = URL_LIMIT;
  std::optional<std::string> ca_file;
};

// One GET of a URL (http and https only, redirects included, at most 10 of
// them; proxies from the environment; content encodings removed; certificate
// and host name checked). Every status is content. The text gets the BOM
// removal and line-end normalisation of a file. Messages show the URL with
// any user name and password masked. With LineEnds::Kept the line ends stay
// as they came (a patch keeps the carriage returns inside its lines, as one
// read from a file does).
vorn::Result<Fetched, std::string> fetch_url(std::string_view url, EncodingChoice encoding,
                                             LineEnds line_ends = LineEnds::Normalised);
vorn::Result<Fetched, std::string> fetch_url_with(std::string_view url, EncodingChoice encoding,
                                                  const FetchSettings& settings,
                                                  LineEnds line_ends = LineEnds::Normalised);
// An error status (400 and above) is content all the same, but never a
// silent success: this writes "vorn: warning: {url}: HTTP {status} {reason}"
// to standard error for it (the reason the server gave, else the standard
// one, else none; the URL as shown_url shows it). Nothing for other statuses.
void warn_http_status(std::string_view url, const Fetched& fetched);
// A URL's body for a reader of terminal output, as read_resource_as_written
// reads a file: the bytes as they came with no encoding given, else the
// decoded text with its line ends.
vorn::Result<Fetched, std::string> fetch_as_written(std::string_view url, EncodingChoice encoding);
// The bytes of a fetched body before decoding, with the content type.
vorn::Result<Fetched, std::string> fetch_bytes(std::string_view url, const FetchSettings& settings);
// The URL as messages show it: "user:password@" (or "user@") becomes "***@".
std::string shown_url(std::string_view url);
// Every URL inside a text as shown_url shows it: the user name and password
// between "://" and the next "@" of the authority become "***". Linear.
std::string mask_url_credentials(std::string_view text);
// Bytes that must be valid text in the chosen encoding.
vorn::Result<std::string, std::string> decode_strict(std::string_view bytes, EncodingChoice encoding);
// CR LF and lone CR become LF; text without CR is returned unchanged.
std::string normalize_newlines(std::string text);

}  // namespace vorn_cli
