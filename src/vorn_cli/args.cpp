/*
 * Converts command-line words that are not valid UTF-8 into marked text and back.
 * remember_raw_args and path_arg record each escaped text with its bytes in one process-wide table
 * under its mutex, and fs_path and text_arg read it through the shared lookup. A marked text that
 * was not recorded comes back as it stands, so recording must come before reading.
 */
#include "vorn_cli/args.h"

#include <mutex>
#include <optional>
#include <utility>

#include "vorn/utf8.h"
#include "vorn/utf8_text.h"

namespace vorn_cli {

namespace {

struct Entry {
  std::string escaped;
  std::optional<std::string> raw;
};

struct RawArgs {
  std::mutex mutex;
  std::vector<Entry> entries;
};

RawArgs& raw_args() {
  static RawArgs table;
  return table;
}

void record(std::vector<Entry>& entries, const std::string& escaped, std::string_view bytes) {
  for (Entry& e : entries) {
    if (e.escaped != escaped) continue;
    // A text claimed by two different byte strings loses its bytes for good, so lookup gives none
    // instead of picking one.
    if (e.raw && *e.raw != bytes) e.raw.reset();
    return;
  }
  entries.push_back({escaped, std::string(bytes)});
}

}  // namespace

std::string escaped_path(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out(1, '\0');
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::scan(bytes, i, c);
    if (n == 0) {
      // One byte is consumed and scanning resumes at the next: 0xE9 gives E from its high four
      // bits and 9 from its low four, written \xE9.
      const auto b = static_cast<unsigned char>(bytes[i]);
      out += "\\x";
      out.push_back(HEX[b >> 4]);
      out.push_back(HEX[b & 0xF]);
      i += 1;
    } else if (c == '\\') {
      // Left bare, the literal characters \xE9 would give the same text as the single byte 0xE9.
      out += "\\x5C";
      i += 1;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::vector<std::string> remember_raw_args(std::span<const std::string> raw) {
  std::vector<std::string> words;
  words.reserve(raw.size());
  std::vector<Entry> entries;
  for (const std::string& w : raw) {
    if (vorn::utf8::is_valid(w)) {
      words.push_back(w);
      continue;
    }
    std::string escaped = escaped_path(w);
    record(entries, escaped, w);
    words.push_back(std::move(escaped));
  }
  // The words are converted before the lock is taken, so it is held just for the swap.
  RawArgs& table = raw_args();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.entries = std::move(entries);
  return words;
}

std::string path_arg(std::string_view bytes) {
  if (vorn::utf8::is_valid(bytes)) return std::string(bytes);
  std::string escaped = escaped_path(bytes);
  RawArgs& table = raw_args();
  std::lock_guard<std::mutex> lock(table.mutex);
  record(table.entries, escaped, bytes);
  return escaped;
}

namespace {

std::optional<std::string> lookup(std::string_view text) {
  if (text.empty() || text.front() != '\0') return std::nullopt;
  RawArgs& table = raw_args();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (const Entry& e : table.entries)
    if (e.escaped == text) return e.raw;
  return std::nullopt;
}

}  // namespace

std::string fs_path(std::string_view text) {
  if (std::optional<std::string> raw = lookup(text)) return std::move(*raw);
  return std::string(text);
}

std::string text_arg(std::string_view text) {
  if (std::optional<std::string> raw = lookup(text)) return vorn::utf8::lossy(*raw);
  return std::string(text);
}

}  // namespace vorn_cli
