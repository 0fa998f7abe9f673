#pragma once
// Reading the resource of a run: a file, standard input or a URL, as UTF-8
// text with line ends normalised to line feeds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/result.h"
#include "vorn_ext/encoding.h"

namespace vorn_cli {

// The most read from a file or standard input where a limit applies.
inline constexpr std::uint64_t RESOURCE_LIMIT = 64ull * 1024 * 1024;

// What --encoding chose; none reads UTF-8 leniently (files) or strictly
// (standard input).
using EncodingChoice = std::optional<vorn_ext::encoding::Encoding>;

struct Fetched {
  std::string body;
  std::optional<std::string> content_type;
};

// True when the word begins with "http://" or "https://", ASCII case ignored.
bool is_url(std::string_view word);
// True for the extensions of pictures (png, jpg, jpeg, gif, bmp, tif, tiff,
// ico, webp, avif), ASCII case ignored.
bool looks_like_image(std::string_view path);

// Reads a file (a word other than "-") or standard input (none or "-"). With
// `limited`, more than `limit` bytes fail. Errors carry the message alone; the
// caller names the resource.
vorn::Result<std::string, std::string> read_resource_limited(const std::optional<std::string>& resource,
                                                             EncodingChoice encoding, bool limited,
                                                             std::uint64_t limit);
// A byte window of a resource: at most `limit` bytes from `offset` on, and
// whether more bytes followed.
struct Window {
  std::string bytes;
  bool more = false;
};
// Reads a window of standard input (none or "-") or a file; failures are
// "cannot read {}: it is a directory" and "cannot read {}: {}".
vorn::Result<Window, std::string> read_window(const std::optional<std::string>& resource, std::uint64_t offset,
                                              std::uint64_t limit);

// One GET of a URL.
vorn::Result<Fetched, std::string> fetch_url(std::string_view url, EncodingChoice encoding);
// Bytes that must be valid text in the chosen encoding.
vorn::Result<std::string, std::string> decode_strict(std::string_view bytes, EncodingChoice encoding);
// CR LF and lone CR become LF; text without CR is returned unchanged.
std::string normalize_newlines(std::string text);

}  // namespace vorn_cli
