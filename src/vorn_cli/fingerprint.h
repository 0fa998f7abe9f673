#pragma once
// Watch fingerprints: short texts that differ exactly when a watched file or
// URL changed as far as the watch is concerned (content, not times).

#include <string>
#include <string_view>

#include "vorn_cli/resource.h"

namespace vorn_cli {

// "missing", "not-file", "file-error:{}", "file:{hash}" for a local file
// (streamed through one 64 KiB buffer); for a URL "url" without fetching,
// else "url:{hash}" of the body and content type or "url-error:{}". Hashes
// are SipHash-1-3 with zero keys in lower-case hexadecimal. Never fails.
std::string watch_fingerprint(std::string_view resource, bool fetch, EncodingChoice encoding);
// The URL part of it for a fetch already made: "url:{hash}" or "url-error:{}".
std::string url_fingerprint(const vorn::Result<Fetched, std::string>& fetched);

}  // namespace vorn_cli
